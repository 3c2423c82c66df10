// The request update (merged product, the host's self-update, request defaults) and the
// acquirer selection by the merchant's tax plans.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/SelectAcquirerTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/UpdateRequestTransactionHandler.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using TmsDataContracts::Product;
using TmsDataContracts::TransactionRestriction;

// Runs two payment steps on hand-built data and compares what they leave there. Small builders
// make restrictions, products, tax entries and plans out of a few numbers. The merge tests pass
// products straight to the merging functions, while the step tests start a payment on a
// PayFixture, fill data.candidates and call handleRequest(), which changes that same data.
// Candidates are plain pointers into the fixture's tables, so the tables must be complete before
// candidates are built and must outlive them.
TransactionRestriction restriction(InstallmentType::CODE type, quint8 minN, quint8 maxN, quint64 minAmount,
                                   quint64 maxAmount, bool applyToAll = false,
                                   PaymentType::CODE paymentType = PaymentType::CREDIT)
{
    TransactionRestriction r;
    r.applyToAll = applyToAll;
    r.paymentType = paymentType;
    r.installmentType = type;
    r.minInstallmentNumber = minN;
    r.maxInstallmentNumber = maxN;
    // The installment amounts are derived from the transaction amounts, so one pair fills both
    // ranges with different values: 50 and 900 give 5 to 450. Division is whole, so a minimum of 1
    // becomes 0.
    r.minInstallmentAmount = minAmount / 10;
    r.maxInstallmentAmount = maxAmount / 2;
    r.minTransactionAmount = minAmount;
    r.maxTransactionAmount = maxAmount;
    return r;
}

Product product(PaymentType::CODE type, std::vector<TransactionRestriction> restrictions)
{
    Product p;
    p.paymentType = type;
    p.label = QStringLiteral("P");
    p.transactionRestrictions = std::move(restrictions);
    return p;
}

// The lists hold pointers, so equality here means the very same restriction objects inside a and
// b, in product order and then in each product's own order. A list of equal copies would fail.
TEST(RequestUpdateMerge, RestrictionListAcrossProducts)
{
    const Product a = product(PaymentType::CREDIT, {restriction(InstallmentType::NONE, 1, 1, 10, 20, true),
                                                    restriction(InstallmentType::MERCHANT, 2, 6, 10, 20)});
    const Product b = product(PaymentType::CREDIT, {restriction(InstallmentType::MERCHANT, 2, 9, 10, 20)});
    const auto all = transactionRestrictiontListFrom({&a, &b}, {});
    EXPECT_EQ(all, (QList<const TransactionRestriction *>{&a.transactionRestrictions[0], &a.transactionRestrictions[1],
                                                          &b.transactionRestrictions[0]}));
    const auto merchant = transactionRestrictiontListFrom(
        {&a, &b}, [](const TransactionRestriction &r) { return r.installmentType == InstallmentType::MERCHANT; });
    EXPECT_EQ(merchant, (QList<const TransactionRestriction *>{&a.transactionRestrictions[1], &b.transactionRestrictions[0]}));
}

TEST(RequestUpdateMerge, AgglutinateProducts)
{
    UpdateRequestTransactionHandler step;
    const auto NONE = InstallmentType::NONE;
    const auto MER = InstallmentType::MERCHANT;
    const auto ISS = InstallmentType::ISSUER;

    // One product: a copy, without issuer plans unless the payment is a sale.
    const Product single = product(PaymentType::CREDIT, {restriction(NONE, 1, 1, 100, 500),
                                                         restriction(ISS, 2, 12, 100, 900)});
    EXPECT_EQ(step.agglutinateProducts(PayOperationTypeEnum::AUTHORIZATION, {&single}), single);
    const Product preAuth = step.agglutinateProducts(PayOperationTypeEnum::PRE_AUTHORIZATION, {&single});
    ASSERT_EQ(preAuth.transactionRestrictions.size(), 1u);
    EXPECT_EQ(preAuth.transactionRestrictions[0], single.transactionRestrictions[0]);

    // Two credit products: one restriction per plan, each the hull of the common and typed ones.
    const Product first = product(PaymentType::CREDIT, {restriction(InstallmentType::UNDEFINED, 1, 3, 100, 500, true)});
    // This merchant entry must be joined with the common one above, whose applyToAll makes it
    // count for every plan. Nothing here is typed NONE or ISSUER, so those two plans get their
    // limits from the common one alone.
    const Product second = product(PaymentType::CREDIT, {restriction(MER, 2, 6, 50, 900)});
    const Product merged = step.agglutinateProducts(PayOperationTypeEnum::AUTHORIZATION, {&first, &second});
    ASSERT_EQ(merged.transactionRestrictions.size(), 3u);
    const TransactionRestriction &none = merged.transactionRestrictions[0];
    const TransactionRestriction &merchant = merged.transactionRestrictions[1];
    const TransactionRestriction &issuer = merged.transactionRestrictions[2];
    EXPECT_EQ(none.installmentType, NONE);
    EXPECT_EQ(merchant.installmentType, MER);
    EXPECT_EQ(issuer.installmentType, ISS);
    for (const TransactionRestriction &r : merged.transactionRestrictions) {
        EXPECT_EQ(r.paymentType, PaymentType::CREDIT);
        EXPECT_FALSE(r.applyToAll);
    }
    TransactionRestriction expectedNone = first.transactionRestrictions[0];
    expectedNone.applyToAll = false;
    expectedNone.installmentType = NONE;
    EXPECT_EQ(none, expectedNone);
    TransactionRestriction expectedIssuer = expectedNone;
    expectedIssuer.installmentType = ISS;
    EXPECT_EQ(issuer, expectedIssuer);
    // The hull takes the smaller minimum and the larger maximum of each range: counts 1-3 and 2-6
    // give 1-6, transaction amounts 100-500 and 50-900 give 50-900, installment amounts 10-250 and
    // 5-450 give 5-450.
    EXPECT_EQ(merchant.minInstallmentNumber, 1);
    EXPECT_EQ(merchant.maxInstallmentNumber, 6);
    EXPECT_EQ(merchant.minTransactionAmount, 50u);
    EXPECT_EQ(merchant.maxTransactionAmount, 900u);
    EXPECT_EQ(merchant.minInstallmentAmount, 5u);
    EXPECT_EQ(merchant.maxInstallmentAmount, 450u);

    // A pre-authorisation over two credit products: the issuer plan comes back from the products.
    const Product withIssuer = product(PaymentType::CREDIT, {restriction(ISS, 2, 12, 100, 900)});
    const Product cash = product(PaymentType::CREDIT, {restriction(NONE, 1, 1, 100, 900)});
    // With two products a pre-authorisation does not drop the issuer plan as it does with one. The
    // merchant plan is missing because neither product has a merchant entry or one that applies to
    // all.
    const Product rebuilt = step.agglutinateProducts(PayOperationTypeEnum::PRE_AUTHORIZATION, {&cash, &withIssuer});
    ASSERT_EQ(rebuilt.transactionRestrictions.size(), 2u);
    EXPECT_EQ(rebuilt.transactionRestrictions[0].installmentType, NONE);
    EXPECT_EQ(rebuilt.transactionRestrictions[1].installmentType, ISS);

    // Two debit products without restrictions: one restriction with every limit 0.
    const Product debitA = product(PaymentType::DEBIT, {});
    const Product debitB = product(PaymentType::DEBIT, {});
    const Product debit = step.agglutinateProducts(PayOperationTypeEnum::AUTHORIZATION, {&debitA, &debitB});
    ASSERT_EQ(debit.transactionRestrictions.size(), 1u);
    const TransactionRestriction &zero = debit.transactionRestrictions[0];
    EXPECT_EQ(zero.paymentType, PaymentType::DEBIT);
    EXPECT_EQ(zero.installmentType, NONE);
    EXPECT_FALSE(zero.applyToAll);
    EXPECT_EQ(zero.minInstallmentNumber + zero.maxInstallmentNumber, 0);
    EXPECT_EQ(zero.minInstallmentAmount + zero.maxInstallmentAmount + zero.minTransactionAmount
                  + zero.maxTransactionAmount,
              0u);

    // Other payment types: the first restriction kept and widened over all products.
    const Product voucherA = product(PaymentType::VOUCHER, {restriction(NONE, 0, 0, 300, 700, false, PaymentType::VOUCHER),
                                                            restriction(MER, 0, 0, 1, 2, false, PaymentType::VOUCHER)});
    const Product voucherB = product(PaymentType::VOUCHER, {restriction(NONE, 0, 0, 100, 500, false, PaymentType::VOUCHER)});
    // All three restrictions widen the result whatever their type: minimums 300, 1 and 100 give 1,
    // maximums 700, 2 and 500 give 700. The type is not merged: NONE stays from the first
    // restriction although the lowest minimum came from a merchant entry.
    const Product voucher = step.agglutinateProducts(PayOperationTypeEnum::AUTHORIZATION, {&voucherA, &voucherB});
    ASSERT_EQ(voucher.transactionRestrictions.size(), 1u);
    EXPECT_EQ(voucher.transactionRestrictions[0].minTransactionAmount, 1u);
    EXPECT_EQ(voucher.transactionRestrictions[0].maxTransactionAmount, 700u);
    EXPECT_EQ(voucher.transactionRestrictions[0].installmentType, NONE);
}

// The last case shows the order inside the step: the host's callback comes first, and when it
// refuses, the step throws before the defaults are set, so the installment type is still undefined
// although the payment is credit.
TEST(RequestUpdateStep, SelfUpdateAndRequestDefaults)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE type;
        quint64 boarding;
        PaymentSubType::CODE subType;
        AbecsResult::CODE hostResult;
        int code;
        PaymentSubType::CODE subTypeAfter;
        InstallmentType::CODE installmentAfter;
    };
    // An undefined plan becomes NONE for credit but not for debit, and a boarding amount of 1 is
    // enough to replace a sub-type that was already set, PRIVATE_LABEL, with IATA.
    const Case cases[] = {
        {"credit without a plan gets none", PaymentType::CREDIT, 0, PaymentSubType::UNDEFINED, AbecsResult::ST_OK, 0,
         PaymentSubType::UNDEFINED, InstallmentType::NONE},
        {"debit keeps an undefined plan", PaymentType::DEBIT, 0, PaymentSubType::UNDEFINED, AbecsResult::ST_OK, 0,
         PaymentSubType::UNDEFINED, InstallmentType::UNDEFINED},
        {"boarding tax makes it IATA", PaymentType::CREDIT, 1, PaymentSubType::PRIVATE_LABEL, AbecsResult::ST_OK, 0,
         PaymentSubType::IATA, InstallmentType::NONE},
        {"host refuses", PaymentType::CREDIT, 0, PaymentSubType::UNDEFINED, AbecsResult::ST_CANCEL, 13,
         PaymentSubType::UNDEFINED, InstallmentType::UNDEFINED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        Product seen;
        int calls = 0;
        LibDataContracts::PayRequest pay;
        pay.paymentType = c.type;
        pay.boardingAmount = c.boarding;
        pay.paymentSubType = c.subType;
        // The callback gets the request by reference, so what it writes must show up in
        // data.payRequest afterwards. It captures this pass's locals by reference and is valid
        // only while they live, which covers the handleRequest() call below.
        pay.selfUpdateCallback = [&](LibDataContracts::PayRequest &request, const Product &merged) {
            ++calls;
            seen = merged;
            request.merchantChargeId = QStringLiteral("from the host");
            return c.hostResult;
        };
        PayOperationTransactionData &data = f.start(pay);
        // Two candidates make the step merge rather than copy. Both are credit products even in
        // the debit case, so the callback sees three restrictions in every row.
        data.candidates = {f.candidate(QStringLiteral("VISA CREDITO")), f.candidate(QStringLiteral("VISA CREDITO"))};
        const auto error = thrown<AbecsResult>([&] { UpdateRequestTransactionHandler().handleRequest(data); });
        EXPECT_EQ(error ? error->code : 0, c.code);
        if (error)
            EXPECT_TRUE(error->descriptionText.isEmpty() && error->displayText.isEmpty());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen.label, QStringLiteral("VISA CREDITO"));
        EXPECT_EQ(seen.transactionRestrictions.size(), 3u); // merged over the two candidates
        // Holds for the refusal too: what the host wrote stays in the request although the step
        // then throws.
        EXPECT_EQ(data.payRequest.merchantChargeId, QStringLiteral("from the host"));
        EXPECT_EQ(data.payRequest.paymentSubType, c.subTypeAfter);
        EXPECT_EQ(data.payRequest.installmentType, c.installmentAfter);
    }
}

// ---- Acquirer selection -------------------------------------------------------------------------

TmsDataContracts::TaxEntity tax(PaymentType::CODE type, quint8 priority,
                                std::optional<std::pair<quint8, quint8>> range = std::nullopt,
                                CardBrandEnum::CODE brand = CardBrandEnum::VISA)
{
    TmsDataContracts::TaxEntity entity;
    entity.paymentType = type;
    entity.cardBrand = brand;
    entity.priority = priority;
    // Without a range installmentRange stays unset, which is not the same as a range of 1 to 1: a
    // credit payment without installments fits only an entry that has no range.
    if (range)
        entity.installmentRange = TmsDataContracts::InstallmentRange{range->first, range->second};
    return entity;
}

TmsDataContracts::TaxPlan plan(int acquirer, std::vector<TmsDataContracts::TaxEntity> taxes)
{
    TmsDataContracts::TaxPlan p;
    p.acquirer = AcquirerEnum::CODE(acquirer);
    p.taxes = std::move(taxes);
    return p;
}

// Two acquirer tables (7 and 11) holding the simulator's products, and a Visa credit candidate
// of each, in that order.
struct TwoAcquirers
{
    TwoAcquirers()
    {
        TmsDataContracts::AcquirerEmvTable copy = f.table();
        f.table().acquirer = AcquirerEnum::CODE(7);
        copy.acquirer = AcquirerEnum::CODE(11);
        // Growing the list may move the tables in memory, so no pointer to one may be kept from
        // before this line; start() takes its pointers later.
        f.tables.emvTables.push_back(copy);
    }
    PayOperationTransactionData &start(InstallmentType::CODE installments = InstallmentType::NONE, quint8 n = 0)
    {
        LibDataContracts::PayRequest pay;
        pay.paymentType = PaymentType::CREDIT;
        pay.installmentType = installments;
        pay.installmentNumber = n;
        PayOperationTransactionData &data = f.start(pay);
        // Must iterate by reference: the candidates store the addresses of the table, its first
        // product and that product's first range, and a copy would be gone after each turn.
        for (const auto &table : f.tables.emvTables)
            data.candidates.append({&table, nullptr, &table.products.front(), &table.products.front().ranges.front(),
                                    nullptr});
        return data;
    }
    static int acquirerOf(const PaymentCurrentSelectionData &candidate) { return candidate.acquirerEmvTable->acquirer; }

    PayFixture f;
};

TEST(AcquirerSelection, PriorityTieAndPlans)
{
    const auto C = PaymentType::CREDIT;
    struct Case
    {
        const char *name;
        std::vector<TmsDataContracts::TaxPlan> plans;
        InstallmentType::CODE installments;
        quint8 n;
        QList<int> remaining;
    };
    // An entry fits when payment type, brand and installments match. With 3 installments, acquirer
    // 7's range 2 to 6 wins at priority 2, since acquirer 11's entry with priority 1 has no range;
    // with 4 to 6 neither fits and both stay. A fitting entry beats an acquirer without one, even
    // at priority 9. Of several fitting entries the first counts: 7 is rated 5, not 1 or 0, so 11
    // wins with 3.
    const Case cases[] = {
        {"lower priority wins", {plan(7, {tax(C, 2)}), plan(11, {tax(C, 1)})}, InstallmentType::NONE, 0, {11}},
        {"equal priority: smaller acquirer code", {plan(11, {tax(C, 1)}), plan(7, {tax(C, 1)})}, InstallmentType::NONE,
         0, {7}},
        {"no plans", {}, InstallmentType::NONE, 0, {7, 11}},
        {"no fitting entry", {plan(7, {tax(PaymentType::DEBIT, 1)}), plan(11, {tax(C, 1, {}, CardBrandEnum::ELO)})},
         InstallmentType::NONE, 0, {7, 11}},
        {"one acquirer with a plan", {plan(11, {tax(C, 9)})}, InstallmentType::NONE, 0, {11}},
        {"installments in range", {plan(7, {tax(C, 2, std::make_pair(2, 6))}), plan(11, {tax(C, 1)})},
         InstallmentType::MERCHANT, 3, {7}},
        {"installments out of range", {plan(7, {tax(C, 2, std::make_pair(4, 6))}), plan(11, {tax(C, 1)})},
         InstallmentType::MERCHANT, 3, {7, 11}},
        {"cash credit only without a range", {plan(7, {tax(C, 1, std::make_pair(1, 1))}), plan(11, {tax(C, 2)})},
         InstallmentType::NONE, 0, {11}},
        {"first fitting entry of the first plan", {plan(7, {tax(C, 5), tax(C, 1)}), plan(11, {tax(C, 3)}),
                                                  plan(7, {tax(C, 0)})},
         InstallmentType::NONE, 0, {11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoAcquirers setup;
        setup.f.merchant.taxPlans = c.plans;
        PayOperationTransactionData &data = setup.start(c.installments, c.n);
        SelectAcquirerTransactionHandler().handleRequest(data);
        QList<int> remaining;
        for (const auto &candidate : data.candidates)
            remaining << TwoAcquirers::acquirerOf(candidate);
        EXPECT_EQ(remaining, c.remaining);
    }
}

// The choice falls on an acquirer, not on a candidate: both candidates belong to acquirer 7, the
// entry fits only the second, and the first is still the one kept.
TEST(AcquirerSelection, SameAcquirerKeepsItsFirstCandidate)
{
    TwoAcquirers setup;
    setup.f.tables.emvTables.pop_back();
    auto &products = setup.f.table().products;
    setup.f.merchant.taxPlans = {plan(7, {tax(PaymentType::CREDIT, 1, {}, CardBrandEnum::ELO)})};
    PayOperationTransactionData &data = setup.start();
    data.candidates.clear();
    const auto &table = setup.f.table();
    const TmsDataContracts::Product *visa = &products[0];
    const TmsDataContracts::Product *elo = &products[4];
    // The index depends on the order of the simulator's products; this stops the test if another
    // brand stands there, as the case would then prove nothing.
    ASSERT_EQ(elo->brandCode, CardBrandEnum::ELO);
    data.candidates = {{&table, nullptr, visa, &visa->ranges[0], nullptr}, {&table, nullptr, elo, &elo->ranges[0], nullptr}};
    SelectAcquirerTransactionHandler().handleRequest(data);
    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.candidates[0].product, visa); // although the Elo product supplied the entry
}

// With a single candidate there is nothing to choose. The capture is set up before the step runs,
// so that a line with the step's name would be seen.
TEST(AcquirerSelection, OneCandidateIsLeftAloneAndNotLogged)
{
    LogCapture log;
    TwoAcquirers setup;
    PayOperationTransactionData &data = setup.start();
    data.candidates.removeLast();
    SelectAcquirerTransactionHandler().handleRequest(data);
    EXPECT_EQ(data.candidates.size(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("SelectAcquirerTransactionHandler")));
}

} // namespace
