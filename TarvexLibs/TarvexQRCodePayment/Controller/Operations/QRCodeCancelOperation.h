#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"

#include "TarvexCommon/Enums/TransactionStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IQRCodeGateway;
class UnitOfWork;

// The cancellation of one stored QR-code payment: find its row, mark it and ask the gateway to
// cancel the charge, follow it while it waits, then update the row and show the outcome. A failure
// ends the chain at once with an answer holding only that error; a row left marked (the gateway's
// word never came) is settled by the settlement passes (QRCodePayment::settleCancelation).
class TARVEXQRCODEPAYMENT_EXPORT QRCodeCancelOperation
    : public BaseOperation<QRCodeDataContracts::QRCodeCancelRequest, QRCodeDataContracts::QRCodeResponse>
{
public:
    using StatusCallback = std::function<void(TransactionStatus::CODE, QString)>;
    using QRCodeCallback = std::function<void(const QString &)>;

    QRCodeCancelOperation(std::shared_ptr<IQRCodeGateway> gateway, std::shared_ptr<IPaymentCallbacks> callbacks,
                          UnitOfWork &unitOfWork, StatusCallback statusCallback, QRCodeCallback qrCodeCallback,
                          QRCodeTiming timing = {});
    ~QRCodeCancelOperation() override;

    // Throws Exception -1980 "NSU invalid" unless the NSU is 1 to 9 digits.
    bool validateOperation(const QRCodeDataContracts::QRCodeCancelRequest &request) const override;
    // Never throws for a failure of the steps.
    QRCodeDataContracts::QRCodeResponse processOperation(const QRCodeDataContracts::QRCodeCancelRequest &request) override;

    // Reports the status with its fixed text.
    void setStatus(TransactionStatus::CODE status);

private:
    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
    StatusCallback m_statusCallback;
    QRCodeCallback m_qrCodeCallback;
    QRCodeTiming m_timing;
};

} // namespace tarvex
