#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

// Gives a chip card the issuer's answer (FNC) so that it runs its second GENERATE AC, and keeps
// the card's final answer. A card that refuses a charge the gateway approved makes the charge
// owed back: the reversal is arranged and written to the row at once.
class TARVEXPAYMENT_EXPORT FinishChipTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    FinishChipTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                                 UnitOfWork *unitOfWork = nullptr);
    ~FinishChipTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    FinishChipResponse finishChip(const PayOperationTransactionData &data) const;
    // Never throws for a gateway failure.
    void sendAdvice(const PayOperationTransactionData &data) const;

private:
    // The charge is owed back (FncDenial): recorded in the payment and, with a unit of work,
    // written to the row at once.
    void arrangeReversal(PayOperationTransactionData &data) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    // Where an owed reversal is written at once; none: the pay operation writes it.
    UnitOfWork *m_unitOfWork = nullptr;
};

} // namespace tarvex
