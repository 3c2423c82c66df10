#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IQRCodeGateway;

// Asks the gateway to cancel the charge of the stored row, keeps the answer and publishes its
// QR text when it has one. Throws Exception -1957 when the answer has no charge.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeCancelOperationTransactionHandler
    : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    explicit QRCodeCancelOperationTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway);
    ~QRCodeCancelOperationTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

private:
    std::shared_ptr<IQRCodeGateway> m_gateway;
};

} // namespace tarvex
