/*
 * Lets the device layer run without hardware by answering from constants and a few in-memory
 * values. The interfaces declare their setters const, so the stored values are mutable, and they
 * are atomic so that several threads can use them without a lock. Nothing here survives a restart.
 */
#pragma once

// The desktop's stand-ins for the small hardware modules: fixed answers, values kept in memory.

#include "DeviceModules/device/IDeviceInfoModule.h"
#include "DeviceModules/device/IDeviceSettingsModule.h"
#include "DeviceModules/network/INetworkModule.h"
#include "DeviceModules/power/IPowerModule.h"
#include "DeviceModules/sound/ISoundModule.h"

#include <atomic>

namespace tarvex {

// A battery at 50 %, discharging; never emits `powerEvent`.
class DEVICEMODULES_EXPORT SimulatedPowerModule : public IPowerModule
{
    Q_OBJECT
public:
    using IPowerModule::IPowerModule;
    // Returns the last value set, or 0 before the first call; setting it starts no timer.
    int getBacklightTime() const override { return m_backlightTime; }
    void setBacklightTime(int seconds) const override { m_backlightTime = seconds; }
    int getSleepTime() const override { return m_sleepTime; }
    void setSleepTime(int seconds) const override { m_sleepTime = seconds; }
    bool hasPreciseBatteryLevel() const override { return true; }
    quint8 getBatteryLevel() const override { return 50; }
    PowerStatusEnum::CODE getBatteryStatus() const override { return PowerStatusEnum::DISCHARGING; }
    void reboot() const override;

private:
    mutable std::atomic<int> m_backlightTime{0};
    mutable std::atomic<int> m_sleepTime{0};
};

// Keeps the route it is given; starts on Wi-Fi.
class DEVICEMODULES_EXPORT SimulatedNetworkModule : public INetworkModule
{
public:
    NetworkInterfacesEnum::CODE getDefaultRoute() const override { return m_route; }
    // Accepts every route, so NetworkManager::route goes on to apply the interface each time.
    bool setDefaultRoute(NetworkInterfacesEnum::CODE route) const override
    {
        m_route = route;
        return true;
    }

private:
    // This start value is the module's own; NetworkManager starts at NONE until a route is
    // applied.
    mutable std::atomic<NetworkInterfacesEnum::CODE> m_route{NetworkInterfacesEnum::WIFI};
};

class DEVICEMODULES_EXPORT SimulatedSoundModule : public ISoundModule
{
public:
    void beep(quint32 frequencyLevel, quint32 duration) const override;
};

class DEVICEMODULES_EXPORT SimulatedDeviceInfoModule : public IDeviceInfoModule
{
public:
    // DeviceInfoProvider reads this once and then reports fileHealth as true.
    bool hasValidEncryptionKeys() const override { return true; }
};

class DEVICEMODULES_EXPORT SimulatedDeviceSettingsModule : public IDeviceSettingsModule
{
public:
    // Nothing is kept here: DeviceSettingsProvider holds the current values and stores them
    // itself.
    void setScreenBrightness(quint8) const override {}
    void switchLight(bool) const override {}
    void switchBeep(bool) const override {}
};

} // namespace tarvex
