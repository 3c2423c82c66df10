/*
 * Sets the one call a sound device must offer; SoundProvider makes it from pool threads.
 */
#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QtGlobal>

namespace tarvex {

class DEVICEMODULES_EXPORT ISoundModule
{
public:
    virtual ~ISoundModule() = default;
    virtual void beep(quint32 frequencyLevel, quint32 duration) const = 0;
};

} // namespace tarvex
