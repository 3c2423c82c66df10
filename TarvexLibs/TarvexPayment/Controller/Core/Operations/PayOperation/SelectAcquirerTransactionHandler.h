#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

namespace tarvex {

class PayOperationTransactionData;

// Reduces several candidates to one by the merchant's tax plans: the acquirer whose fitting tax
// entry (card brand, payment type, installments) has the smallest priority wins, the smaller
// acquirer code on a tie. Without any fitting entry the candidates stay as they are. Never
// throws on its own.
class TARVEXPAYMENT_EXPORT SelectAcquirerTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    SelectAcquirerTransactionHandler() = default;
    ~SelectAcquirerTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
};

} // namespace tarvex
