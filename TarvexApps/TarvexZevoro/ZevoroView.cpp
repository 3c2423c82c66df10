/*
 * Builds the operator's side of the program: a QML engine with the main window, and a tray icon
 * with its menu. The constructor registers the enum types, publishes the application objects to
 * QML under names starting with "$", and only then loads the main page, which may look those names
 * up while it is being created. Tray choices are passed to the controller, the launcher or the
 * program's orderly end. The controller's `initialized` signal unlocks the entries that need it
 * ready.
 */
#include "TarvexZevoro/ZevoroView.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentEnums.h"
#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/Modules/TransactionalSettingsProvider.h"
#include "TarvexZevoro/PaymentFacadePort.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/QRCode/VeskQRCodeProvider.h"

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/Modules.h"
#include "DeviceModules/updater/UpdaterProvider.h"

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QQmlContext>
#include <QtQml/qqml.h>

namespace tarvex::zevoro {

// The facade, container and program exit are kept from outside, so the caller must keep them alive
// as long as the view.
ZevoroView::ZevoroView(PaymentFacadePort &paymentFacade, PPCompCallbacks &callbacks, AppsContainer &container,
                       ProgramExit &programExit, const QUrl &mainUrl)
    : QObject(nullptr),
      m_paymentFacade(paymentFacade),
      m_container(container),
      m_programExit(programExit),
      m_merchantSettings(paymentFacade),
      m_controller(paymentFacade, container, m_fileManager)
{
    // Registration has to come before the page is loaded, or its import of Tarvex.Enums would not
    // resolve.
    qmlRegisterType<GetClearDataMessageIndex>("Tarvex.Enums", 1, 0, "GetClearDataMessageCode");
    qmlRegisterType<CardBrandEnum>("Tarvex.Enums", 1, 0, "CardBrandEnum");
    registerPaymentEnums();
    registerDeviceEnums();
    Vesk::QRCode::registerImageProvider(m_engine);
    m_engine.addImportPath(QStringLiteral("qrc:///"));
    // The QML modules built with the program lie in "qml" beside its "bin" folder.
    const QString modules = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../qml"));
    // The folder is added only when it exists. An added path goes to the front of the engine's
    // search list, so modules found there are preferred to those in the resources.
    if (QDir(modules).exists())
        m_engine.addImportPath(QDir::cleanPath(modules));

    // The context stores plain pointers and takes no ownership. The objects published here must
    // stay in place while QML can still reach them, so replacing one in the container would leave
    // the page with the old pointer.
    QQmlContext *context = m_engine.rootContext();
    context->setContextProperty(QStringLiteral("$Zevoro"), &m_controller);
    context->setContextProperty(QStringLiteral("$PPComp"), &callbacks);
    context->setContextProperty(QStringLiteral("$Authenticator"), m_container.authenticator.get());
    context->setContextProperty(QStringLiteral("$ActivationApp"), m_container.activationApp.get());
    context->setContextProperty(QStringLiteral("$PendingChargesApp"), m_container.pendingChargesApp.get());
    context->setContextProperty(QStringLiteral("$PaymentApp"), m_container.paymentApp.get());
    context->setContextProperty(QStringLiteral("$CancelationApp"), m_container.cancelationApp.get());
    context->setContextProperty(QStringLiteral("$MerchantSettings"), &m_merchantSettings);
    context->setContextProperty(QStringLiteral("$PrimaryColor"), QStringLiteral("#") + QStringLiteral("48297c"));
    context->setContextProperty(QStringLiteral("$SecondaryColor"), QStringLiteral("#") + QStringLiteral("9b2671"));
    context->setContextProperty(QStringLiteral("$environment"), QStringLiteral("production"));

    // Created first because the updater provider is given a reference to an object obtained from
    // it.
    m_modules = std::make_unique<Modules>();
    // The updater hands a new version over through the program's orderly end (exit code 100),
    // queued to this thread, which waits until no operation runs.
    ProgramExit *exit = &m_programExit;
    m_updater = std::make_unique<UpdaterProvider>(*m_modules->updater(), m_paymentFacade.getTms(), nullptr, [exit] {
        QMetaObject::invokeMethod(exit, [exit] { exit->request(ExitCodeEnum::UPDATE_REQUESTED); }, Qt::QueuedConnection);
    });
    // This provider and the updater are published as soon as they are made, still ahead of the
    // load below.
    m_transactionalSettings = std::make_unique<TransactionalSettingsProvider>(m_unitOfWork);
    context->setContextProperty(QStringLiteral("$TransactionalSettingsProvider"), m_transactionalSettings.get());
    context->setContextProperty(QStringLiteral("$UpdaterProvider"), m_updater.get());

    // Connected before the load so that a failure during it is not missed. The connection is
    // queued because QCoreApplication::exit does nothing until the event loop runs; queued, the
    // call arrives once it does. A null object means creation failed, and the address check limits
    // the exit to the main page.
    connect(&m_engine, &QQmlApplicationEngine::objectCreated, QCoreApplication::instance(),
            [mainUrl](QObject *object, const QUrl &url) {
        if (!object && url == mainUrl) {
            qCritical() << "The main window could not be made";
            QCoreApplication::exit(ExitCodeEnum::kMainWindowFailed);
        }
    }, Qt::QueuedConnection);
    m_engine.load(mainUrl);

    createSystemTrayIcon();
    // The updater starts on the facade's signal that the device is connected, not at construction.
    // With the provider as receiver, the connection ends when it is destroyed.
    connect(&m_paymentFacade, &PaymentFacadePort::deviceConnected, m_updater.get(), &UpdaterProvider::init);
}

ZevoroView::~ZevoroView()
{
    // The tray's entries and menu go before the objects their handlers use.
    delete m_systemInformation;
    // The actions are children of the view and would otherwise be deleted by the QObject base,
    // after the view's members, including the controller, are gone. Deleting them here is allowed:
    // each removes itself from its parent and from the menu, so none is deleted twice.
    delete m_adminMenu;
    delete m_restart;
    delete m_resume;
    delete m_pause;
    m_trayMenu.reset();
    m_trayIcon.reset();
}

// Calls the QML function showNotice of the first root object, passing the text as a QVariant
// because that is how QML functions take their arguments. With no window, or no such function in
// it, the text goes to the log so that it is not lost.
void ZevoroView::showNotice(const QString &text)
{
    const QList<QObject *> roots = m_engine.rootObjects();
    if (roots.isEmpty() || !QMetaObject::invokeMethod(roots.front(), "showNotice", Q_ARG(QVariant, text)))
        qWarning().noquote() << "The notice for the operator could not be shown:" << text;
}

// The administrative menu and system information entries start hidden and appear only after the
// controller reports that it is initialized. Of the pause and resume entries one is visible at a
// time, starting with pause.
void ZevoroView::createSystemTrayIcon()
{
    const QString version = QCoreApplication::applicationVersion();
    m_trayIcon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/View/res/zevOroIcon_active.png")));
    m_trayIcon->setToolTip(tr("Gerenciador Padrão Ativo - ") + version);

    // The tray icon does not take ownership of the menu, so the view holds both.
    m_trayMenu = std::make_unique<QMenu>();
    m_pause = new QAction(tr("Pausar"), this);
    m_resume = new QAction(tr("Resumir"), this);
    m_adminMenu = new QAction(tr("Menu Administrativo"), this);
    m_adminMenu->setVisible(false);
    m_systemInformation = new QAction(tr("Informações do sistema"), this);
    m_systemInformation->setVisible(false);
    m_restart = new QAction(tr("Reiniciar"), this);
    m_resume->setVisible(false);

    m_trayMenu->addAction(m_pause);
    m_trayMenu->addAction(m_resume);
    m_trayMenu->addAction(m_adminMenu);
    m_trayMenu->addAction(m_systemInformation);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_restart);
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->show();

    // `version` is captured by value because the handler runs long after this function has
    // returned. The entries are swapped together with the icon and tooltip, so that the tray shows
    // the state the controller was put in.
    connect(m_pause, &QAction::triggered, this, [this, version] {
        m_controller.pause();
        m_trayIcon->setToolTip(tr("Gerenciador Padrão Inativo - ") + version);
        m_trayIcon->setIcon(QIcon(QStringLiteral(":/View/res/zevOroIcon_inactive.png")));
        m_pause->setVisible(false);
        m_resume->setVisible(true);
    });
    // Undoes each step of the pause handler; a visible change added to one belongs in the other
    // too.
    connect(m_resume, &QAction::triggered, this, [this] {
        m_controller.resume();
        m_trayIcon->setToolTip(tr("Gerenciador Padrão Ativo."));
        m_trayIcon->setIcon(QIcon(QStringLiteral(":/View/res/zevOroIcon_active.png")));
        m_pause->setVisible(true);
        m_resume->setVisible(false);
    });
    connect(m_adminMenu, &QAction::triggered, this, [this] { m_controller.processAdminMethod(true); });
    connect(m_systemInformation, &QAction::triggered, this,
            [this] { m_container.launcherApp->openApp(AppIdEnum::SYSTEM_INFORMATION); });
    // The count is compared before it is raised: the first choice sees 0 and makes the patient
    // request, the second sees 1 and ends the program at once, as does every later one. Nothing in
    // this handler sets the count back.
    connect(m_restart, &QAction::triggered, this, [this] {
        // The operator's first choice lets the operation under way end by itself, also when
        // another end (the daily restart, an update, a stop) already waits for it. Chosen again
        // while the end waits, the operator waits no longer: the operation under way is ended as a
        // stop signal ends it, then the program ends.
        if (m_restartChosen++ > 0)
            m_programExit.requestNow(ExitCodeEnum::RESTART_REQUESTED);
        else
            m_programExit.request(ExitCodeEnum::RESTART_REQUESTED);
    });

    // Showing entries that are already visible changes nothing, so a repeated signal does no harm.
    connect(&m_controller, &ZevoroController::initialized, this, [this] {
        m_adminMenu->setVisible(true);
        m_systemInformation->setVisible(true);
    });
}

} // namespace tarvex::zevoro
