#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Common/TypedHandlerBase.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QDate>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// Completes a typed card: checks that the product allows typing, validates the number and asks
// the expiry and, where the product wants it, the security code.
class TARVEXPAYMENT_EXPORT TypedTransactionHandler : public BaseHandler<PayOperationTransactionData>,
                                                    public TypedHandlerBase
{
public:
    using Clock = std::function<QDate()>;

    explicit TypedTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~TypedTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    void validateTypedEntrymode(const PayOperationTransactionData &data) const;
    void captureTypedCardData(PayOperationTransactionData &data) const;
    // Today's date for the expiry check; the system date by default.
    void setClock(Clock today);

private:
    Clock m_today;
};

} // namespace tarvex
