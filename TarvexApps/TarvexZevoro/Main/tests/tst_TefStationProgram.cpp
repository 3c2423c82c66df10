// The program in this process, over the simulators, on the offscreen platform: the user
// interface comes up without a QML warning, the activation opens, and the tray's restart ends
// the program in order with 101 (a stop signal that comes as it ends makes it 0, also when the
// watchdog ends a hung shut-down); a newcomer's first activation on the screens and the test sale
// it offers, the payment type chosen on the screen; the tray's administrative menu asked for
// while a point-of-sale sale runs, and again after a sale closed its pages; an end with that menu
// on the screen, and one asked as a sale of the screens lets the PIN pad go; a double-click on a
// list, with the mouse.

#include "TarvexZevoro/tests/HttpApiClient.h"
#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "SimulatedStation.h"
#include "StationTestSupport.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/WebService.h"

#include "TarvexZevoro/Main/ScreenTestDriver.h"
#include "TarvexZevoro/Main/StationUserInterface.h"
#include "TarvexZevoro/Main/TefStationProgram.h"
#include "TarvexZevoro/ProcessTerminator.h"
#include "TarvexZevoro/PaymentFacadePort.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexCommon/Controller/Common/ExitCodes.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <functional>
#include <map>
#include <optional>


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

// A home of its own for the program in this process: its folders, and the folder of its lock.
struct HomeOfThisProcess : StationHome
{
    HomeOfThisProcess()
    {
        qputenv("TARVEX_HOME", home().toUtf8());
        qputenv("TMPDIR", temp().toUtf8());
    }
};

// The program in this process over the simulators, in a home of its own, with what it reports
// and the ends it forces recorded.
struct SimulatedProgram
{
    static TefStationProgram::Settings simulatedSettings()
    {
        TefStationProgram::Settings settings;
        settings.simulated = true;
        return settings;
    }

    explicit SimulatedProgram(const StartupOptions &options)
        : program(options, simulatedSettings(), reporter, terminator)
    {
    }

    HomeOfThisProcess home;
    RecordingReporter reporter;
    std::shared_ptr<RecordingTerminator> terminator = std::make_shared<RecordingTerminator>();
    TefStationProgram program;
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
    StartupOptions options;
    // The local API on a free port: the fixed one may be taken on a shared machine.
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    const StationHome &home = simulated.home;
    TefStationProgram &program = simulated.program;

    const auto early = program.startUp();
    ASSERT_FALSE(early.has_value()) << *early << qPrintable(simulated.reporter.lines.join('\n'));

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

    EXPECT_TRUE(simulated.terminator->codes.empty()) << "the orderly end needed no forced one";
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
    StartupOptions options;
    options.noGui = true;
    options.noHttp = true;
    SimulatedProgram simulated(options);
    TefStationProgram &program = simulated.program;
    ASSERT_FALSE(program.startUp().has_value()) << qPrintable(simulated.reporter.lines.join('\n'));
    EXPECT_EQ(program.userInterface(), nullptr);
    EXPECT_TRUE(simulated.reporter.lines.last().startsWith(QStringLiteral("TefStation em execução")));

    // No facade: nothing to wait for, so the restart does not poll.
    QTimer::singleShot(0, [&program] { program.programExit().request(106); });
    EXPECT_EQ(program.exec(), 106);
    EXPECT_TRUE(simulated.terminator->codes.empty());
    EXPECT_EQ(program.dailyRestartTimer(), nullptr);
}

namespace {

struct RestartEndCase
{
    const char *name;
    // Work on the shared pool holds the shut-down until the watchdog has ended the process.
    bool shutDownHangs;
};

void PrintTo(const RestartEndCase &end, std::ostream *out)
{
    *out << end.name;
}

class AStopSignalWhileARestartEnds : public ::testing::TestWithParam<RestartEndCase>
{
};

} // namespace

// A restart asked with nothing under way ends the loop at once; work still on the shared pool (an
// operation's task, which the end lets finish) holds the end a moment longer. A stop signal that
// comes then, once the shut-down has served the events left after the loop and with no event loop
// left to read it, still makes the end a stop: 0, not 101. Also when the shut-down hangs and the
// watchdog ends the process: it ends it with 0.
TEST_P(AStopSignalWhileARestartEnds, MakesItAStop)
{
    const RestartEndCase &end = GetParam();
    StartupOptions options;
    options.noGui = true;
    options.noHttp = true;
    SimulatedProgram simulated(options);
    TefStationProgram &program = simulated.program;
    ASSERT_FALSE(program.startUp().has_value()) << qPrintable(simulated.reporter.lines.join('\n'));

    // Raised on the main thread itself: no event pass of the shut-down comes after it.
    program.setShutDownHook([] { std::raise(SIGTERM); });
    if (end.shutDownHangs) {
        program.programExit().setForcedEndDelay(std::chrono::milliseconds(200));
        std::shared_ptr<RecordingTerminator> terminator = simulated.terminator;
        QThreadPool::globalInstance()->start([terminator] {
            // Bounded, so that the test fails rather than hangs.
            terminator->waitForCode(std::chrono::seconds(30));
        });
    }
    QTimer::singleShot(0, [&program] { program.programExit().request(exitcodes::RestartRequested); });
    EXPECT_EQ(program.exec(), 0);
    EXPECT_EQ(simulated.terminator->codes, end.shutDownHangs ? std::vector<int>{0} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(TefStationProgram, AStopSignalWhileARestartEnds,
                         ::testing::Values(RestartEndCase{"the shut-down ends by itself", false},
                                           RestartEndCase{"the shut-down hangs until the watchdog ends it", true}));

namespace {

// Clicks the first button under `root` (its footer included) whose text is `text`;
// queued, as a click arrives, so that a handler that runs a nested loop does not hold the caller.
bool clickText(QObject *root, const QString &text)
{
    QList<QObject *> candidates = root->findChildren<QObject *>();
    if (auto *footer = root->property("footer").value<QObject *>())
        candidates += footer->findChildren<QObject *>();
    for (QObject *item : candidates) {
        if (item->property("text").toString() == text && item->metaObject()->indexOfSignal("clicked()") >= 0)
            return QMetaObject::invokeMethod(item, "clicked", Qt::QueuedConnection);
    }
    return false;
}

bool submitText(QObject *page, const QString &value)
{
    return QMetaObject::invokeMethod(page, "submit", Q_ARG(QString, value));
}

struct TestSaleCase
{
    const char *name;
    QStringList choices; // the options taken on the sale's pages, in order
};

void PrintTo(const TestSaleCase &saleCase, std::ostream *out)
{
    *out << saleCase.name;
}

class ActivationTestSale : public ::testing::TestWithParam<TestSaleCase>
{
};

} // namespace

// After the first activation the screens offer a test sale; the operator takes it and chooses
// the payment type on "SELECIONE:": the sale is approved, reversed, and the activation ends on its
// success page with the test sale done, once the sale app has closed; the offer does not come
// back. Its fixed amount lies below the installment minimum, so credit is paid at sight: no
// installment kind is offered; and it is reversed as a card sale, so only card types are offered.
TEST_P(ActivationTestSale, IsSoldWithThePaymentTypeChosenOnTheScreen)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    TefStationProgram &program = simulated.program;
    const auto early = program.startUp();
    ASSERT_FALSE(early.has_value()) << *early << qPrintable(simulated.reporter.lines.join('\n'));
    QQmlApplicationEngine &engine = program.userInterface()->view().engine();

    // The apps the launcher closed, in order.
    QList<AppIdEnum::CODE> closed;
    QObject::connect(program.userInterface()->container()->launcherApp.get(), &LauncherApp::appClosed,
                     [&closed](AppIdEnum::CODE appId) { closed << appId; });

    // What the newcomer does on each page, once it is on top.
    QStringList choices = GetParam().choices;
    // A choice is used up only once its page has taken it: on a busy machine the page may be on
    // top before its list is filled.
    // The payment types each list offered, read once the list has taken a choice.
    QList<int> offered;
    const auto choose = [&choices, &offered](QQuickItem *page) {
        if (choices.isEmpty() || !ScreenTestDriver::chooseOption(page, choices.first()))
            return false;
        choices.removeFirst();
        for (const QVariant &option : page->property("options").toList())
            offered << option.toMap().value(QStringLiteral("paymentType")).toInt();
        return true;
    };
    int offers = 0;
    const std::map<QString, std::function<bool(QQuickItem *)>> operatorOn{
        {QStringLiteral("WelcomePage"), [](QQuickItem *page) { return clickText(page, QStringLiteral("Iniciar ativação")); }},
        {QStringLiteral("CreateMfaPage"), [](QQuickItem *page) { return clickText(page, QStringLiteral("Já possuo código")); }},
        {QStringLiteral("ActivationCodePage"), [](QQuickItem *page) { return submitText(page, QStringLiteral("777777777")); }},
        // The result of each wait is shown at once.
        {QStringLiteral("Loading"), [](QQuickItem *page) { return page->setProperty("displayResultTimeMs", 0); }},
        {QStringLiteral("SetAdminPasswordPage"), [](QQuickItem *page) {
             return submitText(page, QStringLiteral("482619")) && submitText(page, QStringLiteral("482619"));
         }},
        // The offer is taken once; shown again, it is left alone.
        {QStringLiteral("TestTransactionPage"), [&offers](QQuickItem *page) {
             if (page->property("running").toBool())
                 return false;
             return ++offers > 1 || clickText(page, QStringLiteral("Sim"));
         }},
        {QStringLiteral("SelectPaymentTypePage"), [&choose](QQuickItem *page) { return choose(page); }},
        // Offered, the kinds would fail the sale unless at sight: the sale goes on at sight and
        // the page's showing fails the test below.
        {QStringLiteral("SelectInstallmentTypePage"), [](QQuickItem *page) {
             return ScreenTestDriver::chooseOption(page, QStringLiteral("À Vista"));
         }},
    };
    QStringList shown;
    QQuickItem *handled = nullptr;
    QTimer newcomer;
    QObject::connect(&newcomer, &QTimer::timeout, [&] {
        QQuickItem *page = ScreenTestDriver::currentPage(engine);
        if (!page || page == handled)
            return;
        const QString name = ScreenTestDriver::pageName(page);
        if (shown.isEmpty() || shown.back() != name)
            shown << name;
        const auto action = operatorOn.find(name);
        if (action == operatorOn.end() || action->second(page))
            handled = page;
    });
    newcomer.start(10);

    // The screen rests once the sale app has closed and the success page, or the offer again,
    // is on top.
    QQuickItem *rest = nullptr;
    const bool ended = QTest::qWaitFor([&] {
        QQuickItem *page = ScreenTestDriver::currentPage(engine);
        const QString name = ScreenTestDriver::pageName(page);
        if (closed.contains(AppIdEnum::AUTHORIZATION)
            && (name == QLatin1String("ActivationFinishedPage")
                || (name == QLatin1String("TestTransactionPage") && !page->property("running").toBool())))
            rest = page;
        return rest != nullptr;
    }, 60000);
    newcomer.stop();
    const QString path = shown.join(QStringLiteral(" > "));
    // A sale left waiting for the operator would keep the program from ending: the test fails
    // rather than hangs.
    if (!ended)
        program.userInterface()->container()->paymentApp->abortPayment();
    ASSERT_TRUE(ended) << qPrintable(path);
    ASSERT_EQ(ScreenTestDriver::pageName(rest).toStdString(), "ActivationFinishedPage") << qPrintable(path);
    EXPECT_TRUE(rest->property("testTransactionDone").toBool()) << qPrintable(path);
    const auto *outcome = rest->findChild<QObject *>(QStringLiteral("outcome"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->property("text").toString().toStdString(), "A venda de teste foi um sucesso!");
    EXPECT_EQ(offers, 1) << qPrintable(path);
    EXPECT_EQ(closed.count(AppIdEnum::AUTHORIZATION), 1);
    EXPECT_FALSE(closed.contains(AppIdEnum::ACTIVATION)) << "the activation app stays";
    EXPECT_TRUE(choices.isEmpty()) << qPrintable(choices.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("SelectInstallmentTypePage"))) << qPrintable(path);
    // The test sale is reversed as a card sale: no QR-code payment is offered for it.
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_FALSE(offered.contains(int(PaymentType::PIX))) << "PIX offered for the test sale";
    EXPECT_FALSE(offered.contains(int(PaymentType::WALLET))) << "a wallet offered for the test sale";

    QTimer::singleShot(0, program.userInterface()->view().restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);
}

INSTANTIATE_TEST_SUITE_P(TefStationProgram, ActivationTestSale,
                         ::testing::Values(TestSaleCase{"Debit", {QStringLiteral("Débito")}},
                                           TestSaleCase{"Credit", {QStringLiteral("Crédito")}}),
                         [](const ::testing::TestParamInfo<TestSaleCase> &info) { return std::string(info.param.name); });

namespace {

// The point-of-sale program's side of the file exchange of the program in this process.
class FileExchange
{
public:
    explicit FileExchange(const StationHome &home) : m_home(home) {}

    // Writes the request whole into "req", as the point of sale does.
    bool send(const zevoro::ZevoroMap &request) const
    {
        const QString staged = m_home.root.filePath(QStringLiteral("request.tmp"));
        {
            QFile file(staged);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            zevoro::ZevoroSerializer::write(request, file);
        }
        const QString path = m_home.home() + QStringLiteral("/req/zevoro.001");
        QFile::remove(path);
        return QFile::rename(staged, path);
    }
    // The answer, taken away with its acknowledgement; empty when none came within the bound.
    zevoro::ZevoroMap answer(int boundMs) const
    {
        const QString path = m_home.home() + QStringLiteral("/resp/zevoro.001");
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, boundMs))
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const zevoro::ZevoroMap fields = zevoro::ZevoroSerializer::read(file);
        file.close();
        QFile::remove(path);
        QFile::remove(m_home.home() + QStringLiteral("/resp/zevoro.sts"));
        return fields;
    }
    // The exchange answers: a probe is sent again while the exchange's start may clean it away.
    bool ready(int attempts = 12) const
    {
        for (int i = 0; i < attempts; ++i) {
            zevoro::ZevoroMap probe;
            zevoro::appendValue(probe, 0, QStringLiteral("ATV"));
            zevoro::appendValue(probe, 1, QStringLiteral("900"));
            if (send(probe) && !answer(5000).isEmpty())
                return true;
        }
        return false;
    }

private:
    const StationHome &m_home;
};

// The start-up's apps have left the screen, once the request files are answered (the activation
// has closed, and the list of the charges that wait for confirmation has opened): that list closes
// itself when its first read, off this thread, finds none. Until then the screens do not follow
// the point of sale's sales, and the list's close would take whatever app was opened over it (the
// tray's menu) away instead of the list.
bool startUpAppsClosed(zevoro::ZevoroView &view)
{
    return QTest::qWaitFor([&view] { return ScreenTestDriver::currentPage(view.engine()) == nullptr; }, 60000);
}

// A program on a terminal activated before, started over its stored activation: the library is
// up (the tray's menu shows), the request files are answered and the start-up's apps have left the
// screen. Use under ASSERT_NO_FATAL_FAILURE.
void startActivatedWithScreens(SimulatedProgram &simulated)
{
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(simulated.home, 777777777, 902741));
    const auto early = simulated.program.startUp();
    ASSERT_FALSE(early.has_value()) << *early << qPrintable(simulated.reporter.lines.join('\n'));
    zevoro::ZevoroView &view = simulated.program.userInterface()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.adminMenuAction()->isVisible(); }, 60000))
        << "the stored activation brings the library up";
    ASSERT_TRUE(FileExchange(simulated.home).ready());
    ASSERT_TRUE(startUpAppsClosed(view))
        << "on " << ScreenTestDriver::pageName(ScreenTestDriver::currentPage(view.engine())).toStdString();
}

QObject *windowChild(zevoro::ZevoroView &view, const char *name)
{
    const auto roots = view.engine().rootObjects();
    return roots.isEmpty() ? nullptr : roots.front()->findChild<QObject *>(QString::fromLatin1(name));
}

} // namespace

// An operator picks the tray's "Menu Administrativo" while a point-of-sale sale waits at the card
// read: the menu does not open, the window tells the operator why over the sale's page, and the
// log says what happened; the sale goes on to its answer, and then the menu opens.
TEST(TefStationProgram, TrayMenuDuringASaleTellsTheOperatorWhy)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    const StationHome &home = simulated.home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    // The simulated card read holds while this file is absent.
    const QString release = home.root.filePath(QStringLiteral("release-card-read"));
    qputenv("TARVEX_TEST_CARD_READ_HOLD", release.toUtf8());

    TefStationProgram &program = simulated.program;
    const auto early = program.startUp();
    qunsetenv("TARVEX_TEST_CARD_READ_HOLD");
    ASSERT_FALSE(early.has_value()) << *early << qPrintable(simulated.reporter.lines.join('\n'));
    StationUserInterface &ui = *program.userInterface();
    zevoro::ZevoroView &view = ui.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.adminMenuAction()->isVisible(); }, 60000))
        << "the stored activation brings the library up";
    const FileExchange exchange(home);
    ASSERT_TRUE(exchange.ready());

    zevoro::ZevoroMap sale;
    zevoro::appendValue(sale, 0, QStringLiteral("CRT"));
    zevoro::appendValue(sale, 1, QStringLiteral("7"));
    zevoro::appendValue(sale, 3, QStringLiteral("1000"));
    zevoro::appendValue(sale, 731, QStringLiteral("2"));
    QObject *notice = windowChild(view, "operatorNotice");
    const QObject *noticeText = windowChild(view, "operatorNoticeText");
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(noticeText, nullptr);
    EXPECT_FALSE(notice->property("visible").toBool());

    // The command runs in the controller's own wait on this thread: the operator acts from there,
    // as the tray's click and the screens do. Once the sale holds the card read, the tray is
    // clicked; once the notice shows (or after a bound, so that the test fails rather than hangs)
    // the card read goes on.
    enum class Step { Selling, TrayClicked, Released } step = Step::Selling;
    QString salePage;
    QString pageWithNotice;
    QString shownText;
    bool stillSelling = false;
    QElapsedTimer sinceClick;
    QTimer operatorAtTheCounter;
    QObject::connect(&operatorAtTheCounter, &QTimer::timeout, [&] {
        if (step == Step::Selling && ui.paymentFacadePort().paymentInProgress() && ui.fileCommandInProgress()) {
            salePage = ScreenTestDriver::pageName(ScreenTestDriver::currentPage(view.engine()));
            step = Step::TrayClicked;
            sinceClick.start();
            view.adminMenuAction()->trigger();
        } else if (step == Step::TrayClicked && (notice->property("visible").toBool() || sinceClick.elapsed() > 15000)) {
            shownText = notice->property("visible").toBool() ? noticeText->property("text").toString() : QString();
            pageWithNotice = ScreenTestDriver::pageName(ScreenTestDriver::currentPage(view.engine()));
            stillSelling = ui.paymentFacadePort().paymentInProgress();
            step = Step::Released;
            QFile released(release);
            released.open(QIODevice::WriteOnly);
        }
    });
    operatorAtTheCounter.start(20);
    ASSERT_TRUE(exchange.send(sale));
    const zevoro::ZevoroMap answer = exchange.answer(90000);
    operatorAtTheCounter.stop();
    ASSERT_EQ(step, Step::Released);
    EXPECT_EQ(shownText.toStdString(), "Há uma operação em andamento. Abra o Menu Administrativo quando ela terminar.")
        << "the operator is told why";
    EXPECT_EQ(pageWithNotice, salePage) << "the sale's page stays";
    EXPECT_TRUE(stillSelling);
    // The sale went on to its answer.
    EXPECT_EQ(zevoro::firstValue(answer, 1), QStringLiteral("7"));
    EXPECT_EQ(zevoro::firstValue(answer, 9), QStringLiteral("0"));

    // With nothing running, the menu opens; leaving it ends the tray's wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.fileCommandInProgress() && !ui.paymentFacadePort().paymentInProgress(); },
                                10000));
    bool menuShown = false;
    QTimer leaveTheMenu;
    QObject::connect(&leaveTheMenu, &QTimer::timeout, [&] {
        if (ScreenTestDriver::pageName(ScreenTestDriver::currentPage(view.engine())) == QLatin1String("AppMenuPage")) {
            menuShown = true;
            leaveTheMenu.stop();
            view.controller().finalizeAdminMenu();
        }
    });
    leaveTheMenu.start(20);
    // Queued, as a click on the tray arrives: the open menu runs its own wait.
    QTimer::singleShot(0, view.adminMenuAction(), &QAction::trigger);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menuShown; }, 20000));
    leaveTheMenu.stop();

    QTimer::singleShot(0, view.restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);

    Logger::instance().shutdown();
    int files = 0;
    QStringList told;
    QDirIterator entries(home.home() + QStringLiteral("/AppData/logs"), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        ++files;
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.contains("administrative menu"))
                told << QString::fromUtf8(line);
        }
    }
    EXPECT_GT(files, 0);
    ASSERT_EQ(told.filter(QStringLiteral("is not opened")).size(), 1) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told.filter(QStringLiteral("is not opened")).front().contains(QLatin1String("a command or payment is running")));
    EXPECT_TRUE(told.filter(QStringLiteral("waits until")).isEmpty()) << "no wait is promised";
}

namespace {

struct SaleOverTheMenuCase
{
    const char *name;
    // The pages of the tray's menu, each with the entry the operator takes on it; the sale comes
    // once the last page shows.
    QList<QPair<QString, QString>> path;
    QString pageUnderTheSale;
    // Through the local API, else through the request files.
    bool throughTheApi;
};

void PrintTo(const SaleOverTheMenuCase &saleCase, std::ostream *out)
{
    *out << saleCase.name;
}

class SaleOverTheMenu : public ::testing::TestWithParam<SaleOverTheMenuCase>
{
};

} // namespace

// The operator has the tray's administrative menu open on one of its pages when a point of sale
// sells: the sale takes the screen and is approved, and the menu's page the operator was on comes
// back, the menu still open (the tray's wait for it goes on). Once the operator leaves it, the
// tray's "Menu Administrativo" opens it again rather than saying it is open.
TEST_P(SaleOverTheMenu, TheMenusPageComesBackAfterTheSale)
{
    const SaleOverTheMenuCase &saleCase = GetParam();
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    ASSERT_NO_FATAL_FAILURE(startActivatedWithScreens(simulated));
    const StationHome &home = simulated.home;
    TefStationProgram &program = simulated.program;
    StationUserInterface &ui = *program.userInterface();
    zevoro::ZevoroView &view = ui.view();
    QQmlApplicationEngine &engine = view.engine();
    const FileExchange exchange(home);
    zevorotest::ApiClient api(program.webService()->serverPort(), localApiCertificate(home));
    QObject *notice = windowChild(view, "operatorNotice");
    const QObject *noticeText = windowChild(view, "operatorNoticeText");
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(noticeText, nullptr);
    const auto idle = [&ui] { return !ui.fileCommandInProgress() && !ui.paymentFacadePort().paymentInProgress(); };
    const auto pageName = [&engine] { return ScreenTestDriver::pageName(ScreenTestDriver::currentPage(engine)); };

    // The point of sale's sale. Through the API it is polled until final, each answer taken as it
    // arrives, so that the program's waits on this thread go on meanwhile.
    std::optional<bool> approved;
    QString saleStory;
    std::function<void(const QByteArray &)> pollSale = [&](const QByteArray &body) {
        QNetworkReply *reply = api.start("POST", QStringLiteral("/v1/charge/authorization"), body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            const QByteArray text = reply->readAll();
            reply->deleteLater();
            const nlohmann::json answer = nlohmann::json::parse(text.toStdString(), nullptr, false);
            const auto errors = answer.is_object() ? answer.find("errors") : answer.end();
            const bool final = !answer.is_object() || answer.value("status", nlohmann::json()) == "FINISHED"
                               || (errors != answer.end() && errors->is_array() && !errors->empty());
            if (!final) {
                QTimer::singleShot(20, [&] { pollSale({}); });
                return;
            }
            saleStory = QString::fromUtf8(text);
            approved = answer.is_object() && answer.value("success", false) && answer["charge"].is_object()
                       && answer["charge"].value("isApproved", false);
        });
    };
    const auto startSale = [&] {
        if (saleCase.throughTheApi) {
            pollSale(R"({"amount":8181,"paymentType":"Credit","installmentType":"None","merchantChargeId":"pdv-menu"})");
            return;
        }
        zevoro::ZevoroMap sale;
        zevoro::appendValue(sale, 0, QStringLiteral("CRT"));
        zevoro::appendValue(sale, 1, QStringLiteral("21"));
        zevoro::appendValue(sale, 3, QStringLiteral("8181"));
        zevoro::appendValue(sale, 731, QStringLiteral("1"));
        zevoro::appendValue(sale, 732, QStringLiteral("1"));
        EXPECT_TRUE(exchange.send(sale));
    };
    const QString answerPath = home.home() + QStringLiteral("/resp/zevoro.001");

    // The operator and the point of sale, a step at a time from the event loop: the tray's menu
    // runs its own wait on this thread. Bounded, so that the test fails rather than hangs: a menu
    // still open at the end is left the way its pages leave it.
    enum class Step { Menu, Selling, AfterSale, Leaving, TrayAgain, Done } step = Step::Menu;
    QList<QPair<QString, QString>> path = saleCase.path;
    bool firstMenuEnded = false;
    bool trayAgain = false;
    bool secondMenuEnded = false;
    std::optional<bool> endedBySale;
    QString pageAfterTheSale;
    bool shownAgain = false;
    QString told;
    QString story;
    QElapsedTimer sinceStep;
    sinceStep.start();
    const auto next = [&](Step to) {
        step = to;
        sinceStep.restart();
    };
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] {
        const QString page = pageName();
        if (!page.isEmpty() && !story.endsWith(page))
            story += QStringLiteral(" > ") + page;
        switch (step) {
        case Step::Menu:
            if (!path.isEmpty() && page == path.front().first
                && ScreenTestDriver::chooseOption(ScreenTestDriver::currentPage(engine), path.front().second)) {
                path.removeFirst();
            } else if (path.isEmpty() && page == saleCase.pageUnderTheSale) {
                startSale();
                next(Step::Selling);
            }
            break;
        case Step::Selling:
            if (!saleCase.throughTheApi && QFile::exists(answerPath)) {
                const zevoro::ZevoroMap answer = exchange.answer(0);
                saleStory = QString::fromStdString(::testing::PrintToString(answer));
                approved = zevoro::firstValue(answer, 9) == QLatin1String("0");
            }
            if (approved.has_value())
                next(Step::AfterSale);
            break;
        case Step::AfterSale:
            // Once the screens are idle and show the page the sale came over (or after a bound),
            // the operator leaves the menu.
            if (idle() && (page == saleCase.pageUnderTheSale || sinceStep.elapsed() > 20000)) {
                pageAfterTheSale = page;
                endedBySale = firstMenuEnded;
                next(Step::Leaving);
                view.controller().finalizeAdminMenu();
            }
            break;
        case Step::Leaving:
            // The tray is used again once the first menu's wait has ended, or after a bound.
            if (firstMenuEnded || sinceStep.elapsed() > 20000) {
                next(Step::TrayAgain);
                trayAgain = true;
                QTimer::singleShot(0, view.adminMenuAction(), [&] {
                    view.adminMenuAction()->trigger();
                    secondMenuEnded = true;
                });
            }
            break;
        case Step::TrayAgain:
            if (page == QLatin1String("AppMenuPage")) {
                shownAgain = true;
            } else if (notice->property("visible").toBool()) {
                told = noticeText->property("text").toString();
            } else if (sinceStep.elapsed() <= 20000) {
                break;
            }
            next(Step::Done);
            view.controller().finalizeAdminMenu();
            break;
        case Step::Done:
            break;
        }
        if (step != Step::Done && step != Step::TrayAgain && sinceStep.elapsed() > 90000) {
            ui.container()->paymentApp->abortPayment();
            next(Step::Done);
            view.controller().finalizeAdminMenu();
        }
    });
    counter.start(20);
    QTimer::singleShot(0, view.adminMenuAction(), [&] {
        view.adminMenuAction()->trigger();
        firstMenuEnded = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return step == Step::Done && firstMenuEnded && (secondMenuEnded || !trayAgain); },
                                300000))
        << qPrintable(story);
    counter.stop();

    ASSERT_TRUE(approved.has_value()) << qPrintable(story);
    EXPECT_TRUE(*approved) << qPrintable(saleStory);
    EXPECT_EQ(pageAfterTheSale, saleCase.pageUnderTheSale) << "the menu's page is back" << qPrintable(story);
    EXPECT_EQ(endedBySale, std::optional<bool>(false)) << "the menu stayed open" << qPrintable(story);
    EXPECT_TRUE(firstMenuEnded) << "the menu was left" << qPrintable(story);
    EXPECT_TRUE(shownAgain) << qPrintable(story);
    EXPECT_EQ(told.toStdString(), "") << "the operator is told nothing";

    QTimer::singleShot(0, view.restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);

    // The menu's pages, the sale's, the launcher and the window raise no QML warning.
    Logger::instance().shutdown();
    int files = 0;
    QStringList qmlLines = qmlLogLines(home.home() + QStringLiteral("/AppData/logs"), &files);
    qmlLines.removeIf([](const QString &line) {
        return !QRegularExpression(QStringLiteral("AppMenuPage|ConfigurationsApp|TransactionalConfigurationPage|Launcher.qml|"
                                                  "PaymentApp.qml|main.qml"))
                    .match(line)
                    .hasMatch();
    });
    EXPECT_GT(files, 0);
    EXPECT_TRUE(qmlLines.isEmpty()) << qPrintable(qmlLines.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    TefStationProgram, SaleOverTheMenu,
    ::testing::Values(SaleOverTheMenuCase{"ApiSaleOverTheSettings",
                                          {{QStringLiteral("AppMenuPage"), QStringLiteral("Configurações")}},
                                          QStringLiteral("ConfigurationsApp"),
                                          true},
                      SaleOverTheMenuCase{"FileSaleOverTheSaleSettings",
                                          {{QStringLiteral("AppMenuPage"), QStringLiteral("Configurações")},
                                           {QStringLiteral("ConfigurationsApp"), QStringLiteral("Venda")}},
                                          QStringLiteral("TransactionalConfigurationPage"),
                                          false}),
    [](const ::testing::TestParamInfo<SaleOverTheMenuCase> &info) { return std::string(info.param.name); });

// The program ends (as a stop signal ends it) while the tray's administrative menu is on the
// screen: the screens go with the objects they use still there, without a QML error.
TEST(TefStationProgram, AnEndWithTheMenuOnTheScreenRaisesNoQmlError)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    ASSERT_NO_FATAL_FAILURE(startActivatedWithScreens(simulated));
    TefStationProgram &program = simulated.program;
    zevoro::ZevoroView &view = program.userInterface()->view();
    QQmlApplicationEngine &engine = view.engine();

    // The tray's menu runs its own wait on this thread; the end is asked from there once the
    // menu shows, or after a bound, so that the test fails rather than hangs.
    QString shown;
    QElapsedTimer sinceMenu;
    sinceMenu.start();
    QTimer operatorAtTheMenu;
    QObject::connect(&operatorAtTheMenu, &QTimer::timeout, [&] {
        shown = ScreenTestDriver::pageName(ScreenTestDriver::currentPage(engine));
        if (shown == QLatin1String("AppMenuPage") || sinceMenu.elapsed() > 30000) {
            operatorAtTheMenu.stop();
            program.programExit().request(exitcodes::Stopped);
        }
    });
    operatorAtTheMenu.start(20);
    QTimer::singleShot(0, view.adminMenuAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 0);
    EXPECT_EQ(shown.toStdString(), "AppMenuPage");

    // The screens' objects raise nothing as they go: no error of a script, none of the menu's page.
    Logger::instance().shutdown();
    int files = 0;
    QStringList qmlLines = qmlLogLines(simulated.home.home() + QStringLiteral("/AppData/logs"), &files);
    qmlLines.removeIf([](const QString &line) {
        return !QRegularExpression(QStringLiteral("Error|AppMenuPage|Launcher.qml|main.qml")).match(line).hasMatch();
    });
    EXPECT_GT(files, 0);
    EXPECT_TRUE(qmlLines.isEmpty()) << qPrintable(qmlLines.join('\n'));
}

// The program's end is asked the moment a sale of the screens stops holding the PIN pad: the sale
// app still confirms that sale's charge on the shared pool. The end lets that work finish before
// it releases the apps and facades it uses: the sale stands confirmed and the program ends in
// order.
TEST(TefStationProgram, AnEndAskedAsAScreensSaleEndsLetsItsConfirmationFinish)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    ASSERT_NO_FATAL_FAILURE(startActivatedWithScreens(simulated));
    TefStationProgram &program = simulated.program;
    StationUserInterface &ui = *program.userInterface();
    PaymentApp &sales = *ui.container()->paymentApp;
    PayRequestProvider *sale = sales.getPayRequestProvider();
    sale->setAmount(4646);
    sale->setPaymentType(PaymentType::CREDIT);
    sale->setInstallmentType(InstallmentType::NONE);

    // Nothing else holds the PIN pad when the sale starts. The PIN pad is looked at often, so that
    // the end is asked within a millisecond of the sale's release of it, or after a bound, so that
    // the test fails rather than hangs.
    ASSERT_TRUE(QTest::qWaitFor([&ui] { return !ui.paymentFacadePort().paymentInProgress(); }, 30000));
    bool selling = false;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer endAtTheSalesRelease;
    QObject::connect(&endAtTheSalesRelease, &QTimer::timeout, [&] {
        if ((selling && !ui.paymentFacadePort().paymentInProgress()) || sinceStart.elapsed() > 60000) {
            endAtTheSalesRelease.stop();
            program.programExit().request(exitcodes::Stopped);
        }
    });
    QTimer::singleShot(0, &sales, [&] {
        selling = !sales.pay().isFinished();
        endAtTheSalesRelease.start(1);
    });
    EXPECT_EQ(program.exec(), 0);
    EXPECT_TRUE(selling) << "the sale ran";

    const QList<QVariantMap> rows = SimulatedStation(simulated.home).rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().value(QStringLiteral("amount")).toULongLong(), 4646u);
    EXPECT_EQ(rows.front().value(QStringLiteral("operationStatus")).toInt(), int(OperationStatus::PROCESSED))
        << "the screens' sale is confirmed";
}

namespace {

// The operator's mouse over the program's window. Its events enter where the window system's
// enter (the application's own double-click detection included), stamped with the mouse's clock:
// a click takes 80 ms, and the clock moves on between clicks by what the operator waits, so that
// the times the program reads are the scenario's on any machine.
class OperatorMouse
{
public:
    void click(QQuickWindow *window, const QPointF &at)
    {
        const QPointF global = window->mapToGlobal(at);
        qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                            int(m_clock));
        qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, int(m_clock));
        m_clock += 80;
        qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, int(m_clock));
    }
    void wait(int ms) { m_clock += ms; }

private:
    qint64 m_clock = 1000;
};

// The middle of the shown row of the option list of `page` whose text is `text`; nothing when
// the page shows no such row.
std::optional<QPointF> optionRow(QQuickItem *page, const QString &text)
{
    QList<QQuickItem *> items{page};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (!item || !item->isVisible())
            continue;
        if (item->metaObject()->indexOfProperty("menu") >= 0 && item->property("text").toString() == text)
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        items += item->childItems();
    }
    return std::nullopt;
}

// What the operator does with the mouse, a step at a time: once `page` is on top, a click on its
// row `option`, and with `secondClickAfterMs` set, a second click on the same spot that much
// later, on whatever the first click has led to.
struct MouseStep
{
    QString page;
    QString option;
    std::optional<int> secondClickAfterMs = std::nullopt;
};

// Takes the steps from the event loop, as clicks arrive, so that the program's nested waits go
// on; before each step the operator reads the page for a second and a half.
class MouseOperator
{
public:
    MouseOperator(QQmlApplicationEngine &engine, OperatorMouse &mouse, QList<MouseStep> steps)
        : m_engine(engine), m_mouse(mouse), m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(); });
        m_timer.start(10);
    }

    bool done() const { return m_steps.isEmpty() && !m_secondClick; }
    QStringList shown() const { return m_shown; }
    // The pages shown, in order, and the steps not taken.
    std::string story() const
    {
        QStringList left;
        for (const MouseStep &step : m_steps)
            left << step.page + u' ' + step.option;
        return (m_shown.join(QStringLiteral(" > ")) + QStringLiteral("; not taken: ") + left.join(u',')).toStdString();
    }

private:
    void act()
    {
        QQuickItem *page = ScreenTestDriver::currentPage(m_engine);
        const QString name = ScreenTestDriver::pageName(page);
        if (!name.isEmpty() && (m_shown.isEmpty() || m_shown.back() != name))
            m_shown << name;
        if (m_secondClick) {
            // The second click lands on what is there by then.
            if (m_sinceFirstClick.elapsed() < m_secondClick->afterMs || !m_secondClick->window)
                return;
            m_mouse.wait(m_secondClick->afterMs);
            m_mouse.click(m_secondClick->window, m_secondClick->at);
            m_secondClick.reset();
            return;
        }
        if (m_steps.isEmpty() || name != m_steps.front().page || !page->window())
            return;
        const std::optional<QPointF> at = optionRow(page, m_steps.front().option);
        if (!at)
            return;
        const MouseStep step = m_steps.takeFirst();
        m_mouse.wait(1500);
        m_mouse.click(page->window(), *at);
        if (step.secondClickAfterMs) {
            m_secondClick = SecondClick{page->window(), *at, *step.secondClickAfterMs};
            m_sinceFirstClick.start();
        }
    }

    struct SecondClick
    {
        QPointer<QQuickWindow> window;
        QPointF at;
        int afterMs;
    };

    QQmlApplicationEngine &m_engine;
    OperatorMouse &m_mouse;
    QList<MouseStep> m_steps;
    QStringList m_shown;
    std::optional<SecondClick> m_secondClick;
    QElapsedTimer m_sinceFirstClick;
    QTimer m_timer;
};

} // namespace

// A double-click on a list, its clicks 60 to 450 ms apart: the first click makes the choice and
// shows the next page; the second lands on that page and chooses nothing there. On "SELECIONE:" of
// a point-of-sale sale, a double-click on "Crédito" leaves the credit kinds shown: the operator's
// own next click takes "Parcelado s/ juros" and the sale is approved in 3 installments. On the
// tray's menu, a double-click on "Configurações" leaves the settings shown (their row under the
// click, "Trocar Senha", would ask for the password): the operator's next click opens "Venda".
TEST(TefStationProgram, TheSecondClickOfADoubleClickOnAListChoosesNothingOnThePageItOpened)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    ASSERT_NO_FATAL_FAILURE(startActivatedWithScreens(simulated));
    const StationHome &home = simulated.home;
    TefStationProgram &program = simulated.program;
    StationUserInterface &ui = *program.userInterface();
    zevoro::ZevoroView &view = ui.view();
    QQmlApplicationEngine &engine = view.engine();
    const FileExchange exchange(home);
    const auto idle = [&ui] { return !ui.fileCommandInProgress() && !ui.paymentFacadePort().paymentInProgress(); };

    OperatorMouse mouse;
    int identifier = 10;
    for (const int gapMs : {60, 250, 450}) {
        SCOPED_TRACE(gapMs);
        ASSERT_TRUE(QTest::qWaitFor(idle, 30000));

        // A sale that leaves its payment type to the operator. The command runs in the
        // controller's own wait on this thread; a sale left waiting for the operator is aborted
        // after a bound, so that the test fails rather than hangs.
        MouseOperator seller(engine, mouse,
                             {{QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito"), gapMs},
                              {QStringLiteral("SelectInstallmentTypePage"), QStringLiteral("Parcelado s/ juros")}});
        QTimer installments;
        QObject::connect(&installments, &QTimer::timeout, [&] {
            QQuickItem *page = ScreenTestDriver::currentPage(engine);
            const auto *field = page ? page->property("textField").value<QQuickItem *>() : nullptr;
            if (!field || ScreenTestDriver::pageName(page) != QLatin1String("InstallmentNumberPage"))
                return;
            if (field->property("text").toString() != QLatin1String("3"))
                ScreenTestDriver::takeOption(page, QStringLiteral("keys:3"));
            else if (ScreenTestDriver::takeOption(page, QStringLiteral("Confirmar")))
                installments.stop();
        });
        installments.start(20);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&ui] { ui.container()->paymentApp->abortPayment(); });
        bound.start(60000);
        zevoro::ZevoroMap sale;
        zevoro::appendValue(sale, 0, QStringLiteral("CRT"));
        zevoro::appendValue(sale, 1, QString::number(++identifier));
        zevoro::appendValue(sale, 3, QStringLiteral("6000"));
        ASSERT_TRUE(exchange.send(sale));
        const zevoro::ZevoroMap answer = exchange.answer(90000);
        bound.stop();
        installments.stop();
        EXPECT_TRUE(seller.done()) << seller.story();
        EXPECT_EQ(zevoro::firstValue(answer, 9), QStringLiteral("0")) << ::testing::PrintToString(answer);
        EXPECT_EQ(zevoro::firstValue(answer, 18), QStringLiteral("3")) << ::testing::PrintToString(answer);
        EXPECT_EQ(zevoro::firstValue(answer, 732), QStringLiteral("3")) << "the merchant's installments";
        zevoro::ZevoroMap confirmation;
        zevoro::appendValue(confirmation, 0, QStringLiteral("CNF"));
        zevoro::appendValue(confirmation, 1, QString::number(++identifier));
        ASSERT_TRUE(exchange.send(confirmation));
        EXPECT_EQ(zevoro::firstValue(exchange.answer(30000), 9), QStringLiteral("0"));

        // The tray's menu runs its own wait on this thread: it is left once the settings' "Venda"
        // shows, or after a bound, so that the test fails rather than hangs.
        ASSERT_TRUE(QTest::qWaitFor(idle, 30000));
        MouseOperator administrator(engine, mouse,
                                    {{QStringLiteral("AppMenuPage"), QStringLiteral("Configurações"), gapMs},
                                     {QStringLiteral("ConfigurationsApp"), QStringLiteral("Venda")}});
        QString pageLeft;
        QElapsedTimer sinceTray;
        QTimer leave;
        QObject::connect(&leave, &QTimer::timeout, [&] {
            const QString name = ScreenTestDriver::pageName(ScreenTestDriver::currentPage(engine));
            if ((administrator.done() && name == QLatin1String("TransactionalConfigurationPage"))
                || sinceTray.elapsed() > 20000) {
                pageLeft = name;
                leave.stop();
                view.controller().finalizeAdminMenu();
            }
        });
        bool menuEnded = false;
        QTimer::singleShot(0, view.adminMenuAction(), [&] {
            sinceTray.start();
            leave.start(20);
            view.adminMenuAction()->trigger();
            menuEnded = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return menuEnded; }, 60000));
        EXPECT_EQ(pageLeft.toStdString(), "TransactionalConfigurationPage") << administrator.story();
        EXPECT_FALSE(administrator.shown().contains(QStringLiteral("AuthenticationPage"))) << administrator.story();
    }

    QTimer::singleShot(0, view.restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);
}

// The merchant deactivates the terminal on its screens: the tray's administrative menu,
// "Configurações", "Desativar", the administrator's password and the five digits the page shows.
// The simulated service takes the terminal off, the merchant data go, and the program ends in
// order with 101 for its restart; started again, the terminal is not activated, and the
// simulator's code activates it again.
TEST(TefStationProgram, DeactivationOnTheScreensEndsWithTheRestartAndTheCodeActivatesAgain)
{
    StartupOptions options;
    options.httpPort = 0;
    SimulatedProgram simulated(options);
    ASSERT_NO_FATAL_FAILURE(startActivatedWithScreens(simulated));
    TefStationProgram &program = simulated.program;
    zevoro::ZevoroView &view = program.userInterface()->view();
    QQmlApplicationEngine &engine = view.engine();

    // What the merchant does on each page, once it is on top; a failed deactivation (the page
    // draws new digits) or a bound ends the program with a code of its own, so that the test
    // fails rather than hangs.
    constexpr int kDeactivationFailed = 91;
    constexpr int kBoundPassed = 92;
    QStringList shown;
    QString typed;
    QQuickItem *handled = nullptr;
    const std::map<QString, std::function<bool(QQuickItem *)>> merchantOn{
        {QStringLiteral("AppMenuPage"),
         [](QQuickItem *page) { return ScreenTestDriver::chooseOption(page, QStringLiteral("Configurações")); }},
        {QStringLiteral("ConfigurationsApp"),
         [](QQuickItem *page) { return ScreenTestDriver::chooseOption(page, QStringLiteral("Desativar")); }},
        {QStringLiteral("AuthenticationPage"),
         [](QQuickItem *page) { return ScreenTestDriver::takeOption(page, QStringLiteral("902741")); }},
        {QStringLiteral("DeactivatePage"), [&typed](QQuickItem *page) {
             auto *confirmation = page->findChild<QQuickItem *>(QStringLiteral("confirmation"));
             auto *field = page->findChild<QQuickItem *>(QStringLiteral("sequenceField"));
             if (!confirmation || !field || !field->hasActiveFocus() || !page->window())
                 return false;
             typed = confirmation->property("sequence").toString();
             for (const QChar digit : typed)
                 QTest::keyClick(page->window(), Qt::Key(Qt::Key_0 + digit.digitValue()));
             return field->property("text").toString() == typed && clickText(confirmation, QStringLiteral("Confirmar"));
         }},
    };
    QTimer merchant;
    QObject::connect(&merchant, &QTimer::timeout, [&] {
        QQuickItem *page = ScreenTestDriver::currentPage(engine);
        if (!page)
            return;
        const QString name = ScreenTestDriver::pageName(page);
        if (shown.isEmpty() || shown.back() != name)
            shown << name;
        if (page == handled) {
            auto *confirmation = page->findChild<QQuickItem *>(QStringLiteral("confirmation"));
            if (confirmation && confirmation->property("sequence").toString() != typed)
                QCoreApplication::exit(kDeactivationFailed);
            return;
        }
        const auto action = merchantOn.find(name);
        if (action != merchantOn.end() && action->second(page))
            handled = page;
    });
    merchant.start(20);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(kBoundPassed); });
    bound.start(90000);

    QTimer::singleShot(0, view.adminMenuAction(), &QAction::trigger);
    const int code = program.exec();
    merchant.stop();
    bound.stop();
    Logger::instance().shutdown();
    const QString logs = simulated.home.home() + QStringLiteral("/AppData/logs");
    QStringList deactivationLines;
    QDirIterator entries(logs, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        if (file.open(QIODevice::ReadOnly))
            deactivationLines += QString::fromUtf8(file.readAll()).split(u'\n').filter(QStringLiteral("eactivat"));
    }
    ASSERT_EQ(code, 101) << qPrintable(shown.join(" > ")) << "\n" << qPrintable(deactivationLines.join('\n'));
    EXPECT_EQ(shown.mid(0, 4), (QStringList{QStringLiteral("AppMenuPage"), QStringLiteral("ConfigurationsApp"),
                                            QStringLiteral("AuthenticationPage"), QStringLiteral("DeactivatePage")}))
        << qPrintable(shown.join(" > "));
    // Nothing failed on the way (a failure is logged).
    EXPECT_TRUE(deactivationLines.filter(QStringLiteral("Deactivation")).isEmpty())
        << qPrintable(deactivationLines.join('\n'));

    // Started again, as the loader does after 101: not activated; the point of sale's first
    // request activates it with the simulator's code.
    SimulatedStation again(simulated.home);
    ASSERT_NO_FATAL_FAILURE(again.start({QStringLiteral("--no-gui")}));
    ASSERT_TRUE(again.serving()) << again.errors.constData();
    const nlohmann::json before = again.post(QStringLiteral("/v1/status"));
    EXPECT_EQ(before.value("status", std::string()), "NotInitialized") << before.dump();
    const nlohmann::json init =
        again.post(QStringLiteral("/v1/pinpad/init"),
                   R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
    EXPECT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << again.logTail().toStdString();
    EXPECT_EQ(again.post(QStringLiteral("/v1/status")).value("status", std::string()), "Initialized");
}
