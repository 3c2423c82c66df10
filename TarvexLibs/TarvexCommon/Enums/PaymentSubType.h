/*
 * Numbers special payment products for Qt's meta-object system; the values are not contiguous,
 * since 3 is unassigned.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Special payment products.
class TARVEXCOMMON_EXPORT PaymentSubType
{
    Q_GADGET

public:
    enum CODE {
        UNDEFINED = 0,
        IATA = 1,
        PRIVATE_LABEL = 2,
        VOUCHER_VEHICLE = 4,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
