#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class UnitOfWork;

// Sends the cancellation (with the card read or typed for it) or the reversal (without a card)
// of the charge to the gateway, and keeps the answer whatever it holds. The card's number,
// tracks and security code are encrypted under the EMV tables' card key when there is one.
// The request's exceptions (time-out and the like) are not caught.
//
// Before anything is sent the chain holds the sale (SaleLocks) until the finalisation has written
// its outcome, and reads the stored row again: a confirmation, an undo or a cancellation that went
// through while the card was read or the charge looked up has settled the sale, and this one is
// refused as one that came after it (-1949 an undo of a confirmed sale, -1950 a cancelled one).
//
// A reversal that fails to leave, gets no answer or is answered without the charge (whatever the
// errors say) may still have reached the gateway: the row is stored owing it (PENDING_REVERSAL,
// with its charge id) before the error goes on, so the pending-transactions worker finishes it.
class TARVEXPAYMENT_EXPORT GoOnlineCancelationHandler : public BaseHandler<CancelOperationTransactionData>
{
public:
    // Without a unit of work an owed reversal is only marked on the row held, which the
    // finalisation step writes back.
    GoOnlineCancelationHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                               UnitOfWork *unitOfWork = nullptr);
    ~GoOnlineCancelationHandler() override;

    void handleRequest(CancelOperationTransactionData &data) override;

private:
    void holdSale(CancelOperationTransactionData &data) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork *m_unitOfWork;
};

} // namespace tarvex
