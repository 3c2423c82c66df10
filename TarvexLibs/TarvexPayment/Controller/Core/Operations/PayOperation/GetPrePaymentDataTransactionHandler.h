#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <memory>

namespace tarvex {

class IPaymentDevice;
class ITms;
class PayOperationTransactionData;

namespace TmsDataContracts {
struct UserInputRequest;
}

// Collects, once per payment, the values the merchant's profile asks before every payment,
// has the terminal-management service validate them at each blocking input (a refused group
// is asked again, without limit; only a failed prompt leaves) and keeps them as the payment's
// metadata for the charge. The values themselves are never logged.
class TARVEXPAYMENT_EXPORT GetPrePaymentDataTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    GetPrePaymentDataTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<ITms> tms);
    ~GetPrePaymentDataTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // Asks one input and returns its answer as text.
    QString getUserInputData(const TmsDataContracts::UserInputRequest &input) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<ITms> m_tms;
};

} // namespace tarvex
