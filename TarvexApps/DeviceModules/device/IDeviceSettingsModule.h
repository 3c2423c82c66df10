#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QtGlobal>

namespace tarvex {

// Keyboard light, key beep and screen brightness of the terminal.
class DEVICEMODULES_EXPORT IDeviceSettingsModule
{
public:
    virtual ~IDeviceSettingsModule() = default;
    virtual void setScreenBrightness(quint8 level) const = 0;
    virtual void switchLight(bool on) const = 0;
    virtual void switchBeep(bool on) const = 0;
};

} // namespace tarvex
