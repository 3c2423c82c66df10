/*
 * Brings the payment request in line with what the candidate products allow. The products are
 * merged into one temporary product whose transaction restrictions cover those of the candidates,
 * and the request updates itself against it; a result other than ST_OK is thrown. Later code sees
 * only the changed request, as the merged product is dropped at the end of the step.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/UpdateRequestTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include <algorithm>

namespace tarvex {

namespace {

using TmsDataContracts::TransactionRestriction;

// Widens the target to the hull of the restrictions' limits.
TransactionRestriction &agglutinate(TransactionRestriction &target,
                                    const QList<const TransactionRestriction *> &restrictions)
{
    // Each limit is widened separately: 2 to 6 installments joined with 4 to 12 give 2 to 12. A
    // restriction that occurs twice changes nothing.
    for (const TransactionRestriction *r : restrictions) {
        target.minInstallmentNumber = std::min(target.minInstallmentNumber, r->minInstallmentNumber);
        target.maxInstallmentNumber = std::max(target.maxInstallmentNumber, r->maxInstallmentNumber);
        target.minInstallmentAmount = std::min(target.minInstallmentAmount, r->minInstallmentAmount);
        target.maxInstallmentAmount = std::max(target.maxInstallmentAmount, r->maxInstallmentAmount);
        target.minTransactionAmount = std::min(target.minTransactionAmount, r->minTransactionAmount);
        target.maxTransactionAmount = std::max(target.maxTransactionAmount, r->maxTransactionAmount);
    }
    return target;
}

// A restriction with every limit at zero: the starting point of a merge that takes the widest
// maximum of all products.
TransactionRestriction zeroRestriction()
{
    TransactionRestriction r;
    r.applyToAll = false;
    r.paymentType = PaymentType::UNDEFINED;
    r.installmentType = InstallmentType::UNDEFINED;
    r.minInstallmentNumber = 0;
    r.maxInstallmentNumber = 0;
    r.minInstallmentAmount = 0;
    r.maxInstallmentAmount = 0;
    r.minTransactionAmount = 0;
    r.maxTransactionAmount = 0;
    return r;
}

} // namespace

// Returns pointers into the products' own restriction lists, so these must outlive the result and
// stay unmodified. An empty predicate selects every restriction.
QList<const TransactionRestriction *>
transactionRestrictiontListFrom(const QList<const TmsDataContracts::Product *> &products,
                                const std::function<bool(const TransactionRestriction &)> &predicate)
{
    QList<const TransactionRestriction *> list;
    for (const TmsDataContracts::Product *product : products) {
        for (const TransactionRestriction &restriction : product->transactionRestrictions) {
            if (!predicate || predicate(restriction))
                list.append(&restriction);
        }
    }
    return list;
}

UpdateRequestTransactionHandler::~UpdateRequestTransactionHandler() = default;

void UpdateRequestTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    QList<const TmsDataContracts::Product *> products;
    for (const PaymentCurrentSelectionData &candidate : data.candidates)
        products.append(candidate.product);

    PayOperationRequest &request = data.payRequest;
    // Set before selfUpdate, so that the check already sees the IATA subtype.
    if (request.boardingAmount != 0)
        request.paymentSubType = PaymentSubType::IATA;

    const TmsDataContracts::Product merged = agglutinateProducts(request.operationType, products);
    const AbecsResult::CODE result = request.selfUpdate(merged);
    if (result != AbecsResult::ST_OK)
        throw AbecsResult(result);

    // Settled only after selfUpdate, which therefore still sees an installment type that was left
    // undefined.
    if (request.paymentType == PaymentType::CREDIT && request.installmentType == InstallmentType::UNDEFINED)
        request.installmentType = InstallmentType::NONE;
}

// Everything except the restrictions comes from the first product, including the payment type that
// picks the merge below. An empty list gives a default product.
TmsDataContracts::Product
UpdateRequestTransactionHandler::agglutinateProducts(const PayOperationTypeEnum::CODE &operationType,
                                                     const QList<const TmsDataContracts::Product *> &products) const
{
    if (products.isEmpty())
        return {};

    TmsDataContracts::Product merged = *products.first();
    std::vector<TransactionRestriction> &restrictions = merged.transactionRestrictions;
    // Issuer installments belong to sales only.
    if (operationType != PayOperationTypeEnum::AUTHORIZATION)
        std::erase_if(restrictions, [](const TransactionRestriction &r) {
            return r.installmentType == InstallmentType::ISSUER;
        });
    if (products.size() == 1)
        return merged;

    if (merged.paymentType == PaymentType::CREDIT) {
        // Clears the copy only; the pointers collected next refer to the products themselves.
        restrictions.clear();
        const QList<const TransactionRestriction *> common =
            transactionRestrictiontListFrom(products, [](const TransactionRestriction &r) { return r.applyToAll; });
        // Builds at most one restriction per installment type, from those of that type plus those
        // that apply to all. With a common 1 to 1 and a MERCHANT 2 to 12, NONE and ISSUER get 1 to
        // 1 and MERCHANT gets 1 to 12.
        for (const InstallmentType::CODE type : {InstallmentType::NONE, InstallmentType::MERCHANT, InstallmentType::ISSUER}) {
            const QList<const TransactionRestriction *> typed = transactionRestrictiontListFrom(
                products, [type](const TransactionRestriction &r) { return r.installmentType == type; });
            if (common.isEmpty() && typed.isEmpty())
                continue;
            const QList<const TransactionRestriction *> group = common + typed;
            // Starting from a member of the group, not from zeros, keeps a minimum above zero:
            // minimums of 500 and 300 give 300.
            TransactionRestriction hull = *group.first();
            hull.applyToAll = false;
            agglutinate(hull, group);
            hull.paymentType = PaymentType::CREDIT;
            hull.installmentType = type;
            restrictions.push_back(hull);
        }
        return merged;
    }

    // Guarantees the element that front() needs. With this zero start the minimums cannot rise
    // above 0, while the maximums grow to the largest found.
    if (restrictions.empty())
        restrictions.push_back(zeroRestriction());
    // Dropping the other entries loses no limits, because the last merge collects the restrictions
    // of all products again, the first one's included.
    restrictions.resize(1);
    TransactionRestriction &only = restrictions.front();
    only.paymentType = merged.paymentType;
    only.applyToAll = false;
    only.installmentType = InstallmentType::NONE;
    agglutinate(only, transactionRestrictiontListFrom(products, {}));
    return merged;
}

} // namespace tarvex
