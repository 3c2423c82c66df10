/*
 * Exercises the generic repository against a real SQLite file in the fixture's private folder,
 * with Config rows for plain texts and Transaction rows for typed columns. Each test builds its
 * own repository on m_dbPath, writes through it and compares what comes back. Where the stored
 * form or an older table layout matters, rawExec and rawColumn reach the same file on a separate
 * connection, so the repository's own conversions take no part in the check. Failures are expected
 * as false results, empty containers or an empty optional.
 */
#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Entities/Config.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/BaseRepository.h"

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The function-local static is built on first use and lives until the program ends, so the
// reference stays valid whether or not a repository keeps it.
const Entities::Config &configExample()
{
    static const Entities::Config example;
    return example;
}

const Entities::Transaction &transactionExample()
{
    static const Entities::Transaction example;
    return example;
}

// Leaves the id unset; a successful insert writes the new id into the row passed to it.
Entities::Config config(const QString &key, const QString &value)
{
    Entities::Config row;
    row.setkey(key);
    row.setvalue(value);
    return row;
}

// Keys and values that would change a statement if they were written into it.
const QStringList Hostile = {
    QStringLiteral("it's"),
    QStringLiteral("'; DROP TABLE Config; --"),
    QStringLiteral("x' OR '1'='1"),
    QStringLiteral("\" OR 1=1 /*"),
    QStringLiteral("%_\\?:name;"),
    QStringLiteral("ação ✓"),
};

} // namespace

class BaseRepositoryTest : public DatabaseTest
{
};

TEST_F(BaseRepositoryTest, StoresAndFindsHostileTextsExactly)
{
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    quint64 expectedId = 0;
    for (const QString &text : Hostile) {
        Entities::Config row = config(text, text + QStringLiteral(" value"));
        const InsertResult result = repository.insert(row);
        ASSERT_TRUE(result) << result.error.toStdString();
        // The table is new, so the six texts get the ids 1 to 6 in list order. The id must arrive
        // twice: in the result and in the caller's row.
        EXPECT_EQ(result.id, ++expectedId);
        EXPECT_EQ(row.getId(), expectedId);
    }
    for (const QString &text : Hostile) {
        SCOPED_TRACE(text.toStdString());
        // The text is bound to the placeholder, not joined into the clause. Joined in, the key x'
        // OR '1'='1 would make the condition true for all six rows instead of matching one.
        const std::vector<Entities::Config> rows = repository.getAll({QStringLiteral("WHERE key=?"), {text}});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().getvalue(), text + QStringLiteral(" value"));
    }
    // Six rows at the end also show that the DROP TABLE text was stored and not run.
    EXPECT_EQ(repository.getAll().size(), static_cast<size_t>(Hostile.size()));
}

TEST_F(BaseRepositoryTest, UpdateAndRemoveWorkByRowId)
{
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    Entities::Config a = config("a", "1");
    Entities::Config b = config("b", "2");
    ASSERT_TRUE(repository.insert(a));
    ASSERT_TRUE(repository.insert(b));

    a.setvalue(QStringLiteral("changed'"));
    EXPECT_TRUE(repository.update(a));
    // Last means the highest id, not the latest change: a was updated after b was inserted, yet b
    // is expected.
    const std::optional<Entities::Config> last = repository.getLast();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getkey(), "b");
    EXPECT_EQ(repository.getAll({QStringLiteral("WHERE id=?"), {a.getId()}}).front().getvalue(), "changed'");

    EXPECT_TRUE(repository.remove(b));
    EXPECT_EQ(repository.getLast()->getkey(), "a");

    // A row that is gone is not created again by an update.
    Entities::Config ghost = config("ghost", "x");
    // No row has the id 99, so the UPDATE runs without an error and touches nothing. True from
    // update therefore means that the statement ran, not that a row changed.
    ghost.setId(99);
    EXPECT_TRUE(repository.update(ghost));
    EXPECT_EQ(repository.getAll().size(), 1u);
}

TEST_F(BaseRepositoryTest, ColumnNamesFromOutsideAreRefused)
{
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    Entities::Config row = config("k", "v");
    ASSERT_TRUE(repository.insert(row));

    // The names in the map become part of the statement, since SQL cannot bind a column name as a
    // parameter. A name that is not a stored column must give false and change nothing.
    EXPECT_FALSE(repository.update({{QStringLiteral("value=value) --"), 1}}, {}));
    EXPECT_FALSE(repository.update({{QStringLiteral("_hasDefaultValuekey"), true}}, {}));
    // A refused column yields an empty list, which a caller cannot tell from a table without rows.
    EXPECT_TRUE(repository.getAllInColumn(QStringLiteral("key FROM Config; --"), {}, false).isEmpty());
    EXPECT_EQ(repository.getAllInColumn(QStringLiteral("key"), {}, false), QVariantList{"k"});

    EXPECT_TRUE(repository.update({{QStringLiteral("value"), QStringLiteral("w")}}, {QStringLiteral("WHERE key=?"), {"k"}}));
    EXPECT_EQ(repository.getAll().front().getvalue(), "w");
}

TEST_F(BaseRepositoryTest, LastRowAndSelectionsOnAnEmptyTable)
{
    BaseRepository<Entities::Transaction> repository(m_dbPath, transactionExample());
    EXPECT_FALSE(repository.getLast());
    EXPECT_TRUE(repository.getAll().empty());

    for (int i = 1; i <= 3; ++i) {
        Entities::Transaction t;
        t.setamount(static_cast<quint64>(i * 100));
        // Gives the statuses 1, 0, 1 to the amounts 100, 200, 300, so the last row with status 0
        // is the one of 200 while the last row overall is the one of 300.
        t.setoperationStatus(i % 2);
        ASSERT_TRUE(repository.insert(t));
    }
    EXPECT_EQ(repository.getLast()->getamount(), 300u);
    EXPECT_EQ(repository.getLast({QStringLiteral("WHERE operationStatus=?"), {0}})->getamount(), 200u);
    EXPECT_EQ(repository.executeSelectQuery(QStringLiteral("SELECT * FROM Transactions ORDER BY id DESC")).front().getamount(),
              300u);
    // With true as the last argument repeated values are dropped: 1, 0, 1 gives two entries.
    EXPECT_EQ(repository.getAllInColumn(QStringLiteral("operationStatus"), {}, true).size(), 2);
}

TEST_F(BaseRepositoryTest, ValuesRoundTripInTheirColumnTypes)
{
    BaseRepository<Entities::Transaction> repository(m_dbPath, transactionExample());
    Entities::Transaction t;
    t.setinstallmentNumber(12);
    // An odd number above 2^53, where neighbouring doubles lie 4 apart, so a detour through a
    // double anywhere on the way would change it.
    t.setamount(18446744073709551ull);
    t.setisApproved(true);
    t.setchargeNsu(QStringLiteral("000123"));
    t.setcreationDateTime(QStringLiteral("2024-03-31T10:00:00.123"));
    ASSERT_TRUE(repository.insert(t));

    const Entities::Transaction back = repository.getAll().front();
    // Compares whole rows, so the columns that were not set here must come back as they were too.
    EXPECT_EQ(back.getColumns(), t.getColumns());
    // The 8-bit installment count is stored as its digits; a text never set as NULL.
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT typeof(installmentNumber) || ':' || installmentNumber FROM Transactions"),
              QVariantList{"text:12"});
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT typeof(maskedPan) FROM Transactions"), QVariantList{"null"});
    EXPECT_EQ(rawColumn(m_dbPath, "SELECT isApproved FROM Transactions"), QVariantList{1});
}

TEST_F(BaseRepositoryTest, FailedInsertReportsItselfAndLeavesNoId)
{
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    ASSERT_TRUE(repository.dropTable());
    Entities::Config row = config("k", "v");
    // The preset id makes the later check for 0 meaningful: a failed insert has to clear it, or a
    // following update or remove could hit the row that really has the id 5.
    row.setId(5);
    const InsertResult result = repository.insert(row);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.id, 0u);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(row.getId(), 0u);
    EXPECT_TRUE(repository.getAll().empty());
    EXPECT_FALSE(repository.dropTable()) << "the table is gone until it is created again";
    // The repository does not bring the table back on its own; inserts work again only after this
    // call.
    repository.createTable();
    EXPECT_TRUE(repository.insert(row));
}

TEST_F(BaseRepositoryTest, OlderTableWithoutAColumnStillReads)
{
    // The table exists with three columns before the repository is built. The constructor leaves
    // it as it is and adds no columns, which is why reading works and inserting fails below.
    ASSERT_TRUE(rawExec(m_dbPath, {"CREATE TABLE Transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, amount NUMERIC, "
                                   "operationStatus INTEGER NOT NULL DEFAULT -1)",
                                   "INSERT INTO Transactions (amount) VALUES (42)"}));
    BaseRepository<Entities::Transaction> repository(m_dbPath, transactionExample());
    const std::vector<Entities::Transaction> rows = repository.getAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().getamount(), 42u);
    EXPECT_EQ(rows.front().getcurrency(), 986) << "a missing column keeps the initial value";
    Entities::Transaction t;
    EXPECT_FALSE(repository.insert(t)) << "the insert names the missing columns";
}

TEST_F(BaseRepositoryTest, DeleteAllIsOneTransaction)
{
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    for (const char *key : {"a", "b", "c"}) {
        Entities::Config row = config(QLatin1String(key), "v");
        ASSERT_TRUE(repository.insert(row));
    }
    // The unknown column makes the DELETE fail, and all three rows must still be there afterwards.
    EXPECT_FALSE(repository.deleteAll({QStringLiteral("WHERE nosuchcolumn=?"), {1}}));
    EXPECT_EQ(repository.getAll().size(), 3u);
    EXPECT_TRUE(repository.deleteAll({QStringLiteral("WHERE key<>?"), {"b"}}));
    const std::vector<Entities::Config> left = repository.getAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().getkey(), "b");
}

TEST_F(BaseRepositoryTest, ASecondRepositoryOnTheFileKeepsTheTable)
{
    {
        // The inner scope ends the first repository before the second is built, whose constructor
        // must accept the existing table without emptying it.
        BaseRepository<Entities::Config> first(m_dbPath, configExample());
        Entities::Config row = config("kept", "v");
        ASSERT_TRUE(first.insert(row));
    }
    BaseRepository<Entities::Config> second(m_dbPath, configExample());
    ASSERT_EQ(second.getAll().size(), 1u);
    EXPECT_EQ(second.getAll().front().getkey(), "kept");
}

TEST_F(BaseRepositoryTest, UnopenableDatabaseFailsEveryOperationQuietly)
{
    // SQLite cannot open a folder as a database. It is created before the repository, so the
    // constructor has to get through the failure as well as the calls below.
    ASSERT_TRUE(QDir().mkpath(m_dbPath)); // a folder in place of the file
    BaseRepository<Entities::Config> repository(m_dbPath, configExample());
    Entities::Config row = config("k", "v");
    EXPECT_FALSE(repository.insert(row));
    EXPECT_FALSE(repository.update(row));
    EXPECT_FALSE(repository.remove(row));
    EXPECT_TRUE(repository.getAll().empty());
    EXPECT_FALSE(repository.getLast());
    EXPECT_FALSE(repository.deleteAll({}));
    EXPECT_FALSE(repository.dropTable());
}
