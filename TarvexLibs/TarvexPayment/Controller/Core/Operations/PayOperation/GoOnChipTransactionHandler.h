#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class TransactionEncryptionHelper;

// Runs the chip's risk management and cardholder verification (GOC) and records its first
// decision: approve offline, refuse offline or go online. A refusal, or a failure the acquirer
// wants to hear about, is reported to the gateway with a denial advice before the chain stops.
class TARVEXPAYMENT_EXPORT GoOnChipTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    GoOnChipTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                               TransactionEncryptionHelper &encryptionHelper);
    ~GoOnChipTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    GoOnChipResponse goOnChip(PayOperationTransactionData &data) const;
    // Never throws for a gateway failure.
    void report1stGAC(const PayOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    TransactionEncryptionHelper &m_encryptionHelper;
};

} // namespace tarvex
