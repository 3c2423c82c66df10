#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/PoolTasks.h"
#include "DeviceModules/devicemodules_export.h"

#include <QFuture>
#include <QObject>

#include <atomic>

namespace tarvex {

class GprsWorker;
class IGateway;
class INetworkModule;
class IPowerModule;
class WifiWorker;

// Chooses the interface over which the terminal reaches its servers: Wi-Fi whenever it is
// connected, else GPRS. Keeps the device's default route, the GPRS access point's server
// endpoints (environment variables "GPRS_API_GATEWAY_URL", "GPRS_API_TMS_URL",
// "GPRS_ARTIFACTORY") and its host mappings in step with that choice, checks after every change
// that the gateway answers, and fails over to the other interface when it does not, once per
// change of the workers' state, so two dead links are not tried in turn forever.
class DEVICEMODULES_EXPORT NetworkManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarvex::NetworkInterfacesEnum::CODE currentInterface READ currentInterface NOTIFY currentInterfaceChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY checkAuthorizerLinkFinished)

public:
    static constexpr int kLinkCheckTimeoutMs = 15000;
    // Fail-overs allowed until a link check succeeds or a worker's status changes.
    static constexpr int kMaxFailovers = 1;

    NetworkManager(IGateway &gateway, GprsWorker &gprsWorker, WifiWorker &wifiWorker, INetworkModule &network,
                   IPowerModule &power);

    // Starts both workers on the pool.
    QFuture<void> init();
    NetworkInterfacesEnum::CODE currentInterface() const { return m_currentInterface; }
    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    GprsWorker &gprsWorker() const { return m_gprsWorker; }
    WifiWorker &wifiWorker() const { return m_wifiWorker; }
    void changeCurrentInterface();

public slots:
    void setCurrentInterface(const tarvex::NetworkInterfacesEnum::CODE &currentInterface);
    QFuture<void> checkAuthorizerLink();

signals:
    void bootConnected();
    void currentInterfaceChanged();
    void checkAuthorizerLinkFinished(bool ok);

protected slots:
    QFuture<void> onGprsStatusChanged(const tarvex::GprsStatusEnum::CODE &status);
    QFuture<void> onWifiStatusChanged(const tarvex::WifiStatusEnum::CODE &status);
    void onPowerEvent(tarvex::PowerEventEnum::CODE event);

private:
    // Asks the module for the route and, when it accepts, applies the interface.
    bool route(NetworkInterfacesEnum::CODE interface);
    void apply(NetworkInterfacesEnum::CODE interface);

    IGateway &m_gateway;
    GprsWorker &m_gprsWorker;
    WifiWorker &m_wifiWorker;
    INetworkModule &m_network;
    IPowerModule &m_power;
    std::atomic<NetworkInterfacesEnum::CODE> m_currentInterface{NetworkInterfacesEnum::NONE};
    std::atomic<bool> m_bootConnected{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_checkRunning{false};
    std::atomic<int> m_failovers{0};
    PoolTasks m_tasks;
};

} // namespace tarvex
