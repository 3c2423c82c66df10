#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CvvMissingReason.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

class IPaymentDevice;

// The questions that complete a swiped card: its security code and its last four digits.
// Every operation needs the PIN pad and refuses with Exception -2001 when none was given.
class TARVEXPAYMENT_EXPORT MagnecticStripeHandlerBase
{
public:
    explicit MagnecticStripeHandlerBase(std::shared_ptr<IPaymentDevice> device);
    virtual ~MagnecticStripeHandlerBase();

    void getCvv(bool cvvOptional, QString &cvv, CvvMissingReason::CODE &reason,
                std::optional<quint8> maxSize) const;
    // Asks the last four digits and compares them with the card's as numbers; a mismatch or no
    // answer refuses with Exception -1967.
    void checkLast4Digits(const QString &pan) const;
    IPaymentDevice *device() const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
