#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/PoolTasks.h"
#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/network/wifi/IWifiModule.h"
#include "DeviceModules/network/wifi/WifiApInfo.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <atomic>
#include <mutex>

namespace tarvex {

class WifiWorker;

// "$WifiProvider": the Wi-Fi worker's face for the screens: the access points of the last scan,
// the status, the network joined, the on/off switch, and one pool task per user action, each
// ended by a signal.
class DEVICEMODULES_EXPORT WifiProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<tarvex::WifiApInfo> wifiAps READ wifiAps NOTIFY wifiApsChanged)
    Q_PROPERTY(tarvex::WifiStatusEnum::CODE status READ status WRITE setStatusValue NOTIFY statusChanged)
    Q_PROPERTY(tarvex::WifiApInfo connectedWifi READ connectedWifi NOTIFY statusChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    explicit WifiProvider(WifiWorker &worker);

    QList<WifiApInfo> wifiAps() const;
    WifiStatusEnum::CODE status() const { return m_status; }
    void setStatusValue(WifiStatusEnum::CODE status) { m_status = status; }
    WifiApInfo connectedWifi() const;
    bool enabled() const;

    Q_INVOKABLE QFuture<void> scanWifi();
    // The text of a chip result; empty for OK.
    QString handleError(IWifiModule::Result result) const;

public slots:
    virtual QFuture<void> connectToWifi(const QString &essid, const QString &password = QString());
    virtual QFuture<void> disconnectWiFi();
    virtual QFuture<void> switchWiFi(bool on);
    virtual QFuture<void> forgetWifi(int index);

signals:
    void connectToWifiFinished(const QString &error);
    void wifiApsChanged();
    void statusChanged(tarvex::WifiStatusEnum::CODE status);
    void enabledChanged(bool enabled);
    void scanFinished();

private:
    WifiWorker &m_worker;
    mutable std::mutex m_listMutex;
    QList<WifiApInfo> m_wifiAps;
    std::atomic<WifiStatusEnum::CODE> m_status{WifiStatusEnum::DISCONNECTED};
    PoolTasks m_tasks;
};

} // namespace tarvex
