#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Controller/Core/RowWriteBack.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CancelationStatus.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexCommon/Models/CardData.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class TransactionRepository;

// The state of one cancellation or reversal, shared by the steps of the cancel chain: the
// stored row and the gateway's charge being cancelled, the acquirer table and product of the
// card, the card read for it, the gateway's answer and the public answer. A cancellation never
// restarts, so there is no reset. The result envelope of the base collects the errors.
class TARVEXPAYMENT_EXPORT CancelOperationTransactionData : public Models::AbstractResponseModel
{
public:
    using StatusFunction = std::function<void(CancelationStatus::CODE)>;

    CancelOperationTransactionData(const LibDataContracts::CancelRequest &request,
                                   const TmsDataContracts::EmvTablesResponse &emvTables,
                                   const TmsDataContracts::Merchant &merchant, StatusFunction statusFunction);
    ~CancelOperationTransactionData() override;

    CancelOperationTransactionData(const CancelOperationTransactionData &) = delete;
    CancelOperationTransactionData &operator=(const CancelOperationTransactionData &) = delete;

    // A reversal reads no card.
    bool cardRequired() const;
    // Reports the status through the status function; nothing is stored.
    void setStatus(CancelationStatus::CODE status) const;
    // Empty before setProduct.
    std::shared_ptr<TmsDataContracts::Product> getProduct() const;
    // The first product of the acquirer table whose BIN ranges hold the card's BIN and whose
    // payment type is the row's. None: Exception -1965 (card not supported). Without a card,
    // a row or an acquirer table nothing can be chosen: Exception -2000 naming what is missing.
    void setProduct();
    // The public answer: the finalize step's answer when it ran to its end, else this object's
    // envelope with the errors recorded so far; the acquirer comes from the stored row and the
    // entry type from the card read, whenever those exist.
    LibDataContracts::CancelResponse toResult() const;
    // Writes what the cancellation decided about the stored row (the columns in which
    // `transaction` differs from `stored`, with the state it leaves) on the row as it still stands
    // (RowWriteBack), and takes the row as written for `stored`. When another operation wrote the
    // row meanwhile, the outcome still goes on it when the gateway showed the charge cancelled
    // (its newest word about the money), and a reversal still owed goes on it unless that operation
    // settled the sale (confirmed, undone, cancelled or given up); anything else (the look-up's view
    // of the charge) leaves the other operation's row as it stands. Nothing is written before the
    // look-up took a stored row, nor when nothing changed.
    RowWriteBack::Result writeDecidedRow(const TransactionRepository &repository);

    const LibDataContracts::CancelRequest &cancelRequest;
    const TmsDataContracts::EmvTablesResponse &emvTables;
    const TmsDataContracts::Merchant &merchant;
    // The stored row being cancelled; starts as the request's row (shared, not copied).
    std::shared_ptr<Entities::Transaction> transaction;
    // The row as this cancellation last read it from the database or wrote it there; none until
    // the look-up took a stored row. A caller's copy is never taken for it: the chain writes only
    // what it decided since it read the row itself.
    std::optional<Entities::Transaction> stored;
    std::shared_ptr<GatewayDataContracts::Charge> charge;
    // The table of the row's acquirer, chosen by the first step.
    const TmsDataContracts::AcquirerEmvTable *acquirerEmvTable = nullptr;
    std::shared_ptr<TmsDataContracts::Product> product;
    std::unique_ptr<Models::CardData> cardData;
    std::unique_ptr<GatewayDataContracts::CancelResponse> gatewayResponse;
    std::unique_ptr<LibDataContracts::CancelResponse> response;
    StatusFunction statusFunction;
    // The sale held from the moment the chain goes to the gateway until its outcome is written.
    std::unique_ptr<SaleLocks::Hold> saleHold;
};

} // namespace tarvex
