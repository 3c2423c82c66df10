/*
 * Plays a Wi-Fi chip in memory. Its one changing state is m_status: connectWifi() and
 * disconnectWifi() set it after a wait, and getStatus() translates it into a result code. The
 * network and password handed to a join are not checked.
 */
#include "DeviceModules/network/wifi/SimulatedWifiModule.h"

#include <QDebug>

using namespace std::chrono_literals;

namespace tarvex {

SimulatedWifiModule::SimulatedWifiModule(Sleeper sleeper) : m_sleep(std::move(sleeper))
{
}

IWifiModule::Result SimulatedWifiModule::init() const
{
    return OK;
}

IWifiModule::Result SimulatedWifiModule::scan(QList<WifiApInfo> &out) const
{
    m_sleep(1s);
    const std::pair<const char *, WifiApInfo::RSSI> found[] = {{"a", WifiApInfo::RSSI_EXCELENT},
                                                               {"b", WifiApInfo::RSSI_GOOD},
                                                               {"c", WifiApInfo::RSSI_FAIR},
                                                               {"d", WifiApInfo::RSSI_WEAK}};
    // Entries are added to what the list already holds, so a reused list gets the four again.
    // Channel, modes and addresses other than the BSSID keep their defaults.
    for (const auto &[essid, rssi] : found) {
        WifiApInfo ap;
        ap.essid = QString::fromLatin1(essid);
        ap.rssi = rssi;
        ap.bssid = QStringLiteral("0");
        out.append(ap);
    }
    return OK;
}

IWifiModule::Result SimulatedWifiModule::connectWifi(WifiApInfo &ap) const
{
    // The network's name only: a password never reaches the log.
    qDebug().noquote() << "connectWifi:" << ap.essid;
    // The status changes only after the wait, so getStatus() from another thread reports the
    // earlier state until then.
    m_sleep(1s);
    m_status = WifiStatusEnum::CONNECTED;
    return OK;
}

void SimulatedWifiModule::disconnectWifi() const
{
    m_sleep(1s);
    m_status = WifiStatusEnum::DISCONNECTED;
}

IWifiModule::Result SimulatedWifiModule::switchWifi(bool) const
{
    return OK;
}

IWifiModule::Result SimulatedWifiModule::getStatus(WifiApInfo &) const
{
    // The caller's access point is left as it is; only the result tells the state.
    switch (m_status.load()) {
    case WifiStatusEnum::CONNECTING:
        return CONNECTING;
    case WifiStatusEnum::CONNECTED:
        return OK;
    default:
        return _NOT_CONNECTED;
    }
}

int SimulatedWifiModule::getSignalStrength() const
{
    return 3;
}

} // namespace tarvex
