/*
 * Routes traffic over Wi-Fi or GPRS and tests the result. A worker's status change picks a route
 * on the thread pool; once the module accepts it, the endpoints and host mapping are switched, and
 * a changed interface triggers a gateway check. A failed check may switch to the other interface,
 * which leads back into the same path until the fail-over limit stops it. Atomics hold the state
 * shared between threads.
 */
#include "DeviceModules/network/NetworkManager.h"

#include "DeviceModules/network/INetworkModule.h"
#include "DeviceModules/network/gprs/GprsWorker.h"
#include "DeviceModules/network/wifi/WifiWorker.h"
#include "DeviceModules/power/IPowerModule.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include <QDebug>
#include <QFutureInterface>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

namespace {

const char *const kEndpointVariables[] = {"GPRS_API_GATEWAY_URL", "GPRS_API_TMS_URL", "GPRS_ARTIFACTORY"};

// Builds a future that is already cancelled and finished, so a caller waiting on it returns at
// once and can tell that no check was started.
QFuture<void> cancelledFuture()
{
    QFutureInterface<void> cancelled;
    cancelled.reportStarted();
    cancelled.reportCanceled();
    cancelled.reportFinished();
    return cancelled.future();
}

} // namespace

NetworkManager::NetworkManager(IGateway &gateway, GprsWorker &gprsWorker, WifiWorker &wifiWorker,
                               INetworkModule &network, IPowerModule &power)
    : QObject(nullptr),
      m_gateway(gateway),
      m_gprsWorker(gprsWorker),
      m_wifiWorker(wifiWorker),
      m_network(network),
      m_power(power)
{
    registerDeviceEnums();
    qRegisterMetaType<QList<WifiApInfo>>("QList<WifiApInfo>");
    connect(&m_gprsWorker, &GprsWorker::statusChanged, this, &NetworkManager::onGprsStatusChanged);
    connect(&m_wifiWorker, &WifiWorker::statusChanged, this, &NetworkManager::onWifiStatusChanged);
    // When a pool task changes the interface, this connection queues the check to the manager's
    // own thread, which needs a running event loop.
    connect(this, &NetworkManager::currentInterfaceChanged, this, &NetworkManager::checkAuthorizerLink);
    // Direct, so the GPRS worker is told about sleep before the emitting call returns, on the
    // emitter's thread.
    connect(&m_power, &IPowerModule::powerEvent, this, &NetworkManager::onPowerEvent, Qt::DirectConnection);
}

QFuture<void> NetworkManager::init()
{
    // m_tasks is the last member and so is destroyed first: it waits for the tasks while the
    // members they use still exist.
    return m_tasks.add(QtConcurrent::run([this] {
        m_wifiWorker.init();
        m_gprsWorker.init();
    }));
}

void NetworkManager::setConnected(bool connected)
{
    // The exchange returns the old value, so setting the same state twice signals once.
    if (m_connected.exchange(connected) != connected)
        emit checkAuthorizerLinkFinished(connected);
}

void NetworkManager::apply(NetworkInterfacesEnum::CODE interface)
{
    if (interface == NetworkInterfacesEnum::GPRS) {
        const Apn apn = m_gprsWorker.currentApn();
        if (apn.endpoints) {
            qputenv(kEndpointVariables[0], apn.endpoints->gateway.toLatin1());
            qputenv(kEndpointVariables[1], apn.endpoints->tms.toLatin1());
            qputenv(kEndpointVariables[2], apn.endpoints->artifactory.toLatin1());
        }
        HttpRequestHelper::HttpRequestBuilder::setHostMapping(apn.hostMapping);
    } else {
        // Wi-Fi and NONE both drop the GPRS addresses, so none linger in the process environment.
        for (const char *variable : kEndpointVariables)
            qunsetenv(variable);
        HttpRequestHelper::HttpRequestBuilder::setHostMapping({});
    }
    // Signalled last, so the check it starts sees the new endpoints and mapping. Applying the same
    // interface again refreshes those but starts no check.
    if (m_currentInterface.exchange(interface) != interface)
        emit currentInterfaceChanged();
}

bool NetworkManager::route(NetworkInterfacesEnum::CODE interface)
{
    if (!m_network.setDefaultRoute(interface))
        return false;
    apply(interface);
    return true;
}

void NetworkManager::setCurrentInterface(const NetworkInterfacesEnum::CODE &currentInterface)
{
    route(currentInterface);
}

QFuture<void> NetworkManager::onGprsStatusChanged(const GprsStatusEnum::CODE &status)
{
    // A status change is fresh news about the links, so it allows a new fail-over.
    m_failovers = 0;
    return m_tasks.add(QtConcurrent::run([this, status] {
        // Wi-Fi wins even when GPRS has just connected.
        if (m_wifiWorker.getStatus() == WifiStatusEnum::CONNECTED)
            route(NetworkInterfacesEnum::WIFI);
        else if (status == GprsStatusEnum::CONNECTED)
            route(NetworkInterfacesEnum::GPRS);
    }));
}

QFuture<void> NetworkManager::onWifiStatusChanged(const WifiStatusEnum::CODE &status)
{
    m_failovers = 0;
    return m_tasks.add(QtConcurrent::run([this, status] {
        if (status == WifiStatusEnum::CONNECTED)
            route(NetworkInterfacesEnum::WIFI);
        else if (m_gprsWorker.getStatus() == GprsStatusEnum::CONNECTED)
            route(NetworkInterfacesEnum::GPRS);
        else
            route(NetworkInterfacesEnum::NONE);
    }));
}

QFuture<void> NetworkManager::checkAuthorizerLink()
{
    bool expected = false;
    // Checks do not overlap; a request made during one is dropped, not queued.
    if (!m_checkRunning.compare_exchange_strong(expected, true))
        return cancelledFuture();
    return m_tasks.add(QtConcurrent::run([this] {
        // With neither link up there is nothing to test, so the result is false without asking the
        // gateway or failing over.
        if (m_gprsWorker.getStatus() != GprsStatusEnum::CONNECTED
            && m_wifiWorker.getStatus() != WifiStatusEnum::CONNECTED) {
            m_currentInterface = NetworkInterfacesEnum::NONE;
            m_connected = false;
            emit checkAuthorizerLinkFinished(false);
            m_checkRunning = false;
            return;
        }
        const bool ok = m_gateway.checkLink(kLinkCheckTimeoutMs);
        m_connected = ok;
        // The exchange makes this signal fire on the first successful check alone.
        if (ok && !m_bootConnected.exchange(true))
            emit bootConnected();
        emit checkAuthorizerLinkFinished(ok);
        if (ok) {
            m_failovers = 0;
            HttpRequestHelper::HttpRequestBuilder::setupDeviceMacAddress();
        }
        // Cleared before the fail-over, whose own route change asks for the next check.
        m_checkRunning = false;
        if (!ok)
            changeCurrentInterface();
    }));
}

// Example with both links up and the route on Wi-Fi: a failed check finds the count at 0, raises
// it to 1 and routes to GPRS. If that check fails too, 1 has reached the limit of 1, so it logs
// and stays on GPRS. A successful check or a worker's status change sets the count back to 0.
void NetworkManager::changeCurrentInterface()
{
    if (m_failovers >= kMaxFailovers) {
        qWarning() << "NetworkManager: the gateway answers over no interface; waiting for a network change";
        return;
    }
    const NetworkInterfacesEnum::CODE current = m_network.getDefaultRoute();
    if (current == NetworkInterfacesEnum::WIFI && m_gprsWorker.getStatus() == GprsStatusEnum::CONNECTED) {
        // Counted before routing, because the route change can start the next check, which reads
        // this count.
        ++m_failovers;
        route(NetworkInterfacesEnum::GPRS);
    } else if (current == NetworkInterfacesEnum::GPRS && m_wifiWorker.getStatus() == WifiStatusEnum::CONNECTED) {
        ++m_failovers;
        route(NetworkInterfacesEnum::WIFI);
    }
}

void NetworkManager::onPowerEvent(PowerEventEnum::CODE event)
{
    // Other power events are ignored, and the Wi-Fi worker is not told about sleep.
    if (event == PowerEventEnum::ENTER_SLEEP)
        m_gprsWorker.setSleeping(true);
    else if (event == PowerEventEnum::EXIT_SLEEP)
        m_gprsWorker.setSleeping(false);
}

} // namespace tarvex
