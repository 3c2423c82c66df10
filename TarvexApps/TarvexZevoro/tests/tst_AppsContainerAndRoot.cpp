// The application container (TLS probe, count-down box, machine description, the QML singletons
// it owns) and the user-interface root (context properties, tray states, the main window that
// fails to load, the restart from the tray).

#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include "TestSupport/HttpsTestServer.h"
#include "TestSupport/LogCapture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>

#include <optional>

using namespace tarvex;
using namespace std::chrono_literals;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;

using zevorotest::RecordingTerminator;

namespace {

// Probes a local TLS server whose certificate authority the program trusts only while the test
// says so. An empty text means that every host answered; otherwise the text names the host that
// failed.
TEST(AppsContainerProbe, ReachableHostsGiveAnEmptyTextAndTheFirstFailureIsNamed)
{
    tarvex::test::HttpsTestServer server;
    ASSERT_TRUE(server.isListening());
    // A static setting, in force beyond this test's own objects, which is why it is emptied again
    // further down.
    NetworkSecuritySettings::setAdditionalCaCertificates({server.caCertificate()});

    {
        tarvex::test::LogCapture log;
        EXPECT_EQ(AppsContainer::checkConnectivityWithUrls({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")},
                                                           server.port(), 5s),
                  QString());
        // The same host is listed twice and logged twice, so a repeated entry is probed again and
        // not skipped.
        EXPECT_EQ(log.lines(QtDebugMsg).filter(QStringLiteral("Conectado com sucesso a")).size(), 2);
    }
    {
        tarvex::test::LogCapture log;
        // The failing host comes first and the good one second. If the probe went on after a
        // failure, a second attempt would show up in the log.
        const QString failure = AppsContainer::checkConnectivityWithUrls(
            {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}, server.port(), 5s);
        EXPECT_TRUE(failure.startsWith(QStringLiteral("URL: 127.0.0.2 - ERRO: "))) << failure.toStdString();
        // A text longer than the prefix shows that a reason follows the host's name.
        EXPECT_GT(failure.size(), QStringLiteral("URL: 127.0.0.2 - ERRO: ").size());
        EXPECT_EQ(log.lines(QtDebugMsg).filter(QStringLiteral("Tentando conectar-se a:")).size(), 1)
            << "the host after the failing one is not tried";
    }

    // A server that the program's trust does not cover is a failure, not a success.
    NetworkSecuritySettings::setAdditionalCaCertificates({});
    // Host, port and time limit are those that succeeded above. Only the trust has changed, so the
    // failure must come from there.
    EXPECT_TRUE(AppsContainer::checkConnectivityWithUrls({QStringLiteral("127.0.0.1")}, server.port(), 5s)
                    .startsWith(QStringLiteral("URL: 127.0.0.1 - ERRO: ")));
    // With no hosts there is nothing to fail, and the result is the empty text of success.
    EXPECT_EQ(AppsContainer::checkConnectivityWithUrls({}), QString());
}

// The dialog blocks its caller, so it is observed by a timer that fires inside the dialog's own
// event loop.
TEST(AppsContainerDialog, CountsDownOnItsButtonAndClosesItself)
{
    QStringList captions;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Null until the box is on the screen, and the button may still be missing. Such ticks are
        // skipped.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->buttons().isEmpty())
            return;
        const QString caption = box->buttons().front()->text();
        // The timer looks about every millisecond while a caption stays for about 40, so a caption
        // is noted only when it differs from the last one.
        if (captions.isEmpty() || captions.back() != caption)
            captions << caption;
    });
    watcher.start(1);
    // Three steps of 40 ms keep the test short. The call returns without a click, otherwise the
    // test would hang here.
    AppsContainer::showDialogWithTimeOut(nullptr, QStringLiteral("TarvexTests"),
                                         QStringLiteral("Não foi possível se conectar - x"), 3, 40ms);
    // The count ends at 1: the box closes instead of showing 0.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Fechar em 3 segundos"), QStringLiteral("Fechar em 2 segundos"),
                                     QStringLiteral("Fechar em 1 segundos")}));
}

TEST(AppsContainerSystem, DescribesTheMachineAndReadyVolumes)
{
    const QStringList lines = AppsContainer::systemInfo();
    // Four lines describe the system and at least one a volume. It is an ASSERT because the lines
    // are indexed below.
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Sistema Operacional: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Arquitetura do Sistema: ")));
    EXPECT_EQ(lines[2], QStringLiteral("Kernel Type: linux"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Versão do Kernel: ")));
    // Anchored at both ends, so a volume with a missing size or with text behind it does not pass.
    const QRegularExpression volume(QStringLiteral("^driveName: .+ - totalSpace: \\d+ MB - freeSpace: \\d+ MB$"));
    for (int i = 4; i < lines.size(); ++i)
        EXPECT_TRUE(volume.match(lines[i]).hasMatch()) << lines[i].toStdString();
}

// Builds what the user-interface root needs, with a fake payment facade, a simulated QR-code
// gateway and an exit that is recorded by a RecordingTerminator. The view is left to each test,
// because one of them needs another main window and another needs a new view for each case.
class UserInterfaceRoot : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        // Stored before the container is built, so that its objects find an activated terminal
        // when they start.
        store(QStringLiteral("merchantData"), QStringLiteral("{}"));
        // The tray's tooltip shows this version. It belongs to the whole process, so TearDown()
        // clears it for later tests.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.5.10"));
        facade = std::make_unique<FakeFacade>();
        QRCodeFacadeParameters parameters;
        parameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
        // The QR-code facade works on the same unit of work as the payment facade.
        parameters.unitOfWork = facade->unitOfWork;
        qrCodeFacade = std::make_unique<QRCodeFacade>(parameters);
        container = std::make_unique<AppsContainer>(*facade, *qrCodeFacade);
        terminator = std::make_shared<RecordingTerminator>();
        // The question is put to the facade each time it is needed and the answer is not stored,
        // so a test can end a sale just by changing the fake's payment flag. The facade must
        // therefore outlive this object.
        programExit = std::make_unique<ProgramExit>([this] { return facade->paymentInProgress(); }, terminator);
        programExit->setPollInterval(5ms);
    }
    void TearDown() override
    {
        // The check matters when SetUp() stopped early: GoogleTest still calls TearDown() then,
        // and there is no exit object to cancel.
        if (programExit)
            programExit->watchdog().cancel();
        // The view was given references to the facade, the container and the exit, so it goes
        // before them. The facade goes last, since the others were built on it.
        view.reset();
        programExit.reset();
        container.reset();
        qrCodeFacade.reset();
        facade.reset();
        QCoreApplication::setApplicationVersion(QString());
        DatabaseTest::TearDown();
    }

    void makeView(const QUrl &main = QUrl(QStringLiteral("qrc:/root-fixtures/main.qml")))
    {
        // The view takes everything by reference and the fixture keeps the ownership.
        view = std::make_unique<zevoro::ZevoroView>(*facade, callbacks, *container, *programExit, main);
    }

    std::unique_ptr<FakeFacade> facade;
    std::unique_ptr<QRCodeFacade> qrCodeFacade;
    std::unique_ptr<AppsContainer> container;
    std::shared_ptr<RecordingTerminator> terminator;
    std::unique_ptr<ProgramExit> programExit;
    // Declared before the view and therefore destroyed after it.
    PPCompCallbacks callbacks;
    std::unique_ptr<zevoro::ZevoroView> view;
};

// Checks the names that the QML reads from the root context. The QML depends on their exact
// spelling, the dollar sign included.
TEST_F(UserInterfaceRoot, PublishesTheProgramsObjects)
{
    makeView();
    QQmlContext *context = view->engine().rootContext();
    const QStringList objects{QStringLiteral("$Zevoro"), QStringLiteral("$PPComp"), QStringLiteral("$Authenticator"),
                              QStringLiteral("$ActivationApp"), QStringLiteral("$PendingChargesApp"),
                              QStringLiteral("$PaymentApp"), QStringLiteral("$CancelationApp"),
                              QStringLiteral("$MerchantSettings"), QStringLiteral("$TransactionalSettingsProvider"),
                              QStringLiteral("$UpdaterProvider")};
    // An unknown name gives an invalid QVariant, whose object pointer is null, so a property that
    // was not set fails here under its own name.
    for (const QString &name : objects)
        EXPECT_NE(context->contextProperty(name).value<QObject *>(), nullptr) << name.toStdString();
    // Not just some object but the very ones that were passed in or that the container owns. A
    // second copy would have a state of its own.
    EXPECT_EQ(context->contextProperty(QStringLiteral("$PPComp")).value<QObject *>(), static_cast<QObject *>(&callbacks));
    EXPECT_EQ(context->contextProperty(QStringLiteral("$Authenticator")).value<QObject *>(),
              static_cast<QObject *>(container->authenticator.get()));
    EXPECT_EQ(context->contextProperty(QStringLiteral("$PrimaryColor")).toString(), QStringLiteral("#48297c"));
    EXPECT_EQ(context->contextProperty(QStringLiteral("$SecondaryColor")).toString(), QStringLiteral("#9b2671"));
    EXPECT_EQ(context->contextProperty(QStringLiteral("$environment")).toString(), QStringLiteral("production"));
    // The counterpart: these names must not be set in the context.
    for (const char *absent : {"$LauncherApp", "$PrinterProvider", "$CardProvider", "$NetworkManager"})
        EXPECT_FALSE(context->contextProperty(QString::fromLatin1(absent)).isValid()) << absent;
    ASSERT_EQ(view->engine().rootObjects().size(), 1);
    EXPECT_EQ(view->engine().rootObjects().front()->objectName(), QStringLiteral("testMainWindow"));
}

TEST_F(UserInterfaceRoot, TrayFollowsPauseAndResumeAndShowsTheMenusOnceInitialised)
{
    makeView();
    EXPECT_EQ(view->trayIcon()->toolTip(), QStringLiteral("Gerenciador Padrão Ativo - 1.5.10"));
    // Reads the menu as the user sees it: hidden entries are left out and a separator stands as
    // "-", so one comparison covers entries, order and visibility.
    auto visibleEntries = [this] {
        QStringList names;
        for (QAction *action : view->trayMenu()->actions()) {
            if (action->isVisible())
                names << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return names;
    };
    // Before the initialisation only pausing and restarting are offered; the two menu entries are
    // still hidden.
    EXPECT_EQ(visibleEntries(), (QStringList{QStringLiteral("Pausar"), QStringLiteral("-"), QStringLiteral("Reiniciar")}));

    view->pauseAction()->trigger();
    EXPECT_EQ(view->trayIcon()->toolTip(), QStringLiteral("Gerenciador Padrão Inativo - 1.5.10"));
    EXPECT_EQ(visibleEntries(), (QStringList{QStringLiteral("Resumir"), QStringLiteral("-"), QStringLiteral("Reiniciar")}));
    EXPECT_TRUE(view->fileManager().isPaused());
    view->resumeAction()->trigger();
    // After resuming, the tooltip differs from the one at the start: it ends in a full stop and
    // has no version.
    EXPECT_EQ(view->trayIcon()->toolTip(), QStringLiteral("Gerenciador Padrão Ativo."));
    EXPECT_FALSE(view->fileManager().isPaused());

    // The signal is emitted by hand, in place of a real initialisation, and brings the two hidden
    // entries into view.
    emit view->controller().initialized();
    EXPECT_EQ(visibleEntries(), (QStringList{QStringLiteral("Pausar"), QStringLiteral("Menu Administrativo"),
                                             QStringLiteral("Informações do sistema"), QStringLiteral("-"),
                                             QStringLiteral("Reiniciar")}));
    // The administrative menu opens the launcher from the tray; leaving it ends the method.
    std::optional<QVariantMap> opened;
    LauncherApp *launcher = container->launcherApp.get();
    // Connected before the entry is triggered, because triggering it does not return until the
    // menu has been left. The handler is what plays the user leaving it.
    QObject::connect(launcher, &LauncherApp::startOpenApp, launcher,
                     [&](AppIdEnum::CODE appId, const QVariantMap &parameters) {
        // Only the launcher's own opening is of interest; other apps started through this signal
        // are ignored.
        if (appId != AppIdEnum::LAUNCHER)
            return;
        opened = parameters;
        emit launcher->openAppFinished();
        // Put off to the next round of the event loop, so that this handler has returned before
        // the menu is ended.
        QTimer::singleShot(0, launcher, [this] { view->controller().finalizeAdminMenu(); });
    });
    view->adminMenuAction()->trigger();
    // An empty optional means that the launcher was not opened at all, which is different from
    // being opened without parameters.
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->value(QStringLiteral("openedBySystray")), QVariant(true));
}

TEST_F(UserInterfaceRoot, MainWindowThatCannotLoadEndsTheLoopWithMinusOne)
{
    tarvex::test::LogCapture log;
    makeView(QUrl(QStringLiteral("qrc:/root-fixtures/missing.qml")));
    // The guard dies with the test: a timer left behind would end a later test's event loops.
    QTimer guard;
    // Ends the loop after five seconds with a code of its own. If the failed window did not end
    // it, the comparison gets 12345 instead of -1 and the test fails rather than hangs.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(12345); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), -1);
}

// The tray's "Reiniciar" chosen once waits for the sale under way, also when another end (the
// daily restart, an update) already waits for it: nothing cuts the sale off, and that end's code
// holds.
TEST_F(UserInterfaceRoot, RestartFromTheTrayWaitsForTheSale)
{
    // Each row names the end that already waits, if there is one, and the code the loop must
    // return. Where one waits, its code is expected and not that of the restart.
    const struct
    {
        const char *name;
        std::optional<int> waiting;
        int expected;
    } cases[] = {
        {"nothing else waits", std::nullopt, ExitCodeEnum::RESTART_REQUESTED},
        {"the daily restart waits", ExitCodeEnum::TIMEOUT_MIDNIGHT, ExitCodeEnum::TIMEOUT_MIDNIGHT},
        {"an update waits", ExitCodeEnum::UPDATE_REQUESTED, ExitCodeEnum::UPDATE_REQUESTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An end of its own for each case: the view's restart counts its choices.
        view.reset();
        // Replaced only after the view has gone, because the view holds a reference to the old
        // one.
        programExit = std::make_unique<ProgramExit>([this] { return facade->paymentInProgress(); }, terminator);
        programExit->setPollInterval(5ms);
        makeView();
        // The sale is under way before any end is asked for, so the exit has something to wait for
        // from the start.
        facade->payment = true;
        int served = 0;
        QTimer sale;
        // Plays the sale: five ticks of 5 ms, then the payment is over. The exit, which polls
        // every 5 ms, may act only after that.
        QObject::connect(&sale, &QTimer::timeout, [&] {
            if (++served == 5)
                facade->payment = false;
        });
        sale.start(5);
        // Runs once the loop below has started, since a request to leave has no loop to end before
        // then.
        QTimer::singleShot(0, [&] {
            // The other end comes first and the tray's restart second, which is the order in which
            // the restart could wrongly take over the code.
            if (c.waiting)
                programExit->request(*c.waiting);
            view->restartAction()->trigger();
        });
        EXPECT_EQ(QCoreApplication::exec(), c.expected);
        // Fewer than five ticks would mean that the loop ended while the payment was still in
        // progress.
        EXPECT_GE(served, 5) << "the sale was cut off";
        // Needed for each case, because TearDown() reaches only the exit object of the last one.
        programExit->watchdog().cancel();
    }
}

TEST_F(UserInterfaceRoot, QmlSingletonsStayTheContainers)
{
    // A QPointer becomes null when its object is deleted, so it can tell at the end whether the
    // launcher is still alive.
    QPointer<LauncherApp> launcher = container->launcherApp.get();
    {
        // The engine lives only in this block. Its destruction, when it would delete objects that
        // it owns, comes before the last check.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport Tarvex.Apps 1.0\nQtObject {\n"
                          "property var apps: LauncherApp.getAppList()\n"
                          "property QtObject launcher: LauncherApp\n}",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        // The QML sees the container's own launcher and not an instance the engine made for
        // itself.
        EXPECT_EQ(object->property("launcher").value<QObject *>(), static_cast<QObject *>(launcher.data()));
        EXPECT_GT(object->property("apps").toList().size(), 0) << "the manifests reach the QML";
        object.reset();
    }
    EXPECT_FALSE(launcher.isNull()) << "the engine did not delete the container's object";
}

} // namespace
