/*
 * Takes a snapshot of the serial number and key state at construction, so later reads never touch
 * the device.
 */
#include "DeviceModules/device/DeviceInfoProvider.h"

#include "DeviceModules/device/IDeviceInfoModule.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

namespace tarvex {

DeviceInfoProvider::DeviceInfoProvider(std::shared_ptr<IDeviceInfoModule> module, IPaymentDevice &device)
    : QObject(nullptr), m_module(std::move(module))
{
    m_serialNumber = device.getTerminalInfo().serialNumber;
    // The parameter was moved from above, so the call must go through the member.
    m_fileHealth = m_module->hasValidEncryptionKeys();
}

} // namespace tarvex
