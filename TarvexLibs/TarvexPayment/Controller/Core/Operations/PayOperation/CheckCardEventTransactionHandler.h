#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class CheckEventResponse;
class IPaymentDevice;
class PayOperationTransactionData;

// Learns how the cardholder presents the card before it is read: from a card event the facade
// kept, or by showing the check-card text and waiting for the PIN pad's card event. Records the
// entry type and, for a swipe, the tracks; a stripe read error is counted and thrown for the
// pay operation's typed-entry fallback.
class TARVEXPAYMENT_EXPORT CheckCardEventTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    explicit CheckCardEventTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~CheckCardEventTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // Hands over a card event kept by the facade (used by the next run only). An empty pointer
    // changes nothing.
    void setLastCheckEventResponse(PayOperationTransactionData &data, std::unique_ptr<CheckEventResponse> event);

private:
    void evaluate(PayOperationTransactionData &data, std::unique_ptr<CheckEventResponse> event) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::unique_ptr<CheckEventResponse> m_lastEvent;
};

} // namespace tarvex
