#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Common/MagnecticStripeHandlerBase.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QDate>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// Completes a card read from the magnetic stripe as its product demands: the expiry check,
// the security code and the last four digits.
class TARVEXPAYMENT_EXPORT MagneticStripeTransactionHandler : public BaseHandler<PayOperationTransactionData>,
                                                             public MagnecticStripeHandlerBase
{
public:
    using Clock = std::function<QDate()>;

    explicit MagneticStripeTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~MagneticStripeTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // Today's date for the expiry check; the system date by default.
    void setClock(Clock today);

private:
    Clock m_today;
};

} // namespace tarvex
