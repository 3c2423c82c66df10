// Reading a host's pay request from JSON, including the values that must be refused instead of
// being narrowed into a different charge, and the host's self-update hook.

#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using namespace tarvex;
using namespace tarvex::LibDataContracts;
using nlohmann::json;

namespace {

// Turns the outcome of one read into plain data, so a test can compare the exception's class, its
// numeric id and its text without a try block of its own. The reader tests get it from readInto
// and then inspect the PayRequest they passed in; the self-update tests at the end call the
// request directly.
struct Failure
{
    enum Kind { None, OutOfRange, TypeError } kind = None;
    int id = 0;
    // An owned copy of the message, because the exception that what() points into is gone once
    // readInto has returned.
    std::string what;
};

// The request comes in by reference so that a caller can preset members and see afterwards which
// ones the read replaced, kept or left alone on failure. Two exception classes are translated;
// text that is not valid JSON raises parse_error, which leaves this function uncaught, so
// documents must be well formed.
Failure readInto(const char *document, PayRequest &request)
{
    try {
        from_json(json::parse(document), request);
    } catch (const json::out_of_range &e) {
        return {Failure::OutOfRange, e.id, e.what()};
    } catch (const json::type_error &e) {
        return {Failure::TypeError, e.id, e.what()};
    }
    return {};
}

TEST(PayRequestReader, DefaultsFromAmountAlone)
{
    PayRequest request;
    // These two members start away from their defaults, so the checks below show that an absent
    // key resets its member rather than leaving it as it was: currency goes from 840 back to 986,
    // and the payment type from DEBIT to ASK_USER.
    request.paymentType = PaymentType::DEBIT;
    request.currency = 840;
    ASSERT_EQ(readInto(R"({"amount": 1000})", request).kind, Failure::None);
    EXPECT_EQ(request.amount, 1000u);
    EXPECT_EQ(request.paymentType, PaymentType::ASK_USER);
    EXPECT_EQ(request.paymentSubType, PaymentSubType::UNDEFINED);
    EXPECT_EQ(request.installmentType, InstallmentType::UNDEFINED);
    EXPECT_EQ(request.installmentNumber, 0);
    EXPECT_FALSE(request.manualEntry);
    EXPECT_TRUE(request.merchantChargeId.isEmpty());
    EXPECT_TRUE(request.origin.isEmpty());
    EXPECT_TRUE(request.originalNsu.isEmpty());
    EXPECT_TRUE(request.productCode.isEmpty());
    EXPECT_EQ(request.currency, 986);
    EXPECT_EQ(request.boardingAmount, 0u);
    EXPECT_EQ(request.paymentPlan, 0);
    EXPECT_EQ(request.cyclesToSkip, 0);
}

TEST(PayRequestReader, EveryKey)
{
    PayRequest request;
    // The amount is 2^64 - 1, the largest unsigned 64-bit value, which would lose its low digits
    // if it passed through a double. The plan of 255 is the top of the one-byte range, and the
    // unknown key holding an array shows that extra keys are ignored.
    ASSERT_EQ(readInto(R"({"amount": 18446744073709551615, "boardingAmount": 0, "paymentType": "Credit",
        "paymentSubType": "PrivateLabel", "installmentType": "Merchant", "installmentNumber": 12,
        "manualEntry": true, "merchantChargeId": "mc-1", "origin": "Caixa 2", "originalNsu": "000042",
        "currency": 840, "paymentPlan": 255, "cyclesToSkip": 0, "productCode": "P9",
        "unknownKey": [1, 2]})",
                       request)
                  .kind,
              Failure::None);
    EXPECT_EQ(request.amount, 18446744073709551615ULL);
    EXPECT_EQ(request.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(request.paymentSubType, PaymentSubType::PRIVATE_LABEL);
    EXPECT_EQ(request.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(request.installmentNumber, 12);
    EXPECT_TRUE(request.manualEntry);
    EXPECT_EQ(request.merchantChargeId, QStringLiteral("mc-1"));
    EXPECT_EQ(request.origin, QStringLiteral("Caixa 2"));
    EXPECT_EQ(request.originalNsu, QStringLiteral("000042"));
    EXPECT_EQ(request.currency, 840);
    EXPECT_EQ(request.paymentPlan, 255);
    EXPECT_EQ(request.productCode, QStringLiteral("P9"));
}

// Enumeration words never fail: a word of no row reads as the table's fallback.
TEST(PayRequestReader, EnumerationWords)
{
    // The first column is raw JSON, quotes included, so that null and the bare number 2 can stand
    // beside strings. Matching is case-sensitive: "Credit" is found, "credit" is not and gives
    // UNDEFINED. Null and the empty string have a row of their own, ASK_USER, which differs from
    // the fallback.
    const std::pair<const char *, PaymentType::CODE> paymentTypes[] = {
        {R"("Credit")", PaymentType::CREDIT}, {R"("credit")", PaymentType::UNDEFINED},
        {"null", PaymentType::ASK_USER},      {R"("")", PaymentType::ASK_USER},
        {"2", PaymentType::UNDEFINED},         {R"("Pix")", PaymentType::PIX}};
    for (const auto &[word, expected] : paymentTypes) {
        PayRequest request;
        // For the null row this builds {"amount": 1, "paymentType": null}. The amount is needed in
        // each document, since a read without it fails with id 403 before the word can be judged.
        const std::string document = std::string(R"({"amount": 1, "paymentType": )") + word + "}";
        ASSERT_EQ(readInto(document.c_str(), request).kind, Failure::None) << word;
        EXPECT_EQ(request.paymentType, expected) << word;
    }

    PayRequest request;
    // Null has no separate meaning here: it gives UNDEFINED for installmentType, whereas for
    // paymentType it gives ASK_USER.
    ASSERT_EQ(readInto(R"({"amount": 1, "installmentType": null, "paymentSubType": "Nope"})", request).kind,
              Failure::None);
    EXPECT_EQ(request.installmentType, InstallmentType::UNDEFINED);
    EXPECT_EQ(request.paymentSubType, PaymentSubType::UNDEFINED);
}

// One row of the refusal table: a document, and the exception class, id and text fragment that
// reading it must produce.
struct RefusalCase
{
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold only letters, digits or underscores, as GoogleTest requires.
    const char *name;
    const char *document;
    Failure::Kind kind;
    int id;
    // The error's text names this (the key, or the library's own wording).
    const char *mentions;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RefusalCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class PayRequestRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

// A document that is wrongly accepted fails all three checks, because readInto then returns kind
// None, id 0 and an empty text in which no fragment is found.
TEST_P(PayRequestRefusal, FailsNamingTheProblem)
{
    const RefusalCase &c = GetParam();
    PayRequest request;
    const Failure failure = readInto(c.document, request);
    EXPECT_EQ(failure.kind, c.kind) << failure.what;
    EXPECT_EQ(failure.id, c.id) << failure.what;
    EXPECT_NE(failure.what.find(c.mentions), std::string::npos) << failure.what;
}

constexpr auto OutOfRange = Failure::OutOfRange;
constexpr auto TypeError = Failure::TypeError;

// Ids in the table: 403 is a missing key, 304 a document that is not an object, 302 a wrong JSON
// type and 406 a number that cannot be taken as it is. Several 406 rows would look plausible after
// narrowing: 300 installments would become 44 in one byte, a plan of 256 would become 0, and
// currency 4294968282 is 2^32 + 986, so 32 bits would leave 986. The quotes inside the fragments
// make them match the whole key.
INSTANTIATE_TEST_SUITE_P(
    Documents, PayRequestRefusal,
    ::testing::Values(
        RefusalCase{"EmptyObject", "{}", OutOfRange, 403, "key 'amount' not found"},
        RefusalCase{"Array", "[1]", TypeError, 304, "cannot use at() with array"},
        RefusalCase{"AmountBoolean", R"({"amount": true})", TypeError, 302, "type must be number, but is boolean"},
        RefusalCase{"AmountText", R"({"amount": "1000"})", TypeError, 302, "type must be number, but is string"},
        RefusalCase{"CurrencyBoolean", R"({"amount": 1, "currency": true})", TypeError, 302, "but is boolean"},
        RefusalCase{"MerchantChargeIdNumber", R"({"amount": 1, "merchantChargeId": 5})", TypeError, 302,
                    "type must be string, but is number"},
        RefusalCase{"ManualEntryText", R"({"amount": 1, "manualEntry": "true"})", TypeError, 302,
                    "type must be boolean, but is string"},
        RefusalCase{"ManualEntryNumber", R"({"amount": 1, "manualEntry": 1})", TypeError, 302,
                    "type must be boolean, but is number"},
        RefusalCase{"InstallmentNumberNull", R"({"amount": 1, "installmentNumber": null})", TypeError, 302,
                    "type must be number, but is null"},
        // Values that would become a different charge if narrowed.
        RefusalCase{"AmountZero", R"({"amount": 0})", OutOfRange, 406, "\"amount\""},
        RefusalCase{"AmountNegative", R"({"amount": -1000})", OutOfRange, 406, "\"amount\""},
        RefusalCase{"AmountFraction", R"({"amount": 1500.75})", OutOfRange, 406, "\"amount\""},
        RefusalCase{"AmountTooLarge", R"({"amount": 1e30})", OutOfRange, 406, "\"amount\""},
        RefusalCase{"BoardingNegative", R"({"amount": 1, "boardingAmount": -5})", OutOfRange, 406,
                    "\"boardingAmount\""},
        RefusalCase{"BoardingFraction", R"({"amount": 1, "boardingAmount": 0.5})", OutOfRange, 406,
                    "\"boardingAmount\""},
        RefusalCase{"Installments300", R"({"amount": 1, "installmentNumber": 300})", OutOfRange, 406,
                    "\"installmentNumber\""},
        RefusalCase{"InstallmentsNegative", R"({"amount": 1, "installmentNumber": -1})", OutOfRange, 406,
                    "\"installmentNumber\""},
        RefusalCase{"InstallmentsFraction", R"({"amount": 1, "installmentNumber": 2.9})", OutOfRange, 406,
                    "\"installmentNumber\""},
        RefusalCase{"PlanTooLarge", R"({"amount": 1, "paymentPlan": 256})", OutOfRange, 406, "\"paymentPlan\""},
        RefusalCase{"CyclesNegative", R"({"amount": 1, "cyclesToSkip": -3})", OutOfRange, 406, "\"cyclesToSkip\""},
        RefusalCase{"CurrencyFraction", R"({"amount": 1, "currency": 986.5})", OutOfRange, 406, "\"currency\""},
        RefusalCase{"CurrencyNegative", R"({"amount": 1, "currency": -986})", OutOfRange, 406, "\"currency\""},
        RefusalCase{"CurrencyTooLarge", R"({"amount": 1, "currency": 4294968282})", OutOfRange, 406,
                    "\"currency\""}),
    [](const auto &info) { return std::string(info.param.name); });

// Marks the other side of the refusal table: 1500.0 is taken while 1500.75 is refused, and a
// boolean is taken for installmentNumber while amount and currency refuse one.
TEST(PayRequestReader, AcceptedNumberForms)
{
    PayRequest request;
    // A whole number written with a fraction part, booleans for the one-byte counts, and the
    // edges of the one-byte range.
    ASSERT_EQ(readInto(R"({"amount": 1500.0, "installmentNumber": true, "paymentPlan": 255, "cyclesToSkip": false,
                          "boardingAmount": 0, "currency": 986.0})",
                       request)
                  .kind,
              Failure::None);
    EXPECT_EQ(request.amount, 1500u);
    EXPECT_EQ(request.installmentNumber, 1);
    EXPECT_EQ(request.paymentPlan, 255);
    EXPECT_EQ(request.cyclesToSkip, 0);
    EXPECT_EQ(request.currency, 986);
}

// The type error must come before the first assignment, so the preset amount and origin survive.
// This covers a document that is not an object, not a failure on a later key.
TEST(PayRequestReader, NotAnObjectWritesNothing)
{
    PayRequest request;
    request.amount = 77;
    request.origin = QStringLiteral("kept");
    EXPECT_EQ(readInto("[1]", request).kind, Failure::TypeError);
    EXPECT_EQ(request.amount, 77u);
    EXPECT_EQ(request.origin, QStringLiteral("kept"));
}

// Members that have no JSON key belong to the host, which may set them before reading; the read
// must not reset them. productCode is the contrast: it has a key, so its absence from the document
// clears the preset text.
TEST(PayRequestReader, KeepsTheMembersWithoutAKey)
{
    PayRequest request;
    int calls = 0;
    request.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    request.allowContactless = false;
    request.isQrCode = true;
    request.entryAmount = 33;
    request.selfUpdateCallback = [&calls](PayRequest &, const TmsDataContracts::Product &) {
        ++calls;
        return AbecsResult::ST_OK;
    };
    request.productCode = QStringLiteral("returns to its default");

    ASSERT_EQ(readInto(R"({"amount": 5})", request).kind, Failure::None);
    EXPECT_EQ(request.operationType, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
    EXPECT_FALSE(request.allowContactless);
    EXPECT_TRUE(request.isQrCode);
    EXPECT_EQ(request.entryAmount, 33u);
    EXPECT_TRUE(request.productCode.isEmpty());
    ASSERT_TRUE(request.selfUpdateCallback);
    EXPECT_EQ(request.selfUpdate(TmsDataContracts::Product{}), AbecsResult::ST_OK);
    // The count is what proves that the callback survived the read, since selfUpdate returns ST_OK
    // without a callback as well.
    EXPECT_EQ(calls, 1);
}

TEST(PayRequestSelfUpdate, WithoutCallbackChangesNothing)
{
    PayRequest request;
    request.amount = 10;
    EXPECT_EQ(request.selfUpdate(TmsDataContracts::Product{}), AbecsResult::ST_OK);
    EXPECT_EQ(request.amount, 10u);
}

TEST(PayRequestSelfUpdate, CallbackSeesTheProductAndChangesTheRequest)
{
    PayRequest request;
    request.amount = 10;
    QString seenLabel;
    // Returns ST_CANCEL because it differs from the ST_OK given when no callback is set, so the
    // check below shows that the callback's own result is passed through.
    request.selfUpdateCallback = [&seenLabel](PayRequest &self, const TmsDataContracts::Product &product) {
        seenLabel = product.label;
        self.amount = 2000;
        return AbecsResult::ST_CANCEL;
    };
    TmsDataContracts::Product product;
    product.label = QStringLiteral("Crédito");

    // A copy carries the callback too.
    PayRequest copy = request;
    // The callback receives the object selfUpdate was called on, not the one it was first assigned
    // to: the copy's amount becomes 2000 while the original stays at 10. Both callbacks hold a
    // reference to the same seenLabel, so the label arrives there through the copy.
    EXPECT_EQ(copy.selfUpdate(product), AbecsResult::ST_CANCEL);
    EXPECT_EQ(copy.amount, 2000u);
    EXPECT_EQ(request.amount, 10u);
    EXPECT_EQ(seenLabel, QStringLiteral("Crédito"));
}

} // namespace
