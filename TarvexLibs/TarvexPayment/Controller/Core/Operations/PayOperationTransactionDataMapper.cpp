/*
 * Translates the shared payment data to and from the contracts of the gateway and the host. The
 * charge request and the advice of a denial are built on the same card block and the same rules
 * for payment type and installments. The gateway's answer is written back into the payment data
 * and the host's response is built from there, so fromChargeResponse has to run first for a new
 * charge to show in it. Where candidates, row, terminal info or chip replies are missing, fields
 * stay at a default or a fallback value is chosen, because a response is also needed after an
 * early failure.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionMac.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Json/JsonWordTable.h"

namespace tarvex {

namespace {

// The product of the first candidate, when there is one. The mapper never throws for a missing
// candidate: the finalize step may build an answer after an early failure.
const TmsDataContracts::Product *firstProduct(const PayOperationTransactionData &data)
{
    return data.candidates.isEmpty() ? nullptr : data.candidates.first().product;
}

AcquirerEnum::CODE firstAcquirer(const PayOperationTransactionData &data)
{
    // UNDEFINED covers both an empty list and a first candidate without an acquirer table.
    if (data.candidates.isEmpty() || data.candidates.first().acquirerEmvTable == nullptr)
        return AcquirerEnum::UNDEFINED;
    return data.candidates.first().acquirerEmvTable->acquirer;
}

struct PaymentKind
{
    int installmentNumber = 0;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    PaymentSubType::CODE paymentSubType = PaymentSubType::UNDEFINED;
};

// Installments are sent only for a credit card with at least two of them; a voucher product
// always travels as a voucher. forCharge adds the rules that only the charge request follows.
PaymentKind paymentKind(const PayOperationTransactionData &data, bool forCharge)
{
    const PayOperationRequest &request = data.payRequest;
    PaymentKind kind;
    // A credit request for 3 installments keeps 3 and its type, while one for 1 or 0 becomes 0
    // with NONE. Any other application type skips this and still has 0 and UNDEFINED.
    if (data.cardData.applicationType == PaymentType::CREDIT) {
        if (request.installmentNumber >= 2) {
            kind.installmentNumber = request.installmentNumber;
            kind.installmentType = request.installmentType;
        } else {
            kind.installmentNumber = 0;
            kind.installmentType = InstallmentType::NONE;
        }
    }
    kind.paymentSubType = request.paymentSubType;
    const TmsDataContracts::Product *product = firstProduct(data);
    if (product != nullptr && product->isVoucher) {
        kind.paymentType = PaymentType::VOUCHER;
        if (forCharge)
            kind.installmentType = InstallmentType::NONE;
    } else {
        kind.paymentType = data.cardData.applicationType;
    }
    // Debit never passes through the credit branch, so its installment type is still UNDEFINED at
    // this point; the charge request states NONE instead.
    if (forCharge && kind.paymentType == PaymentType::DEBIT)
        kind.installmentType = InstallmentType::NONE;
    return kind;
}

} // namespace

// Fills the card block of both requests. The values as read go in first and the encryption branch
// at the end replaces some of them, so a new field that must travel encrypted needs its own
// replacement there.
void toCard(const PayOperationTransactionData &data, GatewayDataContracts::Card &card)
{
    const Models::CardData &cardData = data.cardData;
    const EntryType::CODE entry = cardData.cardEntryType;

    // A fallback flag counts only with the entry mode it belongs to: contactlessFallback followed
    // by a chip read gives true, but the same flag alone followed by a swipe gives false. The
    // flags survive a reset, so one from an earlier attempt may still be set here.
    card.fallback = (entry == EntryType::EMV && cardData.contactlessFallback)
                    || (entry == EntryType::MAGNETIC_STRIPE && cardData.fallback)
                    || (entry == EntryType::TYPED && cardData.typedFallback);
    card.cardNumber = cardData.pan;
    card.expirationMonth = cardData.expMonth.toInt();
    // The year is read as two digits, so "27" becomes 2027. Text that isn't a number converts to
    // 0, which gives month 0 and year 2000.
    card.expirationYear = cardData.expYear.toInt() + 2000;
    const TmsDataContracts::Product *product = firstProduct(data);
    card.brand = product != nullptr ? product->brandCode : CardBrandEnum::UNDEFINED;
    card.entryMode = entry;

    if (EntryType::isChip(entry)) {
        card.aid = cardData.aid;
        card.sequenceNumber = cardData.panSequenceNumber;
        card.emvTags = cardData.emvTags;
        card.tarvexEmvTags1Ac = cardData.emvTags1Ac;
        card.signatureRequired = data.signatureRequired;
        card.pinVerifiedOffline = data.pinVerifiedOffline;
    } else {
        card.cvv = cardData.cvv;
        // An empty CVV travels with the reason for its absence, a present one with the product's
        // maximum length when the product sets one, so the two fields are never filled together
        // here.
        if (cardData.cvv.isEmpty())
            card.cvvMissingReason = cardData.cvvMissingReason;
        else if (product != nullptr && product->cardRestrictions.maxCvvLength)
            card.maxCvvLength = product->cardRestrictions.maxCvvLength;
        // Outside the chip path data.signatureRequired isn't consulted: a signature is required
        // exactly when there is no PIN block.
        card.signatureRequired = data.pinBlock.isEmpty();
    }

    card.cardholderName = cardData.cardHolderName;
    card.track1 = cardData.track1();
    card.track2 = cardData.track2();
    card.pinEncryptionType = data.pinEncryptionType;
    card.dataEncryptionType = data.dataEncryptionType;
    if (data.pinOnline) {
        card.pinBlock = data.pinBlock;
        card.ksn = data.ksn;
    }

    // With a card encryption key in the tables, five fields are taken from the encrypted map. A
    // name missing in the map yields an empty string, so the value as read is dropped, not sent in
    // its place. The card's own map is emptied because its contents already sit in the fields.
    if (!data.emvTables.cardEncryptionKey.isEmpty()) {
        card.track2 = data.encryptedData.value(QStringLiteral("track2"));
        card.track1 = data.encryptedData.value(QStringLiteral("track1"));
        card.cardNumber = data.encryptedData.value(QStringLiteral("pan"));
        card.cvv = data.encryptedData.value(QStringLiteral("cvv"));
        card.emvTags = data.encryptedData.value(QStringLiteral("emvTags"));
        card.encryptedData.clear();
    } else {
        card.encryptedData = data.encryptedData;
    }
}

void PayOperationTransactionDataMapper::toChargeRequest(const PayOperationTransactionData &data,
                                                        GatewayDataContracts::ChargeRequest &request)
{
    const PayOperationRequest &payRequest = data.payRequest;
    GatewayDataContracts::ChargeRequestContract &charge = request.charge;
    GatewayDataContracts::Transaction &transaction = charge.transaction;

    // True only when the stored row has id 1; a payment without a row gives false.
    charge.firstCharge = data.transaction && data.transaction->getId() == 1;
    if (data.transaction) {
        charge.merchantChargeId = data.transaction->getmerchantChargeId();
        transaction.merchantTransactionId = data.transaction->getmerchantTransactionId();
    }
    charge.origin = payRequest.origin;
    if (data.terminalInfo) {
        charge.source = data.terminalInfo->deviceType;
        transaction.deviceIdentifier = data.terminalInfo->serialNumber;
        // Copies the whole terminal info into the device, so it has to come before supportReferral
        // is set below; the other way round the copy would overwrite that flag.
        transaction.device = *data.terminalInfo;
    }
    charge.metadata = data.prePaymentData;

    transaction.amount = payRequest.amount;
    transaction.currency = payRequest.currency;
    // At most 13 characters: the prefix takes 3 and left() keeps up to 10, so a name of 14
    // characters loses its last 4 and a shorter one stays whole.
    transaction.softDescriptor = QStringLiteral("TX*") + data.merchant.fantasyName.left(10);
    transaction.acquirer = firstAcquirer(data);

    const PaymentKind kind = paymentKind(data, true);
    transaction.installmentNumber = kind.installmentNumber;
    transaction.installmentType = kind.installmentType;
    transaction.paymentType = kind.paymentType;
    transaction.paymentSubType = kind.paymentSubType;

    toCard(data, transaction.card);

    const TmsDataContracts::Product *product = firstProduct(data);
    // Any payment type but debit supports a referral. A debit does so only when its product
    // supports positive confirmation, and a debit without a product doesn't.
    transaction.device.supportReferral =
        kind.paymentType != PaymentType::DEBIT
        || (product != nullptr && product->cardRestrictions.supportPositiveConfirmation);

    if (data.referral)
        transaction.referral = *data.referral;
    if (kind.paymentSubType == PaymentSubType::PRIVATE_LABEL) {
        transaction.privateLabel =
            GatewayDataContracts::PrivateLabelData{payRequest.paymentPlan, payRequest.cyclesToSkip, payRequest.productCode};
    }
    if (data.automobileData)
        transaction.automobileData = *data.automobileData;
    // Zero means there is no boarding amount, and the block is then left out instead of being sent
    // with 0.
    if (payRequest.boardingAmount != 0)
        transaction.boarding = GatewayDataContracts::Boarding{payRequest.boardingAmount};

    // Last, over the values as they will be sent.
    transaction.transactionMac = TransactionMac::compute(transaction);
}

// Shares the card block and the payment kind with the charge request, but prefers the tags of the
// chip replies to those of the card and works out the denial reason from which replies exist.
void PayOperationTransactionDataMapper::toDeniedAdviceRequest(const PayOperationTransactionData &data,
                                                              GatewayDataContracts::DeniedAdviceRequest &request)
{
    const PayOperationRequest &payRequest = data.payRequest;
    if (data.transaction)
        request.merchantTransactionId = data.transaction->getmerchantTransactionId();
    request.amount = payRequest.amount;
    request.deniedTransactionType = static_cast<quint8>(payRequest.operationType);
    if (payRequest.boardingAmount != 0)
        request.boarding = GatewayDataContracts::Boarding{payRequest.boardingAmount};

    // Without the charge rules a debit keeps the installment type UNDEFINED, where the charge
    // request would say NONE.
    const PaymentKind kind = paymentKind(data, false);
    request.installmentNumber = static_cast<quint8>(kind.installmentNumber);
    request.installmentType = kind.installmentType;
    request.paymentType = kind.paymentType;
    request.paymentSubType = kind.paymentSubType;

    toCard(data, request.cardData);
    // Has to follow toCard, which writes emvTags too and would overwrite these. The finishing
    // reply wins because it comes later in the chip flow, and with neither reply the tags set by
    // toCard stay.
    if (data.finishChipResponse)
        request.cardData.emvTags = data.finishChipResponse->filteredEmvData.serialize(false);
    else if (data.goOnChipResponse)
        request.cardData.emvTags = data.goOnChipResponse->filteredEmvData.serialize(false);

    // A finishing reply settles the reason alone, even if the earlier reply reports a blocked PIN.
    // The blocked PIN counts only without it, and the remaining cases, no chip reply included,
    // give DENIED_BY_GOC.
    if (data.finishChipResponse)
        request.reason = GatewayDataContracts::CardDenialReasonType::UNABLE_TO_GO_ONLINE;
    else if (data.goOnChipResponse && data.goOnChipResponse->pinBlocked)
        request.reason = GatewayDataContracts::CardDenialReasonType::EXCEEDED_ATTEMPTS;
    else
        request.reason = GatewayDataContracts::CardDenialReasonType::DENIED_BY_GOC;

    if (data.terminalInfo)
        request.deviceData = *data.terminalInfo;
}

void PayOperationTransactionDataMapper::fromChargeResponse(const GatewayDataContracts::ChargeResponse &response,
                                                           PayOperationTransactionData &data)
{
    // An answer without a charge also drops the charge of an earlier answer. approvedByGateway
    // then gives false, so the incremented and captured flags can be left as they are.
    if (!response.charge) {
        data.charge.reset();
        return;
    }
    data.incremented = response.incremented;
    data.captured = response.captured;
    // The charge is shared, not copied: a change to its card made here shows in the response as
    // well as in data.charge.
    GatewayDataContracts::Card &card = response.charge->transactions.card;
    // Receipts, the row and the answer show the card the terminal read when the gateway sends
    // something else in its place (an echo of the encrypted card block).
    if (!Receipt::isCardNumber(card.cardNumber) && !data.cardData.pan.isEmpty())
        card.cardNumber = StringUtils::maskPAN(data.cardData.pan);
    // The label read from the card wins, and the wording for the gateway's brand only fills a gap.
    if (data.cardData.applicationLabel.isEmpty())
        data.cardData.applicationLabel = Json::wordText(Json::cardBrandWords(), card.brand);
    // Without a balance in the answer, the one already in the card data stays.
    if (card.balance)
        data.cardData.balance = *card.balance;
    data.charge = response.charge;
}

// Has three outcomes: a plain refusal when there is no charge to tell, the gateway's charge, or an
// undone pre-authorisation, which is filled in like a charge and then overruled at the end. The
// status, acquirer and read counters come first so that each outcome carries them.
void PayOperationTransactionDataMapper::toLibDataContractsPayResponse(const PayOperationTransactionData &data,
                                                                      LibDataContracts::PayResponse &response)
{
    const PayOperationRequest &payRequest = data.payRequest;
    response.status = data.status();
    // With two candidates left the acquirer is still open and this says UNDEFINED, whereas
    // acquirerName further down takes the first candidate's regardless of how many there are.
    response.acquirer = data.candidates.size() == 1 ? firstAcquirer(data) : AcquirerEnum::UNDEFINED;
    response.operationType = payRequest.operationType;
    response.paymentType = data.cardData.applicationType;
    response.magneticStripeAttempts = static_cast<quint8>(data.magneticStripeReads);
    response.chipAttempts = static_cast<quint8>(data.chipReads);
    response.contactlessAttempts = static_cast<quint8>(data.contactlessReads);

    // A capture or an increment whose card undid its pre-authorisation tells that charge.
    const std::shared_ptr<GatewayDataContracts::Charge> &told = data.charge ? data.charge : data.undonePreAuthorization;
    // Neither a charge nor an undone pre-authorisation exists, for instance after an early
    // failure: the host gets the recorded errors, and response.charge isn't touched.
    if (!told) {
        response.isApproved = std::make_shared<bool>(false);
        response.errors = data.errors;
        return;
    }

    const GatewayDataContracts::Charge &charge = *told;
    const GatewayDataContracts::TransactionResult &transaction = charge.transactions;
    // Not the charge's own flag: a refused capture or increment carries its pre-authorisation's.
    const bool approved = data.approvedByGateway();
    auto result = std::make_shared<LibDataContracts::PaymentResultCharge>();
    result->aid = data.cardData.aid;
    result->brand = data.cardData.brand;
    result->isApproved = approved;
    result->isCanceled = transaction.isCanceled;
    result->paymentType = data.cardData.applicationType;
    // The instalments as the charge took them (and as its stored row keeps them): a payment in one
    // go is "None" with no count, whatever the request left open or said.
    const PaymentKind taken = paymentKind(data, true);
    result->installmentType = taken.installmentType;
    result->installmentNumber = quint8(taken.installmentNumber);
    result->amount = transaction.amount;
    result->balance = transaction.card.balance;
    result->transactionId = charge.id;
    result->nsu = charge.nsu;
    result->hostNsu = transaction.transactionId;
    result->creationDateTime = Mapping::toLocalIsoTime(Mapping::creationTimeOf(transaction));
    result->captureDateTime = Mapping::toLocalIsoTime(transaction.captureDateTime);
    result->cancelationDateTime = Mapping::toLocalIsoTime(transaction.canceledDateTime);
    result->cardHolderName = data.cardData.cardHolderName;
    // Masked from the number the terminal read, so it doesn't depend on what the gateway sent back
    // as card number.
    result->cardNumber = StringUtils::maskPAN(data.cardData.pan);
    result->acquirerName = firstAcquirer(data);
    result->authorizationCode = transaction.authorizationCode;
    result->authorizationResponseCode = transaction.authorizationResponseCode;
    // Receipt texts are handed over only for an operation that was made; a refused capture could
    // otherwise pass on those of its pre-authorisation.
    if (approved) {
        result->merchantReceipt = transaction.merchantReceipt;
        result->cardholderReceipt = transaction.cardholderReceipt;
    }
    result->merchantChargeId = payRequest.merchantChargeId;
    result->origin = payRequest.origin;
    result->currency = payRequest.currency;
    result->chargeStatus = charge.chargeStatus;
    result->merchantTransactionId = transaction.merchantTransactionId;
    result->needEmvTableUpdate = transaction.needEmvTableUpdate;
    result->operationStatus = data.transaction
                                  ? static_cast<OperationStatus::CODE>(data.transaction->getoperationStatus())
                                  : OperationStatus::PROCESSED;
    // The move leaves result empty, so the corrections below have to go through response.charge.
    response.charge = std::move(result);

    response.isApproved = std::make_shared<bool>(approved);
    if (!approved) {
        response.operatorMessage = transaction.pinpadErrorMessage;
        // The charge of a refused capture or increment is its pre-authorisation's: the gateway's
        // reasons kept by the online step say what failed.
        const PayOperationTypeEnum::CODE operation = payRequest.operationType;
        if (operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
            || operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION)
            response.errors = data.errors;
    }

    // Here the told charge can only be the undone pre-authorisation. approved is already false,
    // since approvedByGateway needs data.charge, so what remains is to overrule the details copied
    // from that older charge.
    if (!data.charge) {
        // Undone whether or not the gateway answered its reversal yet (the settlement sends it
        // until the money is released): nothing of it stands and no receipt of it is handed over.
        response.charge->isCanceled = true;
        response.charge->merchantReceipt.clear();
        response.charge->cardholderReceipt.clear();
        response.isApproved = std::make_shared<bool>(false);
        response.errors = data.errors;
        // Replaces the pin pad message set above, which came from the pre-authorisation's own
        // result and says nothing about its being undone.
        response.operatorMessage = FinishChipTransactionHandler::preAuthorizationUndone(payRequest.operationType)
                                       .operatorMessage();
    }
}

} // namespace tarvex
