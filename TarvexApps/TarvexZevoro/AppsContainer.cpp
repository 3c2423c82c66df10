/*
 * Builds the objects behind the QML apps in dependency order, wires payment, cancellation and
 * abort together, and offers static helpers for a connectivity check, a countdown dialog and
 * system facts. The container holds shared pointers, while the callbacks and the file-level
 * globals hold weak ones, so those do not prolong an object's life. The QML singleton callbacks
 * find their objects through the globals when an engine asks, so a container has to exist by then.
 * The static helpers use none of the container's state.
 */
#include "TarvexZevoro/AppsContainer.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"
#include "QmlApplications/Apps/SupportApp/SupportApp.h"
#include "QmlApplications/Apps/SystemInformationApp/SystemInformationApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/OperationAbort.h"

#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include <QDebug>
#include <QJSEngine>
#include <QMessageBox>
#include <QPushButton>
#include <QSslSocket>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTimer>
#include <QtQml/qqml.h>

#include <mutex>

namespace tarvex {

namespace {

// The objects the "Tarvex.Apps" singletons hand out: those of the container that lives now.
std::weak_ptr<LauncherApp> g_launcherApp;
std::weak_ptr<SystemInformationApp> g_systemInformationApp;

// Turns a weak reference into the raw pointer that QML expects. The local shared pointer guards
// the object just until the return, so the container has to outlive the engines that use the
// result. With no container alive the lock fails and the engine gets null.
template <typename T>
QObject *sharedSingleton(const std::weak_ptr<T> &source, QJSEngine *engine)
{
    std::shared_ptr<T> object = source.lock();
    if (!object)
        return nullptr;
    // The container stays the owner; the engine must not delete it with itself.
    engine->setObjectOwnership(object.get(), QJSEngine::CppOwnership);
    return object.get();
}

void registerAppsTypes()
{
    static std::once_flag once;
    // Type registration is process-wide, so a second container must not repeat it. The singleton
    // callbacks read the globals when called instead of capturing an object, so an engine that
    // first asks after a new container was built gets the new objects.
    std::call_once(once, [] {
        qmlRegisterType<SupportApp>("Tarvex.Apps", 1, 0, "SupportApp");
        qmlRegisterSingletonType<SystemInformationApp>("Tarvex.Apps", 1, 0, "SystemInformationApp",
                                                       [](QQmlEngine *, QJSEngine *engine) {
            return sharedSingleton(g_systemInformationApp, engine);
        });
        qmlRegisterSingletonType<LauncherApp>("Tarvex.Apps", 1, 0, "LauncherApp", [](QQmlEngine *, QJSEngine *engine) {
            return sharedSingleton(g_launcherApp, engine);
        });
    });
}

} // namespace

AppsContainer::AppsContainer(PaymentFacadePort &paymentFacade, QRCodeFacade &qrCodeFacade, PPCompCallbacks *prompts)
    : QObject(nullptr)
{
    launcherApp = std::make_shared<LauncherApp>();
    activationApp = std::make_shared<ActivationApp>(paymentFacade);
    authenticator = std::make_shared<Authenticator>(paymentFacade);
    paymentApp = std::make_shared<PaymentApp>(paymentFacade, qrCodeFacade);
    pendingChargesApp = std::make_shared<PendingChargesApp>(paymentFacade);
    cancelationApp = std::make_shared<CancelationApp>(paymentFacade, qrCodeFacade);
    systemInformationApp = std::make_shared<SystemInformationApp>(paymentFacade);
    // The test sale's undo runs under the ticket the test sale kept.
    const std::weak_ptr<PaymentApp> sale = paymentApp;
    // The hold is fetched when the undo runs, not now, and the result is null once the payment app
    // is gone.
    cancelationApp->setTestSaleHold([sale] {
        const std::shared_ptr<PaymentApp> app = sale.lock();
        return app ? app->takeTestSaleHold() : nullptr;
    });
    // The abort gets raw pointers to the payment and cancellation apps, so both have to be built
    // before it and released after it.
    operationAbort = std::make_shared<OperationAbort>(paymentFacade, paymentApp.get(), cancelationApp.get(), prompts);
    // The screens' X reaches the same abort; the apps and the prompts may outlive it.
    const std::weak_ptr<OperationAbort> abort = operationAbort;
    // Once the abort has been released, the lock fails and the caller gets false.
    paymentApp->setAbort([abort] {
        const std::shared_ptr<OperationAbort> door = abort.lock();
        return door && door->abort();
    });
    if (prompts) {
        prompts->setAbort([abort] {
            if (const std::shared_ptr<OperationAbort> door = abort.lock())
                door->abort();
        });
    }

    // A container built later takes the earlier one's place here, for engines that ask from then
    // on.
    g_launcherApp = launcherApp;
    g_systemInformationApp = systemInformationApp;
    registerAppsTypes();
}

// The abort goes first because it was given raw pointers to two of the apps. Each reset drops this
// container's share; an object that another holder still shares lives on, and the weak globals
// expire with the last share.
AppsContainer::~AppsContainer()
{
    // Released in the reverse order of their making.
    operationAbort.reset();
    systemInformationApp.reset();
    cancelationApp.reset();
    pendingChargesApp.reset();
    paymentApp.reset();
    authenticator.reset();
    activationApp.reset();
    launcherApp.reset();
}

// Blocks the calling thread, and each host gets the full timeout anew. One socket serves the hosts
// in turn: with hosts a and b where b refuses, a is connected and closed, then the error text for
// b is returned.
QString AppsContainer::checkConnectivityWithUrls(const QStringList &hosts, quint16 port,
                                                 std::chrono::milliseconds timeout)
{
    if (hosts.isEmpty())
        return QString();
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = NetworkSecuritySettings::sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // The configuration has to be in place before the handshake that the loop starts.
    socket->setSslConfiguration(configuration);
    for (const QString &host : hosts) {
        qDebug() << "Tentando conectar-se a:" << host;
        socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        if (socket->waitForEncrypted(int(timeout.count()))) {
            qDebug() << "Conectado com sucesso a" << host;
            socket->close();
            continue;
        }
        // Copied before close(), which resets the socket's error string.
        const QString error = socket->errorString();
        qWarning() << "Falha ao conectar-se a" << host << ":" << error;
        socket->close();
        return QStringLiteral("URL: %1 - ERRO: %2").arg(host, error);
    }
    return QString();
}

// Blocks in the box's own event loop, which also drives the timer. With 3 seconds the button shows
// 3, 2, 1, and the third tick clicks it. A start value of 0 or less still waits for one tick
// before closing.
void AppsContainer::showDialogWithTimeOut(QWidget *parent, const QString &title, const QString &text, int seconds,
                                          std::chrono::milliseconds tick)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    const QString caption = QObject::tr("Fechar em %1 segundos");
    QPushButton *button = box.addButton(caption.arg(seconds), QMessageBox::AcceptRole);
    auto *timer = new QTimer(&box);
    timer->setInterval(tick);
    int remaining = seconds;
    // The lambda counts down its own copy of the number, hence mutable. The timer and the button
    // belong to the box, so closing it early ends the countdown with them.
    QObject::connect(timer, &QTimer::timeout, &box, [timer, button, caption, remaining]() mutable {
        --remaining;
        if (remaining <= 0) {
            timer->stop();
            button->click();
            return;
        }
        button->setText(caption.arg(remaining));
    }, Qt::DirectConnection);
    timer->start();
    box.exec();
}

QStringList AppsContainer::systemInfo()
{
    QStringList lines{QStringLiteral("Sistema Operacional: %1").arg(QSysInfo::prettyProductName()),
                      QStringLiteral("Arquitetura do Sistema: %1").arg(QSysInfo::currentCpuArchitecture()),
                      QStringLiteral("Kernel Type: %1").arg(QSysInfo::kernelType()),
                      QStringLiteral("Versão do Kernel: %1").arg(QSysInfo::kernelVersion())};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Volumes that are not ready have no meaningful sizes to print.
        if (!volume.isValid() || !volume.isReady())
            continue;
        // Sizes are whole units of 1048576 bytes, rounded down: 5000000000 bytes print as 4768 MB.
        lines << QStringLiteral("driveName: %1 - totalSpace: %2 MB - freeSpace: %3 MB")
                     .arg(volume.rootPath())
                     .arg(qint64(volume.bytesTotal()) / 1048576)
                     .arg(qint64(volume.bytesAvailable()) / 1048576);
    }
    return lines;
}

} // namespace tarvex
