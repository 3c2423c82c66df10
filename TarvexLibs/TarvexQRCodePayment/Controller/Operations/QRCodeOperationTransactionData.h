#pragma once

#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/SaleLocks.h"

#include "TarvexCommon/Enums/TransactionStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

namespace Entities {
class Transaction;
}

namespace TmsDataContracts {
struct EmvTablesResponse;
}

class QRCodePayAbort;

// What the steps of one QR payment or cancellation hand from one to the next. Exactly one of
// the two requests is set; the steps tell a payment from a cancellation by it. Used only on
// the operation's thread.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeOperationTransactionData : public QRCodeDataContracts::QRCodeResponse
{
public:
    using StatusCallback = std::function<void(TransactionStatus::CODE)>;
    using QRCodeCallback = std::function<void(const QString &)>;

    // How the status polling ended, for the pay operation to settle a charge still waiting.
    enum class PollingEnd {
        NotPolled, // the step did not run, or ran without polling (no QR text, no charge)
        Settled,   // the charge left its waiting states
        Expired,   // the waiting time passed while the charge still waited
        Aborted,   // the operator aborted
        Failed,    // a poll brought no charge or its request threw
    };

    QRCodeOperationTransactionData(std::shared_ptr<QRCodeDataContracts::QRCodePayRequest> request,
                                   StatusCallback statusCallback, QRCodeCallback qrCodeCallback);
    // Starts with the stored row the request carries, if any.
    QRCodeOperationTransactionData(std::shared_ptr<QRCodeDataContracts::QRCodeCancelRequest> request,
                                   StatusCallback statusCallback, QRCodeCallback qrCodeCallback);
    ~QRCodeOperationTransactionData() override;

    QRCodeOperationTransactionData(const QRCodeOperationTransactionData &) = delete;
    QRCodeOperationTransactionData &operator=(const QRCodeOperationTransactionData &) = delete;

    // Stores the status, then tells the operation.
    void setStatus(TransactionStatus::CODE status);
    TransactionStatus::CODE getStatus() const;
    // Stores the QR text, then hands it to the operation.
    void setQRCodeData(const QString &data);

    // Keeps a charge the gateway answered with: the latest one seen, and the id of the first,
    // which the polls and a later cancellation use.
    void rememberCharge(const std::shared_ptr<QRCodeGatewayDataContracts::Charge> &charge);

    // The stored row: found by NSU or carried (cancellation), or stored when the charge was
    // created (payment).
    std::shared_ptr<Entities::Transaction> transactionEntity;
    // The latest gateway answer; never null.
    std::shared_ptr<QRCodeDataContracts::QRCodeResponse> response;
    std::shared_ptr<QRCodeDataContracts::QRCodePayRequest> payRequest;
    std::shared_ptr<QRCodeDataContracts::QRCodeCancelRequest> cancelRequest;
    std::shared_ptr<TmsDataContracts::EmvTablesResponse> emvTables;
    TransactionStatus::CODE status = TransactionStatus::UNDEFINED;
    StatusCallback statusCallback;
    QRCodeCallback qrCodeCallback;
    QString qrCodeData;

    // The gateway's id of the charge this operation created or cancelled; kept across polls,
    // whose answers may come without a charge.
    QString chargeId;
    // The last charge any answer carried.
    std::shared_ptr<QRCodeGatewayDataContracts::Charge> lastCharge;
    PollingEnd pollingEnd = PollingEnd::NotPolled;
    // The payment's abort (none for a cancellation).
    std::shared_ptr<QRCodePayAbort> abort;
    // A cancellation holds its sale from the mark it leaves on the row before the gateway is asked,
    // a payment from its charge's creation, until the outcome is written (see SaleLocks).
    std::unique_ptr<SaleLocks::Hold> saleHold;
};

} // namespace tarvex
