/*
 * Exercises the key and value store on the Config table: a null text clears a key, a missing or
 * empty value reads as the caller's default, and a cache shared through static functions answers
 * before the database. The tests write with setValue, look at the file past the cache with rowsOf
 * and rawExec, and call clearCache when the next read must come from the file. Triggers, a forced
 * selection failure and a dropped table show that the cache and the rows stay in step when
 * something fails.
 */
#include "PersistenceTestSupport.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"

#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// A repository whose next selections fail, as a locked or unreadable file would make them.
class FailingSelection : public ConfigRepository
{
public:
    using ConfigRepository::ConfigRepository;
    mutable bool failSelection = false;

protected:
    // An empty optional means that the selection failed, while an empty vector means that the key
    // has no row. setValue depends on the difference: taking a failure for absence would insert a
    // second row for the key.
    std::optional<std::vector<Entities::Config>> selectKey(const QString &key) const override
    {
        if (failSelection)
            return std::nullopt;
        return ConfigRepository::selectKey(key);
    }
};

} // namespace

class ConfigRepositoryTest : public DatabaseTest
{
protected:
    // Counts on a connection of its own, so the cache cannot answer. The key is placed between
    // quotes as it is and must hold no single quote; a query that fails reads as 0.
    int rowsOf(const QString &key) const
    {
        return rawColumn(m_dbPath, QStringLiteral("SELECT COUNT(*) FROM Config WHERE key='%1'").arg(key)).value(0).toInt();
    }
};

TEST_F(ConfigRepositoryTest, ValuesAndTheirAbsence)
{
    ConfigRepository config(m_dbPath);
    EXPECT_EQ(config.value("never", "fallback"), "fallback");
    EXPECT_EQ(rowsOf("never"), 0) << "reading creates no row";
    EXPECT_TRUE(config.setValue("never", QString())) << "clearing an unset key has nothing to do";
    EXPECT_EQ(rowsOf("never"), 0);

    EXPECT_TRUE(config.setValue("checkoutId", "abc"));
    EXPECT_EQ(config.value("checkoutId", "x"), "abc");
    EXPECT_TRUE(config.setValue("checkoutId", "def"));
    EXPECT_EQ(config.value("checkoutId", "x"), "def");
    EXPECT_EQ(rowsOf("checkoutId"), 1) << "a change rewrites the key's row";

    // A null text deletes the row instead of storing an empty one.
    EXPECT_TRUE(config.setValue("checkoutId", QString()));
    EXPECT_EQ(rowsOf("checkoutId"), 0);
    EXPECT_EQ(config.value("checkoutId", "gone"), "gone");
}

TEST_F(ConfigRepositoryTest, KeysAndValuesWithSqlCharactersStayExact)
{
    ConfigRepository config(m_dbPath);
    const QString keys[] = {"it's", "k'; DELETE FROM Config; --", "a' OR key LIKE '%", "json"};
    const QString value = QStringLiteral(R"({"name":"O'Brien; DROP TABLE Config","pct":"50%"})");
    for (const QString &key : keys)
        ASSERT_TRUE(config.setValue(key, value + key));
    // Without this the reads below would be served from the cache and say nothing about the stored
    // texts. Each value ends in its own key, so a key that matched another key's row would show.
    ConfigRepository::clearCache();
    for (const QString &key : keys)
        EXPECT_EQ(config.value(key, "missing"), value + key) << key.toStdString();
    EXPECT_EQ(config.getAll().size(), std::size(keys));
}

TEST_F(ConfigRepositoryTest, CachedValuesAreServedWithoutTheDatabase)
{
    ConfigRepository config(m_dbPath);
    ASSERT_TRUE(config.setValue("accessToken", "token-1"));
    // Another program changes the row; this process keeps what it wrote.
    ASSERT_TRUE(rawExec(m_dbPath, {"UPDATE Config SET value='token-2' WHERE key='accessToken'"}));
    EXPECT_EQ(config.value("accessToken"), "token-1");
    ConfigRepository::clearCache();
    EXPECT_EQ(config.value("accessToken"), "token-2");

    // A row with an empty value reads as unset and is not cached.
    ASSERT_TRUE(rawExec(m_dbPath, {"INSERT INTO Config (key, value) VALUES ('blank', '')"}));
    EXPECT_EQ(config.value("blank", "default"), "default");
    ASSERT_TRUE(rawExec(m_dbPath, {"UPDATE Config SET value='now' WHERE key='blank'"}));
    EXPECT_EQ(config.value("blank", "default"), "now");
}

TEST_F(ConfigRepositoryTest, CacheFollowsOnlyWritesThatSucceeded)
{
    ConfigRepository config(m_dbPath);
    ASSERT_TRUE(config.setValue("kept", "old"));
    // The triggers abort each kind of write while reads keep working. They come after the first
    // setValue, which needs its insert to succeed.
    ASSERT_TRUE(rawExec(m_dbPath, {"CREATE TRIGGER refuse_update BEFORE UPDATE ON Config BEGIN SELECT RAISE(ABORT, 'no'); END",
                                   "CREATE TRIGGER refuse_insert BEFORE INSERT ON Config BEGIN SELECT RAISE(ABORT, 'no'); END",
                                   "CREATE TRIGGER refuse_delete BEFORE DELETE ON Config BEGIN SELECT RAISE(ABORT, 'no'); END"}));

    EXPECT_FALSE(config.setValue("kept", "new"));
    // A cache changed before the outcome of the write was known would return the new text here.
    EXPECT_EQ(config.value("kept"), "old");
    EXPECT_FALSE(config.setValue("kept", QString()));
    EXPECT_EQ(config.value("kept"), "old");
    EXPECT_FALSE(config.setValue("fresh", "value"));
    EXPECT_EQ(config.value("fresh", "unset"), "unset");
}

TEST_F(ConfigRepositoryTest, FailedSelectionNeverAddsASecondRow)
{
    FailingSelection config(m_dbPath);
    ASSERT_TRUE(config.setValue("merchantData", "{}"));
    config.failSelection = true;
    // With the selection failing, setValue cannot know whether the key has a row, so it must give
    // up rather than insert.
    EXPECT_FALSE(config.setValue("merchantData", "{\"changed\":true}"));
    config.failSelection = false;
    EXPECT_EQ(rowsOf("merchantData"), 1);
    EXPECT_EQ(config.value("merchantData"), "{}");
}

TEST_F(ConfigRepositoryTest, BooleansAreTheTextsTrueAndFalse)
{
    ConfigRepository config(m_dbPath);
    EXPECT_TRUE(config.valueBool("forceTableLoad", true));
    EXPECT_FALSE(config.valueBool("forceTableLoad", false));
    ASSERT_TRUE(config.setValueBool("forceTableLoad", true));
    EXPECT_EQ(config.value("forceTableLoad"), "true");
    EXPECT_TRUE(config.valueBool("forceTableLoad", false));
    ASSERT_TRUE(config.setValueBool("forceTableLoad", false));
    EXPECT_FALSE(config.valueBool("forceTableLoad", true));
    ASSERT_TRUE(config.setValue("capital", "True"));
    // The stored text is not exactly "true", yet the key is set, so the result is false and the
    // default of true is not used.
    EXPECT_FALSE(config.valueBool("capital", true)) << "only the exact text counts";
}

TEST_F(ConfigRepositoryTest, DroppingTheTableForgetsEverything)
{
    ConfigRepository config(m_dbPath);
    ASSERT_TRUE(config.setValue("k", "v"));
    EXPECT_TRUE(config.dropTable());
    // The cache held "v" until the drop, so getting the default shows that dropTable empties the
    // cache too.
    EXPECT_EQ(config.value("k", "default"), "default");
    EXPECT_FALSE(config.setValue("k", "v")) << "the table is gone until it is created again";
    config.createTable();
    EXPECT_TRUE(config.setValue("k", "v"));
}

TEST_F(ConfigRepositoryTest, ThreadsWritingOneKeyLeaveOneRow)
{
    // The fixture's timeout of 0 would make a writer fail as soon as it met another thread's lock;
    // here the writers have to wait for each other.
    DatabaseAccessManager::instance().setBusyTimeout(-1);
    ConfigRepository config(m_dbPath);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The four threads all start on a key without a row. Looking for the row and inserting it
        // must act as one step, or two threads could both find nothing and each add a row.
        threads.emplace_back([&config, t] {
            for (int i = 0; i < 5; ++i)
                config.setValue("counter", QString::number(t * 100 + i));
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(rowsOf("counter"), 1);
    // Makes the last read come from the file. Which of the twenty values was written last depends
    // on the scheduling, so the test asks only for a text that is not empty.
    ConfigRepository::clearCache();
    EXPECT_FALSE(config.value("counter").isEmpty());
}
