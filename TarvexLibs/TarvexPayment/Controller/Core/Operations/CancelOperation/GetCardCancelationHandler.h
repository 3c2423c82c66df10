#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/Common/MagnecticStripeHandlerBase.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;

// Reads on the PIN pad the card of a cancellation whose charge was not typed, and checks that
// it is the charged card; a charge read from a stripe also asks what its product asks of a
// swiped card (security code, last four digits). A reversal reads no card.
class TARVEXPAYMENT_EXPORT GetCardCancelationHandler : public BaseHandler<CancelOperationTransactionData>,
                                                       public MagnecticStripeHandlerBase
{
public:
    explicit GetCardCancelationHandler(std::shared_ptr<IPaymentDevice> device);
    ~GetCardCancelationHandler() override;

    void handleRequest(CancelOperationTransactionData &data) override;

    // Failed reads read again at most this many times.
    static constexpr int kMaxRepeatedReads = 3;

    // Reads until the PIN pad answers 0; each failed read is shown for 2000 ms and waits for the
    // card's removal, and a read cancelled at the PIN pad (13) is thrown as its AbecsResult. A
    // lost PIN pad (not open, no reply) ends the read at once with its result; any other failed
    // read is repeated at most kMaxRepeatedReads times, then its result is thrown.
    // A card other than the charge's: Exception -1986; no product for it: Exception -1965.
    void getCard(CancelOperationTransactionData &data) const;
    void getMagnecticCardData(CancelOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
