#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

#include <cstdint>

namespace tarvex {

// The kind of terminal device; the servers receive it as the "source" of a request.
class TARVEXCOMMON_EXPORT DeviceType
{
public:
    enum CODE : std::uint8_t {
        Pinpad = 0,
        Pos = 1,
        MobilePos = 2,
        SmartPos = 3,
        Simulated = 4,
    };

    // The device kind's word; a value outside the list reads as "Pinpad".
    static QString toString(CODE deviceType);
};

} // namespace tarvex
