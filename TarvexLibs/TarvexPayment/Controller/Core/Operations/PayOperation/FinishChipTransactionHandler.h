#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Errors/Exception.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

// Gives a chip card the issuer's answer (FNC) so that it runs its second GENERATE AC, and keeps
// the card's final answer. A card that refuses a charge the gateway approved makes the charge
// owed back: the reversal is arranged and written to the row at once. The charge of a capture or
// an increment is its pre-authorisation's, so that reversal releases the whole pre-authorisation:
// the payment then ends with an error of its own that says so (kPreAuthorizationUndone), never
// with the card's refusal alone.
class TARVEXPAYMENT_EXPORT FinishChipTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    // A capture or an increment whose card did not complete it: its pre-authorisation is undone.
    static constexpr int kPreAuthorizationUndone = -1942;
    // The error of that ending, in the operator's words, for the operation that was asked.
    static Exception preAuthorizationUndone(PayOperationTypeEnum::CODE operation);

    FinishChipTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                                 UnitOfWork *unitOfWork = nullptr);
    ~FinishChipTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    FinishChipResponse finishChip(const PayOperationTransactionData &data) const;
    // Never throws for a gateway failure.
    void sendAdvice(const PayOperationTransactionData &data) const;

private:
    // The charge is owed back (FncDenial): recorded in the payment and, with a unit of work,
    // written to the row at once. A capture's or an increment's charge is kept as the
    // pre-authorisation being undone, and the operation no longer counts as made.
    void arrangeReversal(PayOperationTransactionData &data) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    // Where an owed reversal is written at once; none: the pay operation writes it.
    UnitOfWork *m_unitOfWork = nullptr;
};

} // namespace tarvex
