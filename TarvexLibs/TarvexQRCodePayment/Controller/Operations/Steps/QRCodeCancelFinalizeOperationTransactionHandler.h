#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <QString>

#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class UnitOfWork;

// Last step of a QR cancellation: writes the cancelled charge into the stored row and shows
// the outcome. It never throws: a failure of the host, the mapping or the database is logged,
// a row that cannot be written at critical level with NSU and charge id.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeCancelFinalizeOperationTransactionHandler
    : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    // Laid out for the PIN pad's two lines of 16 columns.
    static const QString CANCEL_APPROVED_MESSAGE;
    static const QString CANCEL_DENIED_MESSAGE;

    QRCodeCancelFinalizeOperationTransactionHandler(std::shared_ptr<IPaymentCallbacks> callbacks,
                                                    UnitOfWork &unitOfWork, QRCodeTiming timing = {});
    ~QRCodeCancelFinalizeOperationTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

    // A cancelled transaction makes the answer successful; the row takes the charge and is
    // updated in place (inserted when it has no id). The row's mark of a cancellation sent is
    // cleared, unless the charge's refund still waits: the settlement passes then follow it.
    void updateTransactionEntity(QRCodeOperationTransactionData &data) const;
    void displayResultMessage(const QRCodeOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
    QRCodeTiming m_timing;
};

} // namespace tarvex
