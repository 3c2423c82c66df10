/*
 * Exercises the logger in two ways. The fixture cases give a private Logger a pinned clock and a
 * writer that keeps lines in memory, so whole lines and the state of the debug window can be
 * compared exactly. The process cases send real Qt messages through the one process logger into a
 * temporary folder; they share its file, so each tags its messages and reads back only those. Qt's
 * category filter is global to the process, so the fixture resets it after each case and the
 * process case that opens the window also closes it.
 */
#include "LogTestSupport.h"

#include "TarvexLog/Controller/Logger.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using tarvex::Logger;
using tarvex::LoggerWriter;
using tarvex::LogPaths;
using namespace logtest;

namespace {

// The 10 milliseconds are there to show zero padding: the expected lines end their time in ".010".
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::LocalTime);

// Keeps the lines handed to the writer instead of writing them.
class CapturingWriter : public LoggerWriter
{
public:
    // The size limit and folder only satisfy the base constructor, because lines stop in the
    // override of enqueue.
    explicit CapturingWriter(MemoryConfig &config)
        : LoggerWriter(1000, std::make_shared<FakeStorage>(), LogPaths::inFolder(QDir::tempPath()), config.config())
    {
    }
    // Does not pass the line on to the base class. The list has no lock, so cases with this writer
    // log from one thread.
    void enqueue(const QString &line) override { lines << line; }
    QStringList lines;
};

// Builds the "logging" setting. A valid end gets its own quotes, while an invalid one becomes a
// bare JSON null: (true, QDateTime()) ends in "enableEnd":null, which means a window without an
// end.
QString debugWindowSetting(bool enable, const QDateTime &end)
{
    return QStringLiteral(R"({"debugInfo":{"enable":%1,"enableStart":null,"enableEnd":%2}})")
        .arg(enable ? "true" : "false",
             end.isValid() ? QStringLiteral("\"%1\"").arg(end.toString(Qt::ISODateWithMs)) : QStringLiteral("null"));
}

// Asks Qt's default category, not the logger, so it shows what a plain qDebug would really do.
bool debugOn() { return QLoggingCategory::defaultCategory()->isDebugEnabled(); }
bool infoOn() { return QLoggingCategory::defaultCategory()->isInfoEnabled(); }

class LoggerFormatTest : public ::testing::Test
{
protected:
    // Logger::init is not called here; the cases call formatLog and logSettings directly.
    void SetUp() override
    {
        logger.setClock([] { return kNow; });
        logger.setConfig(config.config());
        logger.setWriter(writer);
    }
    // Empty rules drop the filter a case may have left behind, which would otherwise carry over
    // into the next test.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    MemoryConfig config;
    // Must stay below config: members are built in declaration order, and this initializer uses
    // it.
    std::shared_ptr<CapturingWriter> writer = std::make_shared<CapturingWriter>(config);
    Logger logger;
};

} // namespace

TEST_F(LoggerFormatTest, LineFormatAndLevelNames)
{
    const QMessageLogContext noFile;
    struct Case { QtMsgType type; const char *level; };
    // The last row is a type Qt does not define; it has to fall back to DEBUG. With nothing
    // configured the serial column reads NONE and there is no merchant column at all.
    for (const Case c : {Case{QtDebugMsg, "DEBUG"}, Case{QtInfoMsg, "INFO"}, Case{QtWarningMsg, "WARNING"},
                         Case{QtCriticalMsg, "ERROR"}, Case{QtFatalMsg, "FATAL"}, Case{QtMsgType(42), "DEBUG"}}) {
        writer->lines.clear();
        logger.formatLog(c.type, noFile, "texto da mensagem");
        EXPECT_EQ(writer->lines, QStringList{QStringLiteral("2024-05-06T07:08:09.010 | %1 | NONE | texto da mensagem")
                                                 .arg(c.level)});
    }
}

TEST_F(LoggerFormatTest, MerchantSerialAndSourceFile)
{
    config.set("terminalInfo", R"({"serialNumber":"PP-900"})");
    config.set("merchantData", R"({"merchant":{"id":"M-42"}})");
    // Has to follow the config changes, so that the writer knows the new serial number and
    // merchant before a line is formatted.
    writer->getFileNameParts();

    const QMessageLogContext withLine("src/Payment.cpp", 120, "pay", "default");
    const QMessageLogContext lineZero("src/Payment.cpp", 0, "pay", "default");
    logger.formatLog(QtInfoMsg, withLine, "a");
    logger.formatLog(QtWarningMsg, lineZero, "b");
    logger.enqueueMessage("ready-made line");
    EXPECT_EQ(writer->lines, (QStringList{
                                 "2024-05-06T07:08:09.010 | INFO | M-42 | PP-900 | src/Payment.cpp 120 | a",
                                 "2024-05-06T07:08:09.010 | WARNING | M-42 | PP-900 | src/Payment.cpp | b",
                                 "ready-made line",
                             }));

    // A serial number that is known to be empty shows as NONE as well.
    config.set("terminalInfo", R"({"serialNumber":null})");
    writer->getFileNameParts();
    writer->lines.clear();
    logger.formatLog(QtCriticalMsg, QMessageLogContext(), "c");
    EXPECT_EQ(writer->lines, QStringList{"2024-05-06T07:08:09.010 | ERROR | M-42 | NONE | c"});
}

TEST_F(LoggerFormatTest, ConfigureBeforeInitIsIgnored)
{
    Logger fresh;
    fresh.setConfig(config.config());
    // Without init, configure must neither create a writer nor start anything, and formatLog must
    // cope with a null writer.
    fresh.configure();
    EXPECT_EQ(fresh.writer(), nullptr);
    EXPECT_FALSE(fresh.isStarted());
    fresh.formatLog(QtWarningMsg, QMessageLogContext(), "dropped without a writer");
}

TEST_F(LoggerFormatTest, DebugWindowSwitching)
{
    // With no "logging" key, debug and info are off, warnings stay on and no timer exists.
    logger.logSettings();
    EXPECT_FALSE(debugOn());
    EXPECT_FALSE(infoOn());
    EXPECT_TRUE(QLoggingCategory::defaultCategory()->isWarningEnabled());
    EXPECT_EQ(logger.debugWindowTimer(), nullptr);

    config.set("logging", debugWindowSetting(true, kNow.addSecs(21600)));
    logger.logSettings();
    EXPECT_TRUE(debugOn());
    EXPECT_TRUE(infoOn());
    // A QPointer turns null when its object is deleted, so the check at the end can tell a
    // destroyed timer from one the logger merely let go of.
    QPointer<const QTimer> timer = logger.debugWindowTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 21600 * 1000);

    logger.logSettings();  // again while the window is armed: the same timer
    EXPECT_EQ(logger.debugWindowTimer(), timer.data());
    EXPECT_TRUE(debugOn());

    // The end is still six hours ahead here, so it is the enable flag alone that closes the
    // window.
    config.set("logging", debugWindowSetting(false, kNow.addSecs(21600)));
    logger.logSettings();
    EXPECT_EQ(logger.debugWindowTimer(), nullptr);
    EXPECT_TRUE(timer.isNull());
    EXPECT_FALSE(debugOn());
    EXPECT_FALSE(infoOn());
}

TEST_F(LoggerFormatTest, SettingsThatOpenNoWindow)
{
    const QString settings[] = {
        "{}",
        R"({"debugInfo":null})",
        "not json",
        R"({"debugInfo":{"enable":true}})",  // keys missing
        debugWindowSetting(true, kNow.addSecs(-1)),  // the window has already ended
    };
    for (const QString &s : settings) {
        config.set("logging", s);
        logger.logSettings();
        EXPECT_FALSE(debugOn()) << s.toStdString();
        EXPECT_EQ(logger.debugWindowTimer(), nullptr) << s.toStdString();
    }
    // Without an end the window stays open for as long as the setting says so.
    config.set("logging", debugWindowSetting(true, QDateTime()));
    logger.logSettings();
    EXPECT_TRUE(debugOn());
    // A timer object exists while the window is open, but it runs only when there is an end to
    // wait for.
    ASSERT_NE(logger.debugWindowTimer(), nullptr);
    EXPECT_FALSE(logger.debugWindowTimer()->isActive());
}

TEST_F(LoggerFormatTest, WindowClosesWhenItsTimerFires)
{
    QDateTime now = kNow;
    // Captured by reference, so that assigning to now moves the logger's clock.
    logger.setClock([&now] { return now; });
    config.set("logging", debugWindowSetting(true, kNow.addMSecs(20)));
    logger.logSettings();
    ASSERT_TRUE(debugOn());
    now = kNow.addSecs(1);  // the end has passed when the timer fires
    // The timer counts real time while the clock is moved by hand. qWaitFor keeps the event loop
    // running, without which the timer could not fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logger.debugWindowTimer() == nullptr; }, 5000));
    EXPECT_FALSE(debugOn());
}

// The process logger through Qt's message handler, into files of a temporary folder.
namespace {

struct ProcessLogger
{
    QTemporaryDir dir;
    MemoryConfig config;
    std::shared_ptr<LoggerWriter> writer;

    static ProcessLogger &get()
    {
        // Built on first use and kept until the process exits, so every case shares one init and
        // one log file.
        static ProcessLogger p;
        return p;
    }

    ProcessLogger()
    {
        config.set("terminalInfo", R"({"serialNumber":"SN-PROC"})");
        writer = std::make_shared<LoggerWriter>(LoggerWriter::DefaultMaxFileSize, std::make_shared<FakeStorage>(),
                                                LogPaths::inFolder(dir.path()), config.config());
        // Config and writer are handed over before init, which needs both to start logging with
        // the serial number set above.
        Logger::instance().setConfig(config.config());
        Logger::instance().setWriter(writer);
        Logger::init();
    }

    // Writes what is queued now, in this thread.
    QStringList linesWith(const QString &tag)
    {
        writer->write();
        QStringList found;
        // The file holds the lines of all process cases so far, hence the filter by tag.
        for (const QString &line : readLines(writer->logFileName()))
            if (line.contains(tag))
                found << line;
        return found;
    }
};

} // namespace

TEST(ProcessLoggerTest, MessagesReachTheFileThroughTheHandler)
{
    ProcessLogger &p = ProcessLogger::get();
    ASSERT_TRUE(Logger::instance().isStarted());
    EXPECT_EQ(p.writer->executionCounter(), 1);
    EXPECT_EQ(p.config.get("executionCounter"), "1");

    qWarning("handler-1 warning %d", 7);
    qCritical() << "handler-1 critical";
    qDebug("handler-1 debug, dropped");
    qInfo("handler-1 info, dropped");
    const QStringList lines = p.linesWith("handler-1");
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The optional group is the source file column: Qt fills in file and line only in builds that
    // record the message context.
    const QRegularExpression warning(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \| WARNING \| SN-PROC( \| [^|]+)? \| handler-1 warning 7$)");
    EXPECT_TRUE(warning.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("| ERROR | SN-PROC")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("| handler-1 critical")) << lines[1].toStdString();
}

TEST(ProcessLoggerTest, DebugWindowOpensThroughConfigure)
{
    ProcessLogger &p = ProcessLogger::get();
    qDebug("handler-2 before");
    // This logger runs on the real clock, so the end is counted from the current time and not from
    // kNow.
    p.config.set("logging", debugWindowSetting(true, QDateTime::currentDateTime().addSecs(3600)));
    Logger::instance().configure();
    qDebug("handler-2 during");
    qInfo("handler-2 info during");
    // Closes the window again, which the shared logger needs for later cases as well.
    p.config.set("logging", "{}");
    Logger::instance().configure();
    qDebug("handler-2 after");
    const QStringList lines = p.linesWith("handler-2");
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("| DEBUG | SN-PROC")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("handler-2 during"));
    EXPECT_TRUE(lines[1].contains("| INFO | SN-PROC")) << lines[1].toStdString();
}

TEST(ProcessLoggerTest, ManyThreadsWhileConfigureRuns)
{
    ProcessLogger &p = ProcessLogger::get();
    constexpr int threads = 6, perThread = 2000;
    std::atomic<bool> done{false};
    // The payment library reconfigures while every other thread keeps logging.
    std::thread configurer([&] {
        while (!done)
            Logger::instance().configure();
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                qWarning("handler-3 t%d %d", t, i);
        });
    for (auto &t : pool)
        t.join();
    // Set only after all logging threads have joined, so reconfiguring overlaps the whole run.
    done = true;
    configurer.join();

    const QStringList lines = p.linesWith("handler-3");
    ASSERT_EQ(lines.size(), threads * perThread);
    // The next number expected from each thread. Threads may interleave freely, but "t3 17" is
    // accepted only when next[3] is 17, so a lost, repeated or swapped line fails.
    std::vector<int> next(threads, 0);
    for (const QString &line : lines) {
        ASSERT_TRUE(line.contains("| WARNING | SN-PROC |")) << line.toStdString();
        const QStringList parts = line.section("handler-3 ", 1).split(' ');
        const int t = parts[0].mid(1).toInt();
        ASSERT_EQ(parts[1].toInt(), next[t]) << line.toStdString();
        ++next[t];
    }
}
