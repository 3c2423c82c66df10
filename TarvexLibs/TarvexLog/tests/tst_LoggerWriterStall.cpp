// The writing loop against a log volume that stops answering (a stalled disk): stop() gives up
// on it within its bound, and the writer may then go while the loop is still inside a write.
// Also built under the sanitizers, where a loop that goes on in a freed writer fails at once.
#include "LogTestSupport.h"

#include "TarvexLog/Controller/LoggerWriter.h"

#include "TestSupport/LogCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using tarvex::LoggerWriter;
using tarvex::LogPaths;
using namespace logtest;
using namespace std::chrono_literals;

namespace {

class LoggerWriterStall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        LogPaths paths = LogPaths::inFolder(tmp.filePath("logs"));
        paths.emergencyFile = tmp.filePath("EmergencyLogFile.txt");
        paths.fatalErrorFile = tmp.filePath("exitFatalError.txt");
        writer = std::make_unique<LoggerWriter>(LoggerWriter::DefaultMaxFileSize, storage, paths, config.config());
        writer->lastExecutionCounter();
        writer->configure();
        file = writer->logFileName();
    }

    void TearDown() override
    {
        gate->open();  // a loop still held ends with the test
        writer.reset();
    }

    // The loop runs and is held inside a write, with `line` queued.
    void stallTheLoopWith(const QString &line)
    {
        gate->arm();
        writer->enqueue(line);
        writer->setRun();
        ASSERT_TRUE(gate->waitUntilHolding(30s)) << "the loop never checked the volume";
    }

    QTemporaryDir tmp;
    MemoryConfig config;
    std::shared_ptr<StallGate> gate = std::make_shared<StallGate>();
    std::shared_ptr<StallingStorage> storage = std::make_shared<StallingStorage>(gate);
    std::unique_ptr<LoggerWriter> writer;
    QString file;
};

} // namespace

// The program's end with a stalled volume: the writer is stopped, gives up on its loop and is
// destroyed; the volume answers afterwards and the loop finishes its pass on what it kept.
TEST_F(LoggerWriterStall, WriterDestroyedWhileItsLoopIsInAStalledWrite)
{
    ASSERT_NO_FATAL_FAILURE(stallTheLoopWith("queued before the stall"));
    {
        tarvex::test::LogCapture capture;
        EXPECT_FALSE(writer->stop(20ms));
        writer.reset();
        EXPECT_FALSE(capture.all().contains("destroying locked mutex")) << capture.all().toStdString();
    }

    gate->open();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !readLines(file).isEmpty(); }, 30000));
    EXPECT_EQ(readLines(file), QStringList{"queued before the stall"});
    // Once its pass is over the loop ends, and lets go of the volume check it kept.
    EXPECT_TRUE(QTest::qWaitFor([this] { return storage.use_count() == 1; }, 30000));
}

// Given up on once, the loop is not waited for again: the writer's own destruction after the
// logger's shutdown must not add a second bound to the program's end.
TEST_F(LoggerWriterStall, LoopGivenUpOnIsNotWaitedForAgain)
{
    ASSERT_NO_FATAL_FAILURE(stallTheLoopWith("queued before the stall"));
    EXPECT_FALSE(writer->stop(20ms));

    auto again = std::async(std::launch::async, [this] { return writer->stop(10min); });
    const bool answered = again.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the second stop waits for the stalled loop again";
    gate->open();
    EXPECT_FALSE(again.get());
}
