/*
 * Narrows the candidate list in two passes. The first looks up the merchant's tax plan for each
 * candidate's acquirer and records a fitting tax entry under the acquirer code; the second finds
 * the entry with the lowest priority and keeps the first candidate of that acquirer. The map only
 * holds pointers into the merchant's plans, which are not changed meanwhile.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/SelectAcquirerTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexTms/TmsDataContracts/TaxPlanContracts.h"

#include <QDebug>

#include <map>

namespace tarvex {

namespace {

// Installments matter for credit only. An entry without a range serves credit without
// installments, and an entry with a range serves the rest, both ends included: a range of 2 to 6
// accepts 6 and refuses 7.
bool fits(const TmsDataContracts::TaxEntity &tax, const PaymentCurrentSelectionData &candidate,
          const PayOperationRequest &request)
{
    if (tax.cardBrand != candidate.product->brandCode || tax.paymentType != request.paymentType)
        return false;
    if (request.paymentType != PaymentType::CREDIT)
        return true;
    if (request.installmentType == InstallmentType::NONE)
        return !tax.installmentRange;
    return tax.installmentRange && tax.installmentRange->minimum <= request.installmentNumber
           && request.installmentNumber <= tax.installmentRange->maximum;
}

} // namespace

SelectAcquirerTransactionHandler::~SelectAcquirerTransactionHandler() = default;

void SelectAcquirerTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    // An empty list passes this test but records no entry, so it leaves unchanged further down.
    if (data.candidates.size() == 1)
        return;
    qDebug() << "== SelectAcquirerTransactionHandler::handleRequest";

    // Ordered by acquirer code, so that the smaller code wins a tie of priorities.
    std::map<AcquirerEnum::CODE, const TmsDataContracts::TaxEntity *> entries;
    for (const PaymentCurrentSelectionData &candidate : data.candidates) {
        const AcquirerEnum::CODE acquirer = candidate.acquirerEmvTable->acquirer;
        const TmsDataContracts::TaxPlan *plan = nullptr;
        for (const TmsDataContracts::TaxPlan &taxPlan : data.merchant.taxPlans) {
            if (taxPlan.acquirer == acquirer) {
                plan = &taxPlan;
                break;
            }
        }
        if (!plan)
            continue;
        for (const TmsDataContracts::TaxEntity &tax : plan->taxes) {
            if (fits(tax, candidate, data.payRequest)) {
                entries[acquirer] = &tax;
                break;
            }
        }
    }
    if (entries.empty())
        return;

    auto best = entries.cbegin();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The strict comparison keeps the earlier entry on a tie: priorities 2, 1, 1 for codes 1,
        // 3, 5 select code 3.
        if (it->second->priority < best->second->priority)
            best = it;
    }
    for (const PaymentCurrentSelectionData &candidate : data.candidates) {
        if (candidate.acquirerEmvTable->acquirer == best->first) {
            // Copied first because the candidate is a reference into the list being replaced. The
            // loop must not go on after that assignment, hence the return.
            const PaymentCurrentSelectionData chosen = candidate;
            data.candidates = {chosen};
            return;
        }
    }
}

} // namespace tarvex
