// Start, stop and the ways a process ends: each case runs in a child process of its own.
#include "LogTestSupport.h"

#include "TarvexLog/Controller/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using tarvex::Logger;
using tarvex::LoggerWriter;
using tarvex::LogPaths;
using namespace logtest;

namespace {

// A folder that the parent creates and its death-test child (a fresh run of this program)
// finds again through the environment.
QString sharedFolder(const char *name)
{
    static QTemporaryDir root;
    const QByteArray var = QByteArray("TARVEXLOG_LIFECYCLE_DIR");
    if (qEnvironmentVariableIsEmpty(var.constData()))
        qputenv(var.constData(), root.path().toUtf8());
    const QString folder = QDir(qEnvironmentVariable(var.constData())).filePath(QString::fromLatin1(name));
    QDir().mkpath(folder);
    return folder;
}

std::shared_ptr<LoggerWriter> initProcessLogger(const QString &folder, MemoryConfig &config)
{
    auto writer = std::make_shared<LoggerWriter>(LoggerWriter::DefaultMaxFileSize, std::make_shared<FakeStorage>(),
                                                 LogPaths::inFolder(folder), config.config());
    Logger::instance().setConfig(config.config());
    Logger::instance().setWriter(writer);
    Logger::init();
    return writer;
}

QStringList logLines(const QString &folder)
{
    QStringList lines;
    for (const QFileInfo &f : QDir(folder).entryInfoList({"*.log"}, QDir::Files))
        lines += readLines(f.absoluteFilePath());
    return lines;
}

// Runs this test program's `childTest` as a child process with `variable` naming its folder;
// false when it did not end within `timeoutMs` (it is killed then).
bool runChild(QProcess &child, const char *variable, const QString &folder, const char *childTest, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), folder);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LoggerLifecycle.") + QString::fromLatin1(childTest)});
    if (!child.waitForStarted())
        return false;
    if (child.waitForFinished(timeoutMs))
        return true;
    child.kill();
    child.waitForFinished();
    return false;
}

} // namespace

TEST(LoggerLifecycle, FatalMessageReachesTheFileBeforeAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = sharedFolder("fatal");
    EXPECT_DEATH(
        {
            MemoryConfig config;
            initProcessLogger(folder, config);
            for (int i = 0; i < 50; ++i)
                qWarning("queued %d", i);
            qFatal("the end: %s", "disk on fire");
        },
        "");
    const QStringList lines = logLines(folder);
    ASSERT_EQ(lines.size(), 51) << lines.join('\n').toStdString();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral("| WARNING | NONE | queued %1").arg(i))) << lines[i].toStdString();
    EXPECT_TRUE(lines[50].endsWith("| FATAL | NONE | the end: disk on fire")) << lines[50].toStdString();
}

TEST(LoggerLifecycle, ExitWithoutShutdownEndsAndKeepsTheLastLines)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = sharedFolder("exit");
    // exit() skips the application object's destruction: the process must still end, with
    // the lines of its last moments written.
    EXPECT_EXIT(
        {
            MemoryConfig config;
            initProcessLogger(folder, config);
            for (int i = 0; i < 200; ++i)
                qWarning("last words %d", i);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const QStringList lines = logLines(folder);
    ASSERT_EQ(lines.size(), 200);
    EXPECT_TRUE(lines.last().endsWith("last words 199"));
}

TEST(LoggerLifecycle, ShutdownWritesWhatIsQueuedAndReturns)
{
    const QString folder = sharedFolder("shutdown");
    MemoryConfig config;
    auto writer = initProcessLogger(folder, config);
    Logger::instance().setShutdownTimeout(std::chrono::seconds(5));
    for (int i = 0; i < 100; ++i)
        qWarning("before shutdown %d", i);
    Logger::instance().shutdown();
    EXPECT_EQ(logLines(folder).size(), 100);
    // Afterwards messages go back to the previous handler and nothing more is queued.
    qWarning("after shutdown");
    writer->write();
    EXPECT_EQ(logLines(folder).size(), 100);
}

TEST(LoggerLifecycle, UncreatableLogFolderLeavesTheFatalErrorFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = sharedFolder("nolog");
    writeFile(QDir(folder).filePath("blocker"), "a file, not a folder");
    LogPaths paths = LogPaths::inFolder(folder);
    paths.logDir = QDir(folder).filePath("blocker/logs");
    MemoryConfig config;
    EXPECT_DEATH(
        {
            LoggerWriter writer(1000, std::make_shared<FakeStorage>(), paths, config.config());
            writer.checkLogDir();
        },
        "Error: Not create log path: ");
    EXPECT_EQ(readLines(paths.fatalErrorFile),
              QStringList{"Fatal Error: Error: Not create log path: " + QDir(paths.logDir).absolutePath()});
}

// Run only as the child of the next test: initialise, log, and let main() return.
TEST(LoggerLifecycle, ChildInitsAndReturns)
{
    const QString folder = qEnvironmentVariable("TARVEXLOG_RETURN_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    static MemoryConfig config;
    initProcessLogger(folder, config);
    for (int i = 0; i < 300; ++i)
        qWarning("returning %d", i);
}

TEST(LoggerLifecycle, ApplicationEndDoesNotWaitForTheLogThread)
{
    // The writing loop holds a thread of Qt's global pool, which the application object waits
    // for when it is destroyed; the logger must end the loop first.
    const QString folder = sharedFolder("return");
    QProcess child;
    ASSERT_TRUE(runChild(child, "TARVEXLOG_RETURN_CHILD_DIR", folder, "ChildInitsAndReturns", 30000))
        << "the process hung at exit";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    const QStringList lines = logLines(folder);
    ASSERT_EQ(lines.size(), 300);
    EXPECT_TRUE(lines.last().endsWith("returning 299"));
}

// Run only as the child of the next test: the log volume stalls while the program ends with an
// exit code of its own, and answers again only once the logger and its writer are gone, while
// the process is still ending.
TEST(LoggerLifecycle, ChildEndsWhileTheLogVolumeStalls)
{
    const QString folder = qEnvironmentVariable("TARVEXLOG_STALL_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child process";

    // Made before the process logger, so destroyed after it: the volume answers then, and the
    // process waits (bounded) for that stalled pass to reach the file before it is gone.
    struct OpensLast
    {
        std::shared_ptr<StallGate> gate = std::make_shared<StallGate>();
        QString file;
        ~OpensLast()
        {
            gate->open();
            for (int i = 0; i < 2000 && readLines(file).isEmpty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    static OpensLast volume;
    static MemoryConfig config;
    auto writer = std::make_shared<LoggerWriter>(LoggerWriter::DefaultMaxFileSize,
                                                 std::make_shared<StallingStorage>(volume.gate),
                                                 LogPaths::inFolder(folder), config.config());
    Logger::instance().setConfig(config.config());
    Logger::instance().setWriter(writer);
    Logger::instance().setShutdownTimeout(std::chrono::milliseconds(200));
    Logger::init();
    volume.file = writer->logFileName();
    writer.reset();  // the logger owns it from here, as in the program

    volume.gate->arm();
    qWarning("the last words");
    if (!volume.gate->waitUntilHolding(std::chrono::seconds(30)))
        std::exit(2);
    std::exit(3);
}

TEST(LoggerLifecycle, ExitCodeOutlastsALogVolumeThatStallsAtTheEnd)
{
    const QString folder = sharedFolder("stall");
    QProcess child;
    ASSERT_TRUE(runChild(child, "TARVEXLOG_STALL_CHILD_DIR", folder, "ChildEndsWhileTheLogVolumeStalls", 60000))
        << "the process hung at exit";
    const QByteArray errors = child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 3) << errors.toStdString();
    EXPECT_FALSE(errors.contains("destroying locked mutex")) << errors.toStdString();
    const QStringList lines = logLines(folder);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().endsWith("the last words"));
}
