#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentDevice;
class UnitOfWork;

// Last step of the cancel chain, also run alone after any failure: builds the public answer
// from the gateway's, writes what it decided about the row, lets the sale go, prints the
// cancellation receipts and shows the outcome on the PIN pad.
class TARVEXPAYMENT_EXPORT FinalizeCancelationHandler : public BaseHandler<CancelOperationTransactionData>
{
public:
    FinalizeCancelationHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                               UnitOfWork &unitOfWork);
    ~FinalizeCancelationHandler() override;

    // The PIN-pad texts of the outcome.
    static QString approvedText();
    static QString deniedText();

    void handleRequest(CancelOperationTransactionData &data) override;

    // The receipts of a cancellation the gateway made, for the host to print.
    struct Receipts
    {
        QStringList merchantLines;
        QStringList cardholderLines;
    };

    // Turns the gateway's answer into the public one; when the charge was cancelled, refreshes
    // and settles the row and, for a cancellation, makes its receipts (none for an undo or a
    // refusal), which the caller prints.
    std::optional<Receipts> setUpResponse(CancelOperationTransactionData &data) const;
    // Whether the cardholder gets the short copy.
    bool getShortReceipt(const CancelOperationTransactionData &data) const;

private:
    // Stores the row the data holds: what the cancellation decided about the stored row it read,
    // on that row as it still stands (CancelOperationTransactionData::writeDecidedRow); a row built
    // from the gateway's charge as the stored row of the same charge, or as a new row; never a
    // caller's row, stored or not, that the chain did not read itself.
    void storeTransaction(CancelOperationTransactionData &data) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
