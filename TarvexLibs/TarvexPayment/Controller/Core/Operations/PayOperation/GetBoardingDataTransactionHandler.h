#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// For products that carry an airport boarding tax: asks the tax on the PIN pad when the request
// brings none and marks the payment as an IATA payment.
class TARVEXPAYMENT_EXPORT GetBoardingDataTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    explicit GetBoardingDataTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~GetBoardingDataTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
