#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/network/WorkerWait.h"
#include "DeviceModules/network/wifi/IWifiModule.h"
#include "DeviceModules/network/wifi/WifiApInfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

namespace tarvex {

// Keeps the terminal on a Wi-Fi network it knows: remembers every network it joined with its
// password, and a thread of its own looks at the chip every poll interval; while disconnected it
// scans and joins the strongest saved network in range. Scans, joins, leaves and forgets on
// request, and obeys the switch "wifi/enabled".
//
// The saved networks and their passwords live in an owner-only settings file of their own
// (group "wifi", key "recordedAps"), never in the shared application settings, and no password
// is logged.
class DEVICEMODULES_EXPORT WifiWorker : public QThread
{
    Q_OBJECT

public:
    // The saved networks' file in the application's data folder.
    static QString defaultSavedNetworksPath();

    explicit WifiWorker(IWifiModule &module, const QString &savedNetworksPath = defaultSavedNetworksPath(),
                        std::chrono::milliseconds pollInterval = std::chrono::seconds(10));
    ~WifiWorker() override;

    void run() override;
    virtual void init();
    virtual IWifiModule::Result connectWifi(WifiApInfo &ap);
    virtual void disconnectWifi();
    virtual void forgetWifi(WifiApInfo &ap);
    virtual QList<WifiApInfo> scan();
    virtual void switchWifi(bool on);
    virtual bool isEnabled() const;
    virtual bool isStopped() const { return m_busy; }
    virtual WifiStatusEnum::CODE getStatus() const { return m_status; }
    virtual WifiApInfo getConnectedWifi() const;
    virtual void setStatus(const IWifiModule::Result &result);
    virtual void setStatus(const WifiStatusEnum::CODE &status);
    virtual bool keepRunning() const;

    // One poll of the loop (what `run` does between two pauses); public for the tests.
    void runPass();
    QMap<QString, QString> savedNetworks() const;

signals:
    void statusChanged(tarvex::WifiStatusEnum::CODE status);

private:
    void storeSavedNetworks(const QMap<QString, QString> &networks);

    IWifiModule &m_module;
    QString m_savedNetworksPath;
    std::chrono::milliseconds m_pollInterval;
    mutable std::mutex m_mutex;  // the connected network and the saved networks
    WifiApInfo m_connected;
    QMap<QString, QString> m_saved;
    std::atomic<WifiStatusEnum::CODE> m_status{WifiStatusEnum::DISCONNECTED};
    std::mutex m_statusMutex;
    std::mutex m_initMutex;  // init runs from pool threads too
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_scanning{false};
    WorkerWait m_wait;
};

} // namespace tarvex
