// The program in this process, over the simulators, on the offscreen platform: the user
// interface comes up without a QML warning, the activation opens, and the tray's restart ends
// the program in order with 101; a newcomer's first activation on the screens and the test sale
// it offers, the payment type chosen on the screen.

#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "StationTestSupport.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/WebService.h"

#include "TarvexZevoro/Main/ScreenTestDriver.h"
#include "TarvexZevoro/Main/StationUserInterface.h"
#include "TarvexZevoro/Main/TefStationProgram.h"
#include "TarvexZevoro/ProcessTerminator.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexLog/Controller/Logger.h"

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>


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
// installment kind is offered.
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
    const auto choose = [&choices](QQuickItem *page) {
        if (choices.isEmpty() || !ScreenTestDriver::chooseOption(page, choices.first()))
            return false;
        choices.removeFirst();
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

    QTimer::singleShot(0, program.userInterface()->view().restartAction(), &QAction::trigger);
    EXPECT_EQ(program.exec(), 101);
}

INSTANTIATE_TEST_SUITE_P(TefStationProgram, ActivationTestSale,
                         ::testing::Values(TestSaleCase{"Debit", {QStringLiteral("Débito")}},
                                           TestSaleCase{"Credit", {QStringLiteral("Crédito")}}),
                         [](const ::testing::TestParamInfo<TestSaleCase> &info) { return std::string(info.param.name); });
