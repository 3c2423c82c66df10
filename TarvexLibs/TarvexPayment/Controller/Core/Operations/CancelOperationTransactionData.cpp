/*
 * Carries one cancellation from step to step and holds the decisions that depend on several steps'
 * results. The look-up supplies the row and acquirer table, the card step adds the card, and
 * setProduct combines the three. writeDecidedRow compares the working row with the one last read
 * or written and sends only the difference to the database. toResult can be called at any stage,
 * since it fills in just what exists by then.
 */
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <utility>

namespace tarvex {

namespace {

// The BIN-range rule of the card-brand step: a plain (not special) range that holds the BIN.
bool holdsBin(const std::vector<TmsDataContracts::BinRange> &ranges, quint64 bin)
{
    // Both ends belong to the range: 400000 to 499999 holds 400000 and 499999 alike. Special
    // ranges are passed over even when they hold the BIN.
    for (const TmsDataContracts::BinRange &range : ranges) {
        if (!range.isSpecial && range.begin <= bin && bin <= range.end)
            return true;
    }
    return false;
}

} // namespace

// The request, tables and merchant are kept as references, so the caller's objects must outlive
// this one. The row is shared with the request until the look-up replaces the pointer with its
// refreshed copy.
CancelOperationTransactionData::CancelOperationTransactionData(const LibDataContracts::CancelRequest &request,
                                                               const TmsDataContracts::EmvTablesResponse &emvTables,
                                                               const TmsDataContracts::Merchant &merchant,
                                                               StatusFunction statusFunction)
    : cancelRequest(request),
      emvTables(emvTables),
      merchant(merchant),
      transaction(request.transaction),
      statusFunction(std::move(statusFunction))
{
}

CancelOperationTransactionData::~CancelOperationTransactionData() = default;

bool CancelOperationTransactionData::cardRequired() const
{
    return !cancelRequest.isReversal;
}

void CancelOperationTransactionData::setStatus(CancelationStatus::CODE status) const
{
    if (statusFunction)
        statusFunction(status);
}

std::shared_ptr<TmsDataContracts::Product> CancelOperationTransactionData::getProduct() const
{
    return product;
}

void CancelOperationTransactionData::setProduct()
{
    // All three are needed: the card gives the BIN, the row the payment type and the table the
    // candidates.
    if (!cardData || !transaction || acquirerEmvTable == nullptr) {
        throw Exception(Exception::CODE(-2000),
                        QStringLiteral("No product can be chosen without the card, the stored row and the acquirer table"));
    }
    const quint64 bin = cardData->getBin();
    const int paymentType = transaction->getpaymentType();
    for (const TmsDataContracts::Product &candidate : acquirerEmvTable->products) {
        if (candidate.paymentType == paymentType && holdsBin(candidate.ranges, bin)) {
            // A copy, so the product stays valid apart from the table. With overlapping ranges the
            // table's order decides.
            product = std::make_shared<TmsDataContracts::Product>(candidate);
            return;
        }
    }
    throw Exception(Exception::CODE(-1965));
}

LibDataContracts::CancelResponse CancelOperationTransactionData::toResult() const
{
    LibDataContracts::CancelResponse result;
    if (response) {
        result = *response;
    } else {
        result.success = success;
        result.errors = errors;
        result.traceKey = traceKey;
        result.statusCode = statusCode;
    }
    // Applied to both kinds of answer, so the row's acquirer replaces whatever a finished response
    // held.
    if (transaction)
        result.acquirer = static_cast<AcquirerEnum::CODE>(Json::valueOfText(Json::acquirerWords(), transaction->getacquirerName()));
    if (cardData)
        result.entryType = cardData->cardEntryType;
    return result;
}

RowWriteBack::Result CancelOperationTransactionData::writeDecidedRow(const TransactionRepository &repository)
{
    // With no stored row to update, or a working row of another id, there is nothing to write and
    // callers see success.
    if (!transaction || !stored || transaction->getId() != stored->getId())
        return RowWriteBack::Result::Written;
    const Entities::Transaction &decided = *transaction;
    QMap<QString, QVariant> columns = RowWriteBack::changedColumns(*stored, decided);
    // Must be tested before the state columns are added, as the map is never empty afterwards.
    if (columns.isEmpty())
        return RowWriteBack::Result::Written;
    // The state the row is left in goes with whatever changed, so that `stored` tells the state of
    // the row as written.
    columns.insert(RowWriteBack::columnsOf(decided, {QStringLiteral("operationStatus"), QStringLiteral("chargeStatus"),
                                                     QStringLiteral("transactionId"), QStringLiteral("isCanceled")}));

    // Decides whether the outcome may go on a row another operation has changed; by default it may
    // not. Cancelled is tested first, so it wins over an owed reversal.
    RowWriteBack::Applies stillApplies = [](const Entities::Transaction &) { return false; };
    if (decided.getisCanceled() || decided.getchargeStatus() == ChargeStatus::CANCELED)
        stillApplies = [](const Entities::Transaction &) { return true; };
    else if (decided.getoperationStatus() == OperationStatus::PENDING_REVERSAL)
        stillApplies = [](const Entities::Transaction &now) {
            // If the sale was confirmed meanwhile and now stands at PROCESSED, this yields false
            // and the row is not marked as owing its reversal.
            return now.getoperationStatus() != OperationStatus::PROCESSED;
        };

    const RowWriteBack::Result result = RowWriteBack::write(repository, columns, *stored, stillApplies);
    // The baseline moves only on success, so after a failed or declined write the next call still
    // finds the same differences.
    if (result == RowWriteBack::Result::Written)
        stored = decided;
    return result;
}

} // namespace tarvex
