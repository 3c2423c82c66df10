#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

namespace tarvex {

class PayOperationTransactionData;

namespace TmsDataContracts {
struct TransactionRestriction;
}

// Applies the selected product's and acquirer's limits to the request: the restriction that
// fits the card, the amount limits, the installment limits (credit with installments only) and
// the acquirer's refusal of contactless stripe reads. Only reads; every refusal throws.
class TARVEXPAYMENT_EXPORT AcquirerRestrictionsTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    AcquirerRestrictionsTransactionHandler() = default;
    ~AcquirerRestrictionsTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    virtual void validateAmountLimits(const PayOperationTransactionData &data,
                                      const TmsDataContracts::TransactionRestriction &restriction) const;
    // An installment number of 0 is refused as too few installments, never divided by.
    virtual void validateInstallmentRestrictions(const PayOperationTransactionData &data,
                                                 const TmsDataContracts::TransactionRestriction &restriction) const;
    virtual const TmsDataContracts::TransactionRestriction &
    getTransactionRestrictions(const PayOperationTransactionData &data) const;
};

} // namespace tarvex
