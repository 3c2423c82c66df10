#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

namespace tarvex {

class PayOperationTransactionData;

// Checks the card against the products of the remaining candidates: the length of its number,
// the card of an incremental pre-authorisation or capture against the stored one, the entry
// mode (a mode is allowed when any candidate allows it) and, for a swipe, the chip rule and the
// mandatory tracks. Refuses by throwing; its only write clears the stripe-fallback flag of a
// card without a chip.
class TARVEXPAYMENT_EXPORT ValidateProductsTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    ValidateProductsTransactionHandler() = default;
    ~ValidateProductsTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

    void validateCardNumber(const PayOperationTransactionData &data) const;
    void validateCardRestrictions(const PayOperationTransactionData &data) const;
    void validateMagnecticEntryMode(PayOperationTransactionData &data) const;
};

} // namespace tarvex
