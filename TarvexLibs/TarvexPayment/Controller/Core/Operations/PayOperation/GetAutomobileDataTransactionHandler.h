#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/BaseGetAutomobileData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// For fleet cards read by chip: collects the fleet data the issuer wants and makes the payment a
// vehicle-voucher payment.
class TARVEXPAYMENT_EXPORT GetAutomobileDataTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    explicit GetAutomobileDataTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~GetAutomobileDataTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // The issuer's implementation for the card; empty when the card needs no fleet data.
    virtual std::unique_ptr<BaseGetAutomobileData> getImplementation(const PayOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
