#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Payment kinds; ASK_USER leaves the choice to the cardholder.
class TARVEXCOMMON_EXPORT PaymentType
{
    Q_GADGET

public:
    enum CODE {
        UNDEFINED = 0,
        ASK_USER = 1,
        CREDIT = 2,
        DEBIT = 3,
        VOUCHER = 4,
        PIX = 8,
        WALLET = 9,
    };
    Q_ENUM(CODE)

    static CODE fromAbecs(const QString &applicationType);
};

} // namespace tarvex
