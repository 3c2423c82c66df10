/*
 * Drives the shared database manager through opening, reusing, repairing and copying a SQLite
 * file. A test puts the file in a known state, such as intact, empty, garbage, locked or missing,
 * opens it with openConnection and reads the marker table to learn which database it got. The log
 * lines, the files left in the folder and the recorded pauses tell which path the manager took. A
 * connection stays registered under its thread's name after closing, so tests that need a first
 * opening remove it beforehand, and handles live in inner scopes that end before their connection
 * is closed.
 */
#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"

#include <QSqlError>

#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Returns the markers in the order they were inserted. A failed query gives an empty list as well,
// so a database without the marker table looks the same as one with an empty table; the recovery
// cases rely on this to recognise a new database.
QVariantList markers(QSqlDatabase db)
{
    QVariantList values;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT value FROM marker ORDER BY rowid"))) {
        while (query.next())
            values << query.value(0);
    }
    return values;
}

} // namespace

class DatabaseAccessManagerTest : public DatabaseTest
{
protected:
    // The marker goes between quotes as it is, so it must hold no single quote. A failing
    // ASSERT_TRUE leaves only this helper, and the calling test goes on.
    void makeDatabase(const QString &file, const QString &marker)
    {
        ASSERT_TRUE(rawExec(file, {QStringLiteral("CREATE TABLE marker(value TEXT)"),
                                   QStringLiteral("INSERT INTO marker VALUES ('%1')").arg(marker)}));
    }

    // A well-formed SQLite file whose inner pages have been overwritten.
    void makeDamagedPages(const QString &file)
    {
        QStringList statements = {QStringLiteral("CREATE TABLE filler(value TEXT)")};
        // 300 rows of 200 characters make at least 60000 bytes, well beyond the 24576 bytes (six
        // pages of 4096) that the overwriting below needs.
        for (int i = 0; i < 300; ++i)
            statements << QStringLiteral("INSERT INTO filler VALUES ('%1')").arg(QString(200, QLatin1Char('a' + i % 26)));
        ASSERT_TRUE(rawExec(file, statements));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 4096 * 6);
        // Overwrites the first 512 bytes at the offsets 8192, 12288, 16384 and 20480. The first
        // page, with the file header and the schema, stays intact, so the file still looks like a
        // SQLite database and the damage shows only when its contents are checked.
        for (qint64 page = 2; page < 6; ++page) {
            f.seek(page * 4096);
            f.write(QByteArray(512, '\xA5'));
        }
    }
};

TEST_F(DatabaseAccessManagerTest, EachThreadHasItsOwnConnectionNamedAfterIt)
{
    makeDatabase(m_dbPath, "one");
    std::vector<QString> names(4);
    std::vector<bool> worked(4, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop changes it while the threads run; the
        // vectors are captured by reference and read after the joins.
        threads.emplace_back([&, i] {
            {
                QSqlDatabase db = DatabaseAccessManager::instance().openConnection(m_dbPath, false);
                names[i] = db.connectionName();
                worked[i] = markers(db) == QVariantList{"one"};
            }
            EXPECT_EQ(names[i], DatabaseAccessManager::connectionNameForCurrentThread());
            // Qt ties a connection to the thread that created it, so each thread closes its own
            // before it ends. The handle above is already gone at this point.
            DatabaseAccessManager::instance().closeConnection(names[i]);
        });
    }
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(worked[i]) << i;
        // Starting j below i compares each pair of names once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(names[i], names[j]);
    }
}

TEST_F(DatabaseAccessManagerTest, ThreadsStoringAtOnceLoseNothing)
{
    DatabaseAccessManager::instance().setBusyTimeout(-1); // writers wait for each other, as in use
    ConfigRepository repository(m_dbPath);
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                Entities::Config row;
                row.setkey(QStringLiteral("t%1-%2").arg(t).arg(i));
                row.setvalue(QStringLiteral("v"));
                // Counts the inserts reported as successful. Comparing both this count and the
                // number of rows with 4 x 10 = 40 exposes a row that was lost after a reported
                // success as well as an insert that failed.
                if (repository.insert(row))
                    ++stored;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(stored.load(), 40);
    EXPECT_EQ(repository.getAll().size(), 40u);
}

TEST_F(DatabaseAccessManagerTest, ReusesTheThreadsConnectionAndReplacesItForAnotherFile)
{
    makeDatabase(m_dbPath, "first");
    const QString other = path("other.db");
    makeDatabase(other, "second");
    auto &manager = DatabaseAccessManager::instance();
    // This thread has no connection left over from another test.
    QSqlDatabase::removeDatabase(DatabaseAccessManager::connectionNameForCurrentThread());

    // Kept outside the scopes because closing needs the name after the handle that supplied it is
    // gone.
    QString name;
    {
        QSqlDatabase db = manager.openConnection(m_dbPath, false);
        name = db.connectionName();
        EXPECT_EQ(markers(db), QVariantList{"first"});
    }
    manager.closeConnection(name);
    // The fixture's sleep function only adds up the requested milliseconds, so pauses can be
    // checked without being waited for.
    const int sleptAfterFirst = m_slept;
    EXPECT_EQ(sleptAfterFirst, 0) << "a thread's first connection has no old handles to wait for";

    {
        QSqlDatabase db = manager.openConnection(m_dbPath, false);
        EXPECT_TRUE(db.isOpen());
        EXPECT_EQ(db.connectionName(), name);
    }
    manager.closeConnection(name);
    EXPECT_EQ(m_slept, sleptAfterFirst) << "a reused connection does not wait";

    {
        QSqlDatabase db = manager.openConnection(other, false);
        // The thread keeps its one connection name; what changes is the file behind it.
        EXPECT_EQ(db.connectionName(), name);
        EXPECT_EQ(db.databaseName(), other);
        EXPECT_EQ(markers(db), QVariantList{"second"});
    }
    manager.closeConnection(name);
    // The counter still stood at 0 after the reuse, so the whole 1000 ms comes from the switch to
    // the other file.
    EXPECT_EQ(m_slept, 1000) << "a replaced connection waits twice for the old handles to go";
    EXPECT_TRUE(QSqlDatabase::contains(name)) << "closing keeps the connection registered";
}

TEST_F(DatabaseAccessManagerTest, EncryptedAttemptComesFirstAndThePlainDriverStandsInWithoutIt)
{
    makeDatabase(m_dbPath, "plain");
    auto &manager = DatabaseAccessManager::instance();
    const struct
    {
        std::shared_ptr<SqlDriverProvider> provider;
        bool cipherUsed;
    } cases[] = {{std::make_shared<CipherStandIn>(), true}, {std::make_shared<CipherMissing>(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cipherUsed ? "cipher present" : "cipher missing");
        // The manager remembers whether the encrypting driver exists. Setting a provider has to
        // make it ask again, or the second case would run with the answer of the first.
        manager.setDriverProvider(c.provider);
        LogCapture log;
        {
            // A fresh registration each time: the previous case's connection must not be reused.
            QSqlDatabase::removeDatabase(DatabaseAccessManager::connectionNameForCurrentThread());
            QSqlDatabase db = manager.openConnection(m_dbPath, false);
            ASSERT_TRUE(db.isOpen());
            // The cipher option belongs to the encrypted attempt, so finding it on the open
            // connection tells which attempt succeeded. CipherStandIn serves that attempt with the
            // plain driver, which is why the unencrypted marker file can still be read.
            EXPECT_EQ(db.connectOptions().contains("QSQLITE_USE_CIPHER=chacha20"), c.cipherUsed);
            EXPECT_EQ(markers(db), QVariantList{"plain"});
        }
        closeThreadConnection();
        // A driver that is not installed is not tried, so it fails nowhere.
        EXPECT_FALSE(log.contains("Driver not loaded"));
        EXPECT_EQ(log.contains("The encrypting SQLite driver is not installed"), !c.cipherUsed);
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(DatabaseAccessManager::databasePassword())) << "the password is never logged";
    }
}

// Every rung of the repair ladder, with and without the encrypted driver: what was damaged is
// kept beside the database under a new name, and the safety copy is never touched.
TEST_F(DatabaseAccessManagerTest, RecoveryLadderKeepsEveryFile)
{
    enum class File { ZeroBytes, Garbage, DamagedPages, Missing };
    enum class Copy { None, Good, Garbage };
    // NewEmpty and OpenedAsIs both show no markers. For a file of zero bytes the number of files
    // moved aside separates them: 1 when it was replaced, 0 when it was opened as it stood.
    enum class Result { Restored, NewEmpty, OpenedAsIs };
    const struct
    {
        const char *name;
        File file;
        Copy copy;
        // SQLite accepts a file of zero bytes as an empty database, so the caller's intent
        // decides. With true, when tables are about to be created, the file is used as it is even
        // though a good copy exists; with false it counts as damaged.
        bool schemaChange;
        Result result;
        // Reaches 2 when the copy is damaged too: first the original is set aside, then the file
        // restored from the copy. A missing database leaves nothing to set aside, hence 0.
        int movedAside;
        // Null means that the case checks no log line.
        const char *logged;
    } cases[] = {
        {"zero bytes, no copy", File::ZeroBytes, Copy::None, false, Result::NewEmpty, 1, "Zero byte database detected."},
        {"zero bytes, copy", File::ZeroBytes, Copy::Good, false, Result::Restored, 1, "Database restored from .bak file."},
        {"zero bytes while creating tables", File::ZeroBytes, Copy::Good, true, Result::OpenedAsIs, 0, nullptr},
        {"garbage, copy", File::Garbage, Copy::Good, false, Result::Restored, 1, "Restored database opened successfully."},
        {"garbage, no copy", File::Garbage, Copy::None, false, Result::NewEmpty, 1, "No retoration file available"},
        {"garbage, damaged copy", File::Garbage, Copy::Garbage, false, Result::NewEmpty, 2,
         "Failed to open the restored database."},
        {"damaged pages, copy", File::DamagedPages, Copy::Good, false, Result::Restored, 1,
         "Database corruption detected."},
        {"missing file, copy", File::Missing, Copy::Good, false, Result::Restored, 0, "Trying to restore"},
        {"missing file, no copy", File::Missing, Copy::None, false, Result::NewEmpty, 0,
         "No database yet: a new empty database is created"},
    };
    // 30 characters repeated 200 times give 6000 bytes without a SQLite header, so the file is
    // rejected for its content and cannot be taken for the empty one.
    const QByteArray garbage = QByteArray("this is not a database at all ").repeated(200);

    for (const bool cipherPresent : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, cipher %2").arg(c.name, cipherPresent ? "present" : "missing").toStdString());
            DatabaseAccessManager::instance().setDriverProvider(
                cipherPresent ? std::shared_ptr<SqlDriverProvider>(std::make_shared<CipherStandIn>())
                              : std::make_shared<CipherMissing>());
            // A new folder for each case keeps the files set aside by one case out of the count of
            // the next. The new path also means that the thread's earlier connection does not fit
            // and cannot be reused.
            QTemporaryDir dir;
            const QString db = dir.filePath("tarvex.db");
            const QString copy = DatabaseAccessManager::safetyCopyPath(db);
            switch (c.file) {
            case File::ZeroBytes:
                writeFile(db, {});
                break;
            case File::Garbage:
                writeFile(db, garbage);
                break;
            case File::DamagedPages:
                makeDamagedPages(db);
                break;
            case File::Missing:
                break;
            }
            // The damaged copy differs from the damaged database in its last bytes, so the later
            // check for the original's bytes cannot be met by the restored copy that was set
            // aside.
            if (c.copy == Copy::Good)
                makeDatabase(copy, "safety");
            else if (c.copy == Copy::Garbage)
                writeFile(copy, garbage + "copy");
            // Both files are read before the manager touches them. A missing file reads as empty
            // bytes, which does no harm because the comparison runs only when something was moved
            // aside.
            const QByteArray originalBytes = readFile(db);
            const QByteArray copyBytes = readFile(copy);

            LogCapture log;
            QVariantList content;
            {
                QSqlDatabase connection = DatabaseAccessManager::instance().openConnection(db, c.schemaChange);
                // Whatever the damage, each of the nine cases has to end with an open database, if
                // need be a new empty one.
                ASSERT_TRUE(connection.isOpen());
                content = markers(connection);
            }
            closeThreadConnection();

            switch (c.result) {
            case Result::Restored:
                EXPECT_EQ(content, QVariantList{"safety"});
                break;
            case Result::NewEmpty:
            case Result::OpenedAsIs:
                EXPECT_TRUE(content.isEmpty());
                break;
            }
            if (c.logged) {
                EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join('\n').toStdString();
            }

            QStringList aside = QDir(dir.path()).entryList({"tarvex.db_damaged_*"}, QDir::Files, QDir::Name);
            // A journal left beside a moved database starts with the same prefix and would be
            // counted as a further damaged file.
            aside.removeIf([](const QString &n) { return n.endsWith("-journal"); });
            ASSERT_EQ(aside.size(), c.movedAside) << aside.join(' ').toStdString();
            if (c.movedAside > 0) {
                QList<QByteArray> kept;
                for (const QString &name : aside)
                    kept << readFile(dir.filePath(name));
                // Looks for the original among all files set aside, since with two of them the
                // order by name need not tell which one it is.
                EXPECT_TRUE(kept.contains(originalBytes)) << "the damaged file is kept byte for byte";
            }
            if (c.copy != Copy::None) {
                EXPECT_EQ(readFile(copy), copyBytes) << "the safety copy is never changed or deleted";
            } else {
                EXPECT_FALSE(QFile::exists(copy));
            }
            // The second pattern needs a dot after "tarvex.db", so the damaged files and the
            // safety copy, which continue with an underscore, are not matched.
            EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp", "tarvex.db.*"}, QDir::Files).isEmpty())
                << "no temporary file is left behind";
        }
    }
}

// Where the encrypting driver is not installed (this platform), the manager learns it once and
// opens the plain database at once: from the first start on, no failed driver attempt, no error
// line, no pause; one info line says the database is plain and one that it is new.
TEST_F(DatabaseAccessManagerTest, WithoutTheEncryptingDriverStartsAreQuietAndDoNotWait)
{
    class CountingCipherMissing : public CipherMissing
    {
    public:
        QString driverFor(const QString &driverName) const override
        {
            // Counts only questions about the encrypting driver; the plain driver may be asked for
            // any number of times.
            if (driverName == CipherDriver)
                ++cipherQuestions;
            return CipherMissing::driverFor(driverName);
        }
        // Mutable because driverFor is const, atomic because several threads open connections at
        // once.
        mutable std::atomic<int> cipherQuestions{0};
    };
    auto provider = std::make_shared<CountingCipherMissing>();
    auto &manager = DatabaseAccessManager::instance();
    manager.setDriverProvider(provider);
    manager.setBusyTimeout(-1); // writers wait for each other, as in use
    // This thread has no connection left over from another test.
    QSqlDatabase::removeDatabase(DatabaseAccessManager::connectionNameForCurrentThread());

    LogCapture log;
    // Opens, writes one marker and closes, all on the calling thread. The result is true only if
    // the connection was open and both statements ran; IF NOT EXISTS lets every call after the
    // first use the same table.
    auto openAndWrite = [&](const QString &marker) {
        QString name;
        bool ok = false;
        {
            QSqlDatabase db = manager.openConnection(m_dbPath, false);
            name = db.connectionName();
            QSqlQuery query(db);
            ok = db.isOpen() && query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS marker(value TEXT)"))
                 && query.exec(QStringLiteral("INSERT INTO marker VALUES ('%1')").arg(marker));
        }
        manager.closeConnection(name);
        return ok;
    };
    // The first start: no database, no safety copy.
    ASSERT_TRUE(openAndWrite(QStringLiteral("first")));
    // Then the threads of a running terminal, each opening its first connection.
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { stored += openAndWrite(QStringLiteral("t%1").arg(i)) ? 1 : 0; });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(stored.load(), 4);
    ASSERT_TRUE(openAndWrite(QStringLiteral("again")));

    // One row from the first start, four from the threads and one from the last opening make 6.
    EXPECT_EQ(rawColumn(m_dbPath, QStringLiteral("SELECT count(*) FROM marker")), QVariantList{6});
    EXPECT_EQ(provider->cipherQuestions.load(), 1) << "the driver list is looked at once";
    EXPECT_EQ(m_slept.load(), 0) << "nothing was waited for (the fixture records every pause)";
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty()) << log.all().toStdString();
    EXPECT_TRUE(log.lines(QtCriticalMsg).isEmpty()) << log.all().toStdString();
    const QString info = log.lines(QtInfoMsg).join('\n');
    // Six openings on five threads still give two info lines, so neither message is repeated per
    // thread or per opening.
    EXPECT_EQ(log.lines(QtInfoMsg).size(), 2) << info.toStdString();
    EXPECT_EQ(info.count("The encrypting SQLite driver is not installed: the database is plain SQLite."), 1);
    EXPECT_EQ(info.count("No database yet: a new empty database is created at"), 1);
    EXPECT_TRUE(filesStartingWith("tarvex.db_damaged").isEmpty());
}

TEST_F(DatabaseAccessManagerTest, BusyFileIsReportedAndLeftAsItIs)
{
    makeDatabase(m_dbPath, "kept");
    // Kept to prove at the end that the refused opening did not change a byte.
    const QByteArray before = readFile(m_dbPath);
    auto &manager = DatabaseAccessManager::instance();

    // Another program holds the file exclusively (as during its commit).
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(m_dbPath);
    ASSERT_TRUE(holder.open());
    {
        QSqlQuery lock(holder);
        // The exclusive lock shuts out readers too, and with the fixture's timeout of 0 the
        // manager meets the lock at once instead of waiting for it.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    LogCapture log;
    {
        QSqlDatabase db = manager.openConnection(m_dbPath, false);
        // A locked file is not a damaged one. Moving it aside or restoring over it would take a
        // good database away from the program that is using it, so the opening has to fail
        // instead.
        EXPECT_FALSE(db.isOpen());
        QSqlQuery query(db);
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1"))) << "statements on a failed connection fail";
    }
    closeThreadConnection();
    EXPECT_TRUE(log.contains("left as it is"));
    EXPECT_FALSE(log.contains("Trying to restore"));
    EXPECT_TRUE(filesStartingWith("tarvex.db_damaged").isEmpty());

    {
        QSqlQuery unlock(holder);
        ASSERT_TRUE(unlock.exec(QStringLiteral("ROLLBACK")));
    }
    holder.close();
    // Drops the last handle first: Qt warns when a connection is removed while a handle to it is
    // still alive, and its queries stop working.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    EXPECT_EQ(readFile(m_dbPath), before);
    {
        // The earlier failure must not stick: the same thread can open the file as soon as the
        // lock is gone.
        QSqlDatabase db = manager.openConnection(m_dbPath, false);
        EXPECT_EQ(markers(db), QVariantList{"kept"});
    }
}

TEST_F(DatabaseAccessManagerTest, UnopenablePathIsNotRepaired)
{
    ASSERT_TRUE(QDir().mkpath(m_dbPath)); // a folder where the file should be
    // With a safety copy present a restore could be attempted, so the checks below show that the
    // manager decides against it and does not merely lack a copy.
    writeFile(DatabaseAccessManager::safetyCopyPath(m_dbPath), "not used");
    LogCapture log;
    {
        QSqlDatabase db = DatabaseAccessManager::instance().openConnection(m_dbPath, false);
        EXPECT_FALSE(db.isOpen());
    }
    EXPECT_TRUE(QFileInfo(m_dbPath).isDir());
    EXPECT_FALSE(log.contains("Trying to restore"));
    EXPECT_TRUE(filesStartingWith("tarvex.db_damaged").isEmpty());
}

TEST_F(DatabaseAccessManagerTest, ThreadsFindingOneDamagedFileRepairItOnce)
{
    writeFile(m_dbPath, QByteArray("garbage ").repeated(500));
    makeDatabase(DatabaseAccessManager::safetyCopyPath(m_dbPath), "safety");
    std::vector<std::thread> threads;
    std::atomic<int> sound{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            QString name;
            {
                QSqlDatabase db = DatabaseAccessManager::instance().openConnection(m_dbPath, false);
                name = db.connectionName();
                // Counts a thread only if it reads the restored content, whether it made the
                // repair itself or came after it.
                if (markers(db) == QVariantList{"safety"})
                    ++sound;
            }
            DatabaseAccessManager::instance().closeConnection(name);
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(sound.load(), 6);
    // A thread that repaired the file a second time would set the freshly restored database aside
    // and leave two files here.
    EXPECT_EQ(filesStartingWith("tarvex.db_damaged").size(), 1) << files().join(' ').toStdString();
}

TEST_F(DatabaseAccessManagerTest, SafetyCopyIsReplacedWholeByASnapshotOfTheSoundFile)
{
    makeDatabase(m_dbPath, "first");
    auto &manager = DatabaseAccessManager::instance();
    const QString copy = DatabaseAccessManager::safetyCopyPath(m_dbPath);
    // The first refresh creates the copy; the second, after another row was added, has to replace
    // it with one that holds both rows.
    ASSERT_TRUE(manager.refreshSafetyCopy(m_dbPath));
    EXPECT_EQ(rawColumn(copy, "SELECT value FROM marker"), QVariantList{"first"});

    ASSERT_TRUE(rawExec(m_dbPath, {"INSERT INTO marker VALUES ('second')"}));
    ASSERT_TRUE(manager.refreshSafetyCopy(m_dbPath));
    EXPECT_EQ(rawColumn(copy, "SELECT value FROM marker ORDER BY rowid"), (QVariantList{"first", "second"}));
    // Only the database and its copy remain, so refreshing leaves no temporary file or journal
    // behind.
    EXPECT_EQ(files(), (QStringList{"tarvex.db", "tarvex.db_initBackup"}));

    // A file that cannot be verified now leaves the existing copy as it was.
    const QByteArray copyBytes = readFile(copy);
    // Closes and unregisters any connection this thread still has, so the refresh below has to
    // open the file anew and runs into the lock.
    closeThreadConnection();
    QSqlDatabase::removeDatabase(DatabaseAccessManager::connectionNameForCurrentThread());
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_dbPath);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The locked file cannot be checked, so the refresh must fail before it touches the copy.
        // Replacing the copy first would risk the one good version that a later repair depends on.
        EXPECT_FALSE(manager.refreshSafetyCopy(m_dbPath));
        EXPECT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    // The scope above has destroyed the query and the handle, so the connection can be removed
    // without Qt reporting it as still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_EQ(readFile(copy), copyBytes);
    EXPECT_EQ(files(), (QStringList{"tarvex.db", "tarvex.db_initBackup"}));
}
