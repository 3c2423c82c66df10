#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Who finances an instalment plan.
class TARVEXCOMMON_EXPORT InstallmentType
{
    Q_GADGET

public:
    enum CODE {
        UNDEFINED = -1,
        NONE = 0,
        MERCHANT = 1,
        ISSUER = 2,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
