/*
 * Pins the JSON form of products and their parts (transaction restrictions, card restrictions, BIN
 * ranges) and of QR code schemes with their payment type schemas. Tests start from a smallest
 * valid document, change one thing in a copy, and then look at the value read, the document
 * written back or the kind of error. Round trips compare whole documents, so they also catch keys
 * that are added or lost on writing. The last test looks at the Qt property side of
 * PaymentTypeSchema instead of its JSON.
 */
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include "ContractTestSupport.h"

#include <QMetaProperty>

#include <functional>

#include <gtest/gtest.h>

#include <limits>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

// Holds exactly the required keys and none of the optional ones, so tests can see the defaults of
// the latter. It is shared and const: each test changes its own copy.
const json kCardRestrictions = json::parse(R"({
  "allowIcc": true, "allowContactless": true, "allowMagneticStripe": true, "allowTypedPan": false,
  "allowMagneticFallback": true, "allowTypedFallback": false, "askTypedTransactionForCvv": false,
  "askMagneticTransactionForCvv": true, "askMagneticTransaction4LastDigits": false, "allowEmptyCvv": false,
  "requirePin": 0})");

// Must list the same keys as kCardRestrictions. A new required key belongs in both, otherwise its
// absence is not tested or the base document no longer reads.
const char *const kRequiredCardKeys[] = {
    "allowIcc", "allowContactless", "allowMagneticStripe", "allowTypedPan", "allowMagneticFallback",
    "allowTypedFallback", "askTypedTransactionForCvv", "askMagneticTransactionForCvv",
    "askMagneticTransaction4LastDigits", "allowEmptyCvv", "requirePin"};

// Builds a fresh document per call with the four keys a product cannot do without. The empty lists
// are spelled json::array() because a bare {} would become null, which is refused for ranges.
json minimalProduct()
{
    return {{"paymentType", "Credit"},
            {"cardRestrictions", kCardRestrictions},
            {"transactionRestrictions", json::array()},
            {"ranges", json::array()}};
}

} // namespace

// No key is required here. The defaults restrict nothing in amount, from 0 to 2^64 - 1, and allow
// up to 12 instalments. On writing, every field appears, and the two undefined types differ: the
// payment type becomes the word "Undefined", the instalment type null.
TEST(TransactionRestrictionJson, EmptyObjectTakesTheDefaults)
{
    const auto restriction = read<TransactionRestriction>(json::object());
    EXPECT_EQ(restriction, TransactionRestriction());
    EXPECT_EQ(restriction.paymentType, PaymentType::UNDEFINED);
    EXPECT_EQ(restriction.installmentType, InstallmentType::UNDEFINED);
    EXPECT_EQ(write(restriction), json::parse(R"({
        "applyToAll": false, "paymentType": "Undefined", "installmentType": null,
        "minInstallmentNumber": 0, "maxInstallmentNumber": 12,
        "minInstallmentAmount": 0, "maxInstallmentAmount": 18446744073709551615,
        "minTransactionAmount": 0, "maxTransactionAmount": 18446744073709551615})"));
}

TEST(TransactionRestrictionJson, FullRestrictionRoundTrips)
{
    const json document = json::parse(R"({
        "applyToAll": true, "paymentType": "Credit", "installmentType": "Issuer",
        "minInstallmentNumber": 2, "maxInstallmentNumber": 18,
        "minInstallmentAmount": 500, "maxInstallmentAmount": 100000,
        "minTransactionAmount": 1000, "maxTransactionAmount": 9000000})");
    EXPECT_EQ(write(read<TransactionRestriction>(document)), document);

    // A null type is not an absent one: null is the payment type "ask the user".
    EXPECT_EQ(read<TransactionRestriction>(json::parse(R"({"paymentType": null})")).paymentType, PaymentType::ASK_USER);
    // Null does not stand for "no limit": an amount without a limit has to be left out or given as
    // its maximum.
    EXPECT_EQ(outcomeOf<TransactionRestriction>(json::parse(R"({"maxTransactionAmount": null})")), Outcome::TypeError);
    EXPECT_EQ(outcomeOf<TransactionRestriction>(json::parse(R"({"applyToAll": "yes"})")), Outcome::TypeError);
}

// Reading fills in the defaults and writing spells them out, so the written document is larger
// than the one read. An unset positive confirmation, an empty set of sub-types and an unset
// maxCvvLength stay absent.
TEST(ProductJson, MinimalProductTakesTheDefaults)
{
    const auto product = read<Product>(minimalProduct());
    EXPECT_EQ(product.brandCode, CardBrandEnum::UNDEFINED);
    EXPECT_EQ(product.paymentType, PaymentType::CREDIT);
    EXPECT_TRUE(product.preAuthorizationSupportInstallment);
    EXPECT_FALSE(product.isVoucher);
    EXPECT_TRUE(product.paymentSubTypes.empty());
    EXPECT_FALSE(product.positiveConfirmation);

    json expected = minimalProduct();
    expected["label"] = nullptr;
    expected["brandCode"] = "Undefined";
    expected["isVoucher"] = false;
    expected["preAuthorizationSupportInstallment"] = true;
    // update() is called on the nested object because it replaces whole values at its own level.
    // Passing cardRestrictions through an update of the outer object would drop the eleven
    // required keys.
    expected["cardRestrictions"].update(json::parse(R"({"useLuhnAlgorithmWithTypedPan": false,
        "ignoreServiceCodeForIccCheck": false, "supportBoardingTaxFee": false, "supportPositiveConfirmation": false,
        "validateExpirationDate": false, "readTrack1": true, "readTrack2": true})"));
    EXPECT_EQ(write(product), expected);
}

// Sets every optional key, many to the opposite of its default, so that a field lost in either
// direction shows up as a difference.
TEST(ProductJson, FullProductRoundTrips)
{
    json document = minimalProduct();
    // The document must already be in the form the writer uses. The range bounds have ten digits,
    // so normalising leaves them alone, and the sub-types stand in the order of their set;
    // swapping the two words would break the comparison.
    document.update(json::parse(R"({
        "label": "TICKET FROTA", "brandCode": "Ticket", "paymentType": "Voucher",
        "paymentSubTypes": ["PrivateLabel", "VoucherVehicle"], "isVoucher": true,
        "preAuthorizationSupportInstallment": false,
        "transactionRestrictions": [{"applyToAll": true, "paymentType": "Voucher", "installmentType": "None",
            "minInstallmentNumber": 0, "maxInstallmentNumber": 1, "minInstallmentAmount": 0,
            "maxInstallmentAmount": 0, "minTransactionAmount": 100, "maxTransactionAmount": 500000}],
        "positiveConfirmation": {"endpoint": "https://conditions.example", "inputs": [
            {"key": "plate", "label": "PLACA", "description": "Placa", "type": "Text"}]},
        "ranges": [{"begin": 6033420000, "end": 6033429999, "track1Mandatory": false, "track2Mandatory": true,
                    "isSpecial": true}]})"));
    document["cardRestrictions"].update(json::parse(R"({"useLuhnAlgorithmWithTypedPan": true,
        "ignoreServiceCodeForIccCheck": true, "supportBoardingTaxFee": true, "supportPositiveConfirmation": true,
        "validateExpirationDate": true, "readTrack1": false, "readTrack2": true, "maxCvvLength": 4})"));

    const auto product = read<Product>(document);
    EXPECT_EQ(product.paymentSubTypes,
              (std::set<PaymentSubType::CODE>{PaymentSubType::PRIVATE_LABEL, PaymentSubType::VOUCHER_VEHICLE}));
    ASSERT_TRUE(product.positiveConfirmation);
    EXPECT_EQ(write(product), document);
}

// A single word is accepted in place of a list and gives a set of one. Null and an empty list both
// give an empty set, which is not written. An unknown word does not fail the read: together with
// null it leaves one UNDEFINED beside IATA.
TEST(ProductJson, PaymentSubTypes)
{
    const struct
    {
        json value;
        std::set<PaymentSubType::CODE> expected;
    } cases[] = {
        {json::parse(R"(["Iata", null, "Unknown"])"), {PaymentSubType::IATA, PaymentSubType::UNDEFINED}},
        {"Iata", {PaymentSubType::IATA}},
        {json::array(), {}},
        {nullptr, {}},
    };
    for (const auto &c : cases) {
        json document = minimalProduct();
        document["paymentSubTypes"] = c.value;
        const auto product = read<Product>(document);
        EXPECT_EQ(product.paymentSubTypes, c.expected) << c.value;
        EXPECT_EQ(write(product).contains("paymentSubTypes"), !c.expected.empty()) << c.value;
    }
}

// The lists of a product are strict: null is refused both as the list and as an entry, unlike the
// inputs of the conditions or the schemas of a QR code. Null is fine for positiveConfirmation,
// where it means that there is none.
TEST(ProductJson, ReadingRules)
{
    const struct
    {
        const char *name;
        // Edits a fresh minimal product in place, so a row cannot affect the next one.
        std::function<void(json &)> change;
        Outcome expected;
    } cases[] = {
        {"no payment type", [](json &p) { p.erase("paymentType"); }, Outcome::OutOfRange},
        {"no card restrictions", [](json &p) { p.erase("cardRestrictions"); }, Outcome::OutOfRange},
        {"no transaction restrictions", [](json &p) { p.erase("transactionRestrictions"); }, Outcome::OutOfRange},
        {"no ranges", [](json &p) { p.erase("ranges"); }, Outcome::OutOfRange},
        {"null ranges", [](json &p) { p["ranges"] = nullptr; }, Outcome::TypeError},
        {"null range", [](json &p) { p["ranges"] = json::array({nullptr}); }, Outcome::TypeError},
        {"null restriction", [](json &p) { p["transactionRestrictions"] = json::array({nullptr}); },
         Outcome::TypeError},
        {"card restrictions array", [](json &p) { p["cardRestrictions"] = json::array(); }, Outcome::TypeError},
        {"null positive confirmation", [](json &p) { p["positiveConfirmation"] = nullptr; }, Outcome::Reads},
        {"text positive confirmation", [](json &p) { p["positiveConfirmation"] = "x"; }, Outcome::TypeError},
        {"null voucher flag", [](json &p) { p["isVoucher"] = nullptr; }, Outcome::TypeError},
        {"numeric label", [](json &p) { p["label"] = 7; }, Outcome::TypeError},
    };
    for (const auto &c : cases) {
        json document = minimalProduct();
        c.change(document);
        EXPECT_EQ(outcomeOf<Product>(document), c.expected) << c.name;
    }
}

// A required key has two ways to fail, and they must stay distinct: absent gives OutOfRange,
// present but null gives TypeError.
TEST(CardRestrictionsJson, RequiredAndOptionalKeys)
{
    for (const char *key : kRequiredCardKeys) {
        json document = kCardRestrictions;
        document.erase(key);
        EXPECT_EQ(outcomeOf<CardRestrictions>(document), Outcome::OutOfRange) << key;
        // Start again from the full document, since the key was just erased and only the null may
        // be at fault now.
        document = kCardRestrictions;
        document[key] = nullptr;
        EXPECT_EQ(outcomeOf<CardRestrictions>(document), Outcome::TypeError) << key;
    }

    const auto restrictions = read<CardRestrictions>(kCardRestrictions);
    EXPECT_TRUE(restrictions.readTrack1);
    EXPECT_TRUE(restrictions.readTrack2);
    EXPECT_FALSE(restrictions.maxCvvLength);
    EXPECT_FALSE(write(restrictions).contains("maxCvvLength"));

    // Length 0 is a real value and differs from unset: it is kept on reading and written back as
    // 0. Null, in contrast, reads as unset.
    json zeroLength = kCardRestrictions;
    zeroLength["maxCvvLength"] = 0;
    EXPECT_EQ(read<CardRestrictions>(zeroLength).maxCvvLength, 0);
    EXPECT_EQ(write(read<CardRestrictions>(zeroLength)).at("maxCvvLength"), 0);

    json nullLength = kCardRestrictions;
    nullLength["maxCvvLength"] = nullptr;
    EXPECT_FALSE(read<CardRestrictions>(nullLength).maxCvvLength);
}

// The rule travels as a plain number, not as a word. A 2 is kept and written back as 2 instead of
// being refused or mapped to a known rule, so a document does not lose it on the way through.
TEST(CardRestrictionsJson, PinRule)
{
    const struct
    {
        int requirePin;
        RequirePinEnum expected;
    } cases[] = {{-1, PIN_NEVER}, {0, PIN_BY_SERVICE_CODE}, {1, PIN_ALWAYS}, {2, static_cast<RequirePinEnum>(2)}};
    for (const auto &c : cases) {
        json document = kCardRestrictions;
        document["requirePin"] = c.requirePin;
        const auto restrictions = read<CardRestrictions>(document);
        EXPECT_EQ(restrictions.requirePin, c.expected);
        EXPECT_EQ(write(restrictions).at("requirePin"), c.requirePin);
    }
    json textPin = kCardRestrictions;
    textPin["requirePin"] = "0";
    EXPECT_EQ(outcomeOf<CardRestrictions>(textPin), Outcome::TypeError);
}

// Bounds are brought to ten digits from the left: shorter ones are padded with zeros on the right,
// longer ones keep their first ten. So 5 becomes 5000000000 and 12345678901234 becomes 1234567890,
// while 0 stays 0. An end of 499999 turns into 4999990000. The float 450000.0 is accepted because
// it is whole.
TEST(BinRangeJson, BoundsAreNormalisedToTenDigits)
{
    const struct
    {
        json bound;
        quint64 expected;
    } cases[] = {
        {123456, 1234560000ULL},           {654321, 6543210000ULL},    {1234567890, 1234567890ULL},
        {12345678901234ULL, 1234567890ULL}, {0, 0},                     {5, 5000000000ULL},
        {450000.0, 4500000000ULL},
    };
    for (const auto &c : cases) {
        const auto range = read<BinRange>(json{{"begin", c.bound}, {"end", c.bound}, {"track1Mandatory", true},
                                               {"track2Mandatory", false}, {"isSpecial", false}});
        EXPECT_EQ(range.begin, c.expected) << c.bound;
        // The end bound is padded with '0' too.
        EXPECT_EQ(range.end, c.expected) << c.bound;
        // Normalising must not change a bound that is already normalised, or a range would shift
        // each time it is stored and read again.
        EXPECT_EQ(read<BinRange>(write(range)), range);
    }
    // A bound with a fraction is no BIN: refused rather than cut down.
    EXPECT_THROW((void)read<BinRange>(json{{"begin", 450000.7}, {"end", 450000}, {"track1Mandatory", true},
                                           {"track2Mandatory", false}, {"isSpecial", false}}),
                 json::out_of_range);
}

TEST(BinRangeJson, EveryKeyIsRequired)
{
    const json complete = json::parse(
        R"({"begin": 400000, "end": 499999, "track1Mandatory": false, "track2Mandatory": true, "isSpecial": false})");
    // Takes the keys from the complete document itself, so a key added there is covered without a
    // list to maintain. Each round erases from a new copy, which leaves one missing key at a time.
    for (const auto &[key, value] : complete.items()) {
        json document = complete;
        document.erase(key);
        EXPECT_EQ(outcomeOf<BinRange>(document), Outcome::OutOfRange) << key;
    }
    json textBound = complete;
    textBound["begin"] = "400000";
    EXPECT_EQ(outcomeOf<BinRange>(textBound), Outcome::TypeError);
}

// Amounts of 2^64 - 1 have to come back digit for digit, so they must stay unsigned 64-bit
// integers on the whole way.
TEST(QRCodeJson, FullSchemeRoundTrips)
{
    const json document = json::parse(R"({
        "acquirer": "Vevuvozi", "label": "CARTEIRA", "scheme": "Wallet", "expirationSeconds": 180,
        "checkIntervalSeconds": 5, "captureCustomerDocument": true,
        "paymentTypesSchemas": [
          {"paymentType": "Wallet", "installmentType": "Merchant", "label": "PARCELADO",
           "minInstallmentNumber": 2, "maxInstallmentNumber": 6, "minInstallmentAmount": 500,
           "maxInstallmentAmount": 18446744073709551615, "minTransactionAmount": 0,
           "maxTransactionAmount": 18446744073709551615}]})");
    const auto qrCode = read<QRCode>(document);
    EXPECT_EQ(qrCode.acquirer, AcquirerEnum::VEVUVOZI);
    ASSERT_EQ(qrCode.paymentTypesSchemas.size(), 1u);
    EXPECT_EQ(write(qrCode), document);
}

// captureCustomerDocument is the one key that may be missing. It then reads as false and is
// written out all the same. Null is also accepted for it, unlike for isVoucher of a product.
TEST(QRCodeJson, ReadingRules)
{
    const json minimal = json::parse(R"({"acquirer": "PicPay", "paymentTypesSchemas": [], "label": "PICPAY",
        "scheme": "PicPay", "expirationSeconds": 240, "checkIntervalSeconds": 4})");
    EXPECT_FALSE(read<QRCode>(minimal).captureCustomerDocument);
    EXPECT_EQ(write(read<QRCode>(minimal)).at("captureCustomerDocument"), false);

    // Null entries in the schema list are skipped, as is a null list, but the key itself must
    // exist. A schema without a label is an error of the whole scheme, not an entry to skip.
    const struct
    {
        const char *name;
        std::function<void(json &)> change;
        Outcome expected;
        size_t schemas;
    } cases[] = {
        {"null schemas", [](json &q) { q["paymentTypesSchemas"] = nullptr; }, Outcome::Reads, 0},
        {"null schema skipped", [](json &q) { q["paymentTypesSchemas"] = json::parse(R"([null, {"label": "A"}])"); },
         Outcome::Reads, 1},
        {"null capture flag", [](json &q) { q["captureCustomerDocument"] = nullptr; }, Outcome::Reads, 0},
        {"no schemas", [](json &q) { q.erase("paymentTypesSchemas"); }, Outcome::OutOfRange, 0},
        {"schema without label", [](json &q) { q["paymentTypesSchemas"] = json::parse(R"([{"paymentType": "Pix"}])"); },
         Outcome::OutOfRange, 0},
        {"no scheme", [](json &q) { q.erase("scheme"); }, Outcome::OutOfRange, 0},
        {"no expiration", [](json &q) { q.erase("expirationSeconds"); }, Outcome::OutOfRange, 0},
        {"text interval", [](json &q) { q["checkIntervalSeconds"] = "4"; }, Outcome::TypeError, 0},
        {"text capture flag", [](json &q) { q["captureCustomerDocument"] = "true"; }, Outcome::TypeError, 0},
    };
    for (const auto &c : cases) {
        json document = minimal;
        c.change(document);
        // Must come before the read below, which would throw for a document that is refused;
        // ASSERT leaves the test at that point.
        ASSERT_EQ(outcomeOf<QRCode>(document), c.expected) << c.name;
        if (c.expected == Outcome::Reads) {
            EXPECT_EQ(read<QRCode>(document).paymentTypesSchemas.size(), c.schemas) << c.name;
        }
    }
}

// Only the label is required. The limits have the same defaults as those of a
// TransactionRestriction.
TEST(PaymentTypeSchemaJson, DefaultsAndConversions)
{
    const auto schema = read<PaymentTypeSchema>(json::parse(R"({"label": "A"})"));
    EXPECT_EQ(schema.paymentType, PaymentType::UNDEFINED);
    EXPECT_EQ(schema.installmentType, InstallmentType::UNDEFINED);
    EXPECT_EQ(schema.minInstallmentNumber, 0);
    EXPECT_EQ(schema.maxInstallmentNumber, 12);
    EXPECT_EQ(schema.maxTransactionAmount, std::numeric_limits<quint64>::max());

    // Installment counts travel as 8-bit numbers; a whole float is a whole number.
    const auto converted = read<PaymentTypeSchema>(
        json::parse(R"({"label": "A", "minInstallmentNumber": 255, "minTransactionAmount": 10.0})"));
    // 255 is the largest count that fits in a quint8, so this is the upper edge that must still
    // read.
    EXPECT_EQ(converted.minInstallmentNumber, 255);
    EXPECT_EQ(converted.minTransactionAmount, 10u);
    // A count too wide for its byte or an amount with a fraction is refused, not wrapped or cut.
    for (const char *document : {R"({"label": "A", "minInstallmentNumber": 300})",
                                 R"({"label": "A", "minTransactionAmount": 10.5})",
                                 R"({"label": "A", "maxTransactionAmount": -1})"}) {
        EXPECT_THROW((void)read<PaymentTypeSchema>(json::parse(document)), json::out_of_range) << document;
    }
}

// Reads the fields by name through Qt's meta-object system. CONSTANT promises that a value does
// not change once it is visible, so a schema should be filled in before it is handed on.
TEST(PaymentTypeSchemaGadget, FieldsAreReadOnlyProperties)
{
    PaymentTypeSchema schema;
    schema.paymentType = PaymentType::PIX;
    schema.label = "PIX";
    schema.maxInstallmentNumber = 6;
    schema.minTransactionAmount = 150;

    const QMetaObject &meta = PaymentTypeSchema::staticMetaObject;
    // One property per field: two types, the label and three pairs of limits. A new field needs
    // its property, and this number has to grow with it.
    ASSERT_EQ(meta.propertyCount(), 9);
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_TRUE(property.isConstant()) << property.name();
        EXPECT_TRUE(property.isFinal()) << property.name();
        EXPECT_FALSE(property.isWritable()) << property.name();
    }
    // Names must match the declared properties exactly, as indexOfProperty() returns -1 for one it
    // does not know. A gadget is no QObject, so its value is read with readOnGadget() and a
    // pointer to the instance.
    auto value = [&](const char *name) { return meta.property(meta.indexOfProperty(name)).readOnGadget(&schema); };
    EXPECT_EQ(value("paymentType").value<PaymentType::CODE>(), PaymentType::PIX);
    EXPECT_EQ(value("label").toString(), "PIX");
    EXPECT_EQ(value("maxInstallmentNumber").toUInt(), 6u);
    EXPECT_EQ(value("minTransactionAmount").toULongLong(), 150u);
    // This field was not set above, so its default is what comes through the property, at full
    // 64-bit width.
    EXPECT_EQ(value("maxTransactionAmount").toULongLong(), std::numeric_limits<quint64>::max());
}
