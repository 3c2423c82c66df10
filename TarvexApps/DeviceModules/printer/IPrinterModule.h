#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QImage>

namespace tarvex {

// The receipt printer. Both operations answer a `PrinterStatusEnum::CODE`.
class DEVICEMODULES_EXPORT IPrinterModule
{
public:
    virtual int print(const QImage &image) = 0;
    virtual int feed(int size) = 0;
    virtual ~IPrinterModule() = default;
};

} // namespace tarvex
