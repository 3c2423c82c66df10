#include "TarvexCommon/Enums/PaymentType.h"

namespace tarvex {

PaymentType::CODE PaymentType::fromAbecs(const QString &applicationType)
{
    if (applicationType == QLatin1String("01") || applicationType == QLatin1String("11"))
        return CREDIT;
    if (applicationType == QLatin1String("02") || applicationType == QLatin1String("12"))
        return DEBIT;
    if (applicationType == QLatin1String("03"))
        return VOUCHER;
    // No application type: the cardholder chooses. Any other type is treated as a voucher.
    return applicationType.isEmpty() ? ASK_USER : VOUCHER;
}

} // namespace tarvex
