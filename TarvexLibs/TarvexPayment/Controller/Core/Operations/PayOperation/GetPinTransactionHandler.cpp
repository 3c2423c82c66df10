/*
 * Selects the PIN key for the current acquirer table and stores its type in the transaction data.
 * It then prompts for a PIN only when a magnetic stripe was read, swiped or contactless, and the
 * card data says one is required. handleRequest just forwards to getPin, which writes the results
 * into the shared data. A failed prompt leaves as a thrown AbecsResult.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPinTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include <QDebug>

namespace tarvex {

GetPinTransactionHandler::GetPinTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                   TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_encryptionHelper(encryptionHelper)
{
}

GetPinTransactionHandler::~GetPinTransactionHandler() = default;

void GetPinTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    getPin(data);
}

void GetPinTransactionHandler::getPin(PayOperationTransactionData &data) const
{
    // Every entry mode records the PIN key type: the charge names it even when the chip took
    // the PIN or none was asked.
    const TmsDataContracts::Encryption &encryption = m_encryptionHelper.selectPinEncryption(data.currentAcquirerEmvTable());
    data.pinEncryptionType = encryption.encryptionType;

    const EntryType::CODE entry = data.cardData.cardEntryType;
    if (entry != EntryType::MAGNETIC_STRIPE && entry != EntryType::CONTACTLESS_MAGNETIC_STRIPE)
        return;
    // The product's own PIN rule is an input to the card's decision, not the decision itself. The
    // product is looked up only for stripe entries, because the entry mode check above has already
    // returned for the others.
    if (!data.cardData.isPinRequired(data.currentProduct().cardRestrictions.requirePin))
        return;

    qDebug() << "== Get Magnetic Stripe PIN";
    GetPinRequest request;
    request.amount = data.payRequest.amount;
    request.pan = data.cardData.pan;
    // Without the payment's currency in the tables the PIN pad shows the amount in reais.
    request.currency = data.find_currency(CurrencyIsoCode::CODE(data.payRequest.currency))
                           .value_or(TmsDataContracts::Currency());
    request.keyIndex = encryption.keyIndex;
    request.workingKey = encryption.workingKey;
    request.pinMethod = encryption.encryptionType;
    request.showAmount = true;

    data.setStatus(TransactionStatus::GETTING_PIN);
    const GetPinResponse response = m_device->getPin(request);
    // Throwing before the assignments below keeps the KSN, the PIN block and the stored response
    // together: either all three come from this answer or none is touched. The key type and the
    // GETTING_PIN status are already set by then.
    if (response.result.code != AbecsResult::ST_OK)
        throw response.result;

    data.ksn = response.ksn;
    data.pinBlock = response.pinBlock;
    data.getPinResponse = std::make_unique<GetPinResponse>(response);
}

} // namespace tarvex
