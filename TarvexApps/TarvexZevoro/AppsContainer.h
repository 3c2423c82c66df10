#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QWidget;

namespace tarvex {

class ActivationApp;
class Authenticator;
class CancelationApp;
class LauncherApp;
class OperationAbort;
class PaymentApp;
class PaymentFacadePort;
class PendingChargesApp;
class PPCompCallbacks;
class QRCodeFacade;
class SystemInformationApp;

// Owns the objects behind the QML apps and registers the types of "Tarvex.Apps". Built once by
// the program, before the user-interface root, and shared with it and with the POS integration.
// The QML singletons it registers hand out the objects it owns; the engines never delete them.
class TARVEXZEVORO_EXPORT AppsContainer : public QObject
{
    Q_OBJECT

public:
    // `prompts`, the payment prompts of the screens, may be missing (then the abort has no pages
    // to end).
    AppsContainer(PaymentFacadePort &paymentFacade, QRCodeFacade &qrCodeFacade, PPCompCallbacks *prompts = nullptr);
    ~AppsContainer() override;

    std::shared_ptr<LauncherApp> launcherApp;
    std::shared_ptr<ActivationApp> activationApp;
    std::shared_ptr<Authenticator> authenticator;
    std::shared_ptr<PaymentApp> paymentApp;
    std::shared_ptr<PendingChargesApp> pendingChargesApp;
    std::shared_ptr<CancelationApp> cancelationApp;
    std::shared_ptr<SystemInformationApp> systemInformationApp;
    // The one abort of the local API, the point-of-sale files and the screens' X.
    std::shared_ptr<OperationAbort> operationAbort;

    // Opens a TLS 1.2 (or later) connection to each host in turn, trusting what the program's
    // requests trust; the empty text when all answered, else "URL: <host> - ERRO: <error>" for
    // the first that did not (the hosts after it are not tried).
    static QString checkConnectivityWithUrls(const QStringList &hosts, quint16 port = 443,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // A warning box that closes itself after `seconds` ticks, counting down on its button.
    static void showDialogWithTimeOut(QWidget *parent, const QString &title, const QString &text, int seconds,
                                      std::chrono::milliseconds tick = std::chrono::seconds(1));
    // The operating system, processor, kernel and the mounted volumes that are ready.
    static QStringList systemInfo();
};

} // namespace tarvex
