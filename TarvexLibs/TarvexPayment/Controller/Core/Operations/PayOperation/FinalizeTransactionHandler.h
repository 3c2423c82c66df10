#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class BaseMessage;
class IGateway;
class IPaymentCallbacks;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

// Last step of the pay chain, and the one the pay operation runs alone after any failure: sends
// an owed reversal, writes the payment's outcome into its row, tells the host the approval and
// hands it the receipts, shows the result on the PIN pad and closes it. Works on a payment state
// in any condition.
class TARVEXPAYMENT_EXPORT FinalizeTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    FinalizeTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                               std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork);
    ~FinalizeTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    void displayResultMessage(PayOperationTransactionData &data) const;
    void updateDisplayMessageBasedOnAuthorizationResponseCode(PayOperationTransactionData &data,
                                                              BaseMessage &message) const;
    bool getShortReceipt() const;
    void updateTransactionEntity(const PayOperationTransactionData &data) const;
    // A pre-authorisation being undone takes the charge the reversal's answer shows.
    void sendReversal(PayOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
