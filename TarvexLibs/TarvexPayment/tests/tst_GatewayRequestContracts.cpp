// The bodies the payment library sends to the acquirer gateway, compared as parsed JSON with
// the documents the gateway expects, and the card block's reader.

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"
#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"

#include "TarvexCommon/Enums/PayOperationTypeEnum.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;
using namespace tarvex::GatewayDataContracts;
using nlohmann::json;

namespace {

// What an untouched Card turns into when written, grafted by the tests under "card" or "cardData".
// Whole documents are compared, and a null member is not equal to a missing one, so a key added to
// the Card writer needs an entry here too. "maxCvvLength" and "encryptedData" are absent because
// an unset card leaves these two out instead of writing null.
const json kDefaultCard = json::parse(R"({
  "fallback": false, "cardNumber": null, "emvTags": null, "tarvexEmvTags1Ac": null,
  "tarvexEmvTags2Ac": null, "expirationMonth": 0, "expirationYear": 0, "ksn": null,
  "pinBlock": null, "signatureRequired": false, "pinVerifiedOffline": false, "aid": null,
  "entryMode": null, "track1": null, "track2": null, "cvv": null, "cvvMissingReason": null,
  "cardholderName": null, "issuerScript": null, "sequenceNumber": null, "brand": "Undefined",
  "balance": null, "dataEncryptionType": "Undefined", "pinEncryptionType": "Undefined"
})");

// The same for an untouched Device. Text the terminal has not supplied is null, while "tefVersion"
// is already filled in. That version is independent of the application version: the fixture sets
// 2.0.1 and this stays 1.5.10.
const json kDefaultDevice = json::parse(R"({
  "model": null, "osVersion": null, "abecsVersion": null, "manufacturer": null,
  "serialNumber": null, "manufacturerVersion": null, "emvKernelVersion": null,
  "contactlessEmvKernelVersion": null, "amexContactlessEmvKernelVersion": null,
  "discoverEloContactlessEmvKernelVersion": null, "masterCardContactlessEmvKernelVersion": null,
  "pureContactlessEmvKernelVersion": null, "visaContactlessEmvKernelVersion": null,
  "tefVersion": "1.5.10", "supportReferral": false
})");

// Gives the tests a fixed application name and version, since the charge request builds
// "sourceSoftwareVersion" from these process-wide values. A test that compares a whole charge body
// has to use this fixture, or the expected text would depend on how the test program was started.
class GatewayRequestTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. Both setters are static members of QCoreApplication,
    // so no application object has to exist.
    void SetUp() override
    {
        // The two values are joined version first, with a semicolon: "2.0.1" and "TefStation"
        // become "2.0.1;TefStation" in the expected bodies.
        QCoreApplication::setApplicationName(QStringLiteral("TefStation"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
    }
};

// A terminal answer with a different text in each field, so that two kernel versions swapped
// during the copy into Device show up as a mismatch. Some names change on the way: specVersion
// ends up as "abecsVersion", kernelVersion as "emvKernelVersion" and discoverContactlessVersion as
// "discoverEloContactlessEmvKernelVersion".
GetTerminalInfoResponse terminalInfo()
{
    GetTerminalInfoResponse info;
    info.model = QStringLiteral("PPC930");
    info.osVersion = QStringLiteral("OS 1.2");
    info.specVersion = QStringLiteral("2.12");
    info.manufacturerName = QStringLiteral("Ingenico");
    info.serialNumber = QStringLiteral("SN-0001");
    info.manufacturerVersion = QStringLiteral("MV 3");
    info.kernelVersion = QStringLiteral("K1");
    info.contactlessVersion = QStringLiteral("C1");
    info.masterContactlessVersion = QStringLiteral("M1");
    info.visaContactlessVersion = QStringLiteral("V1");
    info.amexContactlessVersion = QStringLiteral("A1");
    info.discoverContactlessVersion = QStringLiteral("D1");
    info.pureContactlessVersion = QStringLiteral("P1");
    return info;
}

// Pins the defaults: a request nobody has filled in still writes nearly its full set of keys, with
// null for empty text and 0 or "Undefined" for the rest. An unset source is written as "Pinpad".
TEST_F(GatewayRequestTest, MinimalChargeRequest)
{
    const ChargeRequest request;

    // The model holds a single transaction, yet the gateway document has an array, so the writer
    // wraps it in an array of one. "chargeId" and "metadata" are missing here on purpose, because
    // they are left out when empty.
    json expected = json::parse(R"({"charge": {
      "merchantChargeId": null, "source": "Pinpad", "sourceSoftwareVersion": "2.0.1;TefStation",
      "origin": null, "originalNsu": null, "firstCharge": false,
      "transactions": [{
        "amount": 0, "softDescriptor": null, "deviceIdentifier": null, "installmentNumber": 0,
        "installmentType": null, "paymentType": "Undefined", "paymentSubType": null, "currency": 0,
        "acquirer": null, "merchantTransactionId": null, "automobileData": null, "boarding": null,
        "privateLabel": null, "referral": null, "transactionMac": null
      }]
    }})");
    // Adding the shared blocks after parsing keeps the literal above down to what belongs to the
    // charge itself.
    expected["charge"]["transactions"][0]["card"] = kDefaultCard;
    expected["charge"]["transactions"][0]["device"] = kDefaultDevice;

    // Round brackets matter: json(request) calls the library's to_json for the type, whereas
    // braces would start an initializer list and could wrap the result in an array.
    EXPECT_EQ(json(request), expected);
}

// Sets nearly every field to a value that differs from its default, so a member the writer forgets
// or puts under the wrong key breaks the comparison. The few left unset, such as tarvexEmvTags2Ac,
// track1 and cvv, show that null still appears beside filled neighbours.
TEST_F(GatewayRequestTest, FullyPopulatedChargeRequest)
{
    ChargeRequest request;
    // A reference, not a copy: the assignments below have to land in the request that is written
    // later. The same goes for the transaction and card references further down.
    ChargeRequestContract &charge = request.charge;
    charge.chargeId = QStringLiteral("ch-77");
    charge.merchantChargeId = QStringLiteral("mc-1");
    charge.origin = QStringLiteral("POS 3");
    charge.source = DeviceType::Simulated;
    charge.originalNsu = QStringLiteral("000123");
    charge.firstCharge = true;
    // A map entry is written as an object with "key" and "value", so the pair a, b becomes
    // [{"key": "a", "value": "b"}] and not {"a": "b"}.
    charge.metadata.insert(QStringLiteral("a"), QStringLiteral("b"));

    Transaction &t = charge.transaction;
    t.merchantTransactionId = QStringLiteral("42");
    // 4294967295 is the largest 32-bit value, so a narrower type anywhere on the way to the JSON
    // number would change 5000000000.
    t.amount = 5000000000ULL; // beyond 32 bits
    // The accented letter checks that text leaves as UTF-8. It relies on this source file being
    // compiled as UTF-8 as well, since the expected document holds the same letter in a plain
    // literal.
    t.softDescriptor = QStringLiteral("TX*Padaria São");
    t.deviceIdentifier = QStringLiteral("SN-0001");
    t.installmentNumber = 3;
    t.installmentType = InstallmentType::MERCHANT;
    t.paymentType = PaymentType::CREDIT;
    t.paymentSubType = PaymentSubType::PRIVATE_LABEL;
    t.currency = 986;
    // The word sent for an acquirer is not derived from the enumerator's name: this one is written
    // as "DaderaruRiz". The words have to be compared literally.
    t.acquirer = AcquirerEnum::VEVUVOZI_TEF;
    // Assigns a terminal answer to a Device, which copies the terminal's fields and leaves the
    // device's own tefVersion at "1.5.10".
    t.device = terminalInfo();
    t.device.supportReferral = true;
    // Filled by position, so the order of the struct's members counts: plate, odometer 12345, no
    // hour meter, licence code, category, product, quantity 40, fuel code 2. The missing hour
    // meter is written as null. The words again differ from the enumerators: CAR_WASH gives
    // "FastWash" and GASOLINE gives "CommonGasoline".
    t.automobileData = AutomobileData{QStringLiteral("ABC1D23"), 12345u, std::nullopt, QStringLiteral("77"),
                                      AutomobileProductCategoryEnum::CAR_WASH, AutomobileProductEnum::GASOLINE,
                                      40u, static_cast<quint8>(2)};
    t.boarding = Boarding{1500};
    // Also by position: 3 is the payment plan and 1 the cycles to skip. Both are plain numbers, so
    // swapping them would compile and only the comparison would show it.
    t.privateLabel = PrivateLabelData{3, 1, QStringLiteral("P1")};
    // The first text is the ksn and the second the encrypted data, the reverse of their order in
    // the written object, where keys are sorted.
    t.referral = Referral{QStringLiteral("KSN1"), QStringLiteral("ENC"), {ReferralPrompts{QStringLiteral("cpf"), 11}}};
    t.transactionMac = QStringLiteral("$2b$12$abc");

    Card &card = t.card;
    card.fallback = true;
    card.cardNumber = QStringLiteral("5453010000000019");
    card.sequenceNumber = QStringLiteral("01");
    card.emvTags = QStringLiteral("5F2A020986");
    card.tarvexEmvTags1Ac = QStringLiteral("9F270180");
    card.expirationMonth = 12;
    card.expirationYear = 2030;
    card.ksn = QStringLiteral("FFFF0001");
    card.pinBlock = QStringLiteral("ABCD");
    card.signatureRequired = true;
    card.aid = QStringLiteral("A0000000041010");
    card.entryMode = EntryType::EMV;
    card.track2 = QStringLiteral("5453010000000019=3012");
    // Having a value at all is what makes "maxCvvLength" appear in the card; the cvv itself stays
    // unset and is written as null.
    card.maxCvvLength = 4;
    card.cvvMissingReason = CvvMissingReason::NOT_REQUESTED;
    card.cardholderName = QStringLiteral("JOSÉ DA SILVA");
    card.brand = CardBrandEnum::MASTERCARD;
    // Held through a pointer so that no balance (null) stays distinct from a balance of 0.
    // Negative amounts pass through unchanged.
    card.balance = std::make_shared<int>(-250);
    // Once set, the two encryption types are written as numbers, 4 for DUKPT_TDES and 2 for
    // MKWK_TDES, although the unset value is written as the word "Undefined". The other enums of
    // this body are written as words.
    card.dataEncryptionType = EncryptionKeyTypeEnum::DUKPT_TDES;
    card.pinEncryptionType = EncryptionKeyTypeEnum::MKWK_TDES;
    // Inserted in reverse on purpose: the container is a QMap, which iterates by key, so "pan"
    // comes before "track2" in the written array. Array order counts in the comparison.
    card.encryptedData.insert(QStringLiteral("track2"), QStringLiteral("B"));
    card.encryptedData.insert(QStringLiteral("pan"), QStringLiteral("A"));

    const json expected = json::parse(R"({"charge": {
      "chargeId": "ch-77", "merchantChargeId": "mc-1", "source": "Simulated",
      "sourceSoftwareVersion": "2.0.1;TefStation", "origin": "POS 3", "originalNsu": "000123",
      "firstCharge": true, "metadata": [{"key": "a", "value": "b"}],
      "transactions": [{
        "amount": 5000000000, "softDescriptor": "TX*Padaria São", "deviceIdentifier": "SN-0001",
        "installmentNumber": 3, "installmentType": "Merchant", "paymentType": "Credit",
        "paymentSubType": "PrivateLabel", "currency": 986, "acquirer": "DaderaruRiz",
        "merchantTransactionId": "42", "transactionMac": "$2b$12$abc",
        "card": {
          "fallback": true, "cardNumber": "5453010000000019", "emvTags": "5F2A020986",
          "tarvexEmvTags1Ac": "9F270180", "tarvexEmvTags2Ac": null, "expirationMonth": 12,
          "expirationYear": 2030, "ksn": "FFFF0001", "pinBlock": "ABCD", "signatureRequired": true,
          "pinVerifiedOffline": false, "aid": "A0000000041010", "entryMode": "Emv", "track1": null,
          "track2": "5453010000000019=3012", "cvv": null, "maxCvvLength": 4,
          "cvvMissingReason": "NotRequested", "cardholderName": "JOSÉ DA SILVA", "issuerScript": null,
          "sequenceNumber": "01", "brand": "MasterCard", "balance": -250, "dataEncryptionType": 4,
          "pinEncryptionType": 2,
          "encryptedData": [{"key": "pan", "value": "A"}, {"key": "track2", "value": "B"}]
        },
        "device": {
          "model": "PPC930", "osVersion": "OS 1.2", "abecsVersion": "2.12", "manufacturer": "Ingenico",
          "serialNumber": "SN-0001", "manufacturerVersion": "MV 3", "emvKernelVersion": "K1",
          "contactlessEmvKernelVersion": "C1", "amexContactlessEmvKernelVersion": "A1",
          "discoverEloContactlessEmvKernelVersion": "D1", "masterCardContactlessEmvKernelVersion": "M1",
          "pureContactlessEmvKernelVersion": "P1", "visaContactlessEmvKernelVersion": "V1",
          "tefVersion": "1.5.10", "supportReferral": true
        },
        "automobileData": {
          "licensePlate": "ABC1D23", "odometer": 12345, "hourMeter": null, "licenseCode": "77",
          "productCategory": "FastWash", "productCode": "CommonGasoline", "quantity": 40,
          "genericFuelCode": 2
        },
        "boarding": {"taxAmount": 1500},
        "privateLabel": {"cyclesToSkip": 1, "productCode": "P1", "paymentPlan": 3},
        "referral": {"encryptedData": "ENC", "ksn": "KSN1", "prompts": [{"key": "cpf", "size": 11}]}
      }]
    }})");

    const json written = request;
    // The indented dump is printed when the comparison fails, which makes a single wrong key in a
    // body of this size easier to find.
    EXPECT_EQ(written, expected) << written.dump(2);

    // The body keeps its keys in ascending byte order, whatever the order of writing.
    const std::string body = written["charge"]["transactions"][0].dump();
    // Comparing two json objects says nothing about key order, so the order is checked on the
    // dumped text by the position of each quoted key.
    EXPECT_LT(body.find("\"acquirer\""), body.find("\"amount\""));
    EXPECT_LT(body.find("\"amount\""), body.find("\"automobileData\""));
    EXPECT_LT(body.find("\"automobileData\""), body.find("\"boarding\""));
}

// Optional parts of the charge request that are left out rather than written as null, and
// values without a word.
TEST_F(GatewayRequestTest, OptionalKeysAndWordFallbacks)
{
    ChargeRequest request;
    // A number without an enumerator of its own stands in for an unexpected source. The writer
    // falls back to "Pinpad" here, not to "Undefined".
    request.charge.source = static_cast<DeviceType::CODE>(9);
    // Present but empty is different from unset: this gives an object with null texts and an empty
    // "prompts" array, while an unset referral gives null as a whole.
    request.charge.transaction.referral = Referral{};
    // An empty block writes seven keys as null but leaves "genericFuelCode" out, so that key
    // appears only with a value.
    request.charge.transaction.automobileData = AutomobileData{};
    // Zero counts as a value. The writer must test whether the optional is set, not whether the
    // number is non-zero, or this key would vanish.
    request.charge.transaction.card.maxCvvLength = 0;
    request.charge.transaction.paymentType = static_cast<PaymentType::CODE>(5);

    const json charge = json(request)["charge"];
    EXPECT_FALSE(charge.contains("chargeId"));
    EXPECT_FALSE(charge.contains("metadata"));
    EXPECT_EQ(charge["source"], "Pinpad");
    // at(0) throws if the array is empty, so a lost transaction fails the test. The [] operator on
    // a const json has no such check for a missing key, which is why optional keys are tested with
    // contains().
    const json &transaction = charge["transactions"].at(0);
    EXPECT_EQ(charge["transactions"].size(), 1u);
    EXPECT_EQ(transaction["paymentType"], "Undefined");
    EXPECT_EQ(transaction["referral"], json::parse(R"({"encryptedData": null, "ksn": null, "prompts": []})"));
    EXPECT_EQ(transaction["automobileData"],
              json::parse(R"({"licensePlate": null, "odometer": null, "hourMeter": null, "licenseCode": null,
                              "productCategory": null, "productCode": null, "quantity": null})"));
    EXPECT_EQ(transaction["card"]["maxCvvLength"], 0);
    EXPECT_FALSE(transaction["card"].contains("encryptedData"));
}

// Guards the assignment from a terminal answer: it may replace only what the terminal reports.
TEST_F(GatewayRequestTest, TerminalInformationKeepsVersionAndReferralFlag)
{
    Device device;
    // Set before the assignment on purpose. If the terminal answer were first turned into a fresh
    // Device and then copied over, the flag would be back to false.
    device.supportReferral = true;
    device = terminalInfo();
    EXPECT_EQ(device.tefVersion, QStringLiteral("1.5.10"));
    EXPECT_TRUE(device.supportReferral);
    EXPECT_EQ(device.abecsVersion, QStringLiteral("2.12"));
    EXPECT_EQ(device.manufacturer, QStringLiteral("Ingenico"));
    EXPECT_EQ(device.discoverEloContactlessEmvKernelVersion, QStringLiteral("D1"));
}

// ---- Card reader ---------------------------------------------------------------------------

enum class Outcome { Reads, OutOfRange, TypeError };

// Reads a card and reports how that ended. The library throws out_of_range for a missing required
// key and type_error for a value of the wrong kind; other exceptions pass through and fail the
// test. When reading throws, the assignment has not happened yet and the caller's card keeps its
// content.
Outcome readCard(const json &document, Card &card)
{
    try {
        card = document.get<Card>();
        return Outcome::Reads;
    } catch (const json::out_of_range &) {
        return Outcome::OutOfRange;
    } catch (const json::type_error &) {
        return Outcome::TypeError;
    }
}

// One row of the table below. The document is kept as text and parsed inside the test.
struct CardCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits, as GoogleTest requires.
    const char *name;
    const char *document;
    Outcome outcome;
};

class CardReader : public ::testing::TestWithParam<CardCase>
{
};

TEST_P(CardReader, EndsAsExpected)
{
    Card card;
    EXPECT_EQ(readCard(json::parse(GetParam().document), card), GetParam().outcome);
}

// "cardNumber" and "entryMode" must be present but may be null, as the first row shows. Null is
// accepted for text and refused for a boolean such as "fallback". A number is not turned into
// text, nor text into a number, and an encrypted entry without its "value" counts as a missing
// key.
INSTANTIATE_TEST_SUITE_P(
    Documents, CardReader,
    ::testing::Values(
        CardCase{"Minimal", R"({"cardNumber": null, "entryMode": null})", Outcome::Reads},
        CardCase{"WithoutCardNumber", R"({"entryMode": "Emv"})", Outcome::OutOfRange},
        CardCase{"WithoutEntryMode", R"({"cardNumber": "1"})", Outcome::OutOfRange},
        CardCase{"TextBalance", R"({"cardNumber": "1", "entryMode": "Emv", "balance": "10"})", Outcome::TypeError},
        CardCase{"TextMonth", R"({"cardNumber": "1", "entryMode": "Emv", "expirationMonth": "12"})",
                 Outcome::TypeError},
        CardCase{"NullFallback", R"({"cardNumber": "1", "entryMode": "Emv", "fallback": null})", Outcome::TypeError},
        CardCase{"NumberAsText", R"({"cardNumber": 5, "entryMode": "Emv"})", Outcome::TypeError},
        CardCase{"NotAnObject", R"([1])", Outcome::TypeError},
        CardCase{"EncryptedEntryWithoutValue",
                 R"({"cardNumber": "1", "entryMode": "Emv", "encryptedData": [{"key": "pan"}]})", Outcome::OutOfRange}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CardReaderValues, ReadsEveryMemberAndForgetsTheOldContent)
{
    Card card;
    // Old content that the document below does not mention. It must be gone afterwards, which
    // shows that reading starts from a new card and does not merge into the old one.
    card.ksn = QStringLiteral("old");
    card.balance = std::make_shared<int>(1);
    card.encryptedData.insert(QStringLiteral("x"), QStringLiteral("y"));

    // An ASSERT, because after a failed read the card would still hold its old content and the
    // checks below would mislead. The document mixes in odd but accepted input: a whole number
    // written as 1.0, an encryption type given as text, a null name and a repeated key.
    ASSERT_EQ(readCard(json::parse(R"({
      "cardNumber": "545301******0019", "entryMode": "ContactlessEmv", "fallback": true,
      "expirationMonth": 7, "expirationYear": 2031, "cvvMissingReason": "Unreadable",
      "brand": "Visa", "pinEncryptionType": 1.0, "dataEncryptionType": "1", "cardholderName": null,
      "encryptedData": [{"key": "pan", "value": "A"}, {"key": "pan", "value": "B"}]
    })"), card),
              Outcome::Reads);

    EXPECT_TRUE(card.fallback);
    EXPECT_EQ(card.cardNumber, QStringLiteral("545301******0019"));
    EXPECT_EQ(card.entryMode, EntryType::CONTACTLESS_EMV);
    EXPECT_EQ(card.expirationMonth, 7);
    EXPECT_EQ(card.expirationYear, 2031);
    EXPECT_EQ(card.cvvMissingReason, CvvMissingReason::UNREADABLE);
    EXPECT_EQ(card.brand, CardBrandEnum::VISA);
    // The number 1.0 is taken as 1 and selects MKWK_DES. The text "1" on the next line is not
    // converted; it gives UNDEFINED without an error.
    EXPECT_EQ(card.pinEncryptionType, EncryptionKeyTypeEnum::MKWK_DES);
    EXPECT_EQ(card.dataEncryptionType, EncryptionKeyTypeEnum::UNDEFINED);
    EXPECT_TRUE(card.cardholderName.isEmpty());
    EXPECT_TRUE(card.ksn.isEmpty());
    EXPECT_EQ(card.balance, nullptr);
    // The first entry of a repeated key wins.
    EXPECT_EQ(card.encryptedData, (QMap<QString, QString>{{QStringLiteral("pan"), QStringLiteral("A")}}));
    // A card read without "maxCvvLength" holds 0, so writing it again adds the key.
    ASSERT_TRUE(card.maxCvvLength.has_value());
    EXPECT_EQ(*card.maxCvvLength, 0);
    EXPECT_EQ(json(card)["maxCvvLength"], 0);
}

TEST(CardReaderValues, Balance)
{
    Card card;
    ASSERT_EQ(readCard(json::parse(R"({"cardNumber": "1", "entryMode": "Typed", "balance": 1200})"), card),
              Outcome::Reads);
    // Stops the test before the pointer is followed in the next line.
    ASSERT_NE(card.balance, nullptr);
    EXPECT_EQ(*card.balance, 1200);

    // A card without a balance is written with "balance": null and must read back, or every
    // echoed card without a balance would make the gateway's whole answer unreadable.
    const Card written;
    ASSERT_EQ(json(written)["balance"], nullptr);
    // The written card has null for both required keys, which is enough to read it. The target
    // still holds 1200 from above, so this also checks that a null balance clears the old pointer.
    ASSERT_EQ(readCard(json(written), card), Outcome::Reads);
    EXPECT_EQ(card.balance, nullptr);
}

// ---- Cancel and reversal body ----------------------------------------------------------------

TEST_F(GatewayRequestTest, ReversalWithOnlyAChargeIdAndReason)
{
    // The charge id sits beside the contract, not in it. Only the contract is turned into the
    // body, so the id does not appear in the expected document.
    CancelRequest request;
    request.chargeId = QStringLiteral("ch-1");
    request.contract.reversionReason = ReversionReason::TEF_TIMEOUT;

    // Unlike in the charge, the card data lies flat in this object, with "pan" where the card
    // block has "cardNumber". "encryptedData" is again left out when empty.
    json expected = json::parse(R"({
      "track1": null, "track2": null, "cvv": null, "pan": null, "cardExpirationMonth": 0,
      "cardExpirationYear": 0, "cvvMissingReason": null, "reversionReason": "TefTimeout",
      "fncResult": null, "issuerScriptsResult": null, "entryMode": null, "source": "Pinpad"
    })");
    expected["device"] = kDefaultDevice;
    EXPECT_EQ(json(request.contract), expected);
}

TEST_F(GatewayRequestTest, FullCancelBody)
{
    CancelRequestContract contract;
    contract.track1 = QStringLiteral("B5453^SILVA/JOSE^3012");
    contract.track2 = QStringLiteral("5453=3012");
    contract.cvv = QStringLiteral("123");
    contract.pan = QStringLiteral("5453010000000019");
    contract.cardExpirationMonth = 12;
    contract.cardExpirationYear = 2030;
    contract.reversionReason = ReversionReason::FNC_DENIAL;
    contract.cvvMissingReason = CvvMissingReason::NONEXISTENT;
    contract.fncResult = QStringLiteral("9F2701");
    contract.issuerScriptsResult = QStringLiteral("00");
    contract.device.serialNumber = QStringLiteral("SN-0001");
    contract.source = DeviceType::Pos;
    contract.entryMode = EntryType::MAGNETIC_STRIPE;
    contract.encryptedData.insert(QStringLiteral("track2"), QStringLiteral("B"));
    // An entry with empty text is kept and written with "value": null; it is not dropped. It also
    // comes first, since the map is sorted by key.
    contract.encryptedData.insert(QStringLiteral("pan"), QString());

    json expected = json::parse(R"({
      "track1": "B5453^SILVA/JOSE^3012", "track2": "5453=3012", "cvv": "123", "pan": "5453010000000019",
      "cardExpirationMonth": 12, "cardExpirationYear": 2030, "cvvMissingReason": "Nonexistent",
      "reversionReason": "FncDenial", "fncResult": "9F2701", "issuerScriptsResult": "00",
      "entryMode": "MagneticStripe", "source": "Pos",
      "encryptedData": [{"key": "pan", "value": null}, {"key": "track2", "value": "B"}]
    })");
    expected["device"] = kDefaultDevice;
    // One changed field in an otherwise default device: the serial number is replaced and the
    // other members keep their defaults.
    expected["device"]["serialNumber"] = "SN-0001";
    EXPECT_EQ(json(contract), expected);
}

TEST(ReversionReasonWords, EveryReasonAndAValueWithoutARow)
{
    // Pairs of raw number and expected word. The number 2 gets "Undefined" just like 0, so a value
    // the writer has no word for does not produce an error.
    const std::pair<int, const char *> rows[] = {{0, "Undefined"}, {2, "Undefined"}, {3, "TefTimeout"},
                                                 {4, "FncDenial"}, {5, "Manual"},    {6, "ReferralAborted"},
                                                 {7, "TestTransaction"}};
    for (const auto &[value, word] : rows) {
        CancelRequestContract contract;
        // The cast lets the table hold numbers without an enumerator. The number is also printed
        // on failure, since the loop would not otherwise show which row broke.
        contract.reversionReason = static_cast<ReversionReason::CODE>(value);
        EXPECT_EQ(json(contract)["reversionReason"], word) << value;
    }
}

// ---- Confirmation and denial advice --------------------------------------------------------

TEST(ConfirmationRequestJson, ChargeIdNeverInTheBody)
{
    ConfirmationRequest request;
    request.chargeId = QStringLiteral("ch-1");
    // Exact equality proves that the id is absent, and that empty texts are written as null and
    // not left out.
    EXPECT_EQ(json(request), json::parse(R"({"fncResult": null, "issuerScriptsResult": null, "tarvexEmvTags2Ac": null})"));

    request.fncResult = QStringLiteral("9F2701");
    request.issuerScriptsResult = QStringLiteral("20");
    request.tarvexEmvTags2Ac = QStringLiteral("9F26");
    EXPECT_EQ(json(request),
              json::parse(R"({"fncResult": "9F2701", "issuerScriptsResult": "20", "tarvexEmvTags2Ac": "9F26"})"));
}

TEST_F(GatewayRequestTest, MinimalDeniedAdvice)
{
    const DeniedAdviceRequest advice;
    // Compared with the charge, the blocks are named "cardData" and "deviceData", and no source or
    // software version is sent.
    json expected = json::parse(R"({
      "merchantTransactionId": null, "amount": 0, "deniedTransactionType": 0, "installmentNumber": 0,
      "installmentType": null, "paymentSubType": null, "paymentType": "Undefined", "reason": "Undefined",
      "boarding": null
    })");
    expected["cardData"] = kDefaultCard;
    expected["deviceData"] = kDefaultDevice;
    EXPECT_EQ(json(advice), expected);
}

TEST_F(GatewayRequestTest, PopulatedDeniedAdvice)
{
    DeniedAdviceRequest advice;
    advice.merchantTransactionId = QStringLiteral("17");
    advice.amount = 2500;
    advice.installmentNumber = 3;
    // Written as the number 3, while the payment type, subtype and reason next to it are written
    // as words.
    advice.deniedTransactionType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    advice.installmentType = InstallmentType::ISSUER;
    advice.paymentSubType = PaymentSubType::IATA;
    advice.paymentType = PaymentType::VOUCHER;
    advice.reason = CardDenialReasonType::DENIED_BY_GOC;
    advice.boarding = Boarding{1500};
    advice.cardData.entryMode = EntryType::EMV;
    advice.deviceData.model = QStringLiteral("PPC930");

    const json written = advice;
    EXPECT_EQ(written["merchantTransactionId"], "17");
    EXPECT_EQ(written["amount"], 2500);
    // The library treats 3 and 3.0 as equal, so the comparison on the next line alone would accept
    // a floating-point number.
    EXPECT_TRUE(written["deniedTransactionType"].is_number_integer());
    EXPECT_EQ(written["deniedTransactionType"], 3);
    EXPECT_EQ(written["installmentNumber"], 3);
    EXPECT_EQ(written["installmentType"], "Issuer");
    EXPECT_EQ(written["paymentSubType"], "Iata");
    EXPECT_EQ(written["paymentType"], "Voucher");
    EXPECT_EQ(written["reason"], "DeniedByGoc");
    EXPECT_EQ(written["boarding"], json::parse(R"({"taxAmount": 1500})"));
    EXPECT_EQ(written["cardData"]["entryMode"], "Emv");
    EXPECT_EQ(written["deviceData"]["model"], "PPC930");
    // A flat object: no charge wrapper, no transactions array.
    EXPECT_FALSE(written.contains("charge"));
    EXPECT_FALSE(written.contains("transactions"));

    // The last pair, 7, has no word of its own and falls back to "Undefined". The same advice is
    // reused, with just the reason changed between rounds.
    const std::pair<int, const char *> reasons[] = {
        {0, "Undefined"}, {1, "ExceededAttempts"}, {2, "DeniedByGoc"}, {3, "UnableToGoOnline"}, {7, "Undefined"}};
    for (const auto &[value, word] : reasons) {
        advice.reason = static_cast<CardDenialReasonType::CODE>(value);
        EXPECT_EQ(json(advice)["reason"], word) << value;
    }
}

} // namespace
