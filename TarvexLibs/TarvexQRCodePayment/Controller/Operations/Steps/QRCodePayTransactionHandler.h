#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IQRCodeGateway;
class UnitOfWork;

// Creates the QR charge at the gateway, stores its row at once, then publishes its QR text.
// The row exists before the customer can see the QR code, so a charge is never live without a
// local record. Throws Exception -1957 when the answer has no charge, and -2001 when the row
// cannot be stored (the charge is then cancelled at once). Throws AbecsResult 13 (cancelled) for
// the payment's abort: before the creation, or after it with the charge stored but its QR code
// unpublished and the polling marked aborted, so that the payment cancels it.
//
// From the creation on, the operation holds its sale (SaleLocks) until the finalize step has
// written the outcome, and the row is stored with the mark of a charge the terminal still has to
// withdraw unless the sale ends (cancelationSent): a sale cut off before its outcome is written is
// settled by the settlement passes, which never touch a sale whose operation still holds it. A
// charge created in the instant before its row is written stays unknown to the terminal: the
// gateway's charges are looked up by the gateway's own id only, which comes with the creation's
// answer.
class TARVEXQRCODEPAYMENT_EXPORT QRCodePayTransactionHandler : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    QRCodePayTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway, UnitOfWork &unitOfWork);
    ~QRCodePayTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

private:
    void storeCreatedCharge(QRCodeOperationTransactionData &data) const;

    std::shared_ptr<IQRCodeGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
