#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CvvMissingReason.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

class IPaymentDevice;

// The questions of a typed card (number, expiry month and year, security code) and the check
// digit of a typed number. Built over the PIN pad, which it must be given.
class TARVEXPAYMENT_EXPORT TypedHandlerBase
{
public:
    // A missing PIN pad refuses with Exception -2001.
    explicit TypedHandlerBase(std::shared_ptr<IPaymentDevice> device);
    virtual ~TypedHandlerBase();

    QString getCardNumber() const;
    QString getExpirationMonth() const;
    QString getExpirationYear() const;
    void getCvv(bool cvvOptional, QString &cvv, CvvMissingReason::CODE &reason,
                std::optional<quint8> maxSize) const;
    // Luhn (ISO/IEC 7812-1); a wrong check digit, or a character that is not a digit, refuses
    // with Exception -1961. An empty number passes.
    void checkPanWithLuhnAlgorithm(const QString &pan) const;
    std::shared_ptr<IPaymentDevice> getDevice() const;

private:
    QString ask(int index, quint8 minSize, quint8 maxSize) const;

    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
