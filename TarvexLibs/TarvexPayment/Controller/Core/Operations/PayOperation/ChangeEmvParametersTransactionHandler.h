#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// For a chip card read by contact on a PIN pad that speaks the fixed-field form, tells the chip
// processing the transaction currency and, with several acquirers' tables, the terminal
// parameters of the AID the chip selected (CNG). The PIN pad's answer does not matter.
class TARVEXPAYMENT_EXPORT ChangeEmvParametersTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    explicit ChangeEmvParametersTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~ChangeEmvParametersTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
