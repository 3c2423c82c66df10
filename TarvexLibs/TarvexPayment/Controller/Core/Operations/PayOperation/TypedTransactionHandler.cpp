/*
 * Handles cards whose entry type is TYPED and leaves other payments alone. The product's
 * permission is checked before anything is asked, then the number, the expiry and possibly the
 * security code are dealt with in that order, using the prompts and checks of TypedHandlerBase.
 * Each refusal is thrown, so later prompts are not reached.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/TypedTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Errors/Exception.h"

namespace tarvex {

TypedTransactionHandler::TypedTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : TypedHandlerBase(std::move(device))
    , m_today([] { return QDate::currentDate(); })
{
}

TypedTransactionHandler::~TypedTransactionHandler() = default;

void TypedTransactionHandler::setClock(Clock today)
{
    // The clock is called at each expiry check, so it must not be empty.
    m_today = std::move(today);
}

void TypedTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    if (data.cardData.cardEntryType != EntryType::TYPED)
        return;
    validateTypedEntrymode(data);
    captureTypedCardData(data);
}

// The two ways into typing have separate permissions and separate error types: a manual entry
// raises an Exception, a fallback raises an AbecsResult. When both flags are set, both permissions
// are needed.
void TypedTransactionHandler::validateTypedEntrymode(const PayOperationTransactionData &data) const
{
    const TmsDataContracts::CardRestrictions &restrictions = data.currentProduct().cardRestrictions;
    if (data.payRequest.manualEntry && !restrictions.allowTypedPan)
        throw Exception(Exception::CODE(-1956), QStringLiteral("Typed card number not allowed for the product"));
    if (data.cardData.typedFallback && !restrictions.allowTypedFallback)
        throw AbecsResult(AbecsResult::ST_MCDATAERR);
}

void TypedTransactionHandler::captureTypedCardData(PayOperationTransactionData &data) const
{
    const TmsDataContracts::CardRestrictions &restrictions = data.currentProduct().cardRestrictions;
    Models::CardData &card = data.cardData;
    data.setStatus(TransactionStatus::WAITING_TYPED_CARD);

    if (restrictions.useLuhnAlgorithmWithTypedPan)
        checkPanWithLuhnAlgorithm(card.pan);

    // Month and year must both be stored before the validity check, which reads them from the
    // card.
    card.expMonth = getExpirationMonth();
    card.expYear = getExpirationYear();
    if (!card.expirationDateIsValid(m_today()))
        throw Exception(Exception::CODE(-1943), QStringLiteral("Card expired"));

    // Private label payments skip the code even if the product asks for it.
    if (data.payRequest.paymentSubType != PaymentSubType::PRIVATE_LABEL && restrictions.askTypedTransactionForCvv)
        getCvv(restrictions.allowEmptyCvv, card.cvv, card.cvvMissingReason, restrictions.maxCvvLength);
}

} // namespace tarvex
