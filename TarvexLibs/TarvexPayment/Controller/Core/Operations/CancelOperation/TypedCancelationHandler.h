#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/Common/TypedHandlerBase.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;

// Takes the card of a cancellation whose charge was typed: number, expiry and, when its product
// asks for it, the security code, all typed on the PIN pad. The number must be the charged
// card's (Exception -1986). A reversal asks nothing.
class TARVEXPAYMENT_EXPORT TypedCancelationHandler : public BaseHandler<CancelOperationTransactionData>,
                                                     public TypedHandlerBase
{
public:
    // A missing PIN pad refuses with Exception -2001.
    explicit TypedCancelationHandler(std::shared_ptr<IPaymentDevice> device);
    ~TypedCancelationHandler() override;

    void handleRequest(CancelOperationTransactionData &data) override;
    void captureTypedCardData(CancelOperationTransactionData &data) const;
};

} // namespace tarvex
