/*
 * Checks how a UnitOfWork upgrades, wipes, purges and backs up a SQLite database and how units
 * share their repositories. Most tests act through a unit and its repositories, then look at the
 * result a second way, with raw SQL on the file, the captured log or the file's bytes. Two
 * process-wide things shape the order of steps: the database path, which a unit takes when it is
 * made, and the configuration cache, which outlives a change of file. A test that moves to another
 * file therefore sets the path first and creates the unit afterwards.
 */
#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Repositories/UpdateScriptRunner.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QVersionNumber>

#include <algorithm>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The scripts are read from the Qt resources compiled into the binary. The closing slash is needed
// because file names are appended directly.
const QString Scripts = QStringLiteral(":/Model/Repositories/UpdateScripts/");

// The "Transactions" table as databases created before the currency, card and entry-mode
// columns have it.
const char OldTransactionsTable[] =
    "CREATE TABLE Transactions (acquirerName TEXT,aid TEXT,amount NUMERIC,brand INTEGER,cancelationDateTime TEXT,"
    "captureDateTime TEXT,cardholderReceipt TEXT,chargeNsu TEXT,chargeStatus INTEGER,creationDateTime TEXT,"
    "emvData2ndGenerate TEXT,id INTEGER PRIMARY KEY AUTOINCREMENT,installmentNumber TEXT,installmentType INTEGER,"
    "isApproved BOOL NOT NULL DEFAULT FALSE,isCanceled BOOL NOT NULL DEFAULT FALSE,"
    "isCaptured BOOL NOT NULL DEFAULT FALSE,issuerScriptsResult TEXT,merchantChargeId TEXT,merchantReceipt TEXT,"
    "merchantTransactionId TEXT,needCompletion BOOL NOT NULL DEFAULT FALSE,"
    "operationStatus INTEGER NOT NULL DEFAULT -1,paymentType INTEGER,transactionId TEXT)";

} // namespace

// Adds throwaway script folders to the common database fixture, so that a test can make the
// updater run steps that are not shipped.
class UnitOfWorkTest : public DatabaseTest
{
protected:
    // A scripts folder of the test's own: (file name, content) pairs.
    QString scriptsFolder(const QList<QPair<QString, QByteArray>> &scripts)
    {
        // The counter rises before use, so the calls of one test give scripts-1/, scripts-2/ and
        // so on, and a later set of scripts never mixes with an earlier one. The slash at the end
        // lets the file name be appended below and is part of the path handed to updateDataBase.
        const QString folder = path(QStringLiteral("scripts-%1/").arg(++folders));
        QDir().mkpath(folder);
        for (const auto &[name, content] : scripts)
            writeFile(folder + name, content);
        return folder;
    }
    // Google Test builds a new fixture object for each test, so the numbering starts again at 1
    // every time.
    int folders = 0;
};

// Pins the shipped scripts exactly, CRLF line ends and SQL comments included. The adding of
// maskedPan and entryMode is therefore fixed as NOT NULL without a default, and the last statement
// of 0.16.2.sql as having no semicolon; the code that runs the scripts has to cope with both. A
// new script must be added to the list here and to the counts and versions in the tests below.
TEST_F(UnitOfWorkTest, ShipsTheUpdateScriptsByteForByte)
{
    // QDir::Name sorts as text, which for these eight names happens to match version order. That
    // does not hold in general, as ScriptsRunInVersionOrder shows with 1.10.0.
    EXPECT_EQ(QDir(Scripts).entryList(QDir::Files, QDir::Name),
              (QStringList{"0.16.2.sql", "1.4.0.sql", "1.5.11.sql", "1.5.12.sql", "1.5.13.sql", "1.5.14.sql", "1.5.15.sql",
                           "1.5.16.sql"}));
    EXPECT_EQ(readAllQFile(Scripts + "0.16.2.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN currency INTEGER\r\n"
                         "    NOT NULL   -- Shall not be null\r\n    DEFAULT 986 -- Defaults to CurrencyIsoCode::BRL\r\n"
                         ";\r\nALTER TABLE Transactions\r\n  ADD COLUMN maskedPan TEXT\r\n    NOT NULL\r\n;\r\n"
                         "ALTER TABLE Transactions\r\n  ADD COLUMN entryMode INTEGER\r\n    NOT NULL\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.4.0.sql"),
              QByteArray("INSERT INTO Config (key, value)\r\n    VALUES\r\n    ('partnerapptoken',\r\n"
                         "    (SELECT value\r\n        FROM Config\r\n        WHERE key = 'accessToken')\r\n    )\r\n;"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.11.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN operationType INTEGER\r\n    NOT NULL\r\n"
                         "    DEFAULT -1 -- unknown: stored before the operation was kept\r\n;\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.12.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN endAnswered BOOL\r\n    NOT NULL\r\n"
                         "    DEFAULT FALSE -- stored before it was kept: its end counts as not answered\r\n;\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.13.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN hostNsu TEXT\r\n;\r\n"
                         "ALTER TABLE Transactions\r\n  ADD COLUMN authorizationCode TEXT\r\n;\r\n"
                         "ALTER TABLE Transactions\r\n  ADD COLUMN authorizationResponseCode TEXT\r\n;\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.14.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN incrementAmount NUMERIC\r\n;\r\n"
                         "ALTER TABLE Transactions\r\n  ADD COLUMN incrementMerchantChargeId TEXT\r\n;\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.15.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN cancelationSent BOOL\r\n    NOT NULL\r\n"
                         "    DEFAULT FALSE -- stored before it was kept: no cancellation waits for its outcome\r\n;\r\n"
                         "ALTER TABLE Transactions\r\n  ADD COLUMN givenUp BOOL\r\n    NOT NULL\r\n"
                         "    DEFAULT FALSE -- stored before it was kept: a processed sale counts as confirmed\r\n;\r\n"));
    EXPECT_EQ(readAllQFile(Scripts + "1.5.16.sql"),
              QByteArray("ALTER TABLE Transactions\r\n  ADD COLUMN failedEnd TEXT\r\n;\r\n"));
    // A file that does not exist reads as empty, so a missing script would show up above as a
    // mismatch with its expected text.
    EXPECT_TRUE(readAllQFile(path("none.sql")).isEmpty());
}

// Runs all eight scripts on a table that already holds rows. The rows matter: SQLite refuses to
// add a NOT NULL column without a default to a table that has any, and 0.16.2.sql asks for exactly
// that twice.
TEST_F(UnitOfWorkTest, MigratesAnOldDatabaseWithRows)
{
    // Config has no libraryVersion, so the database counts as older than every script. The doubled
    // quote stores tok'en, which shows that copying the token keeps an apostrophe intact.
    ASSERT_TRUE(rawExec(m_dbPath, {OldTransactionsTable,
                                   "INSERT INTO Transactions (amount, chargeNsu, operationStatus) VALUES (100, '000001', 2)",
                                   "INSERT INTO Transactions (amount, chargeNsu, operationStatus) VALUES (200, '000002', 3)",
                                   "CREATE TABLE Config (id INTEGER PRIMARY KEY AUTOINCREMENT,key TEXT,value TEXT)",
                                   "INSERT INTO Config (key, value) VALUES ('accessToken', 'tok''en')"}));
    UnitOfWork unit;
    LogCapture log;
    // The wanted version, 1.5.10, is lower than six of the scripts, yet all eight run. It does not
    // cap the update, and the version recorded is that of the last script, 1.5.16.
    EXPECT_EQ(unit.updateDataBase(Scripts, "1.5.10"), 8);
    EXPECT_FALSE(log.contains("SQL error")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(unit.configRepository()->value("libraryVersion"), "1.5.16");
    EXPECT_EQ(unit.configRepository()->value("partnerapptoken"), "tok'en");
    // These are the thirteen columns the scripts add. Sorting by name makes the comparison
    // independent of the order in which they were added.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT name FROM pragma_table_info('Transactions') WHERE name IN "
                                  "('currency','maskedPan','entryMode','operationType','endAnswered','hostNsu',"
                                  "'authorizationCode','authorizationResponseCode','incrementAmount','incrementMerchantChargeId',"
                                  "'cancelationSent','givenUp','failedEnd') "
                                  "ORDER BY name"),
              (QVariantList{"authorizationCode", "authorizationResponseCode", "cancelationSent", "currency", "endAnswered",
                            "entryMode", "failedEnd", "givenUp", "hostNsu", "incrementAmount", "incrementMerchantChargeId",
                            "maskedPan", "operationType"}));

    // Ordering by id returns the rows as they were inserted, so rows[1] below is the one with
    // chargeNsu 000002.
    const std::vector<Entities::Transaction> rows = unit.Transactions()->getAll({QStringLiteral("ORDER BY id"), {}});
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows) {
        EXPECT_EQ(row.getcurrency(), 986);
        // The script names no default for maskedPan or entryMode, so the empty text and the 0 of
        // old rows have to come from the update itself.
        EXPECT_EQ(row.getmaskedPan(), "");
        EXPECT_EQ(row.getentryMode(), 0);
        EXPECT_EQ(row.getoperationType(), -1) << "an old row's operation is unknown";
        EXPECT_FALSE(row.getendAnswered()) << "an old row's end counts as not answered";
        EXPECT_TRUE(row.getauthorizationCode().isEmpty()) << "an old row's authorisation is unknown";
        EXPECT_TRUE(row.gethostNsu().isEmpty());
        EXPECT_TRUE(row.getauthorizationResponseCode().isEmpty());
        EXPECT_EQ(row.getincrementAmount(), 0u) << "an old row's increment is unknown";
        EXPECT_TRUE(row.getincrementMerchantChargeId().isEmpty());
        EXPECT_FALSE(row.getcancelationSent()) << "an old row waits for no cancellation's outcome";
        EXPECT_FALSE(row.getgivenUp()) << "an old processed row counts as confirmed";
        EXPECT_TRUE(row.getfailedEnd().isEmpty()) << "an old row's operation counts as made";
    }
    // The second row was stored with status 3 by plain SQL, so this also fixes the number that
    // PENDING_REVERSAL has in existing databases. Renumbering the states would change the meaning
    // of stored rows.
    EXPECT_EQ(rows[1].getoperationStatus(), OperationStatus::PENDING_REVERSAL);

    // The migrated table takes new rows, even ones whose texts were never set.
    Entities::Transaction fresh;
    fresh.setamount(300);
    const InsertResult stored = unit.Transactions()->insert(fresh);
    ASSERT_TRUE(stored) << stored.error.toStdString();
    // quote() tells an empty text from NULL: it returns '' for the first and NULL for the second.
    // The column is NOT NULL, so a text that was never set must be stored as empty.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT quote(maskedPan) FROM Transactions WHERE amount=300"), QVariantList{"''"});
    fresh.setmaskedPan(QStringLiteral("411111******1111"));
    EXPECT_TRUE(unit.Transactions()->update(fresh));
    // Going back to a null QString checks the same rule for update: the write has to succeed
    // although the column refuses NULL.
    fresh.setmaskedPan(QString());
    EXPECT_TRUE(unit.Transactions()->update(fresh));
    fresh.sethostNsu(QStringLiteral("host-7"));
    fresh.setauthorizationCode(QStringLiteral("A1B2C3"));
    fresh.setauthorizationResponseCode(QStringLiteral("00"));
    EXPECT_TRUE(unit.Transactions()->update(fresh));
    // In SQLite, joining with || yields NULL as soon as one part is NULL, so this single string
    // proves that all three values were stored. The amount of 300 picks out the new row, as the
    // old ones have 100 and 200.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT hostNsu || ' ' || authorizationCode || ' ' || authorizationResponseCode "
                                  "FROM Transactions WHERE amount=300"),
              QVariantList{"host-7 A1B2C3 00"});
    fresh.setincrementAmount(1000);
    fresh.setincrementMerchantChargeId(QStringLiteral("incr-1"));
    EXPECT_TRUE(unit.Transactions()->update(fresh));
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT incrementAmount || ' ' || incrementMerchantChargeId FROM Transactions "
                                  "WHERE amount=300"),
              QVariantList{"1000 incr-1"});
    EXPECT_EQ(unit.Transactions()->getByChargeNSU("000002")->getamount(), 200u);
    // This check also reports NULL values in NOT NULL columns, which a badly added column could
    // leave in the old rows.
    EXPECT_EQ(rawColumn(m_dbPath, "PRAGMA integrity_check"), QVariantList{"ok"});

    // Nothing is applied twice.
    EXPECT_EQ(unit.updateDataBase(Scripts, "1.5.10"), 0);
    // Running 1.4.0.sql a second time would insert another partnerapptoken row, so the count
    // reveals a repeated script even if the reported number were 0.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT COUNT(*) FROM Config WHERE key='partnerapptoken'"), QVariantList{1});
}

// Starts without tables or a stored version. All eight scripts count as applied here too, and the
// result must have the same columns as a migrated database.
TEST_F(UnitOfWorkTest, NewDatabaseGetsTheLatestSchemaAndVersion)
{
    UnitOfWork unit;
    EXPECT_EQ(unit.updateDataBase(Scripts, "1.5.10"), 8);
    EXPECT_EQ(unit.configRepository()->value("libraryVersion"), "1.5.16");
    // With no accessToken row, the subquery in 1.4.0.sql yields NULL. Reading the key must then
    // give the caller's default.
    EXPECT_EQ(unit.configRepository()->value("partnerapptoken", "none"), "none") << "no access token to copy";
    // The old table has 25 columns and the scripts add 13, which makes 38. A new column changes
    // this number.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT COUNT(*) FROM pragma_table_info('Transactions')"), QVariantList{38});
}

// Each case starts a new database at the stored version, asks for the wanted one and checks how
// many scripts ran and which version was recorded. Only scripts newer than the stored version run:
// from 0.16.2 that is 1.4.0 and the six from 1.5.11 to 1.5.16, so 7. The recorded version is the
// higher of the wanted one and the last script's, and a stored version is not lowered.
TEST_F(UnitOfWorkTest, StoredVersionDecidesWhichScriptsRun)
{
    const struct
    {
        const char *stored;
        const char *wanted;
        int applied;
        const char *recorded;
    } cases[] = {
        {"1.5.16", "1.5.10", 0, "1.5.16"}, // the schema steps after 1.5.10 applied: nothing is touched
        {"1.5.16", "1.5.16", 0, "1.5.16"}, // same version: nothing is touched
        {"1.5.15", "1.5.15", 1, "1.5.16"}, // a database of 1.5.15 gets the step after it once
        {"1.5.14", "1.5.14", 2, "1.5.16"}, // a database of 1.5.14 gets the steps after it once
        {"1.5.13", "1.5.13", 3, "1.5.16"}, // a database of 1.5.13 gets the steps after it once
        {"1.5.12", "1.5.12", 4, "1.5.16"}, // a database of 1.5.12 gets the steps after it once
        {"1.5.11", "1.5.11", 5, "1.5.16"}, // a database of 1.5.11 gets the steps after it once
        {"1.5.10", "1.5.10", 6, "1.5.16"}, // a database of 1.5.10 gets the steps after it once
        {"0.16.2", "1.5.10", 7, "1.5.16"}, // 1.4.0 and every 1.5 step are newer
        {"1.4.0", "1.6.0", 6, "1.6.0"},    // a later version is recorded as it is
        {"junk", "1.5.10", 8, "1.5.16"},   // an unreadable version counts as none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        QTemporaryDir dir;
        // The path must be set before the unit is made, since a unit keeps the path that was
        // current at its creation.
        UnitOfWork::setDbPath(dir.filePath("tarvex.db"));
        ConfigRepository::clearCache(); // one cache serves the whole process, whatever the file
        UnitOfWork unit;
        ASSERT_TRUE(unit.configRepository()->setValue("libraryVersion", c.stored));
        ASSERT_TRUE(unit.configRepository()->setValue("accessToken", "t"));
        // Taken after the setup writes, so that the comparison below covers the update alone.
        const QByteArray before = readFile(dir.filePath("tarvex.db"));
        EXPECT_EQ(unit.updateDataBase(Scripts, c.wanted), c.applied);
        EXPECT_EQ(unit.configRepository()->value("libraryVersion"), QLatin1String(c.recorded));
        // 1.4.0.sql copies the access token, so the copy is missing exactly when the stored
        // version is already 1.4.0 or later. The unreadable "junk" parses to a null version, which
        // compares lower, so there the copy is expected.
        EXPECT_EQ(unit.configRepository()->value("partnerapptoken").isEmpty(),
                  QVersionNumber::fromString(QLatin1String(c.stored)) >= QVersionNumber(1, 4, 0));
        if (c.applied == 0) {
            // Comparing bytes is stricter than comparing values: even rewriting the same version
            // number could alter the file.
            EXPECT_EQ(readFile(dir.filePath("tarvex.db")), before);
        }
        // Once brought up to date, the next start applies nothing.
        EXPECT_EQ(unit.updateDataBase(Scripts, c.wanted), 0);
        // Closes the connection while the temporary folder still exists; the folder is deleted
        // when this pass of the loop ends, and some platforms refuse to delete a file that is
        // open.
        closeThreadConnection();
    }
}

// As text, 1.10.0 sorts before 1.4.1 and 1.9.0; as a version it comes last. Only 1.4.1 creates the
// table, so in text order the first insert would already fail.
TEST_F(UnitOfWorkTest, ScriptsRunInVersionOrder)
{
    // The endings differ on purpose: with a semicolon, without one, and with a semicolon followed
    // by blank lines. None of them may produce an extra, empty statement.
    const QString folder = scriptsFolder({{"1.10.0.sql", "INSERT INTO applied VALUES ('1.10.0');"},
                                          {"1.9.0.sql", "INSERT INTO applied VALUES ('1.9.0')"},
                                          {"1.4.1.sql", "CREATE TABLE applied(v TEXT); INSERT INTO applied VALUES ('1.4.1');\r\n  \r\n"}});
    UnitOfWork unit;
    ASSERT_TRUE(unit.configRepository()->setValue("libraryVersion", "1.4.0"));
    EXPECT_EQ(unit.updateDataBase(folder, "1.10.0"), 3);
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT v FROM applied ORDER BY rowid"), (QVariantList{"1.4.1", "1.9.0", "1.10.0"}));
}

// Each script is applied completely or not at all, and the recorded version advances with it, so
// the next run resumes at the script that failed.
TEST_F(UnitOfWorkTest, FailingScriptChangesNothingAndIsRetriedNextTime)
{
    UnitOfWork unit;
    ASSERT_TRUE(unit.configRepository()->setValue("libraryVersion", "1.5.10"));
    Entities::Transaction row;
    row.setamount(7);
    ASSERT_TRUE(unit.Transactions()->insert(row));

    // Two valid statements come before the failing one, so both a new table and a changed row have
    // to be undone.
    const QString broken = scriptsFolder({{"2.0.0.sql", "CREATE TABLE added(x); UPDATE Transactions SET amount = 0; "
                                                        "INSERT INTO nosuchtable VALUES (1);"},
                                          {"2.1.0.sql", "CREATE TABLE later(x);"}});
    LogCapture log;
    EXPECT_EQ(unit.updateDataBase(broken, "2.1.0"), 0);
    EXPECT_TRUE(log.contains("SQL error: "));
    EXPECT_TRUE(log.contains("Database restored!"));
    EXPECT_EQ(unit.configRepository()->value("libraryVersion"), "1.5.10");
    // The script after the broken one is valid but must not run either, since it may build on the
    // step that failed.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT name FROM sqlite_master WHERE name IN ('added','later')"), QVariantList{});
    EXPECT_EQ(unit.Transactions()->getAll().front().getamount(), 7u) << "the script's first statements are undone";
    EXPECT_EQ(files(), QStringList{"tarvex.db"}) << "no copy of the file is needed to undo a script";

    // The corrected script creates the same table again, which works only if the first attempt
    // left nothing behind.
    const QString mended = scriptsFolder({{"2.0.0.sql", "CREATE TABLE added(x);"}, {"2.1.0.sql", "CREATE TABLE later(x);"}});
    EXPECT_EQ(unit.updateDataBase(mended, "2.1.0"), 2);
    EXPECT_EQ(unit.configRepository()->value("libraryVersion"), "2.1.0");

    // A later failure keeps the version of the last script that did apply.
    const QString partly = scriptsFolder({{"2.2.0.sql", "CREATE TABLE third(x);"}, {"2.3.0.sql", "nonsense;"}});
    // 2.2.0 applies and 2.3.0 fails, so one script is counted and 2.2.0 is recorded, not the
    // wanted 2.3.0. Recording the wanted version would skip the failed script for good.
    EXPECT_EQ(unit.updateDataBase(partly, "2.3.0"), 1);
    EXPECT_EQ(unit.configRepository()->value("libraryVersion"), "2.2.0");
}

// A semicolon ends a statement only outside quotes and comments. A line comment is dropped but its
// line break stays, a block comment becomes one space so that the words around it do not join, and
// pieces of pure white space are left out.
TEST_F(UnitOfWorkTest, ScriptStatementsAreSplitOutsideQuotesAndComments)
{
    const struct
    {
        const char *script;
        QStringList statements;
    } cases[] = {
        {"SELECT 1;SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"SELECT 1;\r\n  \r\n", {"SELECT 1"}},
        {"SELECT 1 -- note; not a break\r\n;", {"SELECT 1 \r\n"}},
        {"SELECT /* a; b */ 1;", {"SELECT   1"}},
        {"INSERT INTO t VALUES ('a;b', 'it''s; ok');", {"INSERT INTO t VALUES ('a;b', 'it''s; ok')"}},
        {"SELECT \"semi;colon\" FROM t", {"SELECT \"semi;colon\" FROM t"}},
        {"  \r\n ; ;", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(splitScriptStatements(QString::fromLatin1(c.script)), c.statements);
    }
}

TEST_F(UnitOfWorkTest, ResetKeepsOnlyTheExecutionCounter)
{
    UnitOfWork unit;
    // The repository is fetched before the reset and used after it, so it must keep working once
    // its table has been wiped.
    const auto config = unit.configRepository();
    ASSERT_TRUE(config->setValue("executionCounter", "7"));
    ASSERT_TRUE(config->setValue("accessToken", "secret"));
    Entities::Transaction t;
    ASSERT_TRUE(unit.Transactions()->insert(t));
    Entities::Statistics s;
    ASSERT_TRUE(unit.Statistics()->insert(s));

    unit.resetDatabase();
    EXPECT_TRUE(unit.Transactions()->getAll().empty());
    EXPECT_TRUE(unit.Statistics()->getAll().empty());
    EXPECT_EQ(config->value("accessToken", "gone"), "gone");
    EXPECT_EQ(config->value("executionCounter"), "7");
    // Counting all entries catches any other key that survived, not only the access token asked
    // for above.
    EXPECT_EQ(config->getAll().size(), 1u);

    // Without a counter nothing is stored.
    ASSERT_TRUE(config->setValue("executionCounter", QString()));
    unit.resetDatabase();
    EXPECT_TRUE(config->getAll().empty());
}

// Both ends of the purged range are included. For 30 days counted back from 2024-03-31 the last
// day deleted is 2024-03-01, up to its final second; the first is a year before the given date,
// 2023-03-31. The row from 2023-03-30 is older than the range and stays.
TEST_F(UnitOfWorkTest, PurgeDeletesFromAYearAgoToTheGivenDays)
{
    UnitOfWork unit;
    const char *created[] = {"2023-03-30T23:00:00.000", "2023-03-31T00:00:00.000", "2024-03-01T23:59:59.000",
                             "2024-03-02T00:00:00.000"};
    for (const char *moment : created) {
        Entities::Transaction t;
        t.setcreationDateTime(QLatin1String(moment));
        ASSERT_TRUE(unit.Transactions()->insert(t));
    }
    EXPECT_TRUE(unit.expurgeTransactions(30, QDate(2024, 3, 31)));
    QStringList kept;
    for (const auto &t : unit.Transactions()->getAll())
        kept << t.getcreationDateTime();
    EXPECT_EQ(kept, (QStringList{"2023-03-30T23:00:00.000", "2024-03-02T00:00:00.000"}));
}

namespace {

// One row per operation state, and a processed row whose cancellation was sent and whose outcome
// was never stored; the amount tells the rows apart.
void storeOneRowPerState(const UnitOfWork &unit, const QString &created)
{
    const OperationStatus::CODE states[] = {OperationStatus::UNDEFINED, OperationStatus::PENDING,
                                            OperationStatus::PENDING_CONFIRMATION, OperationStatus::PROCESSED,
                                            OperationStatus::PENDING_REVERSAL};
    for (const OperationStatus::CODE state : states) {
        Entities::Transaction t;
        // The state's number is shifted by 10 before the cast to an unsigned amount;
        // PENDING_REVERSAL, stored as 3, gives 13. The extra row below uses 100 to stay apart from
        // these.
        t.setamount(quint64(state + 10));
        t.setoperationStatus(state);
        t.setcreationDateTime(created);
        // A failed ASSERT only returns from this helper, not from the calling test, and it
        // compiles only because the function returns void.
        ASSERT_TRUE(unit.Transactions()->insert(t));
    }
    Entities::Transaction cancelling;
    cancelling.setamount(100);
    cancelling.setoperationStatus(OperationStatus::PROCESSED);
    cancelling.setcancelationSent(true);
    cancelling.setcreationDateTime(created);
    ASSERT_TRUE(unit.Transactions()->insert(cancelling));
}

// Sorting makes the result independent of row order, so an expected list must name the states in
// ascending numeric order, with one entry for each row.
QList<int> statesOf(const std::vector<Entities::Transaction> &rows)
{
    QList<int> states;
    for (const auto &row : rows)
        states << row.getoperationStatus();
    std::sort(states.begin(), states.end());
    return states;
}

// Reads a configuration value while the statistics table is being wiped, as another thread
// might in the middle of a reset.
class StatisticsReadingConfigMidWipe : public StatisticsRepository
{
public:
    using StatisticsRepository::StatisticsRepository;
    bool dropTable() const override
    {
        // A second unit reads the same file through the process-wide cache, so the old value can
        // be put back into the cache while the reset is still under way.
        readDuringWipe = UnitOfWork().configRepository()->value(QStringLiteral("accessToken"));
        return StatisticsRepository::dropTable();
    }
    // Mutable because dropTable is const and still has to record what it read.
    mutable QString readDuringWipe;
};

} // namespace

TEST_F(UnitOfWorkTest, ResetAndPurgeNeverDeleteUnsettledTransactions)
{
    // Pending, pending confirmation and pending reversal stand for money owed or a charge whose
    // outcome is open, as does a processed row whose cancellation was sent and is still to be looked
    // up (the only processed row kept): a wipe for any reason keeps them and says how many it kept.
    const QList<int> unsettled{OperationStatus::PENDING, OperationStatus::PENDING_CONFIRMATION,
                               OperationStatus::PROCESSED, OperationStatus::PENDING_REVERSAL};
    {
        UnitOfWork unit;
        storeOneRowPerState(unit, QStringLiteral("2024-03-01T10:00:00.000"));
        LogCapture log;
        unit.resetDatabase();
        EXPECT_EQ(statesOf(unit.Transactions()->getAll()), unsettled);
        EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("kept 4 unsettled")).size(), 1) << log.all().toStdString();

        // Nothing left to settle: nothing to warn about, and the table takes rows again.
        ASSERT_TRUE(unit.Transactions()->deleteAll({}));
        LogCapture quiet;
        unit.resetDatabase();
        EXPECT_TRUE(quiet.lines(QtWarningMsg).isEmpty());
        Entities::Transaction fresh;
        EXPECT_TRUE(unit.Transactions()->insert(fresh));
    }
    {
        UnitOfWork unit;
        // Both blocks use the same file, so the row inserted at the end of the first one is
        // cleared here.
        ASSERT_TRUE(unit.Transactions()->deleteAll({}));
        storeOneRowPerState(unit, QStringLiteral("2024-02-01T10:00:00.000")); // inside the purged days
        storeOneRowPerState(unit, QStringLiteral("2024-03-30T10:00:00.000")); // newer than 30 days
        LogCapture log;
        EXPECT_TRUE(unit.expurgeTransactions(30, QDate(2024, 3, 31)));
        // Of the six February rows, the undefined one and the plainly processed one are gone and
        // the four unsettled ones remain.
        EXPECT_EQ(statesOf(unit.Transactions()->getAll({QStringLiteral("WHERE date(creationDateTime) < date('2024-03-01')"), {}})),
                  unsettled);
        // The newer batch stays whole, settled rows included. Its own four unsettled rows are not
        // in the warning, which says 4 and not 8, because only rows within the purged range are
        // counted.
        EXPECT_EQ(unit.Transactions()->getAll({QStringLiteral("WHERE date(creationDateTime) > date('2024-03-01')"), {}}).size(),
                  6u);
        EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("kept 4 unsettled")).size(), 1) << log.all().toStdString();
    }
}

// A reset has to empty the configuration cache after the wipe as well. If it did so only
// beforehand, the read in the middle would refill the cache and the old token would still be
// served after its row was gone.
TEST_F(UnitOfWorkTest, ValueReadDuringTheWipeDoesNotOutliveIt)
{
    // It is built on the same file the unit uses, and the test keeps its own pointer so that it
    // can see the recorded value afterwards.
    auto statistics = std::make_shared<StatisticsReadingConfigMidWipe>(m_dbPath);
    UnitOfWork unit({}, statistics);
    ASSERT_TRUE(unit.configRepository()->setValue("accessToken", "old"));
    // Without this the read during the wipe could be answered from the cache and would say nothing
    // about the table.
    ConfigRepository::clearCache();

    unit.resetDatabase();

    EXPECT_EQ(statistics->readDuringWipe, "old") << "the read happened before the table was recreated";
    EXPECT_EQ(unit.configRepository()->value("accessToken", "gone"), "gone");
    // A unit made afterwards has to see the token gone too, since the cache is shared by the whole
    // process.
    EXPECT_EQ(UnitOfWork().configRepository()->value("accessToken", "gone"), "gone");
}

TEST_F(UnitOfWorkTest, UnitsShareThePathAndCopiesShareRepositories)
{
    UnitOfWork first;
    UnitOfWork copy = first;
    EXPECT_EQ(copy.configRepository(), first.configRepository());
    EXPECT_EQ(first.Transactions()->databasePath(), m_dbPath);

    // A repository handed in is used as it is, with its own file, while the others of the same
    // unit still take the common path. One unit can therefore span two databases.
    auto own = std::make_shared<ConfigRepository>(path("other.db"));
    UnitOfWork given(own);
    EXPECT_EQ(given.configRepository(), own);
    EXPECT_EQ(given.Statistics()->databasePath(), m_dbPath);

    // Units made after a new path use it; the ones made before keep theirs.
    UnitOfWork::setDbPath(path("moved.db"));
    UnitOfWork later;
    EXPECT_EQ(later.Transactions()->databasePath(), path("moved.db"));
    EXPECT_EQ(first.Transactions()->databasePath(), m_dbPath);
}

// The second backup has to succeed with a copy already in place and replace its content; reading
// the copy directly shows the newer value.
TEST_F(UnitOfWorkTest, BackupRefreshesTheSafetyCopy)
{
    UnitOfWork unit;
    ASSERT_TRUE(unit.configRepository()->setValue("adminPassword", "first"));
    ASSERT_TRUE(UnitOfWork::backupDatabase());
    ASSERT_TRUE(unit.configRepository()->setValue("adminPassword", "second"));
    ASSERT_TRUE(UnitOfWork::backupDatabase());
    EXPECT_EQ(rawColumn(DatabaseAccessManager::safetyCopyPath(m_dbPath), "SELECT value FROM Config WHERE key='adminPassword'"),
              QVariantList{"second"});
}

TEST_F(UnitOfWorkTest, BackupWithoutADatabasePathFailsAndWritesNothing)
{
    // No path known yet: there is no database to copy. An empty name would open a private
    // temporary database and store its empty snapshot as a safety copy in the working folder.
    UnitOfWork::setDbPath(QString());
    const QString stray = QDir::current().filePath(DatabaseAccessManager::safetyCopyPath(QString()));
    // A file left by an earlier run would make the check below fail for the wrong reason.
    QFile::remove(stray);
    EXPECT_FALSE(UnitOfWork::backupDatabase());
    EXPECT_FALSE(QFileInfo::exists(stray));
    // Removes the file in case the check above failed, so that nothing stays in the working
    // folder.
    QFile::remove(stray);
}
