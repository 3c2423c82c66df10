#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class UnitOfWork;

// Last step of a QR payment, and the only one that runs after a failure: records the charge's
// last known state in its row and shows the outcome (receipts printed, or a text left on the
// PIN pad for two seconds). It never throws: a failure of the host, the mapping or the
// database is logged, a row that cannot be written at critical level with NSU and charge id.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeFinalizeTransactionHandler : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    QRCodeFinalizeTransactionHandler(std::shared_ptr<IPaymentCallbacks> callbacks, UnitOfWork &unitOfWork,
                                     QRCodeTiming timing = {});
    ~QRCodeFinalizeTransactionHandler() override;

    // The sale's hold (taken when its charge was created) ends once the row is written.
    void handleRequest(QRCodeOperationTransactionData &data) override;

    // An answer without errors and with a charge finishes the payment (status 11). The row
    // stored when the charge was created takes the last known charge (the answer's, else the
    // last one seen), errors or not; without such a row a clean answer gets a new row. The row
    // keeps the mark of a charge to withdraw only while that charge still waits (its withdrawal
    // failed).
    void updateTransactionEntity(QRCodeOperationTransactionData &data) const;
    void displayResultMessage(const QRCodeOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
    QRCodeTiming m_timing;
};

} // namespace tarvex
