#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;
class ReferralHelper;

// For debit payments the product flags for it: asks the product's confirmation questions on the
// PIN pad, in a random order, as encrypted answers that travel with the charge.
class TARVEXPAYMENT_EXPORT PositiveConfirmationTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    PositiveConfirmationTransactionHandler(std::shared_ptr<IPaymentDevice> device, ReferralHelper &referralHelper);
    ~PositiveConfirmationTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    ReferralHelper &m_referralHelper;
};

} // namespace tarvex
