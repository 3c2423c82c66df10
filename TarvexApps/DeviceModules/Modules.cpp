/*
 * Fixes which implementation stands behind each module interface: simulations for the hardware,
 * the desktop module for updates. This is the place to swap one, as callers see the interfaces
 * alone.
 */
#include "DeviceModules/Modules.h"

#include "DeviceModules/SimulatedModules.h"
#include "DeviceModules/network/gprs/SimulatedGprsModule.h"
#include "DeviceModules/network/wifi/SimulatedWifiModule.h"
#include "DeviceModules/printer/SimulatedPrinterModule.h"
#include "DeviceModules/updater/DesktopUpdaterModule.h"

namespace tarvex {

// Every Modules object builds its own set, so state such as the simulated route is shared just
// between users of the same object.
Modules::Modules()
    : m_printer(std::make_shared<SimulatedPrinterModule>()),
      m_network(std::make_shared<SimulatedNetworkModule>()),
      m_gprs(std::make_shared<SimulatedGprsModule>()),
      m_wifi(std::make_shared<SimulatedWifiModule>()),
      m_sound(std::make_shared<SimulatedSoundModule>()),
      m_deviceInfo(std::make_shared<SimulatedDeviceInfoModule>()),
      m_power(std::make_shared<SimulatedPowerModule>()),
      m_deviceSettings(std::make_shared<SimulatedDeviceSettingsModule>()),
      m_updater(std::make_shared<DesktopUpdaterModule>())
{
}

} // namespace tarvex
