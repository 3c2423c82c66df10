/*
 * Holds what the steps of one payment pass to each other and gives access to the selected
 * candidate's items, throwing where an item is missing instead of returning null. A reset empties
 * what belongs to a single attempt, so that null tests on replies and charge can't be answered by
 * the attempt before. Status changes and the approval outcome go out through two optional
 * functions, and approval itself is worked out from the charge on request.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexPayment/Controller/Core/Operations/Common/HostCallback.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

#include <utility>

namespace tarvex {

namespace {

[[noreturn]] void throwMissing(const char *what)
{
    throw Exception(Exception::CODE(-2000),
                    QStringLiteral("No card product selected for the payment: %1").arg(QLatin1String(what)));
}

// Turns a candidate's pointer into a reference, so callers need no null test; the object isn't
// copied and stays owned elsewhere.
template<typename T>
const T &itemOf(const T *item, const char *what)
{
    if (item == nullptr)
        throwMissing(what);
    return *item;
}

} // namespace

// Request, EMV tables and merchant are kept as references, so all three must outlive this object.
PayOperationTransactionData::PayOperationTransactionData(PayOperationRequest &request, StatusFunction statusFunction,
                                                         ApprovalFunction approvalFunction)
    : payRequest(request),
      emvTables(request.emvTables),
      merchant(request.merchant),
      statusFunction(std::move(statusFunction)),
      approvalFunction(std::move(approvalFunction))
{
}

PayOperationTransactionData::~PayOperationTransactionData() = default;

// A member that isn't named here carries over to the next attempt, so a new field that belongs to
// one attempt has to be added.
void PayOperationTransactionData::resetToInitialState()
{
    automobileData.reset();
    candidates.clear();

    // The fallback flags decide how the next attempt reads the card, so they outlive it.
    const bool typedFallback = cardData.typedFallback;
    const bool contactlessFallback = cardData.contactlessFallback;
    const bool fallback = cardData.fallback;
    // Drops everything read from the last card at once, which is why the flags are copied out
    // before it and put back after.
    cardData = Models::CardData();
    cardData.typedFallback = typedFallback;
    cardData.contactlessFallback = contactlessFallback;
    cardData.fallback = fallback;

    terminalInfo.reset();
    checkEventResponse.reset();
    getCardResponse.reset();
    goOnChipResponse.reset();
    getPinResponse.reset();
    // toDeniedAdviceRequest picks the denial reason by whether this reply exists, so one left from
    // an earlier attempt would give a wrong reason.
    finishChipResponse.reset();
    charge.reset();
    undonePreAuthorization.reset();
    transaction.reset();

    dataEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    encryptedData.clear();
    goOnline = false;
    deniedOffline = false;
    pinVerifiedOffline = false;
    pinBlocked = false;
    signatureRequired = false;
    // Has to return to true, as toCard hands over the PIN block and KSN only while it is set.
    pinOnline = true;
    offlinePinErrors = 0;
    ksn.clear();
    pinBlock.clear();
    pinEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
}

const PaymentCurrentSelectionData &PayOperationTransactionData::firstCandidate() const
{
    if (candidates.isEmpty())
        throwMissing("currentSelection is empty");
    // Several candidates are no error here: with three left, the warning logs 3 and the first is
    // used.
    if (candidates.size() > 1)
        qWarning() << "currentSelection" << candidates.size();
    return candidates.first();
}

const TmsDataContracts::AcquirerEmvTable &PayOperationTransactionData::currentAcquirerEmvTable() const
{
    return itemOf(firstCandidate().acquirerEmvTable, "no acquirer table");
}

const TmsDataContracts::AcquirerSetting &PayOperationTransactionData::currentAcquirerSettings() const
{
    return itemOf(firstCandidate().acquirerSettings, "no acquirer setting of the merchant");
}

const TmsDataContracts::Product &PayOperationTransactionData::currentProduct() const
{
    return itemOf(firstCandidate().product, "no product");
}

const TmsDataContracts::BinRange &PayOperationTransactionData::currentBinRange() const
{
    return itemOf(firstCandidate().binRange, "no BIN range");
}

const TmsDataContracts::Aid &PayOperationTransactionData::currentAid() const
{
    return itemOf(firstCandidate().aid, "no AID");
}

bool PayOperationTransactionData::cardHasChip() const
{
    if (EntryType::isChip(cardData.cardEntryType))
        return true;
    return cardData.hasChipServiceCode();
}

TransactionStatus::CODE PayOperationTransactionData::status() const
{
    return m_status;
}

void PayOperationTransactionData::setStatus(TransactionStatus::CODE status)
{
    // Stored before the call, so code that reads status() during the callback gets the new value.
    m_status = status;
    if (statusFunction)
        HostCallback::guarded("status callback", [&] { statusFunction(status); });
}

void PayOperationTransactionData::setApproved(bool approved) const
{
    if (approvalFunction)
        HostCallback::guarded("approval callback", [&] { approvalFunction(approved); });
}

bool PayOperationTransactionData::approvedByGateway() const
{
    // A refused capture whose charge shows an approved pre-authorisation gives false, because
    // captured is false. Without a charge each branch gives false, whatever the flags still hold.
    switch (payRequest.operationType) {
    case PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION:
        return charge && incremented;
    case PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE:
        return charge && captured;
    default:
        return charge && charge->transactions.isApproved;
    }
}

std::optional<TmsDataContracts::Currency> PayOperationTransactionData::find_currency(CurrencyIsoCode::CODE code) const
{
    for (const TmsDataContracts::AcquirerEmvTable &table : emvTables.emvTables) {
        for (const TmsDataContracts::Currency &currency : table.currencies) {
            // Returns a copy; when two tables list the code, the earlier table wins.
            if (currency.code == code)
                return currency;
        }
    }
    return std::nullopt;
}

} // namespace tarvex
