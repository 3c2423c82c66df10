/*
 * Abstracts the system's default route, so that interface choice stays separate from how a device
 * applies it.
 */
#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"

namespace tarvex {

// The device's default network route.
class DEVICEMODULES_EXPORT INetworkModule
{
public:
    virtual ~INetworkModule() = default;
    virtual NetworkInterfacesEnum::CODE getDefaultRoute() const = 0;
    // False means refused; NetworkManager then leaves its current interface unchanged.
    virtual bool setDefaultRoute(NetworkInterfacesEnum::CODE route) const = 0;
};

} // namespace tarvex
