#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

namespace tarvex {

// Why a card carries no security code.
class TARVEXCOMMON_EXPORT CvvMissingReason
{
public:
    enum CODE {
        NONE = 0,
        UNREADABLE = 1,
        NONEXISTENT = 2,
        NOT_REQUESTED = 3,
    };
};

} // namespace tarvex
