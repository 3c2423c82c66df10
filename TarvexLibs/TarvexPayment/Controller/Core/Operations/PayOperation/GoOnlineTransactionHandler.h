#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

// Stores the payment's row (PENDING) before anything leaves, sends the charge with the gateway
// operation the pay request asks for, and takes the answer into the payment. A lost answer is
// looked up by the merchant transaction id after a pause; a charge that never came back leaves
// the row owing a reversal.
class TARVEXPAYMENT_EXPORT GoOnlineTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    GoOnlineTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                               UnitOfWork &unitOfWork);
    ~GoOnlineTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    QString createNewMerchantTransactionId(const QString &serialNumber) const;
    GatewayDataContracts::ChargeResponse goOnline(const PayOperationTransactionData &data) const;
    // The pause before the lookup of a lost answer (tests make it instant).
    void setSleepFunction(SleepFunction sleep);

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
    SleepFunction m_sleep;
};

} // namespace tarvex
