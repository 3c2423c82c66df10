#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IQRCodeGateway;
class UnitOfWork;

// Asks the gateway to cancel the charge of the stored row, keeps the answer and publishes its
// QR text when it has one. Throws Exception -1957 when the answer has no charge.
//
// Before anything is sent it holds the sale (SaleLocks) for the rest of the cancellation, reads
// the stored row again under the hold (already cancelled meanwhile: -1950) and marks it as one
// whose cancellation was sent (cancelationSent), so that a cancellation cut off after the gateway
// refunded is found and settled by the settlement passes.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeCancelOperationTransactionHandler
    : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    // Without a unit of work the row is neither read again nor marked.
    explicit QRCodeCancelOperationTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway,
                                                     UnitOfWork *unitOfWork = nullptr);
    ~QRCodeCancelOperationTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

private:
    std::shared_ptr<IQRCodeGateway> m_gateway;
    UnitOfWork *m_unitOfWork;
};

} // namespace tarvex
