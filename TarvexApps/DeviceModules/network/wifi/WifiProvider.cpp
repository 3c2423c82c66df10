/*
 * Runs the blocking Wi-Fi operations on pool threads and reports their ends by signals. A scan
 * fills m_wifiAps, and connectToWifi() and forgetWifi() look their entry up there, so a network
 * has to be found by a scan first. m_listMutex guards that list and is released before calls to
 * the worker and before signals, so a slow chip does not block readers and a receiver can read the
 * list again.
 */
#include "DeviceModules/network/wifi/WifiProvider.h"

#include "DeviceModules/network/wifi/WifiWorker.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace tarvex {

WifiProvider::WifiProvider(WifiWorker &worker) : QObject(nullptr), m_worker(worker)
{
    registerDeviceEnums();
    // Lets a list of access points travel through queued signals under this name.
    qRegisterMetaType<QList<WifiApInfo>>("QList<WifiApInfo>");
    // Runs in the thread that changed the worker's status; m_status is stored before the signal is
    // passed on.
    connect(&m_worker, &WifiWorker::statusChanged, this, [this](WifiStatusEnum::CODE status) {
        m_status = status;
        emit statusChanged(status);
    }, Qt::DirectConnection);
}

QList<WifiApInfo> WifiProvider::wifiAps() const
{
    std::lock_guard lock(m_listMutex);
    return m_wifiAps;
}

WifiApInfo WifiProvider::connectedWifi() const
{
    return m_worker.getConnectedWifi();
}

bool WifiProvider::enabled() const
{
    return m_worker.isEnabled();
}

QFuture<void> WifiProvider::scanWifi()
{
    return m_tasks.add(QtConcurrent::run([this] {
        if (!m_worker.isEnabled()) {
            // Sent even when Wi-Fi is off, so a screen waiting for the scan is released. The
            // earlier list stays.
            emit scanFinished();
            return;
        }
        const QList<WifiApInfo> found = m_worker.scan();
        {
            // The scan itself ran without the lock; only the swap needs it, and it is done before
            // both signals.
            std::lock_guard lock(m_listMutex);
            m_wifiAps = found;
        }
        emit scanFinished();
        emit wifiApsChanged();
    }));
}

QFuture<void> WifiProvider::connectToWifi(const QString &essid, const QString &password)
{
    return m_tasks.add(QtConcurrent::run([this, essid, password] {
        // Holds a copy, since another scan may replace the list while the join is running. If
        // several entries share the name, the first one is used.
        std::optional<WifiApInfo> entry;
        {
            std::lock_guard lock(m_listMutex);
            for (const WifiApInfo &ap : m_wifiAps) {
                if (ap.essid == essid) {
                    entry = ap;
                    break;
                }
            }
        }
        if (!entry) {
            emit connectToWifiFinished(tr("Acess Point não encontrado"));
            return;
        }
        // An empty password keeps the one in the list entry.
        if (!password.isEmpty())
            entry->password = password;
        const IWifiModule::Result result = m_worker.connectWifi(*entry);
        // An empty text tells the receiver that the join succeeded.
        emit connectToWifiFinished(handleError(result));
    }));
}

QFuture<void> WifiProvider::disconnectWiFi()
{
    return m_tasks.add(QtConcurrent::run([this] {
        m_worker.disconnectWifi();
        emit wifiApsChanged();
    }));
}

QFuture<void> WifiProvider::switchWiFi(bool on)
{
    return m_tasks.add(QtConcurrent::run([this, on] {
        m_worker.switchWifi(on);
        emit enabledChanged(on);
    }));
}

QFuture<void> WifiProvider::forgetWifi(int index)
{
    return m_tasks.add(QtConcurrent::run([this, index] {
        WifiApInfo entry;
        {
            std::lock_guard lock(m_listMutex);
            // Checked inside the task and under the lock, because the list may have changed since
            // the call. With four entries 0 to 3 are valid; -1 or 4 is logged and ends the task
            // without a signal.
            if (index < 0 || index >= m_wifiAps.size()) {
                qWarning() << "WifiProvider: no access point at" << index << "to forget";
                return;
            }
            entry = m_wifiAps.at(index);
        }
        m_worker.forgetWifi(entry);
        {
            // The same network may have moved in a scan meanwhile: mark it by name.
            std::lock_guard lock(m_listMutex);
            for (WifiApInfo &ap : m_wifiAps) {
                // Each entry of that name is changed. Clearing the password keeps a later join
                // with an empty password from using it again.
                if (ap.essid == entry.essid) {
                    ap.saved = false;
                    ap.password.clear();
                }
            }
        }
        emit wifiApsChanged();
    }));
}

QString WifiProvider::handleError(IWifiModule::Result result) const
{
    switch (result) {
    case IWifiModule::OK:
        return QString();
    case IWifiModule::_DEV_NOT_EXIST:
        return tr("Carga anormal do driver do módulo ou erro do módulo");
    case IWifiModule::_DEV_NOT_OPEN:
        return tr("Falha ao acessar o dispositivo WiFi");
    case IWifiModule::_INVALID_PARAM:
        return tr("Parâmetro inválido");
    case IWifiModule::_MEM_FAULT:
        return tr("Erro de memória");
    case IWifiModule::_NET_AUTH:
        return tr("Falha de conexão ao servidor RADIUS");
    case IWifiModule::_NET_DHCP_DISCOVER:
        return tr("Servidor DHCP não encontrado");
    case IWifiModule::_NET_DHCP_OFFER:
        return tr("DHCP não conseguiu obter endereço IP");
    case IWifiModule::_NET_DHCP_START:
        return tr("DHCP não está iniciado");
    case IWifiModule::_NET_IF:
        return tr("Link não pode ser utilizado");
    case IWifiModule::_NET_SERVER_BUSY:
        return tr("O servidor está ocupado, falha na comunicação");
    case IWifiModule::_WIFI_BAD_SIGNAL:
        return tr("Sinal WiFi fraco");
    case IWifiModule::_WIFI_POWER_OFF:
        return tr("O módulo WiFi está desligado");
    case IWifiModule::_NOT_FOUND_AP:
        return tr("Acess Point não encontrado");
    case IWifiModule::WRONG_PASSWORD:
        return tr("Senha incorreta");
    // UNDEFINED, CONNECTING and _NOT_CONNECTED have no text of their own and end here.
    default:
        return tr("Erro desconhecido");
    }
}

} // namespace tarvex
