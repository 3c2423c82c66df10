// The program in this process, over the simulators, on the offscreen platform: the user
// interface comes up without a QML warning, the activation opens, and the tray's restart ends
// the program in order with 101.

#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "StationTestSupport.h"

#include "TarvexZevoro/HttpService/WebService.h"

#include "TarvexZevoro/Main/StationUserInterface.h"
#include "TarvexZevoro/Main/TefStationProgram.h"
#include "TarvexZevoro/ProcessTerminator.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexLog/Controller/Logger.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>


using namespace tarvex;
using namespace stationtest;

using zevorotest::RecordingTerminator;

namespace {

class RecordingReporter : public StartupReporter
{
public:
    void critical(const QString &, const QString &text) override { lines << text; }
    void warning(const QString &, const QString &text) override { lines << text; }
    void waitBeforeRetry(const QString &, const QString &text, std::chrono::milliseconds) override { lines << text; }
    void notice(const QString &text) override { lines << text; }
    QStringList lines;
};

// The lines of the program's log files that mention QML.
QStringList qmlLogLines(const QString &logFolder, int *files)
{
    QStringList lines;
    *files = 0;
    QDirIterator entries(logFolder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        ++*files;
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.contains(".qml") || line.contains("QML"))
                lines << QString::fromUtf8(line);
        }
    }
    return lines;
}

QQuickItem *currentPage(zevoro::ZevoroView &view)
{
    const auto roots = view.engine().rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.front());
    QObject *stack = window ? window->findChild<QObject *>(QStringLiteral("stack")) : nullptr;
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

} // namespace

TEST(TefStationProgram, SimulatedScreensOpenTheActivationAndTheTrayRestartEndsWith101)
{
    StationHome home;
    qputenv("TARVEX_HOME", home.home().toUtf8());
    qputenv("TMPDIR", home.temp().toUtf8());

    StartupOptions options;
    // The local API on a free port: the fixed one may be taken on a shared machine.
    options.httpPort = 0;
    TefStationProgram::Settings settings;
    settings.simulated = true;
    RecordingReporter reporter;
    auto terminator = std::make_shared<RecordingTerminator>();
    TefStationProgram program(options, settings, reporter, terminator);

    const auto early = program.startUp();
    ASSERT_FALSE(early.has_value()) << *early << qPrintable(reporter.lines.join('\n'));

    ASSERT_NE(program.userInterface(), nullptr);
    ASSERT_NE(program.webService(), nullptr);
    EXPECT_NE(program.webService()->serverPort(), 0);
    EXPECT_NE(program.httpServiceCallbacks(), nullptr);
    ASSERT_NE(program.dailyRestartTimer(), nullptr);
    EXPECT_TRUE(program.dailyRestartTimer()->isActive());
    zevoro::ZevoroView &view = program.userInterface()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *page = currentPage(view);
        return page && QString::fromLatin1(page->metaObject()->className()).startsWith(QLatin1String("WelcomePage"));
    }, 20000));

    // A second start is refused while this one holds the lock.
    QLockFile second(home.temp() + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).baseName()
                     + QStringLiteral(".lock"));
    EXPECT_FALSE(second.tryLock(0));

    QTimer::singleShot(0, view.restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);

    EXPECT_TRUE(terminator->codes.empty()) << "the orderly end needed no forced one";
    EXPECT_EQ(program.userInterface(), nullptr);
    EXPECT_FALSE(program.programExit().watchdog().isArmed());
    EXPECT_TRUE(second.tryLock(0)) << "the lock is released at the end";

    // Warnings always reach the log; none may come from the screens.
    Logger::instance().shutdown();
    const QString logs = home.home() + QStringLiteral("/AppData/logs");
    int files = 0;
    const QStringList qmlLines = qmlLogLines(logs, &files);
    EXPECT_GT(files, 0);
    EXPECT_TRUE(qmlLines.isEmpty()) << qPrintable(qmlLines.join('\n'));
}

TEST(TefStationProgram, WithoutAPaymentFacadeTheDailyRestartEndsAtOnceWith106)
{
    StationHome home;
    qputenv("TARVEX_HOME", home.home().toUtf8());
    qputenv("TMPDIR", home.temp().toUtf8());

    StartupOptions options;
    options.noGui = true;
    options.noHttp = true;
    TefStationProgram::Settings settings;
    settings.simulated = true;
    RecordingReporter reporter;
    auto terminator = std::make_shared<RecordingTerminator>();
    TefStationProgram program(options, settings, reporter, terminator);
    ASSERT_FALSE(program.startUp().has_value()) << qPrintable(reporter.lines.join('\n'));
    EXPECT_EQ(program.userInterface(), nullptr);
    EXPECT_TRUE(reporter.lines.last().startsWith(QStringLiteral("TefStation em execução")));

    // No facade: nothing to wait for, so the restart does not poll.
    QTimer::singleShot(0, [&program] { program.programExit().request(106); });
    EXPECT_EQ(program.exec(), 106);
    EXPECT_TRUE(terminator->codes.empty());
    EXPECT_EQ(program.dailyRestartTimer(), nullptr);
}
