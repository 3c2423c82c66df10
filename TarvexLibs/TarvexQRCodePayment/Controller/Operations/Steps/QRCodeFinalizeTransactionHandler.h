#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IQRCodeGateway;
class UnitOfWork;

// Last step of a QR payment, and the only one that runs after a failure: records the charge's
// last known state in its row and shows the outcome (receipts printed, or a text left on the
// PIN pad for two seconds). It never throws: a failure of the host, the mapping or the
// database is logged, a row that cannot be written at critical level with NSU and charge id.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeFinalizeTransactionHandler : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    QRCodeFinalizeTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway, std::shared_ptr<IPaymentCallbacks> callbacks,
                                     UnitOfWork &unitOfWork, QRCodeTiming timing = {});
    ~QRCodeFinalizeTransactionHandler() override;

    // recordOutcome, then showOutcome.
    void handleRequest(QRCodeOperationTransactionData &data) override;

    // Writes the row (see updateTransactionEntity) and ends the sale's hold, taken when its charge
    // was created. A sale is approved only once its row says so: a paid charge whose row is not
    // written is refunded at once, and the answer carries the error -2001 and no charge. The
    // refund's outcome is stored when the gateway has ended the charge and the database takes it;
    // otherwise the row keeps the mark it got when the QR code showed, and the settlement passes
    // withdraw the charge. A clean answer then finishes the payment (status 11).
    void recordOutcome(QRCodeOperationTransactionData &data) const;
    // Shows the outcome; whatever fails there is logged.
    void showOutcome(const QRCodeOperationTransactionData &data) const;

    // The row stored when the charge was created takes the last known charge (the answer's, else
    // the last one seen), errors or not; without such a row a clean answer gets a new row. The row
    // keeps the mark of a charge to withdraw only while that charge still waits (its withdrawal
    // failed). Whether the row now holds that charge.
    bool updateTransactionEntity(QRCodeOperationTransactionData &data) const;
    void displayResultMessage(const QRCodeOperationTransactionData &data) const;

private:
    void refundUnrecordedPayment(QRCodeOperationTransactionData &data) const;

    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
    QRCodeTiming m_timing;
};

} // namespace tarvex
