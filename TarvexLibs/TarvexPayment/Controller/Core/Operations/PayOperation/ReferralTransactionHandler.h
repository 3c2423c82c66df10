#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class ReferralHelper;
class UnitOfWork;

// When the gateway answers a charge with referral questions, asks them on the PIN pad and sends
// the charge again with the encrypted answers. Refused questions turn the payment into a
// reversal of the first charge.
class TARVEXPAYMENT_EXPORT ReferralTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    ReferralTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                               ReferralHelper &referralHelper, UnitOfWork *unitOfWork = nullptr);
    ~ReferralTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    GatewayDataContracts::ChargeResponse goOnline(const PayOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    ReferralHelper &m_referralHelper;
    // Where an owed reversal is written at once; none: the pay operation writes it.
    UnitOfWork *m_unitOfWork = nullptr;
};

} // namespace tarvex
