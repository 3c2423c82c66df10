// The logging keys live in table "Config" of the process database.
#include "TarvexLog/Controller/LogEnvironment.h"
#include "TarvexLog/Controller/LoggerWriter.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvex;

// Checks the database-backed configuration from both sides: values saved through it or through the
// repository reach the writer, and the writer's new counter reaches the table.
TEST(LogConfigDatabase, CounterAndNamePartsComeFromTheConfigTable)
{
    QTemporaryDir dir;
    // Set before the first access, so the test works on a fresh database where the counter is
    // absent and the default comes back.
    UnitOfWork::setDbPath(dir.filePath("tarvex.db"));
    const LogConfig config = LogConfig::database();
    EXPECT_EQ(config.value("executionCounter", "0"), "0");
    ASSERT_TRUE(config.setValue("executionCounter", "6"));
    ASSERT_TRUE(UnitOfWork().configRepository()->setValue("terminalInfo", R"({"serialNumber":"DB-SN"})"));

    LoggerWriter writer(1000, std::make_shared<StorageInfoWrapper>(dir.path()), LogPaths::inFolder(dir.path()),
                        config);
    // The stored 6 becomes 7 in memory and in the table; the fresh UnitOfWork below confirms the
    // save.
    writer.lastExecutionCounter();
    writer.getFileNameParts();
    EXPECT_EQ(writer.executionCounter(), 7);
    EXPECT_EQ(UnitOfWork().configRepository()->value("executionCounter"), "7");
    EXPECT_EQ(writer.serialNumber(), "DB-SN");
}
