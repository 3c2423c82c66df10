/*
 * Finishes a stripe read by the rules of the chosen product; a card read any other way passes
 * through untouched. The expiry check comes first, so an expired card throws before the security
 * code or the last digits are dealt with.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/MagneticStripeTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

MagneticStripeTransactionHandler::MagneticStripeTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : MagnecticStripeHandlerBase(std::move(device))
    , m_today([] { return QDate::currentDate(); })
{
}

MagneticStripeTransactionHandler::~MagneticStripeTransactionHandler() = default;

void MagneticStripeTransactionHandler::setClock(Clock today)
{
    m_today = std::move(today);
}

void MagneticStripeTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    Models::CardData &card = data.cardData;
    if (card.cardEntryType != EntryType::MAGNETIC_STRIPE && card.cardEntryType != EntryType::CONTACTLESS_MAGNETIC_STRIPE)
        return;

    qDebug() << "== MagneticStripeTransactionHandler";
    // The rules belong to the current product, so an earlier step must have chosen it.
    const TmsDataContracts::CardRestrictions &restrictions = data.currentProduct().cardRestrictions;

    if (restrictions.validateExpirationDate && !card.expirationDateIsValid(m_today()))
        throw Exception(Exception::CODE(-1943), QStringLiteral("Card expired"));

    // A private-label sale skips the code even when the product asks for it; the reason is
    // recorded so that the missing code is explained.
    if (data.payRequest.paymentSubType == PaymentSubType::PRIVATE_LABEL || !restrictions.askMagneticTransactionForCvv)
        card.cvvMissingReason = CvvMissingReason::NOT_REQUESTED;
    else
        getCvv(restrictions.allowEmptyCvv, card.cvv, card.cvvMissingReason, restrictions.maxCvvLength);

    if (restrictions.askMagneticTransaction4LastDigits)
        checkLast4Digits(card.pan);
}

} // namespace tarvex
