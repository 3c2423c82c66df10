/*
 * Asks for the parts of a typed card on the PIN pad and checks the number's check digit. The
 * number and expiry questions share ask(), which fixes the length limits and leaves the rest of
 * the prompt to its defaults, while the security code has its own path in
 * SharedOperationFunctions. The check digit is not tested by getCardNumber(); the caller has to
 * run that step itself.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/TypedHandlerBase.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

TypedHandlerBase::TypedHandlerBase(std::shared_ptr<IPaymentDevice> device) : m_device(std::move(device))
{
    // Refusing here is what lets the other methods dereference m_device without testing it.
    if (!m_device)
        throw Exception(Exception::CODE(-2001), QStringLiteral("No payment device for the typed card data"));
}

TypedHandlerBase::~TypedHandlerBase() = default;

std::shared_ptr<IPaymentDevice> TypedHandlerBase::getDevice() const
{
    return m_device;
}

QString TypedHandlerBase::ask(int index, quint8 minSize, quint8 maxSize) const
{
    SharedOperationFunctions::getTextualClearDataRequest request;
    request.messageIndex = GetClearDataMessageIndex::CODE(index);
    request.minSize = minSize;
    request.maxSize = maxSize;
    return SharedOperationFunctions::getTextualClearData(*m_device, request);
}

QString TypedHandlerBase::getCardNumber() const
{
    return ask(GetClearDataMessageIndex::CARD_NUMBER, 10, 19);
}

QString TypedHandlerBase::getExpirationMonth() const
{
    return ask(GetClearDataMessageIndex::MONTH, 1, 2);
}

QString TypedHandlerBase::getExpirationYear() const
{
    return ask(GetClearDataMessageIndex::YEAR, 1, 2);
}

void TypedHandlerBase::getCvv(bool cvvOptional, QString &cvv, CvvMissingReason::CODE &reason,
                              std::optional<quint8> maxSize) const
{
    qDebug() << "== Get CVV";
    SharedOperationFunctions::getCvv(*m_device, cvvOptional, cvv, reason, maxSize);
}

void TypedHandlerBase::checkPanWithLuhnAlgorithm(const QString &pan) const
{
    int total = 0;
    bool doubled = false;
    // Runs from the right so that the check digit itself is not doubled, whatever the length. For
    // "59", 9 counts as it is and 5 doubles to 10, which becomes 1; the total of 10 passes.
    for (qsizetype i = pan.size() - 1; i >= 0; --i) {
        const QChar c = pan.at(i);
        if (c < u'0' || c > u'9') {
            total = 1; // never a multiple of 10
            break;
        }
        int value = c.unicode() - u'0';
        if (doubled) {
            value *= 2;
            // Taking off 9 equals adding the two digits: 8 doubles to 16, which gives 7, the same
            // as 1 + 6.
            if (value >= 10)
                value -= 9;
        }
        total += value;
        doubled = !doubled;
    }
    if (total % 10 != 0)
        throw Exception(Exception::CODE(-1961), QStringLiteral("Card number fails the check digit"));
}

} // namespace tarvex
