/*
 * Fixes how tax plans, their entries and installment ranges are read from JSON and written back.
 * The tests work from the whole plan inwards: round trip and minimal form first, then the defaults
 * and words of one entry, then which documents are refused and with which kind of error. The
 * strictness differs by field, since absent or null optional values are accepted while a wrong
 * type, a missing required key or a number outside eight bits is an exception.
 */
#include "TarvexTms/TmsDataContracts/TaxPlanContracts.h"

#include "ContractTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

TEST(TaxPlanJson, FullPlanRoundTrips)
{
    // The second entry has no installmentRange. Because the written plan must equal this document,
    // an empty range has to be left out on writing, not written as null.
    const json document = json::parse(R"({
      "acquirer": "DaderaruRiz", "name": "Plano Varejo", "id": "plan-7",
      "taxes": [
        {"paymentType": "Credit", "cardBrand": "Visa", "installmentRange": {"minimum": 2, "maximum": 12}, "priority": 0},
        {"paymentType": "Debit", "cardBrand": "Elo", "priority": 3}
      ]})");
    const auto plan = read<TaxPlan>(document);
    EXPECT_EQ(plan.acquirer, AcquirerEnum::VEVUVOZI_TEF);
    ASSERT_EQ(plan.taxes.size(), 2u);
    EXPECT_EQ(plan.taxes[0].installmentRange, (InstallmentRange{2, 12}));
    // An explicit 0 must survive reading; it is not taken for a missing priority, which would give
    // 1.
    EXPECT_EQ(plan.taxes[0].priority, 0);
    EXPECT_FALSE(plan.taxes[1].installmentRange);
    EXPECT_EQ(write(plan), document);
}

TEST(TaxPlanJson, MinimalPlanWritesOnlyTheAcquirer)
{
    const auto plan = read<TaxPlan>(json::parse(R"({"acquirer": "Stone"})"));
    EXPECT_EQ(plan.acquirer, AcquirerEnum::STONE);
    EXPECT_TRUE(plan.taxes.empty());
    EXPECT_TRUE(plan.name.isEmpty());
    EXPECT_TRUE(plan.id.isEmpty());
    // Empty name, id and taxes are dropped on writing, so reading and writing a minimal plan adds
    // no keys.
    EXPECT_EQ(write(plan), json::parse(R"({"acquirer": "Stone"})"));

    // UNDEFINED (also from an unknown word or null) is written as null.
    for (const char *document : {R"({"acquirer": "Cielo"})", R"({"acquirer": null})", R"({"acquirer": 3})"})
        EXPECT_EQ(write(read<TaxPlan>(json::parse(document))), json::parse(R"({"acquirer": null})")) << document;
}

TEST(TaxEntityJson, EmptyEntryTakesTheDefaults)
{
    const auto entity = read<TaxEntity>(json::object());
    EXPECT_EQ(entity.paymentType, PaymentType::ASK_USER);
    EXPECT_EQ(entity.cardBrand, CardBrandEnum::UNDEFINED);
    EXPECT_FALSE(entity.installmentRange);
    EXPECT_EQ(entity.priority, 1);
    // Unlike the optional keys of a plan, these three are written even at their defaults, and
    // ASK_USER becomes null.
    EXPECT_EQ(write(entity), json::parse(R"({"cardBrand": "Undefined", "paymentType": null, "priority": 1})"));
}

TEST(TaxEntityJson, PaymentTypeWords)
{
    const struct
    {
        // Held as JSON, not text, so that the table can also carry null and a number.
        json word;
        PaymentType::CODE expected;
    } cases[] = {
        {"Credit", PaymentType::CREDIT},   {"Voucher", PaymentType::VOUCHER}, {nullptr, PaymentType::ASK_USER},
        {"", PaymentType::ASK_USER},       {"credit", PaymentType::UNDEFINED}, {2, PaymentType::UNDEFINED},
    };
    // Null and the empty text mean ASK_USER, but a word in the wrong case or a number gives
    // UNDEFINED. Neither raises an error, so callers have to tell the two values apart.
    for (const auto &c : cases)
        EXPECT_EQ(read<TaxEntity>(json{{"paymentType", c.word}}).paymentType, c.expected) << c.word;
}

TEST(TaxPlanJson, ReadingRules)
{
    // OutOfRange marks a required key that is missing: the acquirer of a plan, or one bound of a
    // range that is present. TypeError marks a value of the wrong kind. Null passes for taxes, a
    // range, name and id, but not for an entry inside the taxes array.
    const struct
    {
        const char *name;
        const char *document;
        Outcome expected;
    } cases[] = {
        {"no acquirer", R"({"taxes": []})", Outcome::OutOfRange},
        {"null taxes", R"({"acquirer": "Stone", "taxes": null})", Outcome::Reads},
        {"taxes object", R"({"acquirer": "Stone", "taxes": {}})", Outcome::TypeError},
        {"entry that is a number", R"({"acquirer": "Stone", "taxes": [1]})", Outcome::TypeError},
        {"null entry", R"({"acquirer": "Stone", "taxes": [null]})", Outcome::TypeError},
        {"range without maximum", R"({"acquirer": "Stone", "taxes": [{"installmentRange": {"minimum": 2}}]})",
         Outcome::OutOfRange},
        {"null range", R"({"acquirer": "Stone", "taxes": [{"installmentRange": null}]})", Outcome::Reads},
        {"text priority", R"({"acquirer": "Stone", "taxes": [{"priority": "1"}]})", Outcome::TypeError},
        {"boolean range bound",
         R"({"acquirer": "Stone", "taxes": [{"installmentRange": {"minimum": true, "maximum": 2}}]})",
         Outcome::TypeError},
        {"numeric name", R"({"acquirer": "Stone", "name": 5})", Outcome::TypeError},
        {"null name and id", R"({"acquirer": "Stone", "name": null, "id": null})", Outcome::Reads},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcomeOf<TaxPlan>(json::parse(c.document)), c.expected) << c.name;
}

TEST(InstallmentRangeJson, NumbersMustFitEightBitsExactly)
{
    // A number written as 2.0 is accepted because it is whole, and 255 is the largest bound that
    // fits.
    EXPECT_EQ(read<InstallmentRange>(json::parse(R"({"minimum": 2.0, "maximum": 255})")), (InstallmentRange{2, 255}));
    // Neither wrapped nor cut down: refused, naming the key.
    const struct
    {
        const char *document;
        const char *key;
    } refused[] = {
        {R"({"minimum": 2, "maximum": 300})", "\"maximum\""},
        {R"({"minimum": 2.9, "maximum": 12})", "\"minimum\""},
        {R"({"minimum": -1, "maximum": 12})", "\"minimum\""},
        {R"({"minimum": 2, "maximum": 1e300})", "\"maximum\""},
    };
    for (const auto &c : refused) {
        try {
            (void)read<InstallmentRange>(json::parse(c.document));
            // Reached only when reading did not throw, which would mean the number was silently
            // changed.
            ADD_FAILURE() << "read " << c.document;
        } catch (const json::out_of_range &e) {
            // 406 is the id the JSON library uses for a number that does not fit its target; a
            // missing key would also be an out_of_range, but with another id.
            EXPECT_EQ(e.id, 406) << c.document;
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}
