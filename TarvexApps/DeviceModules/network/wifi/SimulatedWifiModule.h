#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/Sleeper.h"
#include "DeviceModules/network/wifi/IWifiModule.h"

#include <atomic>

namespace tarvex {

// The desktop's Wi-Fi chip: four access points "a" to "d", every join succeeds after 1 s.
class DEVICEMODULES_EXPORT SimulatedWifiModule : public IWifiModule
{
    Q_OBJECT
public:
    explicit SimulatedWifiModule(Sleeper sleeper = threadSleeper());

    Result init() const override;
    Result scan(QList<WifiApInfo> &out) const override;
    Result connectWifi(WifiApInfo &ap) const override;
    void disconnectWifi() const override;
    Result switchWifi(bool on) const override;
    Result getStatus(WifiApInfo &connected) const override;
    int getSignalStrength() const override;

private:
    Sleeper m_sleep;
    mutable std::atomic<WifiStatusEnum::CODE> m_status{WifiStatusEnum::DISCONNECTED};
};

} // namespace tarvex
