#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>

#include <atomic>
#include <memory>

namespace tarvex {

class PaymentFacadePort;
class UnitOfWork;

// The activation app's back end ("$ActivationApp"): activates the terminal by SMS code or
// activation code, brings the payment library up at every start, connects the PIN pad and
// deactivates the terminal. The long operations run on the global thread pool and end with a
// signal whose error text is empty on success.
//
// A terminal without an activation starts clean: its merchant data are wiped at start, as after
// a deactivation; transactions whose money is still owed are never wiped.
class TARVEXZEVORO_EXPORT ActivationApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool initialized READ isInitialized WRITE setInitialized)

public:
    explicit ActivationApp(PaymentFacadePort &facade);
    ~ActivationApp() override;

    bool isInitialized() const { return initialized; }
    void setInitialized(bool value) { initialized = value; }
    // The local API has activated the terminal and brought its library up while the screens run
    // (from any thread): on this object's thread, once its event loop comes to it, it counts as
    // activated and brought up, and activatedThroughTheApi tells the screens, which ask for what
    // its first start still needs.
    void takeActivationThroughTheApi();

public slots:
    virtual QFuture<void> connectDevice();
    virtual bool isDeviceConnected();
    virtual QFuture<void> init();
    virtual void clearLastTableLoadDatetime();
    virtual QFuture<void> createMfa(const QString &merchantDocument, const QString &phone);
    virtual QFuture<void> activate(const QString &activationCode, const QString &mfaToken = QString());
    virtual QFuture<void> deactivate();
    virtual bool isActivated() const;

signals:
    void connectDeviceFinished(const QString &errorMessage);
    void createMfaFinished(const QString &errorMessage, const QString &mfaToken = QString(),
                           const QDateTime &mfaExpiration = QDateTime());
    void activationFinished(const QString &errorMessage);
    void deactivationFinished(const QString &errorMessage);
    void deactivated(const QString &errorMessage);
    // See takeActivationThroughTheApi.
    void activatedThroughTheApi();

private:
    // Wipes the merchant's local state, saying how many owed transactions it kept.
    void wipeMerchantData();

    PaymentFacadePort &m_facade;
    UnitOfWork *m_unitOfWork;
    std::atomic<bool> activated{false};
    std::atomic<bool> initialized{false};
};

} // namespace tarvex
