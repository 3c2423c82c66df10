#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <optional>
#include <vector>

namespace tarvex {

class PayOperationTransactionData;

// Converters between the three shapes of a card transaction: the gateway's charge, the stored
// row and the public charge summary; also the public cancellation answer and the summarised
// report. They never throw, never touch the database and leave every field they do not set
// unchanged. A stored row holds the card number masked only, and no EMV tag that carries card
// data (track 2 equivalent, PAN, holder name, expiry, discretionary data, record templates).
class TARVEXPAYMENT_EXPORT Mapping
{
public:
    static void toCancelResponse(const GatewayDataContracts::CancelResponse &gatewayResponse,
                                 LibDataContracts::CancelResponse &response);
    // keepReceipts: the row's receipt texts stay as they are. The row's identifiers (NSU,
    // charge id, merchant transaction id, merchant charge id) stay when the charge leaves them empty.
    static void toTransactionEntity(const GatewayDataContracts::Charge &charge, Entities::Transaction &transaction,
                                    bool keepReceipts);
    static void toTransactionEntity(const PayOperationTransactionData &data, Entities::Transaction &transaction);
    static void toPaymentResultCharge(const Entities::Transaction &transaction,
                                      LibDataContracts::PaymentResultCharge &charge);
    // A gateway's time (a creation or capture time) as a payment's end tells it: local time with
    // its offset, e.g. 2024-01-15T10:00:00.000-03:00. A text that is no date stays as it came.
    static QString toLocalIsoTime(const QString &gatewayTime);
    // The time of a charge as its stored row keeps it and its end tells it: a pre-authorisation's
    // is the time of its newest hold (its last increment's), any other the gateway's creation time.
    static QString creationTimeOf(const GatewayDataContracts::TransactionResult &result);
    // What a capture or an increment that ended without being made asked, and the errors its end
    // told, as its pre-authorisation's row keeps them (failedEnd).
    struct FailedContinuation
    {
        quint64 amount = 0;
        QString merchantChargeId;
        std::vector<Models::Error> errors;
        QString operatorMessage;
    };
    // The row's text of a payment that is a capture or an increment the gateway did not make, or
    // that its chip card undid, whose end tells the operator `operatorMessage`; empty for any other
    // payment.
    static QString failedEndText(const PayOperationTransactionData &data, const QString &operatorMessage);
    // The same text for an operation that asked `amount` (under `merchantChargeId`) and ended with
    // `errors`, whoever tells its end.
    static QString failedEndText(quint64 amount, const QString &merchantChargeId, const std::vector<Models::Error> &errors,
                                 const QString &operatorMessage);
    // What the row's failedEnd holds; none when the operation that wrote the row last was made (or
    // is no capture nor increment, or the row was stored before it was kept).
    static std::optional<FailedContinuation> failedContinuationOf(const Entities::Transaction &transaction);
    static void toSummarizedReportResponse(const LibDataContracts::ReportResponse &report,
                                           LibDataContracts::SummarizedReportResponse &summary);
};

} // namespace tarvex
