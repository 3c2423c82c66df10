/*
 * Checks what a set of EMV tables answers as a whole: one version for all tables, merged acquirer
 * and card restrictions, and yes/no questions about AIDs and products. The small helpers build an
 * EmvTablesResponse in memory with just the fields under test, and the query is then called on it.
 * The AID test and the fixture test read their tables from JSON instead. Tests without tables or
 * products pin the start values of a merge; the others pin how two values combine.
 */
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include "ContractTestSupport.h"
#include "EmvTablesTestDocuments.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

// Makes one table per entry, in order, with no products. Tests that need products push them onto
// emvTables[0] or emvTables[1] afterwards, so they must pass at least that many versions here.
EmvTablesResponse withVersions(const std::vector<QString> &versions)
{
    EmvTablesResponse answer;
    for (const QString &version : versions) {
        AcquirerEmvTable table;
        table.tableVersion = version;
        answer.emvTables.push_back(table);
    }
    return answer;
}

// Leaves the flags at their defaults. pendingResolutionDays is optional because an unset period
// and a period of 0 are different results of the merge.
AcquirerRestrictions restrictions(quint8 panMaskBegin, quint8 panMaskEnd, quint8 fallbackCounter,
                                  std::optional<quint8> pendingResolutionDays)
{
    AcquirerRestrictions r;
    r.panMaskBegin = panMaskBegin;
    r.panMaskEnd = panMaskEnd;
    r.fallbackCounter = fallbackCounter;
    r.pendingResolutionDays = pendingResolutionDays;
    return r;
}

EmvTablesResponse withRestrictions(const std::vector<AcquirerRestrictions> &all)
{
    EmvTablesResponse answer;
    for (const AcquirerRestrictions &r : all) {
        AcquirerEmvTable table;
        table.acquirerRestrictions = r;
        answer.emvTables.push_back(table);
    }
    return answer;
}

// The callback edits the default card restrictions in place, so an empty callback gives a plain
// default product.
Product productWith(std::function<void(CardRestrictions &)> change)
{
    Product product;
    change(product.cardRestrictions);
    return product;
}

} // namespace

// A single table's version passes through unchanged, whatever its length. Otherwise the result is
// ten hex digits for five bytes that start at zero: the characters of each version are XORed into
// them, starting over at the first byte after the fifth. XOR cancels repeats, so the same version
// twice looks like no table at all.
TEST(TableVersion, DigestOfAllAcquirerTables)
{
    // A (0x41) and B (0x42) leave 0x03. In ABCDEF the sixth letter F falls on the first byte
    // again: 0x41 ^ 0x46 ^ 0x31 = 0x36. Lengths count modulo 256, so 256 characters add nothing
    // and 260 add just the first four: W (0x57) ^ A (0x41) = 0x16. The euro sign enters as '?':
    // 0x3F ^ 0x41 = 0x7E.
    const struct
    {
        const char *name;
        std::vector<QString> versions;
        const char *expected;
    } cases[] = {
        {"no table", {}, "0000000000"},
        {"one table keeps its own version", {"ABC"}, "ABC"},
        {"one long version unchanged", {"2406170001XYZ"}, "2406170001XYZ"},
        {"A and B", {"A", "B"}, "0300000000"},
        {"ABCDEF and 12", {"ABCDEF", "12"}, "3670434445"},
        {"same version twice", {"2406170001", "2406170001"}, "0000000000"},
        {"256 characters count as none", {QString(256, 'Z'), "A"}, "4100000000"},
        {"260 characters count as 4", {"WXYZ" + QString(256, 'Q'), "A"}, "1658595A00"},
        {"outside Latin-1 is '?'", {QString::fromUtf8("€"), "A"}, "7E00000000"},
        {"three tables", {"0001", "0002", "0003"}, "3030303000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withVersions(c.versions).getTableVersion(), QString(c.expected)) << c.name;
}

// 255 is the top of a quint8, so a minimum taken against it keeps whatever a table brings. The
// period starts as a set 255, not as unset, because an unset start would win over the value of
// every table.
TEST(MergedAcquirerRestrictions, StartValuesWithoutTables)
{
    const AcquirerRestrictions merged = EmvTablesResponse().acquirerRestrictions();
    EXPECT_EQ(merged.panMaskBegin, 255);
    EXPECT_EQ(merged.panMaskEnd, 255);
    EXPECT_EQ(merged.fallbackCounter, 255);
    EXPECT_EQ(merged.pendingResolutionDays, 255);
    EXPECT_FALSE(merged.allowPreAuthorization);
    EXPECT_FALSE(merged.allowIssuerInstallmentType);
    EXPECT_FALSE(merged.allowContactlessMagnetic);
    EXPECT_FALSE(merged.report1stGenerateAcError);
}

// Each limit is merged on its own, so begin 4 can come from one table and end 4 from another. An
// unset period wins wherever it stands, and a later 1 does not bring it back. This agrees with
// std::optional, which orders an empty value below any set one.
TEST(MergedAcquirerRestrictions, LimitsTakeTheSmallestAndAMissingPeriodWins)
{
    const struct
    {
        const char *name;
        std::vector<AcquirerRestrictions> tables;
        AcquirerRestrictions expected;
    } cases[] = {
        {"counters", {restrictions(6, 4, 3, 2), restrictions(4, 6, 5, 5)}, restrictions(4, 4, 3, 2)},
        {"period unset first", {restrictions(6, 4, 3, std::nullopt), restrictions(6, 4, 3, 2)},
         restrictions(6, 4, 3, std::nullopt)},
        {"period unset last", {restrictions(6, 4, 3, 2), restrictions(6, 4, 3, std::nullopt)},
         restrictions(6, 4, 3, std::nullopt)},
        {"unset stays unset", {restrictions(6, 4, 3, 2), restrictions(6, 4, 3, std::nullopt), restrictions(6, 4, 3, 1)},
         restrictions(6, 4, 3, std::nullopt)},
        {"one table", {restrictions(0, 0, 0, 0)}, restrictions(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        const AcquirerRestrictions merged = withRestrictions(c.tables).acquirerRestrictions();
        EXPECT_EQ(merged.panMaskBegin, c.expected.panMaskBegin) << c.name;
        EXPECT_EQ(merged.panMaskEnd, c.expected.panMaskEnd) << c.name;
        EXPECT_EQ(merged.fallbackCounter, c.expected.fallbackCounter) << c.name;
        EXPECT_EQ(merged.pendingResolutionDays, c.expected.pendingResolutionDays) << c.name;
    }
}

// The two tables set different flags, so taking over just the first or the last table would fail.
// allowIssuerInstallmentType is set by neither and has to stay false.
TEST(MergedAcquirerRestrictions, FlagsAreOred)
{
    AcquirerRestrictions first = restrictions(6, 4, 3, 2);
    first.allowPreAuthorization = true;
    first.encryptPan = true;
    AcquirerRestrictions second = restrictions(6, 4, 3, 2);
    second.allowContactlessMagnetic = true;
    second.report1stGenerateAcError = true;

    const AcquirerRestrictions merged = withRestrictions({first, second}).acquirerRestrictions();
    EXPECT_TRUE(merged.allowPreAuthorization);
    EXPECT_FALSE(merged.allowIssuerInstallmentType);
    EXPECT_TRUE(merged.allowContactlessMagnetic);
    EXPECT_TRUE(merged.report1stGenerateAcError);
    EXPECT_TRUE(merged.encryptPan);
}

// Tables without products add nothing, so the start values show even with two tables. For
// maxCvvLength, an optional, EXPECT_FALSE means that it holds no value, not that it is 0.
TEST(MergedCardRestrictions, StartValuesWithoutProducts)
{
    const CardRestrictions merged = withVersions({"1", "2"}).cardRestrictions();
    EXPECT_EQ(merged.requirePin, PIN_NEVER);
    EXPECT_FALSE(merged.allowContactless);
    EXPECT_FALSE(merged.allowTypedPan);
    EXPECT_FALSE(merged.allowIcc);
    EXPECT_TRUE(merged.readTrack1);
    EXPECT_TRUE(merged.readTrack2);
    EXPECT_FALSE(merged.maxCvvLength);
}

// The highest number wins in any order: -1 is never, 0 by service code, 1 always. A 2, cast here
// rather than named, takes part like the rest, so 0, 2, 1 gives 2.
TEST(MergedCardRestrictions, PinRuleTakesTheStrictest)
{
    const struct
    {
        std::vector<int> pins;
        RequirePinEnum expected;
    } cases[] = {
        {{-1, 0}, PIN_BY_SERVICE_CODE},
        {{-1, 0, 1}, PIN_ALWAYS},
        {{1, -1}, PIN_ALWAYS},
        {{-1, -1}, PIN_NEVER},
        {{0, 2, 1}, static_cast<RequirePinEnum>(2)},
    };
    for (const auto &c : cases) {
        EmvTablesResponse answer = withVersions({"1"});
        for (int pin : c.pins)
            answer.emvTables[0].products.push_back(
                productWith([pin](CardRestrictions &r) { r.requirePin = static_cast<RequirePinEnum>(pin); }));
        EXPECT_EQ(answer.cardRestrictions().requirePin, c.expected);
    }
}

TEST(MergedCardRestrictions, FlagsAreOredOverEveryProductOfEveryTable)
{
    EmvTablesResponse answer = withVersions({"1", "2"});
    answer.emvTables[0].products.push_back(productWith([](CardRestrictions &r) {
        r.allowContactless = true;
        r.askMagneticTransactionForCvv = true;
        r.maxCvvLength = 3;
    }));
    answer.emvTables[1].products.push_back(productWith([](CardRestrictions &r) {
        r.allowTypedPan = true;
        r.validateExpirationDate = true;
        r.supportBoardingTaxFee = true;
        r.maxCvvLength = 4;
    }));
    // A product left at its defaults must not undo flags or the length collected from the products
    // before it.
    answer.emvTables[1].products.push_back(productWith([](CardRestrictions &) {}));

    const CardRestrictions merged = answer.cardRestrictions();
    EXPECT_TRUE(merged.allowContactless);
    EXPECT_TRUE(merged.allowTypedPan);
    EXPECT_TRUE(merged.askMagneticTransactionForCvv);
    EXPECT_TRUE(merged.validateExpirationDate);
    EXPECT_TRUE(merged.supportBoardingTaxFee);
    EXPECT_FALSE(merged.allowMagneticFallback);
    EXPECT_FALSE(merged.allowEmptyCvv);
    // The longest security code some product accepts.
    EXPECT_EQ(merged.maxCvvLength, 4);
}

TEST(SpecialAids, FoundInAnyTable)
{
    // Puts the AIDs into the second table, so looking at the first alone would miss them. The
    // counter n keeps them distinct, with endings 10, 11 and so on. Types 11 and 12 count as
    // special, 01 and 02 do not.
    auto answerWith = [](const std::vector<std::string> &appTypes) {
        json table = tableDocument();
        table["products"] = {productDocument("Credit"), productDocument("Debit")};
        int n = 0;
        for (const std::string &appType : appTypes)
            table["aids"].push_back(aidDocument("A00000000310" + std::to_string(10 + n++), appType));
        return read<EmvTablesResponse>(tablesDocument({tableDocument("Stone", "1"), table}));
    };
    EXPECT_FALSE(answerWith({"01", "02"}).haveSpecialAids());
    EXPECT_TRUE(answerWith({"01", "11"}).haveSpecialAids());
    EXPECT_TRUE(answerWith({"12"}).haveSpecialAids());
    EXPECT_FALSE(answerWith({}).haveSpecialAids());
    EXPECT_FALSE(EmvTablesResponse().haveSpecialAids());
}

TEST(ProductQueries, TypedPanContactlessAndIssuerInstallments)
{
    AcquirerEmvTable table;
    EXPECT_FALSE(table.someProductAllowsTypedPan());
    EXPECT_FALSE(table.someProductAllowsContactless());
    EXPECT_FALSE(table.someProductAllowsIssuerInstallment());

    table.products.push_back(productWith([](CardRestrictions &r) { r.allowContactless = true; }));
    EXPECT_TRUE(table.someProductAllowsContactless());
    EXPECT_FALSE(table.someProductAllowsTypedPan());

    // Issuer instalments count only when credit and issuer meet in the same restriction. Here
    // credit goes with a merchant plan and issuer with debit, so the answer is still no.
    Product credit;
    TransactionRestriction merchantPlan;
    merchantPlan.paymentType = PaymentType::CREDIT;
    merchantPlan.installmentType = InstallmentType::MERCHANT;
    TransactionRestriction debitIssuer;
    debitIssuer.paymentType = PaymentType::DEBIT;
    debitIssuer.installmentType = InstallmentType::ISSUER;
    credit.transactionRestrictions = {merchantPlan, debitIssuer};
    table.products.push_back(credit);
    EXPECT_FALSE(table.someProductAllowsIssuerInstallment());

    TransactionRestriction issuerPlan = merchantPlan;
    issuerPlan.installmentType = InstallmentType::ISSUER;
    // The table holds its own copy of credit, so the entry is added through back(). This has to
    // happen before the next product is pushed, or back() would be another one.
    table.products.back().transactionRestrictions.push_back(issuerPlan);
    EXPECT_TRUE(table.someProductAllowsIssuerInstallment());

    table.products.push_back(productWith([](CardRestrictions &r) { r.allowTypedPan = true; }));
    EXPECT_TRUE(table.someProductAllowsTypedPan());
}

TEST(EmvTablesFixtureQueries, AnswersForTheSampleTables)
{
    const auto answer = read<EmvTablesResponse>(loadDocument("emvTables.json"));
    EXPECT_EQ(answer.getTableVersion(), "2406170001");
    EXPECT_FALSE(answer.haveSpecialAids());
    EXPECT_EQ(answer.acquirerRestrictions().fallbackCounter, 3);
    EXPECT_EQ(answer.acquirerRestrictions().pendingResolutionDays, 2);
    EXPECT_EQ(answer.cardRestrictions().requirePin, PIN_ALWAYS);
    EXPECT_EQ(answer.cardRestrictions().maxCvvLength, 3);
    // front() needs at least one table in the sample; a fallback counter of 3 instead of the start
    // value 255 shows that one was merged.
    const AcquirerEmvTable &table = answer.emvTables.front();
    EXPECT_TRUE(table.someProductAllowsTypedPan());
    EXPECT_TRUE(table.someProductAllowsContactless());
    EXPECT_TRUE(table.someProductAllowsIssuerInstallment());
}
