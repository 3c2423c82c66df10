#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"

#include "TarvexCommon/Enums/TransactionStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentDevice;
class IQRCodeGateway;
class QRCodePayAbort;
class UnitOfWork;

// One QR-code payment: prepare, create the charge (its row stored at once), follow it until it
// settles, then record and show the outcome. Every failure becomes an error entry of the
// answer; the finalize step then runs alone. A charge still waiting when the payment ends by
// abort, expiry or a failed poll is cancelled at the gateway, and its row keeps its last known
// state for reconciliation. The payment's abort is settled with what became of the charge before
// the outcome is shown, so that an abort's caller never waits for the receipts.
class TARVEXQRCODEPAYMENT_EXPORT QRCodePayOperation
    : public BaseOperation<std::shared_ptr<QRCodeDataContracts::QRCodePayRequest>, QRCodeDataContracts::QRCodeResponse>
{
public:
    using StatusCallback = std::function<void(TransactionStatus::CODE, QString)>;
    using QRCodeCallback = std::function<void(const QString &)>;

    QRCodePayOperation(std::shared_ptr<IQRCodeGateway> gateway, std::shared_ptr<IPaymentCallbacks> callbacks,
                       std::shared_ptr<IPaymentDevice> device, UnitOfWork &unitOfWork, StatusCallback statusCallback,
                       QRCodeCallback qrCodeCallback, QRCodeTiming timing = {});
    ~QRCodePayOperation() override;

    bool validateOperation(const std::shared_ptr<QRCodeDataContracts::QRCodePayRequest> &request) const override;
    // Never throws for a failure of the steps. Without a device it answers the single error
    // -1999 and sends nothing.
    QRCodeDataContracts::QRCodeResponse
    processOperation(const std::shared_ptr<QRCodeDataContracts::QRCodePayRequest> &request) override;

    // Reports the status with its fixed text.
    void setStatus(TransactionStatus::CODE status);
    // The abort this payment runs under; without one it makes its own (only the host's
    // `aborted` signal then ends its polling).
    void setAbort(std::shared_ptr<QRCodePayAbort> abort);

private:
    void cancelWaitingCharge(QRCodeOperationTransactionData &data) const;
    // Withdrawn: no charge in hand, or the gateway's last word is that it is cancelled or refused.
    static bool chargeWithdrawn(const QRCodeOperationTransactionData &data);

    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
    UnitOfWork &m_unitOfWork;
    std::unique_ptr<QRCodeOperationTransactionData> m_data;
    StatusCallback m_statusCallback;
    QRCodeCallback m_qrCodeCallback;
    QRCodeTiming m_timing;
    std::shared_ptr<QRCodePayAbort> m_abort;
};

} // namespace tarvex
