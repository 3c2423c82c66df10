// A payment's state turned into the gateway's charge request and denial advice, filled from the
// gateway's answer, and turned into the public pay answer.

#include "PaymentStateFixture.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionMac.h"

#include "TestSupport/LogCapture.h"

#include <crypt.h>

#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

using namespace tarvex;
using nlohmann::json;
using test::PaymentState;

namespace {

// Whether the MAC is a bcrypt "$2a$" cost-12 hash of exactly this text.
bool macMatches(const QString &mac, const QString &text)
{
    // Seven characters of prefix, 22 of salt and 31 of hash make 7 + 22 + 31 = 60, so a truncated
    // hash or one of another cost is turned down before any hashing is done.
    if (!mac.startsWith(QLatin1String("$2a$12$")) || mac.size() != 60)
        return false;
    // crypt_rn works in this block and leaves its result there. The struct is too large to put on
    // the stack lightly, and it has to live until the comparison below, because the returned
    // pointer leads into it.
    auto work = std::make_unique<crypt_data>();
    const QByteArray macBytes = mac.toLatin1();
    // The MAC itself is passed as the setting: prefix, cost and salt are read from its start, so
    // hashing the same text again gives the same 60 characters. A plain comparison of two
    // separately made hashes would not work, as their salts differ.
    const char *again = crypt_rn(text.toUtf8().constData(), macBytes.constData(), work.get(), sizeof(crypt_data));
    // A null result means the hashing failed and counts as a mismatch.
    return again != nullptr && macBytes == again;
}

// The request's JSON with the MAC taken out, after checking it against the expected text.
json withoutMac(const GatewayDataContracts::ChargeRequest &request, const QString &expectedMacText)
{
    // The MAC holds a newly generated salt and so changes from run to run. It is checked by
    // hashing again and then removed, which leaves a body that can be compared with fixed JSON.
    json body = request;
    const QString mac = QString::fromStdString(body["charge"]["transactions"][0]["transactionMac"].get<std::string>());
    // EXPECT is used because the ASSERT macros need a void function. After a mismatch the body is
    // still returned, so the caller's comparison also runs and reports its own differences.
    EXPECT_TRUE(macMatches(mac, expectedMacText)) << mac.toStdString() << " over " << expectedMacText.toStdString();
    body["charge"]["transactions"][0].erase("transactionMac");
    return body;
}

// The device block expected in the golden request. JSON equality tells a null from an absent key,
// so the kernel versions the PIN pad did not give have to be sent as explicit nulls.
const json kDevice = json::parse(R"({
  "model": "PPC930", "osVersion": "OS 1.0", "abecsVersion": "2.12", "manufacturer": "Acme",
  "serialNumber": "SN-0001", "manufacturerVersion": "1.2.3", "emvKernelVersion": "K1",
  "contactlessEmvKernelVersion": null, "amexContactlessEmvKernelVersion": null,
  "discoverEloContactlessEmvKernelVersion": null, "masterCardContactlessEmvKernelVersion": null,
  "pureContactlessEmvKernelVersion": null, "visaContactlessEmvKernelVersion": null,
  "tefVersion": "1.5.10", "supportReferral": true
})");

// The whole body is compared, so an added, missing or renamed key fails just as a wrong value
// does. A new field in the request therefore needs a new entry in the golden text.
TEST(ChargeRequestMapping, ChipCreditInClearMatchesTheGoldenRequest)
{
    PaymentState state;
    // In this state an encrypted track 2 does not replace the clear one: the card's track2 keeps
    // the clear digits and ENC-T2 travels beside it in the encryptedData list.
    state.data.encryptedData.insert(QStringLiteral("track2"), QStringLiteral("ENC-T2"));
    GatewayDataContracts::ChargeRequest request;
    PayOperationTransactionDataMapper::toChargeRequest(state.data, request);

    // Enumerations do not all travel in the same form: paymentType, source and dataEncryptionType
    // are words here, while pinEncryptionType and currency are numbers.
    json expected = json::parse(R"({"charge": {
      "merchantChargeId": "mc-1", "source": "Pinpad", "origin": "CAIXA-01", "originalNsu": null,
      "firstCharge": true, "metadata": [{"key": "placa", "value": "ABC1234"}],
      "transactions": [{
        "merchantTransactionId": "mt-1", "amount": 1000, "currency": 986,
        "softDescriptor": "TX*Padaria Pã", "deviceIdentifier": "SN-0001", "acquirer": "Stone",
        "installmentNumber": 3, "installmentType": "Merchant", "paymentType": "Credit", "paymentSubType": null,
        "automobileData": null, "boarding": null, "privateLabel": null, "referral": null,
        "card": {
          "fallback": false, "cardNumber": "4111111111111234", "expirationMonth": 12, "expirationYear": 2030,
          "brand": "Visa", "entryMode": "Emv", "aid": "A0000000031010", "sequenceNumber": "01",
          "emvTags": "9F2608AABBCCDDEEFF0011",
          "tarvexEmvTags1Ac": "9F2608AABBCCDDEEFF0011500B5649534120435245444954", "tarvexEmvTags2Ac": null,
          "signatureRequired": false, "pinVerifiedOffline": false, "cvv": null, "cvvMissingReason": null,
          "cardholderName": "JOAO DA SILVA", "track1": null, "track2": "4111111111111234=30122011234567890",
          "issuerScript": null, "pinBlock": "0123456789ABCDEF", "ksn": "FFFF9876543210E00001",
          "pinEncryptionType": 4, "dataEncryptionType": "Undefined", "balance": null,
          "encryptedData": [{"key": "track2", "value": "ENC-T2"}]
        }
      }]
    }})");
    expected["charge"]["transactions"][0]["device"] = kDevice;
    // The version is copied from the request under test, so the golden text need not change with
    // the software. What remains checked is that the key is there and carries the field's value.
    expected["charge"]["sourceSoftwareVersion"] = request.charge.sourceSoftwareVersion.toStdString();
    // The MAC text joins amount, payment type, number of installments, installment type and the
    // last four digits of the card: 1000, Credit, 3, Merchant, and 1234 from 4111111111111234.
    EXPECT_EQ(withoutMac(request, QStringLiteral("1000:Credit:3:Merchant:1234")), expected);
}

TEST(ChargeRequestMapping, EncryptedCardAndEveryOptionalBlock)
{
    PaymentState state;
    // With a card encryption key in the tables the encrypted values take the places of the clear
    // ones. The text is a key's header line alone, which is enough because the values below are
    // already encrypted and only have to be placed.
    state.tables.cardEncryptionKey = QStringLiteral("-----BEGIN PUBLIC KEY-----");
    // There is no entry for track1 or cvv, and both are expected as null below.
    state.data.encryptedData = {{QStringLiteral("pan"), QStringLiteral("ENCPAN9876")},
                                {QStringLiteral("track2"), QStringLiteral("ENC-T2")},
                                {QStringLiteral("emvTags"), QStringLiteral("ENC-EMV")}};
    // The row's id decides firstCharge: with 7 it is expected false, while the golden request,
    // built without this call, has it true.
    state.data.transaction->setId(7);
    // The private-label subtype goes with the plan, the skipped cycles and the product code set
    // below, which together become the privateLabel block. The golden request has neither and
    // sends both as null.
    state.request.paymentSubType = PaymentSubType::PRIVATE_LABEL;
    state.request.paymentPlan = 2;
    state.request.cyclesToSkip = 1;
    state.request.productCode = QStringLiteral("P01");
    state.request.boardingAmount = 250;
    state.data.referral = std::make_unique<GatewayDataContracts::Referral>();
    state.data.referral->ksn = QStringLiteral("KSN-R");
    state.data.referral->encryptedData = QStringLiteral("ENC-ANSWERS");
    // Each prompt is a pair of key and size, so this one is sent as key "cpf" with size 11.
    state.data.referral->prompts = {{QStringLiteral("cpf"), 11}};
    state.data.automobileData = std::make_shared<GatewayDataContracts::AutomobileData>();
    state.data.automobileData->licensePlate = QStringLiteral("ABC1D23");
    state.data.automobileData->odometer = 12000;
    state.merchant.fantasyName = QStringLiteral("Bar");

    GatewayDataContracts::ChargeRequest request;
    PayOperationTransactionDataMapper::toChargeRequest(state.data, request);
    // The MAC's last four are those of the encrypted number that is sent.
    const json body = withoutMac(request, QStringLiteral("1000:Credit:3:Merchant:9876"));
    // These references point into body. On a const json, operator[] cannot add a missing key and
    // must not be used to read one, so a key that may be absent has to be asked for with
    // contains().
    const json &charge = body["charge"];
    const json &transaction = charge["transactions"][0];
    const json &card = transaction["card"];

    EXPECT_FALSE(charge["firstCharge"].get<bool>());
    EXPECT_EQ(transaction["softDescriptor"], "TX*Bar");
    EXPECT_EQ(card["cardNumber"], "ENCPAN9876");
    EXPECT_EQ(card["track2"], "ENC-T2");
    EXPECT_EQ(card["emvTags"], "ENC-EMV");
    EXPECT_TRUE(card["track1"].is_null());
    EXPECT_TRUE(card["cvv"].is_null());
    // The encrypted values already stand in the card's own fields, so the separate list is left
    // out altogether, not sent as null.
    EXPECT_FALSE(card.contains("encryptedData"));
    EXPECT_EQ(transaction["paymentSubType"], "PrivateLabel");
    EXPECT_EQ(transaction["privateLabel"], json::parse(R"({"paymentPlan": 2, "cyclesToSkip": 1, "productCode": "P01"})"));
    EXPECT_EQ(transaction["boarding"], json::parse(R"({"taxAmount": 250})"));
    EXPECT_EQ(transaction["referral"],
              json::parse(R"({"ksn": "KSN-R", "encryptedData": "ENC-ANSWERS", "prompts": [{"key": "cpf", "size": 11}]})"));
    EXPECT_EQ(transaction["automobileData"]["licensePlate"], "ABC1D23");
    EXPECT_EQ(transaction["automobileData"]["odometer"], 12000);
}

TEST(ChargeRequestMapping, InstallmentAndPaymentTypeRulesOfTheCharge)
{
    // The first five fields describe the payment, the others what the charge must carry after the
    // rules have been applied.
    struct Case
    {
        const char *name;
        PaymentType::CODE applicationType;
        quint8 installments;
        InstallmentType::CODE installmentType;
        bool voucher;
        // Expected.
        PaymentType::CODE paymentType;
        int number;
        InstallmentType::CODE type;
        bool supportReferral;
        const char *macText;
    };
    // Credit in one installment becomes 0 and None. A voucher keeps the number 3 but loses its
    // type. Debit loses both, and is the one case here that switches supportReferral off.
    const Case cases[] = {
        {"credit in one installment", PaymentType::CREDIT, 1, InstallmentType::MERCHANT, false, PaymentType::CREDIT,
         0, InstallmentType::NONE, true, "1000:Credit:0:None:1234"},
        {"voucher product", PaymentType::CREDIT, 3, InstallmentType::ISSUER, true, PaymentType::VOUCHER, 3,
         InstallmentType::NONE, true, "1000:Voucher:3:None:1234"},
        {"debit", PaymentType::DEBIT, 3, InstallmentType::MERCHANT, false, PaymentType::DEBIT, 0,
         InstallmentType::NONE, false, "1000:Debit:0:None:1234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaymentState state;
        // The product's flag outweighs the application type: in the second case the card says
        // CREDIT and the charge still goes out as VOUCHER.
        state.tables.emvTables.front().products.front().isVoucher = c.voucher;
        state.data.cardData.applicationType = c.applicationType;
        state.request.installmentNumber = c.installments;
        state.request.installmentType = c.installmentType;
        GatewayDataContracts::ChargeRequest request;
        PayOperationTransactionDataMapper::toChargeRequest(state.data, request);
        const GatewayDataContracts::Transaction &transaction = request.charge.transaction;
        EXPECT_EQ(transaction.paymentType, c.paymentType);
        EXPECT_EQ(transaction.installmentNumber, c.number);
        EXPECT_EQ(transaction.installmentType, c.type);
        EXPECT_EQ(transaction.device.supportReferral, c.supportReferral);
        // The text is made from the finished transaction, so it holds the corrected plan. The
        // first case asks for 1 and MERCHANT, but its text reads 0 and None; a MAC made before the
        // rules ran would not match what is sent.
        EXPECT_EQ(TransactionMac::text(transaction), QString::fromLatin1(c.macText));
        EXPECT_TRUE(transaction.transactionMac.startsWith(QLatin1String("$2a$12$")));
        EXPECT_EQ(transaction.transactionMac.size(), 60);
    }
}

TEST(ChargeRequestMapping, MacTextWordsAndFailures)
{
    // Built by hand to reach values the mapper's cases do not produce. The card number has two
    // digits, fewer than the four wanted, and is then used whole.
    GatewayDataContracts::Transaction transaction;
    transaction.amount = 2500;
    transaction.paymentType = PaymentType::ASK_USER;
    transaction.installmentType = InstallmentType::UNDEFINED;
    transaction.card.cardNumber = QStringLiteral("12");
    // ASK_USER and UNDEFINED have no word in the text, but their colons stay, so the five
    // positions can still be told apart: 2500, empty, 0, empty, 12.
    EXPECT_EQ(TransactionMac::text(transaction), QStringLiteral("2500::0::12"));
    // Values outside the enumerations are treated differently: an unknown payment type gives the
    // word Undefined, an unknown installment type gives an empty word.
    transaction.paymentType = static_cast<PaymentType::CODE>(77);
    transaction.installmentType = static_cast<InstallmentType::CODE>(9);
    EXPECT_EQ(TransactionMac::text(transaction), QStringLiteral("2500:Undefined:0::12"));

    // A hash that cannot be made is an error, never an empty MAC.
    try {
        // The lowest cost bcrypt accepts is 4, so asking for 3 makes the salt generation fail
        // without any need to disturb the system.
        TransactionMac::bcrypt(QStringLiteral("x"), 3);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "bcrypt: can not generate salt");
    }
}

// Each way of entry looks at one flag: the chip at contactlessFallback, the stripe at the chip's
// fallback, typing at typedFallback. A contactless entry is not a fallback even with all three
// set.
TEST(CardBlockMapping, FallbackFollowsTheFlagOfTheEntryMode)
{
    struct Case
    {
        EntryType::CODE entry;
        // The flags as they stand in the card data; chip is stored in the field named plainly
        // fallback.
        bool typed, contactless, chip;
        bool fallback;
    };
    // For chip, stripe and typed entry one row sets just the flag that counts and the next sets
    // just the other two, so reading a wrong flag fails in both rows.
    const Case cases[] = {
        {EntryType::EMV, false, true, false, true},
        {EntryType::EMV, true, false, true, false},
        {EntryType::MAGNETIC_STRIPE, false, false, true, true},
        {EntryType::MAGNETIC_STRIPE, true, true, false, false},
        {EntryType::TYPED, true, false, false, true},
        {EntryType::TYPED, false, true, true, false},
        {EntryType::CONTACTLESS_EMV, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << c.typed << c.contactless << c.chip);
        PaymentState state;
        state.data.cardData.cardEntryType = c.entry;
        state.data.cardData.typedFallback = c.typed;
        state.data.cardData.contactlessFallback = c.contactless;
        state.data.cardData.fallback = c.chip;
        GatewayDataContracts::Card card;
        toCard(state.data, card);
        EXPECT_EQ(card.fallback, c.fallback);
    }
}

TEST(CardBlockMapping, ChipAndOtherEntriesCarryTheirOwnFields)
{
    // One state serves three cards in turn, and each block keeps what the earlier ones set. Moving
    // a block or a line changes what the later expectations rest on.
    PaymentState state;
    // PIN verified by the chip: nothing of a PIN block travels.
    state.data.pinOnline = false;
    state.data.pinVerifiedOffline = true;
    state.data.signatureRequired = true;
    // A CVV is present on purpose: the chip card must leave it out, and the swiped card further
    // down must send it.
    state.data.cardData.cvv = QString::fromLatin1(test::kCvv);
    GatewayDataContracts::Card chip;
    toCard(state.data, chip);
    EXPECT_TRUE(chip.pinBlock.isEmpty());
    EXPECT_TRUE(chip.ksn.isEmpty());
    EXPECT_TRUE(chip.pinVerifiedOffline);
    EXPECT_TRUE(chip.signatureRequired);
    EXPECT_TRUE(chip.cvv.isEmpty());
    EXPECT_EQ(chip.aid, QStringLiteral("A0000000031010"));
    // The kind of PIN encryption is sent even when no PIN block is.
    EXPECT_EQ(chip.pinEncryptionType, EncryptionKeyTypeEnum::DUKPT_TDES);

    // A swiped card: CVV with the product's maximum length, no chip fields, signature when
    // there is no PIN block.
    state.data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
    state.data.pinOnline = true;
    // For a swiped card it is the empty PIN block that asks for a signature, although the PIN is
    // marked as online.
    state.data.pinBlock.clear();
    GatewayDataContracts::Card swiped;
    toCard(state.data, swiped);
    EXPECT_EQ(swiped.cvv, QString::fromLatin1(test::kCvv));
    // The length is optional and set just when a CVV travels; the next card shows it empty.
    EXPECT_EQ(swiped.maxCvvLength, std::optional<quint8>(3));
    EXPECT_EQ(swiped.cvvMissingReason, CvvMissingReason::NONE);
    EXPECT_TRUE(swiped.aid.isEmpty());
    EXPECT_TRUE(swiped.emvTags.isEmpty());
    EXPECT_TRUE(swiped.signatureRequired);
    EXPECT_EQ(swiped.expirationMonth, 12);
    EXPECT_EQ(swiped.expirationYear, 2030);

    // Without a CVV the reason travels instead, and the maximum length does not.
    state.data.cardData.cvv.clear();
    state.data.cardData.cvvMissingReason = CvvMissingReason::UNREADABLE;
    state.data.pinBlock = QStringLiteral("0123456789ABCDEF");
    GatewayDataContracts::Card noCvv;
    toCard(state.data, noCvv);
    EXPECT_EQ(noCvv.cvvMissingReason, CvvMissingReason::UNREADABLE);
    EXPECT_FALSE(noCvv.maxCvvLength);
    // The state's own signatureRequired is still true from the first block. The swiped card
    // ignores it and goes by the PIN block, which is filled again here, so no signature is asked
    // for.
    EXPECT_FALSE(noCvv.signatureRequired);
    EXPECT_EQ(noCvv.pinBlock, QStringLiteral("0123456789ABCDEF"));
}

TEST(DeniedAdviceMapping, SharedRulesWithoutTheChargeOnlyOnes)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE applicationType;
        quint8 installments;
        InstallmentType::CODE installmentType;
        bool voucher;
        PaymentType::CODE paymentType;
        quint8 number;
        InstallmentType::CODE type;
    };
    // Compare the charge's table: there a voucher's type becomes NONE, here ISSUER stays; there
    // debit ends with NONE, here with UNDEFINED. Sharing the charge's rules for voucher or debit
    // would break the last two rows.
    const Case cases[] = {
        {"credit in 3", PaymentType::CREDIT, 3, InstallmentType::MERCHANT, false, PaymentType::CREDIT, 3,
         InstallmentType::MERCHANT},
        {"credit in 1", PaymentType::CREDIT, 1, InstallmentType::ISSUER, false, PaymentType::CREDIT, 0,
         InstallmentType::NONE},
        {"voucher keeps the type", PaymentType::CREDIT, 3, InstallmentType::ISSUER, true, PaymentType::VOUCHER, 3,
         InstallmentType::ISSUER},
        {"debit has no debit rule", PaymentType::DEBIT, 3, InstallmentType::MERCHANT, false, PaymentType::DEBIT, 0,
         InstallmentType::UNDEFINED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaymentState state;
        state.tables.emvTables.front().products.front().isVoucher = c.voucher;
        state.data.cardData.applicationType = c.applicationType;
        state.request.installmentNumber = c.installments;
        state.request.installmentType = c.installmentType;
        // The subtype is independent of the payment type and is expected unchanged in every case.
        state.request.paymentSubType = PaymentSubType::IATA;
        GatewayDataContracts::DeniedAdviceRequest advice;
        PayOperationTransactionDataMapper::toDeniedAdviceRequest(state.data, advice);
        EXPECT_EQ(advice.paymentType, c.paymentType);
        EXPECT_EQ(advice.installmentNumber, c.number);
        EXPECT_EQ(advice.installmentType, c.type);
        EXPECT_EQ(advice.paymentSubType, PaymentSubType::IATA);
    }
}

TEST(DeniedAdviceMapping, ReasonAndTagsComeFromTheLastChipAnswer)
{
    struct Case
    {
        const char *name;
        bool goOnChip;
        bool pinBlocked;
        bool finishChip;
        GatewayDataContracts::CardDenialReasonType::CODE reason;
        const char *emvTags;
    };
    using Reason = GatewayDataContracts::CardDenialReasonType;
    // The rows show the order of precedence. The first has a blocked PIN as well as a finish-chip
    // answer, and the finish-chip answer wins; without it the blocked PIN decides, and
    // DENIED_BY_GOC is what remains.
    const Case cases[] = {
        {"finish chip answered", true, true, true, Reason::UNABLE_TO_GO_ONLINE, "9F270100"},
        {"PIN blocked", true, true, false, Reason::EXCEEDED_ATTEMPTS, "9F270180"},
        {"refused by go-on-chip", true, false, false, Reason::DENIED_BY_GOC, "9F270180"},
        {"no chip answer", false, false, false, Reason::DENIED_BY_GOC, "9F2608AABBCCDDEEFF0011"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaymentState state;
        state.request.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
        state.request.boardingAmount = 300;
        // A null pointer stands for a chip command that gave no answer. With neither answer
        // present the tags come from the card data read earlier.
        if (c.goOnChip) {
            state.data.goOnChipResponse = std::make_unique<GoOnChipResponse>();
            state.data.goOnChipResponse->pinBlocked = c.pinBlocked;
            // The two answers differ in their last byte, 80 here and 00 for finish-chip, so the
            // expected tags show which of them was used.
            state.data.goOnChipResponse->filteredEmvData = EmvTags(QStringLiteral("9F270180"));
        }
        if (c.finishChip) {
            state.data.finishChipResponse = std::make_unique<FinishChipResponse>();
            state.data.finishChipResponse->filteredEmvData = EmvTags(QStringLiteral("9F270100"));
        }
        GatewayDataContracts::DeniedAdviceRequest advice;
        PayOperationTransactionDataMapper::toDeniedAdviceRequest(state.data, advice);
        EXPECT_EQ(advice.reason, c.reason);
        EXPECT_EQ(advice.cardData.emvTags, QString::fromLatin1(c.emvTags));
        EXPECT_EQ(advice.merchantTransactionId, QStringLiteral("mt-1"));
        EXPECT_EQ(advice.amount, 1000u);
        EXPECT_EQ(advice.deniedTransactionType, 1);
        // A boarding amount of 300 gives a boarding block with that tax. The state at the end of
        // this test sets no amount, and its block is absent.
        ASSERT_TRUE(advice.boarding);
        EXPECT_EQ(advice.boarding->taxAmount, 300u);
        EXPECT_EQ(advice.deviceData.serialNumber, QStringLiteral("SN-0001"));
        EXPECT_EQ(advice.cardData.cardNumber, QString::fromLatin1(test::kPan));
    }

    // Without a stored row there is no merchant transaction id.
    PaymentState state;
    state.data.transaction.reset();
    GatewayDataContracts::DeniedAdviceRequest advice;
    PayOperationTransactionDataMapper::toDeniedAdviceRequest(state.data, advice);
    EXPECT_TRUE(advice.merchantTransactionId.isEmpty());
    EXPECT_FALSE(advice.boarding);
}

// The gateway's charge for the tests below. Approval changes the flag, the status and the response
// code and nothing else: receipts and the PIN pad's message are filled either way, so a test can
// see that the mapping drops the ones that do not belong.
std::shared_ptr<GatewayDataContracts::Charge> gatewayCharge(bool approved)
{
    auto charge = std::make_shared<GatewayDataContracts::Charge>();
    charge->id = QStringLiteral("ch-123");
    charge->nsu = QStringLiteral("000000042");
    charge->chargeStatus = approved ? ChargeStatus::AUTHORIZED : ChargeStatus::NOT_AUTHORIZED;
    GatewayDataContracts::TransactionResult &t = charge->transactions;
    t.isApproved = approved;
    t.amount = 1000;
    t.transactionId = QStringLiteral("host-9");
    t.creationDateTime = QStringLiteral("2024-01-15T13:00:00.000Z");
    t.captureDateTime = QStringLiteral("2024-01-15T13:00:01.000Z");
    t.authorizationCode = QStringLiteral("A1B2C3");
    t.authorizationResponseCode = approved ? QStringLiteral("00") : QStringLiteral("51");
    t.merchantReceipt = {QStringLiteral("VIA ESTABELECIMENTO")};
    t.cardholderReceipt = {QStringLiteral("VIA CLIENTE")};
    t.pinpadErrorMessage = QStringLiteral("SALDO INSUFICIENTE");
    t.merchantTransactionId = QStringLiteral("mt-1");
    t.needEmvTableUpdate = true;
    // This differs from the Visa card in the payment's state, so a test can tell whether a brand
    // was taken from the gateway or from the card.
    t.card.brand = CardBrandEnum::MASTERCARD;
    t.card.balance = std::make_shared<int>(5000);
    return charge;
}

TEST(ChargeAnswerMapping, KeepsTheChargeAndItsCardDetails)
{
    PaymentState state;
    GatewayDataContracts::ChargeResponse answer;
    answer.charge = gatewayCharge(true);
    answer.incremented = true;
    answer.captured = true;
    // With no label from the card, the name of the gateway's brand takes its place, here
    // MasterCard.
    state.data.cardData.applicationLabel.clear();
    PayOperationTransactionDataMapper::fromChargeResponse(answer, state.data);
    // This compares pointers: the state shares the answer's charge object and does not hold a
    // copy.
    EXPECT_EQ(state.data.charge, answer.charge);
    EXPECT_TRUE(state.data.incremented);
    EXPECT_TRUE(state.data.captured);
    EXPECT_EQ(state.data.cardData.applicationLabel, QStringLiteral("MasterCard"));
    EXPECT_EQ(state.data.cardData.balance, 5000);

    // A label the card gave stays.
    state.data.cardData.applicationLabel = QStringLiteral("VISA CREDITO");
    PayOperationTransactionDataMapper::fromChargeResponse(answer, state.data);
    EXPECT_EQ(state.data.cardData.applicationLabel, QStringLiteral("VISA CREDITO"));

    // No charge: the payment's charge goes, nothing else changes.
    GatewayDataContracts::ChargeResponse empty;
    // The answer without a charge does not overwrite the flags either, so incremented is still
    // true from the first answer.
    PayOperationTransactionDataMapper::fromChargeResponse(empty, state.data);
    EXPECT_FALSE(state.data.charge);
    EXPECT_TRUE(state.data.incremented);
}

// The public answer gives times in local time, so these tests need a known zone. TZ belongs to the
// whole process, hence the old value is kept and put back for the tests that follow.
class PublicAnswerMapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldTz = qEnvironmentVariable("TZ");
        // Whether the variable existed is kept apart from its value, because an empty TZ and an
        // unset one mean different zones.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        // A fixed zone three hours behind UTC, without daylight saving.
        qputenv("TZ", "<-03>3");
        // The C library reads TZ again on this call; changing the variable alone may leave the old
        // zone in use. In the POSIX form the offset counts westwards, so 3 means UTC minus three
        // hours.
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            qputenv("TZ", m_oldTz.toUtf8());
        else
            qunsetenv("TZ");
        tzset();
    }

    QString m_oldTz;
    bool m_hadTz = false;
};

TEST_F(PublicAnswerMapping, ApprovedChargeFillsTheSummary)
{
    PaymentState state;
    state.data.charge = gatewayCharge(true);
    state.data.magneticStripeReads = 1;
    state.data.chipReads = 2;
    state.data.contactlessReads = 3;
    state.data.setStatus(TransactionStatus::FINISHING_TRANSACTION);
    // An error left by an earlier attempt stays in the state but must not appear in the answer of
    // an approved payment.
    state.data.errors.push_back(Models::Error(-1982, QStringLiteral("an earlier attempt")));

    LibDataContracts::PayResponse answer;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, answer);
    EXPECT_EQ(answer.status, TransactionStatus::FINISHING_TRANSACTION);
    EXPECT_EQ(answer.acquirer, AcquirerEnum::STONE);
    EXPECT_EQ(answer.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(answer.magneticStripeAttempts, 1);
    EXPECT_EQ(answer.chipAttempts, 2);
    EXPECT_EQ(answer.contactlessAttempts, 3);
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    EXPECT_TRUE(answer.operatorMessage.isEmpty());
    EXPECT_TRUE(answer.errors.empty());

    ASSERT_TRUE(answer.charge);
    const LibDataContracts::PaymentResultCharge &charge = *answer.charge;
    // The first six and last four digits stay and the middle is starred: 6 + 6 + 4 = 16
    // characters, as long as the card number.
    EXPECT_EQ(charge.cardNumber, QStringLiteral("411111******1234"));
    // 13:00 UTC less three hours is 10:00, and the offset is written out in place of the Z.
    EXPECT_EQ(charge.creationDateTime, QStringLiteral("2024-01-15T10:00:00.000-03:00"));
    EXPECT_EQ(charge.captureDateTime, QStringLiteral("2024-01-15T10:00:01.000-03:00"));
    // The names cross over here: the public transactionId is the charge's id, ch-123, while the
    // gateway's transactionId, host-9, becomes hostNsu.
    EXPECT_EQ(charge.transactionId, QStringLiteral("ch-123"));
    EXPECT_EQ(charge.nsu, QStringLiteral("000000042"));
    EXPECT_EQ(charge.hostNsu, QStringLiteral("host-9"));
    EXPECT_EQ(charge.aid, QStringLiteral("A0000000031010"));
    // The brand is the card's own Visa and not the gateway's MasterCard.
    EXPECT_EQ(charge.brand, CardBrandEnum::VISA);
    EXPECT_EQ(charge.installmentNumber, 3);
    EXPECT_EQ(charge.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(charge.acquirerName, AcquirerEnum::STONE);
    // This is the caller's reference, not the mc-1 that the charge request sends to the gateway
    // under the same name.
    EXPECT_EQ(charge.merchantChargeId, QStringLiteral("pedido-77"));
    EXPECT_EQ(charge.origin, QStringLiteral("CAIXA-01"));
    EXPECT_EQ(charge.merchantReceipt, QStringList({"VIA ESTABELECIMENTO"}));
    EXPECT_EQ(charge.cardholderReceipt, QStringList({"VIA CLIENTE"}));
    ASSERT_TRUE(charge.balance);
    EXPECT_EQ(*charge.balance, 5000);
    EXPECT_EQ(charge.chargeStatus, ChargeStatus::AUTHORIZED);
    EXPECT_EQ(charge.merchantTransactionId, QStringLiteral("mt-1"));
    EXPECT_TRUE(charge.needEmvTableUpdate);
    EXPECT_EQ(charge.operationStatus, OperationStatus::PENDING);
    EXPECT_EQ(charge.currency, 986);

    // Without a stored row the charge counts as processed.
    state.data.transaction.reset();
    LibDataContracts::PayResponse withoutRow;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, withoutRow);
    EXPECT_EQ(withoutRow.charge->operationStatus, OperationStatus::PROCESSED);
}

TEST_F(PublicAnswerMapping, DeclinedChargeAndMissingCharge)
{
    PaymentState state;
    state.data.charge = gatewayCharge(false);
    // A declined charge is itself an answer, so this error is held back and the gateway's message
    // is shown. Once the charge is removed below, the same error is reported.
    state.data.errors.push_back(Models::Error(-1957, QStringLiteral("chain error")));
    LibDataContracts::PayResponse declined;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, declined);
    ASSERT_TRUE(declined.isApproved);
    EXPECT_FALSE(*declined.isApproved);
    EXPECT_EQ(declined.operatorMessage, QStringLiteral("SALDO INSUFICIENTE"));
    EXPECT_TRUE(declined.charge->merchantReceipt.isEmpty());
    EXPECT_TRUE(declined.charge->cardholderReceipt.isEmpty());
    EXPECT_TRUE(declined.errors.empty());

    // Two candidates left: no acquirer for the statistics.
    state.data.candidates << state.data.candidates.first();
    state.data.charge.reset();
    LibDataContracts::PayResponse none;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, none);
    // A missing charge still gives a definite false and does not leave isApproved unset.
    ASSERT_TRUE(none.isApproved);
    EXPECT_FALSE(*none.isApproved);
    EXPECT_FALSE(none.charge);
    ASSERT_EQ(none.errors.size(), 1u);
    EXPECT_EQ(none.errors.front().errorCode, -1957);
    EXPECT_EQ(none.acquirer, AcquirerEnum::UNDEFINED);
}

// A capture's or an increment's answer carries its pre-authorisation's charge, approved: the
// operation is approved only when the gateway made it ("captured", "incremented"); a refused one is
// not approved, shows no receipt, and carries the gateway's reasons.
TEST_F(PublicAnswerMapping, CaptureOrIncrementIsApprovedOnlyWhenTheGatewayMadeIt)
{
    for (const PayOperationTypeEnum::CODE operation :
         {PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION}) {
        for (const bool made : {true, false}) {
            const bool capture = operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
            SCOPED_TRACE(std::string(capture ? "capture" : "increment") + (made ? ", made" : ", refused"));
            PaymentState state;
            state.data.payRequest.operationType = operation;
            // The charge is approved in all four rounds, so a refusal can come from nothing but
            // the flags below.
            state.data.charge = gatewayCharge(true);
            // Just the flag of the operation at hand is set, and just when the gateway made it. In
            // the refused rounds both are false.
            state.data.captured = made && capture;
            state.data.incremented = made && !capture;
            if (!made)
                state.data.errors.push_back(Models::Error(422, QStringLiteral("Charge is not pre-authorized")));

            LibDataContracts::PayResponse answer;
            PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, answer);

            ASSERT_TRUE(answer.isApproved);
            EXPECT_EQ(*answer.isApproved, made);
            ASSERT_TRUE(answer.charge);
            // The charge in the answer is corrected too, so it cannot contradict the outer
            // isApproved. The NSU stays even when refused, so the pre-authorisation can still be
            // identified.
            EXPECT_EQ(answer.charge->isApproved, made);
            EXPECT_EQ(answer.charge->merchantReceipt.isEmpty(), !made);
            EXPECT_EQ(answer.charge->cardholderReceipt.isEmpty(), !made);
            EXPECT_EQ(answer.charge->nsu, QStringLiteral("000000042"));
            // Unlike a declined sale, a refused capture or increment passes the errors on, since
            // its charge says nothing about the refusal.
            EXPECT_EQ(answer.errors.size(), made ? 0u : 1u);
            if (!made && !answer.errors.empty())
                EXPECT_EQ(answer.errors.front().message, QStringLiteral("Charge is not pre-authorized"));
        }
    }
}

TEST(PaymentMappingLogs, NoCardDataIsLogged)
{
    // The capture has to exist before the first mapping runs, or that mapping's lines would be
    // missed.
    test::LogCapture log;
    PaymentState state;
    state.data.cardData.cvv = QString::fromLatin1(test::kCvv);
    state.data.charge = gatewayCharge(true);
    GatewayDataContracts::DeniedAdviceRequest advice;
    PayOperationTransactionDataMapper::toDeniedAdviceRequest(state.data, advice);
    LibDataContracts::PayResponse answer;
    PayOperationTransactionDataMapper::toLibDataContractsPayResponse(state.data, answer);
    GatewayDataContracts::ChargeRequest request;
    PayOperationTransactionDataMapper::toChargeRequest(state.data, request);
    const QString all = log.all();
    EXPECT_FALSE(all.contains(QLatin1String(test::kPan)));
    EXPECT_FALSE(all.contains(QLatin1String(test::kTrack2)));
    // The part of track 2 from the separator on, with expiry 3012 and service code 201. It catches
    // a track logged without its card number, which the searches for the whole values would miss.
    EXPECT_FALSE(all.contains(QLatin1String("=3012201")));
    EXPECT_FALSE(all.contains(QLatin1String(test::kCvv)));
}

} // namespace
