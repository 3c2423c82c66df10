/*
 * Puts the swiped-card questions to the PIN pad through SharedOperationFunctions, adding a device
 * check and the comparison of the last digits. Both questions fetch the pad through device(), so a
 * handler can be built without one and refuses only once it is used.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/MagnecticStripeHandlerBase.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

MagnecticStripeHandlerBase::MagnecticStripeHandlerBase(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

MagnecticStripeHandlerBase::~MagnecticStripeHandlerBase() = default;

IPaymentDevice *MagnecticStripeHandlerBase::device() const
{
    if (!m_device)
        throw Exception(Exception::CODE(-2001), QStringLiteral("No payment device for the magnetic-stripe data"));
    return m_device.get();
}

void MagnecticStripeHandlerBase::getCvv(bool cvvOptional, QString &cvv, CvvMissingReason::CODE &reason,
                                        std::optional<quint8> maxSize) const
{
    IPaymentDevice &pinpad = *device();
    qDebug() << "== Get CVV";
    SharedOperationFunctions::getCvv(pinpad, cvvOptional, cvv, reason, maxSize);
}

void MagnecticStripeHandlerBase::checkLast4Digits(const QString &pan) const
{
    IPaymentDevice &pinpad = *device();
    qDebug() << "== Validate last 4 digits";
    const std::optional<quint64> typed =
        SharedOperationFunctions::getNaturalClearData(pinpad, GetClearDataMessageIndex::LAST_FOUR_DIGITS);
    bool ok = false;
    // Comparing as numbers drops leading zeros on both sides: a PAN ending in 0042 is expected as
    // 42, which is also what a typed 0042 gives. An empty PAN leaves ok false and is refused like
    // a mismatch.
    const quint64 expected = pan.right(4).toULongLong(&ok, 10);
    if (!typed || !ok || *typed != expected)
        throw Exception(Exception::CODE(-1967), QStringLiteral("Last four digits do not match"));
}

} // namespace tarvex
