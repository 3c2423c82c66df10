/*
 * Builds the card of a cancellation from what is typed on the PIN pad, in place of a card read.
 * The number comes first and must match the row's masked one; it then selects the product, whose
 * restrictions decide on the Luhn check and the security code. A refused number ends the step
 * before the expiry is asked.
 */
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/TypedCancelationHandler.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

TypedCancelationHandler::TypedCancelationHandler(std::shared_ptr<IPaymentDevice> device)
    : TypedHandlerBase(std::move(device))
{
}

TypedCancelationHandler::~TypedCancelationHandler() = default;

void TypedCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == TypedCancelationHandler";
    if (!data.cardRequired() || !data.transaction || data.transaction->getentryMode() != EntryType::TYPED)
        return;
    data.setStatus(CancelationStatus::WAITING_TYPED_CARD);
    captureTypedCardData(data);
}

void TypedCancelationHandler::captureTypedCardData(CancelOperationTransactionData &data) const
{
    const Entities::Transaction &row = *data.transaction;
    auto card = std::make_unique<Models::CardData>();
    card->cardEntryType = EntryType::TYPED;
    card->applicationType = PaymentType::CODE(row.getpaymentType());
    card->cvv = data.cancelRequest.cvv;
    card->pan = getCardNumber();
    data.cardData = std::move(card);
    // The local pointer is empty after the move, so the later fields are filled through the stored
    // card.
    Models::CardData &typed = *data.cardData;

    if (!StringUtils::compareMaskedPAN(typed.pan, row.getmaskedPan())) {
        const Exception error(Exception::CODE(-1986));
        qCritical() << "Error" << error;
        throw error;
    }

    data.setProduct();
    // The product cannot be null here, since setProduct throws when it finds none, and the data's
    // own pointer keeps these rules alive.
    const TmsDataContracts::CardRestrictions &rules = data.getProduct()->cardRestrictions;
    if (rules.useLuhnAlgorithmWithTypedPan)
        checkPanWithLuhnAlgorithm(typed.pan);

    typed.expMonth = getExpirationMonth();
    typed.expYear = getExpirationYear();

    if (typed.cvv.isEmpty() && rules.askTypedTransactionForCvv)
        getCvv(rules.allowEmptyCvv, typed.cvv, typed.cvvMissingReason, rules.maxCvvLength);
}

} // namespace tarvex
