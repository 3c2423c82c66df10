#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <QList>

#include <functional>

namespace tarvex {

class PayOperationTransactionData;

// Every restriction of the products, in product order and then in each product's order, that
// the predicate accepts (all of them with an empty predicate).
TARVEXPAYMENT_EXPORT QList<const TmsDataContracts::TransactionRestriction *>
transactionRestrictiontListFrom(const QList<const TmsDataContracts::Product *> &products,
                                const std::function<bool(const TmsDataContracts::TransactionRestriction &)> &predicate);

// Merges the candidates' products into one whose restrictions span all of them, hands it to the
// host's self-update of the request (which may complete or change the request) and fills two
// request defaults: IATA for a boarding tax, no installments for a credit request without a type.
class TARVEXPAYMENT_EXPORT UpdateRequestTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    UpdateRequestTransactionHandler() = default;
    ~UpdateRequestTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // The products merged; an empty list gives a default product.
    TmsDataContracts::Product agglutinateProducts(const PayOperationTypeEnum::CODE &operationType,
                                                  const QList<const TmsDataContracts::Product *> &products) const;
};

} // namespace tarvex
