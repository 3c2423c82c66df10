/*
 * Bundles one implementation of each device module behind its interface. The constructor fills the
 * pointers once, and the accessors hand out shared ownership of those same objects, so a module
 * can outlive the bundle while a caller still holds it.
 */
#pragma once

#include "DeviceModules/device/IDeviceInfoModule.h"
#include "DeviceModules/device/IDeviceSettingsModule.h"
#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/network/INetworkModule.h"
#include "DeviceModules/network/gprs/IGprsModule.h"
#include "DeviceModules/network/wifi/IWifiModule.h"
#include "DeviceModules/power/IPowerModule.h"
#include "DeviceModules/printer/IPrinterModule.h"
#include "DeviceModules/sound/ISoundModule.h"
#include "DeviceModules/updater/IUpdaterModule.h"

#include <memory>

namespace tarvex {

// The device modules of this build, one of each, handed out by shared pointer: on the desktop a
// simulation of every hardware module and the desktop's updater module.
class DEVICEMODULES_EXPORT Modules
{
public:
    // Leaves no pointer empty: each module is created here, before an accessor can be called.
    Modules();

    // Each accessor copies the pointer, not the module, so repeated calls reach the same object
    // and its state.
    std::shared_ptr<IPrinterModule> printer() const { return m_printer; }
    std::shared_ptr<INetworkModule> network() const { return m_network; }
    std::shared_ptr<IGprsModule> gprs() const { return m_gprs; }
    std::shared_ptr<IWifiModule> wifi() const { return m_wifi; }
    std::shared_ptr<ISoundModule> sound() const { return m_sound; }
    std::shared_ptr<IDeviceInfoModule> deviceInfo() const { return m_deviceInfo; }
    std::shared_ptr<IPowerModule> power() const { return m_power; }
    std::shared_ptr<IDeviceSettingsModule> deviceSettings() const { return m_deviceSettings; }
    std::shared_ptr<IUpdaterModule> updater() const { return m_updater; }

private:
    // Held as interfaces, so this header need not include the concrete classes.
    std::shared_ptr<IPrinterModule> m_printer;
    std::shared_ptr<INetworkModule> m_network;
    std::shared_ptr<IGprsModule> m_gprs;
    std::shared_ptr<IWifiModule> m_wifi;
    std::shared_ptr<ISoundModule> m_sound;
    std::shared_ptr<IDeviceInfoModule> m_deviceInfo;
    std::shared_ptr<IPowerModule> m_power;
    std::shared_ptr<IDeviceSettingsModule> m_deviceSettings;
    std::shared_ptr<IUpdaterModule> m_updater;
};

} // namespace tarvex
