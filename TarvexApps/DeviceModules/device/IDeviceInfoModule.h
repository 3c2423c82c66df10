/*
 * Tells whether the terminal's encryption keys are valid, a plain yes or no.
 */
#pragma once

#include "DeviceModules/devicemodules_export.h"

namespace tarvex {

class DEVICEMODULES_EXPORT IDeviceInfoModule
{
public:
    virtual ~IDeviceInfoModule() = default;
    virtual bool hasValidEncryptionKeys() const = 0;
};

} // namespace tarvex
