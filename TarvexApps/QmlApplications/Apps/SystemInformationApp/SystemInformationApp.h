#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>

namespace tarvex {

class PaymentFacadePort;

// The system information page's back end: whether the PIN pad is connected, its model and ABECS
// version, and whether the acquirer gateway answers. Reads the PIN pad's state when it is made
// and when its page opens, and follows the payment facade's signals, on the thread this object
// lives on (the main thread).
//
// The PIN pad's model and version come from the terminal information the facade stored when it
// connected the PIN pad, so the PIN pad is never asked from the main thread while a pool thread
// may be using it. The gateway's link check, which can take its whole time-out, runs on the
// global thread pool, one at a time.
class TARVEXZEVORO_EXPORT SystemInformationApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pinpadModel READ pinpadModel WRITE setPinpadModel NOTIFY pinpadModelChanged)
    Q_PROPERTY(QString abecsVersion READ abecsVersion WRITE setAbecsVersion NOTIFY abecsVersionChanged)
    Q_PROPERTY(bool pinpadConnected READ pinpadConnected WRITE setPinpadConnected NOTIFY pinpadConnectedChanged)
    Q_PROPERTY(bool networkStatus READ networkStatus WRITE setNetworkStatus NOTIFY networkStatusChanged)

public:
    static constexpr std::chrono::milliseconds defaultLinkCheckTimeout{15000};

    explicit SystemInformationApp(PaymentFacadePort &facade);
    ~SystemInformationApp() override;

    QString pinpadModel() const { return m_pinpadModel; }
    QString abecsVersion() const { return m_abecsVersion; }
    bool pinpadConnected() const { return m_pinpadConnected; }
    bool networkStatus() const { return m_networkStatus; }

    void setPinpadModel(const QString &value);
    void setAbecsVersion(const QString &value);
    void setPinpadConnected(bool value);
    void setNetworkStatus(bool value);

    // Reads the PIN pad's state again: whether the facade holds one, and the model and version
    // of the stored terminal information. Done when this object is made and when its page
    // opens, since the PIN pad may have been connected (or the information stored by an
    // initialisation) before either, with no signal left to come.
    Q_INVOKABLE void refreshPinpad();

    void setLinkCheckTimeout(std::chrono::milliseconds timeout) { m_linkCheckTimeout = timeout; }
    bool linkCheckRunning() const { return m_linkCheckRunning; }

signals:
    void pinpadModelChanged();
    void abecsVersionChanged();
    void pinpadConnectedChanged();
    void networkStatusChanged();
    // A link check has ended and `networkStatus` holds its result.
    void linkChecked();

private:
    void checkLink();

    PaymentFacadePort &m_facade;
    QString m_pinpadModel;
    QString m_abecsVersion;
    bool m_pinpadConnected = false;
    bool m_networkStatus = false;
    std::chrono::milliseconds m_linkCheckTimeout = defaultLinkCheckTimeout;
    std::atomic<bool> m_linkCheckRunning{false};
    QFutureWatcher<bool> m_linkCheck;
};

} // namespace tarvex
