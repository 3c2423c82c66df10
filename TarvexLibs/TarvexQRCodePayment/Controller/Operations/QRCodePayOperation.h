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
class UnitOfWork;

// One QR-code payment: prepare, create the charge (its row stored at once), follow it until it
// settles, then record and show the outcome. Every failure becomes an error entry of the
// answer; the finalize step then runs alone. A charge still waiting when the payment ends by
// abort, expiry or a failed poll is cancelled at the gateway, and its row keeps its last known
// state for reconciliation.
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

private:
    void cancelWaitingCharge(QRCodeOperationTransactionData &data) const;

    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
    UnitOfWork &m_unitOfWork;
    std::unique_ptr<QRCodeOperationTransactionData> m_data;
    StatusCallback m_statusCallback;
    QRCodeCallback m_qrCodeCallback;
    QRCodeTiming m_timing;
};

} // namespace tarvex
