/*
 * Has the charged card presented again on the PIN pad before a cancellation goes on. The charge's
 * row supplies the amount and payment type of the read; the answer becomes the card in the shared
 * transaction data, whose number must match the row's masked one. The product is then chosen from
 * that card, and for a charge made from a stripe its restrictions decide what else is asked.
 * Failures leave as thrown results or exceptions.
 */
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GetCardCancelationHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/PinpadLink.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDateTime>
#include <QDebug>

namespace tarvex {

// The base takes a copy of the pointer and is initialised before the member, so the move can only
// come second; both end up sharing one device.
GetCardCancelationHandler::GetCardCancelationHandler(std::shared_ptr<IPaymentDevice> device)
    : MagnecticStripeHandlerBase(device), m_device(std::move(device))
{
}

GetCardCancelationHandler::~GetCardCancelationHandler() = default;

void GetCardCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == GetCardCancelationHandler";
    // TypedCancelationHandler tests the opposite entry mode, so a charge with a row is handled by
    // one of the two steps and passed over by the other.
    if (!data.cardRequired() || !data.transaction || data.transaction->getentryMode() == EntryType::TYPED)
        return;
    data.setStatus(CancelationStatus::WAITING_CARD_EVENT);
    getCard(data);
}

void GetCardCancelationHandler::getCard(CancelOperationTransactionData &data) const
{
    // The row is dereferenced unchecked: handleRequest has already returned when there is none,
    // and a direct caller must ensure the same.
    const Entities::Transaction &row = *data.transaction;
    IPaymentDevice &pinpad = *device();

    GetCardRequest request;
    request.amount = row.getamount();
    request.paymentType = PaymentType::CODE(row.getpaymentType());
    if (data.acquirerEmvTable != nullptr)
        request.tableVersion = data.acquirerEmvTable->tableVersion;
    request.dateTime = QDateTime::currentDateTime();
    request.contactless = true;

    GetCardResponse response;
    for (int failedReads = 0;; ++failedReads) {
        // Set again on each pass, because a failed read leaves the status at WAITING_REMOVE_CARD.
        data.setStatus(CancelationStatus::WAITING_CARD_EVENT);
        response = pinpad.getCard(request);
        if (response.result.code == AbecsResult::ST_OK)
            break;
        // An unplugged PIN pad answers every read at once: reading on would hold the caller's
        // thread for ever.
        if (PinpadLink::isLost(response.result)) {
            qWarning() << "The PIN pad is not reachable; the cancellation's card read ends:" << response.result.code;
            throw response.result;
        }
        const QString text = response.result.displayMessage();
        pinpad.display(text, 2000, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
        data.setStatus(CancelationStatus::WAITING_REMOVE_CARD);
        pinpad.removeCard(text);
        // Tested after the removal, so the card has been asked back before the error leaves.
        // Failures counted 0, 1 and 2 read again; the fourth, with failedReads at 3, throws.
        if (response.result.code == AbecsResult::ST_CANCEL || failedReads >= kMaxRepeatedReads)
            throw response.result;
    }

    auto card = std::make_unique<Models::CardData>();
    card->cardEntryType = response.entryType;
    card->cvv = data.cancelRequest.cvv;
    card->applicationType = PaymentType::CODE(row.getpaymentType());
    card->track1 = response.track1;
    card->track2 = response.track2;
    card->track3 = response.track3;
    // The number the PIN pad reports wins over what the tracks carry.
    if (!response.pan.isEmpty())
        card->pan = response.pan;
    // Stored before the number is compared, so after a mismatch toResult still reports how the
    // card was read.
    data.cardData = std::move(card);

    if (!StringUtils::compareMaskedPAN(data.cardData->pan, row.getmaskedPan()))
        throw Exception(Exception::CODE(-1986));

    data.setProduct();

    // The charge's entry mode decides, not this read's: a chip sale whose card is now swiped is
    // asked nothing more.
    const int entryMode = row.getentryMode();
    if (entryMode == EntryType::MAGNETIC_STRIPE || entryMode == EntryType::CONTACTLESS_MAGNETIC_STRIPE)
        getMagnecticCardData(data);
}

void GetCardCancelationHandler::getMagnecticCardData(CancelOperationTransactionData &data) const
{
    const std::shared_ptr<TmsDataContracts::Product> product = data.getProduct();
    if (!product || !data.cardData)
        return;
    const TmsDataContracts::CardRestrictions &rules = product->cardRestrictions;
    Models::CardData &card = *data.cardData;
    // A security code that came with the cancel request is kept and not asked for again.
    if (card.cvv.isEmpty() && rules.askMagneticTransactionForCvv)
        getCvv(rules.allowEmptyCvv, card.cvv, card.cvvMissingReason, rules.maxCvvLength);
    if (rules.askMagneticTransaction4LastDigits)
        checkLast4Digits(card.pan);
}

} // namespace tarvex
