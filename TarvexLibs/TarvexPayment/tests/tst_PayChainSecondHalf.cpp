// The steps that charge the card, each on a payment state as the first half of the chain leaves
// it: PIN entry, EMV parameters, the chip's decision and its advice, the card-data encryption,
// the online charge with its row, the referral, the chip completion and the finalisation.

#include "PayChainTestSupport.h"
#include "PayTestFixture.h"
#include "StoredTransactionRows.h"
#include "StepTestSupport.h"
#include "TestRsaKeyPair.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ChangeEmvParametersTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/DataEncryptionTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinalizeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPinTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnlineTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReferralTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;
using namespace std::chrono_literals;

namespace {

// Written as the table holds it, filled up with zeros. prepare() compares it with `t1_AID` as a
// whole string, so the short form would match nothing.
const QString kVisaCreditAid = QStringLiteral("A0000000031010000000000000000000");
// The id the scripted gateway gives its charges in most tests. Finding it in a row or a request
// shows that the step carried the gateway's id over.
const QString kChargeId = QStringLiteral("5d2c7b40-1111-4a8b-b6f0-2c5e8d9a1f30");

LibDataContracts::PayRequest sale(PaymentType::CODE type = PaymentType::CREDIT, quint64 amount = 1000)
{
    LibDataContracts::PayRequest pay;
    pay.paymentType = type;
    pay.amount = amount;
    return pay;
}

// Common ground for the tests of single steps. prepare() builds the state a step starts from, the
// scripted device and gateway answer it, and rows() shows what reached the database. The helper
// for encryption is declared after `device` because it is built from it.
class SecondHalf : public ::testing::Test
{
protected:
    SecondHalf()
    {
        // The pay fixture is given the scripted device and gateway here, when the members below
        // are already built. Tests that later put another gateway into `gateway` change only this
        // class's pointer, which is the one they pass to the step.
        f.device = device;
        f.gateway = gateway;
    }

    // A payment state as the first half leaves it for a card of `label` read by `entry`.
    PayOperationTransactionData &prepare(EntryType::CODE entry, const QString &label = QStringLiteral("VISA CREDITO"),
                                         LibDataContracts::PayRequest pay = sale(),
                                         const QString &serviceCode = QStringLiteral("201"))
    {
        // The tables and products have to be adjusted before this call, because the candidate
        // below is taken from them.
        PayOperationTransactionData &data = f.start(pay);
        PaymentCurrentSelectionData candidate = f.candidate(label);
        // Only a chip gets an AID record. The pointer leads into the table's own list, so that
        // list must not grow or shrink while the state is in use.
        if (EntryType::isChip(entry)) {
            for (const TmsDataContracts::Aid &aid : candidate.acquirerEmvTable->aids) {
                if (aid.t1_AID == kVisaCreditAid)
                    candidate.aid = &aid;
            }
        }
        data.candidates = {candidate};
        const QString pan = QString::fromLatin1(TestCards::visa);
        data.cardData.cardEntryType = entry;
        data.cardData.track1 = TestCards::track1(pan);
        // The expiry is written year first: 3012 is December 2030, which the reversal tests expect
        // back as 2030 and 12. The service code is a parameter because the PIN step may decide by
        // it.
        data.cardData.track2 = TestCards::track2(pan, QStringLiteral("3012"), serviceCode);
        data.cardData.applicationType = candidate.product->paymentType;
        data.cardData.brand = candidate.product->brandCode;
        // A copy of what the device reports at this moment. A test that needs another kind of PIN
        // pad therefore sets `device->terminalInfo()` before calling prepare().
        data.terminalInfo = std::make_unique<GetTerminalInfoResponse>(device->getTerminalInfo());
        // An untouched response stands for a card read without error. A test of a failed read puts
        // another result into it.
        data.getCardResponse = std::make_unique<GetCardResponse>();
        // Forgets the commands recorded so far, so that a test sees only those of the step it
        // runs.
        device->commands.clear();
        return data;
    }

    std::vector<Entities::Transaction> rows() const { return unitOfWork.Transactions()->getAll(); }

    TemporaryProgramData programData;
    UnitOfWork unitOfWork;
    PayFixture f;
    std::shared_ptr<ChainDevice> device = std::make_shared<ChainDevice>();
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    TransactionEncryptionHelper encryption{device};
};

// ---- PIN entry --------------------------------------------------------------------------------

class PinStep : public SecondHalf
{
};

// Walks through card entry, product setting and service code. A chip, contact or contactless, and
// a typed card are not asked even with PIN_ALWAYS, while a stripe read without contact is treated
// like a swipe.
TEST_F(PinStep, AskedOnlyForASwipeWhoseProductAndServiceCodeCallForIt)
{
    struct Case
    {
        const char *name;
        EntryType::CODE entry;
        RequirePinEnum requirePin;
        // Matters only with PIN_BY_SERVICE_CODE. The two codes differ in the last digit: 206 calls
        // for the PIN, 201 does not.
        const char *serviceCode;
        bool asked;
    };
    const Case cases[] = {
        {"chip card", EntryType::EMV, PIN_ALWAYS, "206", false},
        {"contactless chip", EntryType::CONTACTLESS_EMV, PIN_ALWAYS, "206", false},
        {"typed card", EntryType::TYPED, PIN_ALWAYS, "206", false},
        {"never", EntryType::MAGNETIC_STRIPE, PIN_NEVER, "206", false},
        {"always", EntryType::MAGNETIC_STRIPE, PIN_ALWAYS, "201", true},
        {"service code asks", EntryType::MAGNETIC_STRIPE, PIN_BY_SERVICE_CODE, "206", true},
        {"service code does not ask", EntryType::MAGNETIC_STRIPE, PIN_BY_SERVICE_CODE, "201", false},
        {"contactless stripe", EntryType::CONTACTLESS_MAGNETIC_STRIPE, PIN_ALWAYS, "201", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changed in the product table itself and before prepare(), which takes its candidate from
        // there.
        f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.requirePin = c.requirePin;
        // Device and statuses are shared by the cases, so what an earlier case left would be
        // counted again.
        device->pinRequests.clear();
        f.statuses.clear();
        PayOperationTransactionData &data =
            prepare(c.entry, QStringLiteral("VISA CREDITO"), sale(), QString::fromLatin1(c.serviceCode));
        // Queued even where no question is expected, so a PIN asked for by mistake would show up
        // as a filled PIN block. The values are the same in each case, so one left over changes
        // nothing for the next.
        device->queuePin(QStringLiteral("0123456789ABCDEF"), QStringLiteral("FFFF9876543210E00001"));

        GetPinTransactionHandler(device, encryption).handle(data);

        const TmsDataContracts::Encryption &expected = encryption.selectPinEncryption(data.currentAcquirerEmvTable());
        // Expected in each case, asked or not: the step records the kind of encryption before or
        // regardless of the question, and later steps can read it without a PIN.
        EXPECT_EQ(data.pinEncryptionType, expected.encryptionType);
        EXPECT_EQ(device->pinRequests.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(!data.pinBlock.isEmpty(), c.asked);
        EXPECT_EQ(bool(data.getPinResponse), c.asked);
        EXPECT_EQ(std::count(f.statuses.begin(), f.statuses.end(), TransactionStatus::GETTING_PIN), c.asked ? 1 : 0);
        if (c.asked)
            EXPECT_EQ(data.ksn, QStringLiteral("FFFF9876543210E00001"));
    }
}

// Checks the request field by field against the state. The key is looked up through the same
// helper the step is given, so the test follows the tables instead of repeating their values.
TEST_F(PinStep, RequestCarriesAmountCardKeyAndCurrency)
{
    f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.requirePin = PIN_ALWAYS;
    LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 12345);
    // 840 is the US dollar in ISO 4217, which the tables know under the label DOLAR.
    pay.currency = 840;
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE, QStringLiteral("VISA CREDITO"), pay);
    GetPinTransactionHandler(device, encryption).handle(data);

    ASSERT_EQ(device->pinRequests.size(), 1u);
    const GetPinRequest &request = device->pinRequests.front();
    const TmsDataContracts::Encryption &key = encryption.selectPinEncryption(data.currentAcquirerEmvTable());
    EXPECT_EQ(request.amount, 12345u);
    EXPECT_EQ(request.pan, QString::fromLatin1(TestCards::visa));
    EXPECT_EQ(request.keyIndex, key.keyIndex);
    EXPECT_EQ(request.workingKey, key.workingKey);
    EXPECT_EQ(request.pinMethod, key.encryptionType);
    EXPECT_TRUE(request.showAmount);
    EXPECT_TRUE(request.entries.isEmpty());
    EXPECT_EQ(request.currency.label, QStringLiteral("DOLAR"));

    // A currency no table knows: the PIN pad shows reais.
    device->pinRequests.clear();
    pay.currency = 978;
    PayOperationTransactionData &euro = prepare(EntryType::MAGNETIC_STRIPE, QStringLiteral("VISA CREDITO"), pay);
    GetPinTransactionHandler(device, encryption).handle(euro);
    ASSERT_EQ(device->pinRequests.size(), 1u);
    // An unknown currency does not stop the PIN entry. The request then carries a default Currency
    // object instead of a table entry.
    EXPECT_EQ(device->pinRequests.front().currency, TmsDataContracts::Currency());
}

TEST_F(PinStep, RefusalEndsWithThePinPadsCodeAndKeepsNoPin)
{
    f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.requirePin = PIN_ALWAYS;
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);
    // The refused answer carries a PIN block and a key serial number on purpose, to show that
    // neither is taken over when the result is not a success.
    device->queuePin(QStringLiteral("0123456789ABCDEF"), QStringLiteral("FFFF"), AbecsResult::ST_CANCEL);
    // The PIN pad's own result becomes the exception's code. ST_CANCEL gives 13 here just as it
    // does in the chip decision below.
    EXPECT_EQ(thrownCode([&] { GetPinTransactionHandler(device, encryption).handle(data); }), 13);
    EXPECT_TRUE(data.pinBlock.isEmpty());
    EXPECT_TRUE(data.ksn.isEmpty());
    EXPECT_FALSE(data.getPinResponse);
}

// ---- EMV parameters ---------------------------------------------------------------------------

class EmvParameterStep : public SecondHalf
{
};

// Three runs: a contactless chip, a contact chip on a PIN pad that takes tagged fields, and a
// contact chip on one that does not. The command is sent only in the third.
TEST_F(EmvParameterStep, SentOnlyForAContactChipOnAFixedFieldPinPad)
{
    PayOperationTransactionData &contactless = prepare(EntryType::CONTACTLESS_EMV);
    ChangeEmvParametersTransactionHandler(device).handle(contactless);
    EXPECT_EQ(device->count("CNG"), 0);

    // Set before prepare(), which copies the terminal information into the state.
    device->terminalInfo().tlvSupported = true;
    PayOperationTransactionData &tlv = prepare(EntryType::EMV);
    ChangeEmvParametersTransactionHandler(device).handle(tlv);
    EXPECT_EQ(device->count("CNG"), 0);

    device->terminalInfo().tlvSupported = false;
    LibDataContracts::PayRequest pay = sale();
    pay.currency = 840;
    PayOperationTransactionData &single = prepare(EntryType::EMV, QStringLiteral("VISA CREDITO"), pay);
    ChangeEmvParametersTransactionHandler(device).handle(single);
    ASSERT_EQ(device->emvParameterRequests.size(), 1u);
    // With a single acquirer table the currency is the only thing sent. It goes out as its three
    // digits, 840, taken from the request.
    EXPECT_EQ(device->emvParameterRequests.front().emvData.tagStringList(), QStringList{QStringLiteral("5F2A")});
    EXPECT_EQ(device->emvParameterRequests.front().emvData[EmvTags::TAG_5F2A], QStringLiteral("840"));
}

// With more than one acquirer table the request also carries the chosen AID's own parameters,
// behind the currency that is sent in either case.
TEST_F(EmvParameterStep, SeveralAcquirersAddTheChosenAidsParameters)
{
    // A copy of the first table is enough: the number of tables makes the difference, not what the
    // second one holds.
    f.tables.emvTables.push_back(f.tables.emvTables.front());
    // Taken after the push_back above, since growing the list can move its elements and would
    // leave an earlier reference dangling.
    TmsDataContracts::Aid &aid = f.table(0).aids.front();
    ASSERT_EQ(aid.t1_AID, kVisaCreditAid);
    // The three versions differ so that the result shows which was chosen. The first is all zeros
    // and is passed over, so 9F09 is expected to be 0002 and not 0003.
    aid.t1_APPVER1 = QStringLiteral("0000");
    aid.t1_APPVER2 = QStringLiteral("0002");
    aid.t1_APPVER3 = QStringLiteral("0003");
    aid.t1_MERCHID = QStringLiteral("MERCHANT0000001");
    PayOperationTransactionData &data = prepare(EntryType::EMV);
    ChangeEmvParametersTransactionHandler(device).handle(data);

    ASSERT_EQ(device->emvParameterRequests.size(), 1u);
    const EmvTags &tags = device->emvParameterRequests.front().emvData;
    // The order is compared as well as the content, so a tag added or moved in the step has to be
    // changed here too.
    EXPECT_EQ(tags.tagStringList(),
              (QStringList{"5F2A", "9F09", "9F1A", "9F16", "9F15", "9F1C", "9F33", "9F40", "9F35", "DF9F0D", "DF9F0E",
                           "DF9F0F", "9F1B", "9F53"}));
    EXPECT_EQ(tags[EmvTags::TAG_9F09], QStringLiteral("0002"));
    EXPECT_EQ(tags[EmvTags::TAG_9F16], QStringLiteral("MERCHANT0000001"));
    EXPECT_EQ(tags[EmvTags::TAG_9F1B], aid.t1_FLRLIMIT);
}

// ---- Chip decision ----------------------------------------------------------------------------

class ChipDecisionStep : public SecondHalf
{
protected:
    // Builds what the PIN pad answers to the chip command. The two tag sets differ on purpose:
    // 9F26 is in both and 5F34 only in the full set, so a test can tell which one a field was
    // filled from.
    static GoOnChipResponse answer(AbecsResult::CODE status, bool online, bool declined)
    {
        GoOnChipResponse response;
        response.result = AbecsResult(status);
        response.goOnline = online;
        response.declined = declined;
        response.filteredEmvData = EmvTags(QStringLiteral("9F2608AABBCCDDEEFF0011"));
        response.emvData = EmvTags(QStringLiteral("9F2608AABBCCDDEEFF00115F340101"));
        return response;
    }
};

// Runs the decision through success, refusal and failure of the command. With the flag set, an
// advice goes out when the card refuses or has no usable application. It does not go out for a
// cancel, a time-out, a missing card or a fallback error.
TEST_F(ChipDecisionStep, DecisionAdviceAndOutcome)
{
    struct Case
    {
        const char *name;
        AbecsResult::CODE status;
        bool online;
        bool declined;
        // The acquirer's setting that allows an advice to be sent. With it clear, the same refusal
        // ends with the same code but without the advice.
        bool report;
        int advices;
        // 0 stands for a step that threw nothing. A refusal by the card is -1963, and a failed
        // command gives the PIN pad's own result.
        int code;
    };
    const Case cases[] = {
        {"go online, flag set", AbecsResult::ST_OK, true, false, true, 0, 0},
        {"offline approval", AbecsResult::ST_OK, false, false, true, 0, 0},
        {"refused, flag set", AbecsResult::ST_OK, false, true, true, 1, -1963},
        {"refused, flag clear", AbecsResult::ST_OK, false, true, false, 0, -1963},
        {"cancelled, flag set", AbecsResult::ST_CANCEL, false, false, true, 0, 13},
        {"time-out, flag set", AbecsResult::ST_TIMEOUT, false, false, true, 0, 12},
        {"no card, flag set", AbecsResult::ST_NOCARD, false, false, true, 0, 43},
        {"fallback error, flag set", AbecsResult::ST_ERRFALLBACK, false, false, true, 0, 76},
        {"no application, flag set", AbecsResult::ST_CARDAPPNAV, false, false, true, 1, 70},
        {"no application, flag clear", AbecsResult::ST_CARDAPPNAV, false, false, false, 0, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written into the acquirer's table before prepare(), so the state of this case is built
        // with it.
        f.table().acquirerRestrictions.report1stGenerateAcError = c.report;
        // The gateway serves the whole loop, and its recorded advices would otherwise add up over
        // the cases.
        gateway->deniedAdviceRequests.clear();
        PayOperationTransactionData &data = prepare(EntryType::EMV);
        device->addGoOnChipResponse(answer(c.status, c.online, c.declined));

        EXPECT_EQ(thrownCode([&] { GoOnChipTransactionHandler(device, gateway, encryption).handle(data); }), c.code);
        EXPECT_EQ(int(gateway->deniedAdviceRequests.size()), c.advices);
        if (c.advices == 1)
            EXPECT_EQ(gateway->deniedAdviceRequests.front().reason,
                      GatewayDataContracts::CardDenialReasonType::DENIED_BY_GOC);
        // The response is kept even when the step throws, so what comes after the failure can
        // still see how the chip answered.
        ASSERT_TRUE(data.goOnChipResponse);
        EXPECT_EQ(data.goOnChipResponse->result.code, int(c.status));
        // A command that failed does not send the payment online, whatever its flag says: both
        // conditions have to hold.
        EXPECT_EQ(data.goOnline, c.status == AbecsResult::ST_OK && c.online);
        // The tags are taken over on ST_OK, which includes a refusal by the card. After a failed
        // command the card data keeps none.
        EXPECT_EQ(data.cardData.emvTags.isEmpty(), c.status != AbecsResult::ST_OK);
    }
}

// One full run of an online decision: first what is asked of the chip, then what its answer leaves
// in the state for the charge.
TEST_F(ChipDecisionStep, RequestAndWhatTheAnswerLeaves)
{
    TmsDataContracts::Aid &aid = f.table().aids.front();
    // Both settings are texts of hexadecimal digits. "00001F40" becomes 0x1F40, which is 8000, and
    // "10" becomes 0x10, which is 16 and not ten.
    aid.t1_FLRLIMIT = QStringLiteral("00001F40");
    aid.targetPercentageForRandomBiasedSelection = QStringLiteral("10");
    LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 1000);
    // The chip decides on the whole sum, so the boarding amount is added to the amount: 1000 + 250
    // = 1250.
    pay.boardingAmount = 250;
    PayOperationTransactionData &data = prepare(EntryType::EMV, QStringLiteral("VISA CREDITO"), pay);
    GoOnChipResponse response = answer(AbecsResult::ST_OK, true, false);
    // This flag marks a PIN entered during the chip command itself. The step then takes the PIN
    // block from this answer and reports GETTING_PIN, although the separate PIN step does not ask
    // a chip card.
    response.pinCapturedOnline = true;
    response.pinBlock = QStringLiteral("1122334455667788");
    response.ksn = QStringLiteral("FFFF0000000000000001");
    // 9F06 of seven bytes beats 84 of five; lower-case digits come out upper-case.
    response.emvData.add(EmvTags::TAG_9F06, QStringLiteral("a0000000031010"));
    response.emvData.add(EmvTags::TAG_84, QStringLiteral("a000000003"));
    device->addGoOnChipResponse(response);

    GoOnChipTransactionHandler(device, gateway, encryption).handle(data);

    ASSERT_EQ(device->goOnChipRequests.size(), 1u);
    const GoOnChipRequest &request = device->goOnChipRequests.front();
    EXPECT_EQ(request.amount, 1250u);
    EXPECT_EQ(request.floorLimit, 0x1F40);
    EXPECT_EQ(request.targetPercentage, 0x10);
    EXPECT_EQ(request.acquirerIndex, f.table().acquirerIndex);
    EXPECT_EQ(request.tagList, aid.mandatoryEmvTags);
    // The acquirer's tags first; the fixed ones after, each once.
    EXPECT_EQ(request.extraTags.tagStringList(), (QStringList{"9F06", "9F12", "9F10", "9F0B", "5F34", "9F1D", "50",
                                                              "84", "95", "82", "9F34", "9F6E"}));

    EXPECT_TRUE(data.goOnline);
    EXPECT_TRUE(data.pinOnline);
    EXPECT_EQ(data.pinBlock, QStringLiteral("1122334455667788"));
    EXPECT_EQ(data.cardData.panSequenceNumber, QStringLiteral("01"));
    EXPECT_EQ(data.cardData.aid, QStringLiteral("A0000000031010"));
    // The filtered set becomes `emvTags` and the full set `emvTags1Ac`. Mixing them up would be
    // noticed, because only the full set holds 5F34 and the two AID tags.
    EXPECT_EQ(data.cardData.emvTags, response.filteredEmvData.serialize(false));
    EXPECT_EQ(data.cardData.emvTags1Ac, response.emvData.serialize(false));
    EXPECT_NE(std::find(f.statuses.begin(), f.statuses.end(), TransactionStatus::GETTING_PIN), f.statuses.end());
}

// Covers the remaining choices of the AID. Tag 9F06 is taken when it is the longer one, as in the
// test above. With equal lengths tag 84 is used, and without either tag the table's record.
TEST_F(ChipDecisionStep, AidFromTheTagsOrTheRecord)
{
    struct Case
    {
        const char *name;
        QString tag9F06;
        QString tag84;
        // In the last case the zeros that fill the record are gone, yet the AID keeps the zero it
        // ends in. Dropping all trailing zeros would give A000000003101, one digit short.
        QString aid;
    };
    const Case cases[] = {
        {"equal lengths take 84", "A0000000031010", "A0000000032010", "A0000000032010"},
        {"only 84", "", "a0000000041010", "A0000000041010"},
        {"none: the record's", "", "", "A0000000031010"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayOperationTransactionData &data = prepare(EntryType::EMV);
        GoOnChipResponse response = answer(AbecsResult::ST_OK, true, false);
        // An empty text means the tag is left out of the answer, not that it is sent with an empty
        // value.
        if (!c.tag9F06.isEmpty())
            response.emvData.add(EmvTags::TAG_9F06, c.tag9F06);
        if (!c.tag84.isEmpty())
            response.emvData.add(EmvTags::TAG_84, c.tag84);
        device->addGoOnChipResponse(response);
        GoOnChipTransactionHandler(device, gateway, encryption).handle(data);
        EXPECT_EQ(data.cardData.aid, c.aid);
    }
}

// The step must leave these states alone: a stripe, a contactless stripe and a typed card have no
// chip to ask, and a chip whose read failed is not asked either.
TEST_F(ChipDecisionStep, NoCommandForOtherCardsOrAFailedRead)
{
    for (EntryType::CODE entry : {EntryType::MAGNETIC_STRIPE, EntryType::CONTACTLESS_MAGNETIC_STRIPE, EntryType::TYPED}) {
        PayOperationTransactionData &data = prepare(entry);
        GoOnChipTransactionHandler(device, gateway, encryption).handle(data);
        EXPECT_FALSE(data.goOnChipResponse);
    }
    PayOperationTransactionData &data = prepare(EntryType::EMV);
    // prepare() leaves a successful read here, so the failure has to be put in by hand.
    data.getCardResponse->result = AbecsResult(AbecsResult::ST_ERRCARD);
    GoOnChipTransactionHandler(device, gateway, encryption).handle(data);
    EXPECT_EQ(device->count("GOC"), 0);
    EXPECT_TRUE(f.statuses.empty());
}

// ---- Card data encryption ---------------------------------------------------------------------

class CardEncryptionStep : public SecondHalf
{
};

// Three keys: a valid one, none and an unusable one. No key means that nothing is encrypted and
// the step succeeds. An unusable key throws, so it is not mistaken for having none.
TEST_F(CardEncryptionStep, EncryptedFieldsDecryptBackAndNoKeyEncryptsNothing)
{
    // The test holds both halves of the pair. The step sees only the public half through the
    // tables, and the private half proves that the result can be read back.
    const TestRsaKeyPair keys;
    f.tables.cardEncryptionKey = QString::fromUtf8(keys.publicPem());
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);
    DataEncryptionTransactionHandler(device, encryption).handle(data);
    // The names come out in sorted order, which is why the list can be compared as it stands.
    EXPECT_EQ(data.encryptedData.keys(), (QStringList{"pan", "track1", "track2"}));
    EXPECT_EQ(keys.decryptHex(data.encryptedData.value("pan")), QByteArray(TestCards::visa));
    EXPECT_EQ(keys.decryptHex(data.encryptedData.value("track2")), data.cardData.track2().toUtf8());

    f.tables.cardEncryptionKey.clear();
    PayOperationTransactionData &clear = prepare(EntryType::MAGNETIC_STRIPE);
    DataEncryptionTransactionHandler(device, encryption).handle(clear);
    EXPECT_TRUE(clear.encryptedData.isEmpty());

    // Has the frame of a PEM key but no key inside, so it is not empty and fails only when it is
    // read.
    f.tables.cardEncryptionKey = QStringLiteral("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    PayOperationTransactionData &broken = prepare(EntryType::MAGNETIC_STRIPE);
    EXPECT_THROW(DataEncryptionTransactionHandler(device, encryption).handle(broken), std::invalid_argument);
}

// The second name is removed only when the first is present. "cvv" is missing, so "pan" stays and
// the map keeps two entries. "track2" is there, so "pan" goes and "track2" remains.
TEST_F(CardEncryptionStep, FindAndRemove)
{
    QMap<QString, QString> map{{"pan", "1"}, {"track2", "2"}};
    const DataEncryptionTransactionHandler step(device, encryption);
    step.findAndRemoveItemInEncryptedData("cvv", "pan", map);
    EXPECT_EQ(map.size(), 2);
    step.findAndRemoveItemInEncryptedData("track2", "pan", map);
    EXPECT_EQ(map.keys(), QStringList{"track2"});
}

// ---- Online charge ----------------------------------------------------------------------------

// Looks into the database while the charge is on its way.
class RowCheckingGateway : public ScriptedGateway
{
public:
    std::function<void()> onCharge;

    // The callback runs before the scripted answer is returned, at the moment the charge has left
    // the step but has not been answered. Without a callback this behaves like its base class.
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        if (onCharge)
            onCharge();
        return ScriptedGateway::chargeAuthorization(request);
    }
};

// Tests of the step that stores the row and sends the charge. The gateway is scripted and the
// pauses are recorded rather than waited for.
class OnlineStep : public SecondHalf
{
protected:
    // Built anew on each call from the current `gateway`, so a test may exchange the gateway
    // first. The sleep function points back to this fixture and writes into `pauses`.
    GoOnlineTransactionHandler step()
    {
        GoOnlineTransactionHandler online(device, gateway, unitOfWork);
        online.setSleepFunction([this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
        return online;
    }

    // Without a card key the card data stays unencrypted, and these tests need no key pair.
    void SetUp() override { f.tables.cardEncryptionKey.clear(); }

    std::vector<std::chrono::milliseconds> pauses;
};

// The order is the point here. The row has to be in the database before the request goes out,
// since after a crash it would be the only trace of a charge that may have been made.
TEST_F(OnlineStep, RowIsStoredPendingBeforeTheChargeLeaves)
{
    auto checking = std::make_shared<RowCheckingGateway>();
    // Has to happen before step(), which takes the gateway from this member.
    gateway = checking;
    std::vector<Entities::Transaction> seen;
    // Copies the rows while the charge is under way. Reading them after the step would not show
    // whether they were stored before or after the request.
    checking->onCharge = [&] { seen = rows(); };
    checking->authorization.answer(chargeAnswer(kChargeId, true));
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);
    // With no id from the merchant, the terminal's own transaction id is used in its place, so the
    // two are expected to be equal.
    data.payRequest.merchantChargeId.clear();

    step().handle(data);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().getoperationStatus(), OperationStatus::PENDING);
    EXPECT_EQ(seen.front().getamount(), 1000u);
    // The row keeps the first six and the last four digits of the card number, and the rest is
    // masked.
    EXPECT_EQ(seen.front().getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(seen.front().getmerchantChargeId(), seen.front().getmerchantTransactionId());
    const QString serial = data.terminalInfo->serialNumber;
    EXPECT_TRUE(seen.front().getmerchantTransactionId().startsWith(serial));
    // The id is the serial number, the time in seconds and a four-digit counter. The counter is
    // 0000 while the table is empty.
    EXPECT_TRUE(seen.front().getmerchantTransactionId().endsWith(QStringLiteral("0000")));
    ASSERT_EQ(checking->chargeRequests.size(), 1u);
    // The same id goes into the row and into the request, so a charge whose answer was lost can be
    // looked up by what the row holds.
    EXPECT_EQ(checking->chargeRequests.front().second.charge.transaction.merchantTransactionId,
              seen.front().getmerchantTransactionId());
    ASSERT_TRUE(data.charge);
    EXPECT_EQ(data.charge->id, kChargeId);
    EXPECT_EQ(f.statuses, std::vector<TransactionStatus::CODE>{TransactionStatus::PROCESSING_ONLINE});
    EXPECT_EQ(device->displayTexts(), QStringList{DisplayMessageSettings::processingMessage()});
}

// An id given by the merchant is stored unchanged. The second half of the test takes the
// terminal's own id apart and follows its counter.
TEST_F(OnlineStep, MerchantChargeIdKeptAndCounterFromTheLastRow)
{
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);
    data.payRequest.merchantChargeId = QStringLiteral("ORDER-77");
    gateway->authorization.answer(chargeAnswer(kChargeId, true));
    step().handle(data);
    EXPECT_EQ(rows().front().getmerchantChargeId(), QStringLiteral("ORDER-77"));

    GoOnlineTransactionHandler online = step();
    // The counter is the last row's id plus one. The row stored above is the first in the table,
    // with id 1, so the next counter is 0002.
    EXPECT_TRUE(online.createNewMerchantTransactionId(QStringLiteral("SN")).endsWith(QStringLiteral("0002")));
    const QString id = online.createNewMerchantTransactionId(QStringLiteral("PP123"));
    EXPECT_TRUE(id.startsWith(QStringLiteral("PP123")));
    // Cuts out the seconds: five characters of prefix at the front and four of counter at the end
    // make the nine that are taken off. The tolerance of 5 allows for the time that passes between
    // the two clock readings.
    EXPECT_NEAR(id.mid(5, id.size() - 9).toLongLong(), QDateTime::currentSecsSinceEpoch(), 5);

    // The last row's id decides; 9998 wraps to 0000, 41 gives 0042.
    for (const auto &[lastId, counter] : {std::pair{9998, "0000"}, std::pair{41, "0042"}}) {
        QSqlDatabase db = QSqlDatabase::database(DatabaseAccessManager::connectionNameForCurrentThread());
        QSqlQuery query(db);
        // Gives the row an id directly, as reaching 9998 by inserting would take thousands of
        // rows. The statement has no condition, so it works only while the table holds a single
        // row. The counter starts over when it reaches 9999: 9998 + 1 gives 0000.
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE Transactions SET id=%1").arg(lastId)));
        EXPECT_TRUE(online.createNewMerchantTransactionId(QString()).endsWith(QLatin1String(counter))) << lastId;
    }
}

// Sends each kind of operation once and checks the route, how the earlier charge is named and what
// the row holds. A new sale adds a row, while an increment or a capture goes on with the row of
// its pre-authorisation.
TEST_F(OnlineStep, RoutedByOperationType)
{
    struct Case
    {
        PayOperationTypeEnum::CODE operation;
        const char *route;
        // The sum the row holds while the charge is under way. For an increment it is the 1000
        // already held plus the 500 asked for; otherwise it is the 500 of the request.
        quint64 rowAmount;
    };
    const Case cases[] = {
        {PayOperationTypeEnum::AUTHORIZATION, "authorization", 500},
        {PayOperationTypeEnum::PRE_AUTHORIZATION, "preAuthorization", 500},
        {PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, "incrementalPreAuthorization", 1500},
        {PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, "capture", 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        // A new gateway for each case, so that `calls` and `chargeRequests` hold only this case's
        // charge.
        gateway = std::make_shared<ScriptedGateway>();
        // Each route gets an answer, so an operation sent the wrong way shows up as a wrong route
        // name and not as a missing answer.
        for (auto *script : {&gateway->authorization, &gateway->preAuthorization, &gateway->incrementalPreAuthorization,
                             &gateway->capture})
            script->answer(chargeAnswer(kChargeId, true, 500));
        LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 500);
        pay.operationType = c.operation;
        // Set for all four operations, to show that only the capture passes it on to the gateway.
        pay.originalNsu = QStringLiteral("000000042");
        pay.merchantChargeId = QStringLiteral("its-own-id");
        PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE, QStringLiteral("VISA CREDITO"), pay);
        const bool continued = c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
                               || c.operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
        const bool increment = c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
        if (continued) {
            Entities::Transaction original = saleRow(QStringLiteral("000000042"), OperationStatus::PROCESSED);
            original.setchargeStatus(ChargeStatus::PRE_AUTHORIZED);
            // The last operation on it, an increment the issuer declined, left its end for its
            // request sent again; that end was answered.
            original.setoperationType(int(PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION));
            std::vector<Models::Error> declined;
            declined.emplace_back(422, QStringLiteral("INCREMENTO NEGADO PELO EMISSOR"));
            original.setfailedEnd(Mapping::failedEndText(700, QStringLiteral("declined-id"), declined,
                                                         QStringLiteral("INCREMENTO NEGADO PELO EMISSOR")));
            original.setendAnswered(true);
            unitOfWork.Transactions()->insert(original);
            // The state carries the original row, and the flag below says it is already in the
            // database. Both are needed for the step to update that row instead of adding one.
            data.transaction = std::make_shared<Entities::Transaction>(original);
            data.originalTransactionStored = true;
        }
        // Rows pile up over the cases, so the count is compared with the one just before the step
        // and not with a fixed number.
        const std::size_t before = rows().size();

        step().handle(data);

        EXPECT_EQ(gateway->calls, QStringList{QString::fromLatin1(c.route)});
        const GatewayDataContracts::ChargeRequestContract &sent = gateway->chargeRequests.front().second.charge;
        // The two continued operations name the earlier charge differently: an increment by the
        // gateway's charge id, a capture by the original NSU. The new sales send neither.
        EXPECT_EQ(sent.chargeId, c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
                                     ? QStringLiteral("7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30")
                                     : QString());
        EXPECT_EQ(sent.originalNsu, c.operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
                                        ? QStringLiteral("000000042")
                                        : QString());
        EXPECT_EQ(rows().size(), continued ? before : before + 1); // a continued sale updates its row
        EXPECT_EQ(data.transaction->getamount(), c.rowAmount);
        // Still pending although the gateway has answered. This step leaves the final status to
        // the finalisation.
        EXPECT_EQ(data.transaction->getoperationStatus(), OperationStatus::PENDING);
        if (continued) {
            // Stored as the charge went, what a crash would leave: the row names the operation
            // sent, what an increment asked and under which id, and an end answered to nobody.
            const Entities::Transaction stored = rows().back();
            // The last row is this case's original, since it was the last one inserted.
            EXPECT_EQ(stored.getoperationStatus(), OperationStatus::PENDING);
            EXPECT_EQ(stored.getamount(), c.rowAmount);
            EXPECT_EQ(stored.getoperationType(), int(c.operation));
            EXPECT_EQ(stored.getincrementAmount(), increment ? 500u : 0u);
            EXPECT_EQ(stored.getincrementMerchantChargeId(), increment ? QStringLiteral("its-own-id") : QString());
            EXPECT_FALSE(stored.getendAnswered());
            // The declined increment's end is not this operation's: its request sent again must
            // not be answered with it.
            EXPECT_EQ(stored.getfailedEnd(), QString());
            EXPECT_EQ(data.transaction->getfailedEnd(), QString());
        }
    }
}

// A time-out does not tell whether the charge was made. The step waits, asks the gateway by the id
// stored in the row and goes on with the charge it finds.
TEST_F(OnlineStep, LostAnswerIsLookedUpAfterThePause)
{
    gateway->authorization.fail(std::runtime_error("time-out"));
    gateway->chargeByMerchantTransactionId.answer(chargeAnswer(kChargeId, true));
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);

    step().handle(data);

    EXPECT_EQ(gateway->calls, (QStringList{"authorization", "chargeByMerchantTransactionId"}));
    EXPECT_EQ(gateway->merchantTransactionIds, QStringList{rows().front().getmerchantTransactionId()});
    // One pause of five seconds, before the lookup. The recorded value takes the place of the real
    // wait.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{5000ms});
    ASSERT_TRUE(data.charge);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING);
}

// With no answer to the charge or to the lookup, the charge may still exist at the gateway. The
// row is therefore left owing a reversal, and the chip is completed as if the host had not
// answered.
TEST_F(OnlineStep, LookupFailingTooLeavesThePendingReversalStoredAndFinishesTheChip)
{
    gateway->authorization.fail(std::runtime_error("time-out"));
    gateway->chargeByMerchantTransactionId.fail(std::runtime_error("time-out"));
    f.table().acquirerRestrictions.report1stGenerateAcError = false;
    PayOperationTransactionData &data = prepare(EntryType::EMV);
    // A chip card is charged only after the chip has asked to go online. Without this the step
    // would do nothing, as the offline test below shows.
    data.goOnChipResponse = std::make_unique<GoOnChipResponse>();
    data.goOnChipResponse->goOnline = true;

    EXPECT_EQ(thrownCode([&] { step().handle(data); }), -1957);

    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    ASSERT_EQ(device->finishChipRequests.size(), 1u);
    EXPECT_FALSE(device->finishChipRequests.front().hostResponded);
    EXPECT_TRUE(data.finishChipResponse);
}

// An answer that has errors but no charge ends with the same code as a lost one. The gateway's
// reasons are copied into the state, where they remain available after the exception.
TEST_F(OnlineStep, AnswerWithoutAChargeCarriesTheGatewaysReasons)
{
    GatewayDataContracts::ChargeResponse refused;
    refused.errors.emplace_back(422, QStringLiteral("Cartão inválido"));
    gateway->authorization.answer(refused);
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);

    EXPECT_EQ(thrownCode([&] { step().handle(data); }), -1957);
    ASSERT_EQ(data.errors.size(), 1u);
    EXPECT_EQ(data.errors.front().errorCode, 422);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    // The card was swiped, so there is no chip to complete.
    EXPECT_EQ(device->count("FNC"), 0);
}

// A new charge that ends without the gateway's charge in hand is answered -1957 with its row
// owing the reversal, so a charge booked late is reversed. A continued pre-authorisation keeps
// its original row (reversing it would undo the pre-authorisation) for the worker to refresh.
TEST_F(OnlineStep, ChargeNotInHandOwesTheReversalOfANewCharge)
{
    struct Case
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        std::function<void(ScriptedGateway &)> script;
        // What the row must say afterwards: PENDING_REVERSAL for a new charge, PENDING for a
        // capture or an increment.
        OperationStatus::CODE stored;
    };
    // Describes a charge that is still only pre-authorised for the given sum. With 1000 it is
    // exactly what was held before the operation, so it proves neither the capture nor the
    // increment.
    const auto preAuthorisationHolding = [](quint64 amount) {
        GatewayDataContracts::ChargeResponse found = chargeAnswer(kChargeId, true, amount);
        found.charge->chargeStatus = ChargeStatus::PRE_AUTHORIZED;
        return found;
    };
    // The call is lost and the lookup answers without a charge. The call is a parameter because
    // each operation has its own script in the gateway.
    const auto lostThenNone = [](ScriptedGateway::ChargeScript &call, ScriptedGateway &g) {
        call.fail(std::runtime_error("time-out"));
        g.chargeByMerchantTransactionId.answer(GatewayDataContracts::ChargeResponse{});
    };
    const Case cases[] = {
        {"lost answer, lookup finds none", PayOperationTypeEnum::AUTHORIZATION,
         [&](ScriptedGateway &g) { lostThenNone(g.authorization, g); }, OperationStatus::PENDING_REVERSAL},
        {"empty answer", PayOperationTypeEnum::AUTHORIZATION,
         [](ScriptedGateway &g) { g.authorization.answer(GatewayDataContracts::ChargeResponse{}); },
         OperationStatus::PENDING_REVERSAL},
        {"lost answer and lost lookup", PayOperationTypeEnum::AUTHORIZATION,
         [](ScriptedGateway &g) {
             g.authorization.fail(std::runtime_error("time-out"));
             g.chargeByMerchantTransactionId.fail(std::runtime_error("time-out"));
         },
         OperationStatus::PENDING_REVERSAL},
        {"pre-authorisation, lookup finds none", PayOperationTypeEnum::PRE_AUTHORIZATION,
         [&](ScriptedGateway &g) { lostThenNone(g.preAuthorization, g); }, OperationStatus::PENDING_REVERSAL},
        {"capture, lookup finds none", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         [&](ScriptedGateway &g) { lostThenNone(g.capture, g); }, OperationStatus::PENDING},
        {"incremental, lost lookup", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         [](ScriptedGateway &g) {
             g.incrementalPreAuthorization.fail(std::runtime_error("time-out"));
             g.chargeByMerchantTransactionId.fail(std::runtime_error("time-out"));
         },
         OperationStatus::PENDING},
        // The lookup finds the pre-authorisation as it was: the charge in hand is not the operation's.
        {"capture, lookup finds the pre-authorisation not captured", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         [&](ScriptedGateway &g) {
             g.capture.fail(std::runtime_error("time-out"));
             g.chargeByMerchantTransactionId.answer(preAuthorisationHolding(1000));
         },
         OperationStatus::PENDING},
        {"incremental, lookup finds the amount held before it", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         [&](ScriptedGateway &g) {
             g.incrementalPreAuthorization.fail(std::runtime_error("time-out"));
             g.chargeByMerchantTransactionId.answer(preAuthorisationHolding(1000));
         },
         OperationStatus::PENDING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the table empty, so that the single row expected below belongs to this case.
        unitOfWork.Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        c.script(*gateway);
        LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 500);
        pay.operationType = c.operation;
        if (c.operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
            || c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION)
            pay.originalNsu = QStringLiteral("000000042");
        PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE, QStringLiteral("VISA CREDITO"), pay);
        // Only the continued operations carry an original NSU, and only they start with a stored
        // row.
        if (!pay.originalNsu.isEmpty()) {
            Entities::Transaction original = saleRow(QStringLiteral("000000042"), OperationStatus::PROCESSED);
            original.setchargeStatus(ChargeStatus::PRE_AUTHORIZED);
            // The original gets the same id as the charge the lookup finds. The two cases with a
            // found charge are thus decided by its status or its sum, not by a different id.
            original.settransactionId(kChargeId);
            unitOfWork.Transactions()->insert(original);
            data.transaction = std::make_shared<Entities::Transaction>(original);
            data.originalTransactionStored = true;
        }

        EXPECT_EQ(thrownCode([&] { step().handle(data); }), -1957);

        // One row in either case: a new charge has added its own, and a continued one has updated
        // the original.
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows().front().getoperationStatus(), c.stored);
    }
}

// A capture or an increment of a pre-authorisation of 1000 whose answer was lost, and whose lookup
// finds the pre-authorisation's charge showing it made (captured; holding 1500 after an increment
// of 500): that is its answer, as if it had come, though the lookup says nothing of "captured" or
// "incremented".
TEST_F(OnlineStep, LostAnswerOfACaptureOrAnIncrementIsTheLookupThatShowsItMade)
{
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        ChargeStatus::CODE found;
        // What the found charge holds: the captured 500, or the 1000 held before plus the 500 of
        // the increment.
        quint64 held;
    } cases[] = {
        {"capture", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, ChargeStatus::AUTHORIZED, 500},
        {"increment", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, ChargeStatus::PRE_AUTHORIZED, 1500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unitOfWork.Transactions()->deleteAll({});
        gateway = std::make_shared<ScriptedGateway>();
        (c.operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE ? gateway->capture
                                                                        : gateway->incrementalPreAuthorization)
            .fail(std::runtime_error("time-out"));
        GatewayDataContracts::ChargeResponse found = chargeAnswer(kChargeId, true, c.held);
        found.charge->chargeStatus = c.found;
        gateway->chargeByMerchantTransactionId.answer(found);
        LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 500);
        pay.operationType = c.operation;
        pay.originalNsu = QStringLiteral("000000042");
        PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE, QStringLiteral("VISA CREDITO"), pay);
        Entities::Transaction original = saleRow(QStringLiteral("000000042"), OperationStatus::PROCESSED);
        original.setchargeStatus(ChargeStatus::PRE_AUTHORIZED);
        unitOfWork.Transactions()->insert(original);
        data.transaction = std::make_shared<Entities::Transaction>(original);
        data.originalTransactionStored = true;

        // Must not throw. The difference from the test above lies in the found charge alone, which
        // now shows the operation as done.
        step().handle(data);

        ASSERT_TRUE(data.charge);
        // The lookup does not say which operation was made, so the step has to set the matching
        // flag itself. The finalisation judges captures and increments by these flags.
        EXPECT_EQ(data.captured, c.operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
        EXPECT_EQ(data.incremented, c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION);
    }
}

// Run twice on the same state: first with no chip response at all, then with one that does not ask
// to go online. Neither may leave a row, a call or a status behind.
TEST_F(OnlineStep, ChipDecidedOfflineStoresAndSendsNothing)
{
    PayOperationTransactionData &data = prepare(EntryType::EMV);
    step().handle(data);
    data.goOnChipResponse = std::make_unique<GoOnChipResponse>();
    step().handle(data);
    EXPECT_TRUE(gateway->calls.isEmpty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(f.statuses.empty());
}

// A charge without a row could not be found or reversed after a crash, so a failed insert has to
// stop the payment before the gateway is called.
TEST_F(OnlineStep, RowThatCannotBeStoredStopsTheCharge)
{
    // Removing the table makes the insert fail with a real database error.
    ASSERT_TRUE(unitOfWork.Transactions()->dropTable());
    f.table().acquirerRestrictions.report1stGenerateAcError = false;
    PayOperationTransactionData &data = prepare(EntryType::EMV);
    data.goOnChipResponse = std::make_unique<GoOnChipResponse>();
    data.goOnChipResponse->goOnline = true;

    const std::optional<Exception> error = thrown<Exception>([&] { step().handle(data); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -2001);
    EXPECT_EQ(error->description(), QStringLiteral("Transaction row could not be stored"));
    EXPECT_TRUE(gateway->calls.isEmpty());
    // The chip is still waiting for the outcome of its request to go online, so it is completed
    // without a host answer before the error is passed on.
    ASSERT_EQ(device->finishChipRequests.size(), 1u);
    EXPECT_FALSE(device->finishChipRequests.front().hostResponded);
    // The state must not hold a row the database does not have, or later steps would try to update
    // it.
    EXPECT_FALSE(data.transaction);
}

// ---- Chip completion --------------------------------------------------------------------------

class FinishChipStep : public SecondHalf
{
protected:
    // The state as the online step leaves it: the gateway's charge in hand and a pending row.
    // `code` is the issuer's response code, which decides whether a refusal is followed by an
    // advice.
    PayOperationTransactionData &charged(EntryType::CODE entry, bool approved,
                                         const QString &code = QStringLiteral("00"))
    {
        PayOperationTransactionData &data = prepare(entry);
        data.charge = chargeAnswer(kChargeId, approved, 1000, code).charge;
        Entities::Transaction row = saleRow(QString(), OperationStatus::PENDING);
        // Cleared so that an id found in the row later can only have been written by the step
        // under test.
        row.settransactionId(QString());
        unitOfWork.Transactions()->insert(row);
        data.transaction = std::make_shared<Entities::Transaction>(row);
        return data;
    }
    // The card's last word at completion. `status` is the result of the command itself, so a
    // command that failed can be told from a card that refused.
    static FinishChipResponse cardSays(bool approved, AbecsResult::CODE status = AbecsResult::ST_OK)
    {
        FinishChipResponse response;
        response.result = AbecsResult(status);
        response.approved = approved;
        return response;
    }
    OperationStatus::CODE storedStatus() const
    {
        return OperationStatus::CODE(unitOfWork.Transactions()->getAll().front().getoperationStatus());
    }
};

// The plain case: issuer and card agree. The issuer's answer reaches the chip unchanged, and
// nothing is sent to the gateway or marked for reversal.
TEST_F(FinishChipStep, CardApprovesTheApprovedCharge)
{
    PayOperationTransactionData &data = charged(EntryType::EMV, true);
    data.charge->transactions.card.issuerScript = QStringLiteral("8A023030910A0102030405060708090A");
    FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(data);

    ASSERT_EQ(device->finishChipRequests.size(), 1u);
    const FinishChipRequest &request = device->finishChipRequests.front();
    EXPECT_TRUE(request.hostResponded);
    EXPECT_TRUE(request.approved);
    EXPECT_EQ(request.authorizationResponseCode, QStringLiteral("00"));
    EXPECT_EQ(request.issuerData, data.charge->transactions.card.issuerScript);
    // The tag list belongs to the chosen AID record, so this step needs a candidate that has one.
    EXPECT_EQ(request.approvedTagList, data.currentAid().approvedFncEmvTags);
    EXPECT_EQ(request.extraTags.tagStringList(), QStringList{QStringLiteral("9F26")});
    EXPECT_TRUE(data.finishChipResponse);
    EXPECT_TRUE(gateway->calls.isEmpty());
    EXPECT_TRUE(data.reversalChargeId.isEmpty());
}

// The issuer has approved, but the card does not complete the payment. Whether the card refuses,
// the command fails or the call throws, the charge is taken out of the state and marked to be
// reversed. The codes differ: -1962 for the refusal, the PIN pad's result for the other two.
TEST_F(FinishChipStep, CardRefusingAnApprovedChargeMakesItOwedBackAtOnce)
{
    struct Case
    {
        const char *name;
        std::function<void()> script;
        int code;
    };
    const Case cases[] = {
        {"card refuses", [this] { device->queueFinishChip(cardSays(false)); }, -1962},
        {"command fails (card pulled)", [this] { device->queueFinishChip(cardSays(false, AbecsResult::ST_NOCARD)); },
         43},
        {"command throws", [this] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOTOPEN); }, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row is read back with front(), so rows of earlier cases have to be gone.
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        f.statuses.clear();
        PayOperationTransactionData &data = charged(EntryType::EMV, true);
        c.script();

        EXPECT_EQ(thrownCode([&] { FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(data); }), c.code);

        // The approved charge is dropped from the state and only its id is kept for the reversal,
        // so the finalisation cannot report it as approved.
        EXPECT_FALSE(data.charge);
        EXPECT_EQ(data.reversalChargeId, kChargeId);
        EXPECT_EQ(data.reversionReason, int(ReversionReason::FNC_DENIAL));
        EXPECT_EQ(f.statuses, std::vector<TransactionStatus::CODE>{TransactionStatus::PROCESSING_REVERSION});
        const Entities::Transaction stored = unitOfWork.Transactions()->getAll().front();
        // Already stored when the step throws, with the gateway's id. The reversal stays owed even
        // if the program ends before the finalisation sends it.
        EXPECT_EQ(stored.getoperationStatus(), OperationStatus::PENDING_REVERSAL);
        EXPECT_EQ(stored.gettransactionId(), kChargeId);
        EXPECT_TRUE(gateway->deniedAdviceRequests.empty());
    }
}

// An advice is sent when a contact chip was completed without a real answer from the issuer. That
// is so when there is no charge, and also when the refusal carries the code 73. A refusal with 05
// is an answer, and a contactless card gets no advice.
TEST_F(FinishChipStep, AdviceAfterACompletionWithoutAnIssuerAnswer)
{
    struct Case
    {
        const char *name;
        EntryType::CODE entry;
        bool charge;
        const char *code;
        int advices;
    };
    const Case cases[] = {
        {"no charge, contact chip", EntryType::EMV, false, "", 1},
        {"no charge, contactless", EntryType::CONTACTLESS_EMV, false, "", 0},
        {"refused with 73", EntryType::EMV, true, "73", 1},
        {"refused with 05", EntryType::EMV, true, "05", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gateway->deniedAdviceRequests.clear();
        device->finishChipRequests.clear();
        // Without a charge the state comes straight from prepare(), which leaves no transaction
        // row either.
        PayOperationTransactionData &data =
            c.charge ? charged(c.entry, false, QString::fromLatin1(c.code)) : prepare(c.entry);
        device->queueFinishChip(cardSays(false));

        // Must not throw although the card does not approve: there was no approved charge for it
        // to contradict.
        FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(data);

        ASSERT_EQ(device->finishChipRequests.size(), 1u);
        EXPECT_EQ(device->finishChipRequests.front().hostResponded, c.charge);
        EXPECT_TRUE(device->finishChipRequests.front().issuerData.isEmpty());
        ASSERT_EQ(int(gateway->deniedAdviceRequests.size()), c.advices);
        if (c.advices == 1)
            EXPECT_EQ(gateway->deniedAdviceRequests.front().reason,
                      GatewayDataContracts::CardDenialReasonType::UNABLE_TO_GO_ONLINE);
    }
}

// Three runs of one gateway: a swipe, an advice that fails and a command that fails.
TEST_F(FinishChipStep, SwipeAndFailedAdviceChangeNothing)
{
    PayOperationTransactionData &stripe = prepare(EntryType::MAGNETIC_STRIPE);
    FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(stripe);
    EXPECT_EQ(device->count("FNC"), 0);

    // The advice only informs the gateway. Its failure is swallowed, and the payment ends as it
    // would have ended otherwise.
    gateway->deniedAdvice.fail(std::runtime_error("gateway down"));
    PayOperationTransactionData &chip = prepare(EntryType::EMV);
    EXPECT_NO_THROW(FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(chip));
    EXPECT_EQ(gateway->calls, QStringList{"deniedAdvice"});

    // A failed command without an approved charge is the PIN pad's error, after the advice.
    PayOperationTransactionData &failed = prepare(EntryType::EMV);
    device->queueFinishChip(cardSays(false, AbecsResult::ST_ERRCARD));
    // ST_ERRCARD reaches the caller as 61. Without an approved charge nothing is owed back, so
    // `reversalChargeId` stays empty.
    EXPECT_EQ(thrownCode([&] { FinishChipTransactionHandler(device, gateway, &unitOfWork).handle(failed); }), 61);
    // The list has kept the call of the run before, so two calls mean that the failed command was
    // followed by one of its own.
    EXPECT_EQ(gateway->calls.count("deniedAdvice"), 2);
    EXPECT_TRUE(failed.reversalChargeId.isEmpty());
}

// ---- Referral ---------------------------------------------------------------------------------

class ReferralStep : public SecondHalf
{
protected:
    void SetUp() override { f.tables.cardEncryptionKey.clear(); }

    // The state after a first answer that is not an approval but asks a question of the
    // cardholder. The charge already has an id at the gateway, while the row, still pending, does
    // not hold it yet.
    PayOperationTransactionData &referred(EntryType::CODE entry = EntryType::MAGNETIC_STRIPE)
    {
        PayOperationTransactionData &data = prepare(entry);
        GatewayDataContracts::ChargeResponse first = chargeAnswer(kChargeId, false);
        TmsDataContracts::UserInputRequest question;
        question.key = QStringLiteral("birthDate");
        question.label = QStringLiteral("DATA NASCIMENTO");
        first.charge->transactions.referral = {question};
        data.charge = first.charge;
        Entities::Transaction row = saleRow(QString(), OperationStatus::PENDING);
        row.settransactionId(QString());
        unitOfWork.Transactions()->insert(row);
        data.transaction = std::make_shared<Entities::Transaction>(row);
        return data;
    }
    ReferralHelper helper{device, encryption};
};

// A charge without questions passes through: neither the PIN pad nor the gateway hears from the
// step.
TEST_F(ReferralStep, NoQuestionsNoWork)
{
    PayOperationTransactionData &data = prepare(EntryType::MAGNETIC_STRIPE);
    data.charge = chargeAnswer(kChargeId, true).charge;
    ReferralTransactionHandler(device, gateway, helper, &unitOfWork).handle(data);
    EXPECT_TRUE(device->commands.isEmpty());
    EXPECT_TRUE(gateway->calls.isEmpty());
}

// The answers go out as a second request that names the first charge, so the gateway continues
// that charge instead of making a new one. Its reply takes the place of the first.
TEST_F(ReferralStep, AnsweredQuestionsGoAgainForTheSameCharge)
{
    PayOperationTransactionData &data = referred();
    // The question is answered through the PIN entry. The block queued here is expected in the
    // request as the referral's encrypted data.
    device->queuePin(QStringLiteral("A1A2A3A4A5A6A7A8"), QStringLiteral("FFFF0000000000000002"));
    gateway->referral.answer(chargeAnswer(kChargeId, true));

    ReferralTransactionHandler(device, gateway, helper, &unitOfWork).handle(data);

    EXPECT_EQ(gateway->calls, QStringList{"referral"});
    const GatewayDataContracts::ChargeRequestContract &sent = gateway->chargeRequests.front().second.charge;
    EXPECT_EQ(sent.chargeId, kChargeId);
    ASSERT_TRUE(sent.transaction.referral);
    EXPECT_EQ(sent.transaction.referral->encryptedData, QStringLiteral("A1A2A3A4A5A6A7A8"));
    EXPECT_FALSE(sent.transaction.transactionMac.isEmpty());
    ASSERT_TRUE(data.charge);
    EXPECT_TRUE(data.charge->transactions.isApproved);
    EXPECT_EQ(device->displayTexts(), QStringList{DisplayMessageSettings::processingMessage()});
}

// When the cardholder breaks off, the second request is not sent. The first charge is already
// known to the gateway, so it is marked for reversal in the state and in the row, and the
// exception keeps the PIN pad's code for a cancel.
TEST_F(ReferralStep, AbortedQuestionsReverseTheFirstCharge)
{
    PayOperationTransactionData &data = referred();
    device->queuePin({}, {}, AbecsResult::ST_CANCEL);

    EXPECT_EQ(thrownCode([&] { ReferralTransactionHandler(device, gateway, helper, &unitOfWork).handle(data); }), 13);

    EXPECT_TRUE(gateway->calls.isEmpty());
    EXPECT_FALSE(data.charge);
    EXPECT_EQ(data.reversalChargeId, kChargeId);
    EXPECT_EQ(data.reversionReason, int(ReversionReason::REFERRAL_ABORTED));
    EXPECT_EQ(f.statuses, std::vector<TransactionStatus::CODE>{TransactionStatus::PROCESSING_REVERSION});
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(rows().front().gettransactionId(), kChargeId);
}

// The gateway knows the first charge, but what became of the second request is open. The row
// therefore owes the reversal and names the charge's id.
TEST_F(ReferralStep, LostSecondAnswerLeavesThePendingReversalAndFinishesTheChip)
{
    f.table().acquirerRestrictions.report1stGenerateAcError = false;
    PayOperationTransactionData &data = referred(EntryType::EMV);
    gateway->referral.fail(std::runtime_error("time-out"));

    EXPECT_EQ(thrownCode([&] { ReferralTransactionHandler(device, gateway, helper, &unitOfWork).handle(data); }),
              -1957);

    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(rows().front().gettransactionId(), kChargeId);
    ASSERT_EQ(device->finishChipRequests.size(), 1u);
    // The chip is told that the host did not answer, since the second answer was the one that
    // counted.
    EXPECT_FALSE(device->finishChipRequests.front().hostResponded);
}

// ---- Finalisation -----------------------------------------------------------------------------

class FinalizeStep : public SecondHalf
{
protected:
    void SetUp() override { f.tables.cardEncryptionKey.clear(); }

    // Built from the current `host` and `gateway`, so the matrix below can exchange the recorder
    // for each case before calling it.
    FinalizeTransactionHandler step() { return FinalizeTransactionHandler(device, host, gateway, unitOfWork); }

    // A state with a pending row, as the online step leaves it. The fixed transaction id lets a
    // test check that the finalisation keeps it.
    PayOperationTransactionData &withRow(EntryType::CODE entry, LibDataContracts::PayRequest pay = sale())
    {
        PayOperationTransactionData &data = prepare(entry, QStringLiteral("VISA CREDITO"), pay);
        Entities::Transaction row = saleRow(QString(), OperationStatus::PENDING);
        row.settransactionId(QString());
        row.setmerchantTransactionId(QStringLiteral("SN17000000000001"));
        unitOfWork.Transactions()->insert(row);
        data.transaction = std::make_shared<Entities::Transaction>(row);
        return data;
    }
    Entities::Transaction stored() const { return unitOfWork.Transactions()->getAll().front(); }

    // Records what the host is told. It stands in for the program that asked for the payment.
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
};

// Follows each outcome to the row, the receipts, the host and the PIN pad. A sale or a
// pre-authorisation is judged by the charge's approval, a capture or an increment by its flag.
// Completion puts off the final status of a sale or a capture, but not that of a
// pre-authorisation.
TEST_F(FinalizeStep, OutcomeMatrix)
{
    struct Case
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        bool approved;
        bool needCompletion;
        bool flag; // incremented or captured
        OperationStatus::CODE row;
        bool receipts;
        // Differs from `approved` for the continued operations: a capture with its flag set counts
        // as approved although the charge does not say so, and one without the flag does not,
        // although the charge in the answer is approved.
        bool told; // approved, as the host, the PIN pad and the receipts are told
    };
    const Case cases[] = {
        {"authorisation awaiting completion", PayOperationTypeEnum::AUTHORIZATION, true, true, false,
         OperationStatus::PENDING_CONFIRMATION, true, true},
        {"authorisation", PayOperationTypeEnum::AUTHORIZATION, true, false, false, OperationStatus::PROCESSED, true,
         true},
        {"pre-authorisation awaiting completion", PayOperationTypeEnum::PRE_AUTHORIZATION, true, true, false,
         OperationStatus::PROCESSED, true, true},
        {"refused authorisation", PayOperationTypeEnum::AUTHORIZATION, false, false, false, OperationStatus::PROCESSED,
         false, false},
        {"capture awaiting completion", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, false, true, true,
         OperationStatus::PENDING_CONFIRMATION, true, true},
        {"incremental", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, false, false, true,
         OperationStatus::PROCESSED, true, true},
        {"refused incremental", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, false, false, false,
         OperationStatus::PROCESSED, false, false},
        // Refused by the gateway, whose answer carries the pre-authorisation's own approved charge.
        {"capture refused beside its approved pre-authorisation", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, true,
         false, false, OperationStatus::PROCESSED, false, false},
        {"increment refused beside its approved pre-authorisation", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         true, false, false, OperationStatus::PROCESSED, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Row, host, approvals, statuses and displays are reset, since the checks below expect
        // exactly one outcome.
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        host = std::make_shared<HostRecorder>();
        f.approvals.clear();
        f.statuses.clear();
        device->displays.clear();
        device->removals.clear();
        LibDataContracts::PayRequest pay = sale();
        pay.operationType = c.operation;
        pay.merchantChargeId = QStringLiteral("mc-1");
        PayOperationTransactionData &data = withRow(EntryType::EMV, pay);
        data.charge = chargeAnswer(kChargeId, c.approved).charge;
        data.charge->transactions.needCompletion = c.needCompletion;
        // Both flags get the same value. The operation type decides which of them counts, so a
        // sale or a pre-authorisation has them clear.
        data.incremented = data.captured = c.flag;

        step().handle(data);

        const Entities::Transaction row = stored();
        EXPECT_EQ(row.getoperationStatus(), c.row);
        // Only an increment approved leaves what it asked, and under which id, for its request
        // sent again: the row's amount is the whole amount held.
        const bool incremented = c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION && c.flag;
        // 1000 is the amount of the request that sale() builds by default.
        EXPECT_EQ(row.getincrementAmount(), incremented ? 1000u : 0u);
        EXPECT_EQ(row.getincrementMerchantChargeId(), incremented ? QStringLiteral("mc-1") : QString());
        EXPECT_EQ(row.gettransactionId(), kChargeId);
        // The finalisation fills in the gateway's id but must leave the terminal's own id as it
        // was stored, because the charge can be looked up by it.
        EXPECT_EQ(row.getmerchantTransactionId(), QStringLiteral("SN17000000000001"));
        EXPECT_EQ(f.approvals, std::vector<bool>{c.told});
        EXPECT_EQ(host->receipts().size(), c.told ? 1u : 0u);
        if (c.receipts) {
            EXPECT_NE(data.charge->transactions.merchantReceipt, QStringList{"GATEWAY MERCHANT"});
            EXPECT_FALSE(row.getmerchantReceipt().isEmpty());
            EXPECT_TRUE(madeByTheTerminal(data.charge->transactions.merchantReceipt));
            EXPECT_TRUE(madeByTheTerminal(row.getmerchantReceipt()));
        } else {
            // Nothing of the terminal's making for a reprint or a listing to hand out: the charge
            // and its row keep the gateway's own lines.
            EXPECT_EQ(data.charge->transactions.merchantReceipt.join(u'\n').toStdString(), "GATEWAY MERCHANT");
            EXPECT_EQ(data.charge->transactions.cardholderReceipt.join(u'\n').toStdString(), "GATEWAY CARDHOLDER");
            EXPECT_FALSE(madeByTheTerminal(row.getmerchantReceipt())) << row.getmerchantReceipt().toStdString();
            EXPECT_FALSE(madeByTheTerminal(row.getcardholderReceipt())) << row.getcardholderReceipt().toStdString();
        }
        ASSERT_EQ(device->displays.size(), 1u);
        const bool shownApproved = c.told;
        EXPECT_EQ(device->displays.front().asset, shownApproved ? AssetIdEnum::APPROVED_MESSAGE : AssetIdEnum::UNDEFINED);
        EXPECT_EQ(device->displays.front().waitMs, 2000);
        const QString text = shownApproved ? DisplayMessageSettings::approvedMessage()
                                           : DisplayMessageSettings::declinedMessage();
        EXPECT_EQ(device->displays.front().text, pinpad(text));
        // The request to remove the card repeats the outcome, so the customer keeps seeing it
        // until the card is out.
        EXPECT_EQ(device->removals, QStringList{pinpad(text)});
        EXPECT_EQ(f.statuses, (std::vector<TransactionStatus::CODE>{TransactionStatus::WAITING_REMOVE_CARD,
                                                                     TransactionStatus::FINISHING_TRANSACTION}));
        if (!shownApproved)
            EXPECT_EQ(data.charge->transactions.pinpadErrorMessage, pinpad(text));
    }
}

// The setting is read from the configuration store. The expected receipt is made by the same
// receipt code with its short form asked for, so the test checks the choice of the form and not
// its layout.
TEST_F(FinalizeStep, ShortReceiptSetting)
{
    unitOfWork.configRepository()->setValue(QStringLiteral("transactional.shortReceiptEnabled"), QStringLiteral("true"));
    PayOperationTransactionData &data = withRow(EntryType::MAGNETIC_STRIPE);
    data.charge = chargeAnswer(kChargeId, true).charge;
    FinalizeTransactionHandler finalize = step();
    EXPECT_TRUE(finalize.getShortReceipt());
    finalize.handle(data);
    EXPECT_EQ(data.charge->transactions.cardholderReceipt, Receipt::Payment::getCardholderVia(data, true));
}

// A reversal is settled only when the answer carries the same charge and no longer shows it as
// approved. In the other cases the money may still be taken, so the row goes on owing the
// reversal.
TEST_F(FinalizeStep, ReversalAnsweredUnansweredOrThrowing)
{
    struct Case
    {
        const char *name;
        std::function<void(ScriptedGateway &)> script;
        OperationStatus::CODE row;
    };
    const Case cases[] = {
        {"answered with a charge",
         [](ScriptedGateway &g) {
             GatewayDataContracts::CancelResponse answer;
             answer.charge = chargeAnswer(kChargeId, false).charge;
             g.reversal.answer(answer);
         },
         OperationStatus::PROCESSED},
        // Refused: the charge still holds the money, so the reversal stays owed.
        {"answered with the charge still authorised",
         [](ScriptedGateway &g) {
             GatewayDataContracts::CancelResponse answer;
             answer.charge = chargeAnswer(kChargeId, true).charge;
             answer.errors.emplace_back(51, QStringLiteral("Estorno negado"));
             g.reversal.answer(answer);
         },
         OperationStatus::PENDING_REVERSAL},
        {"answered with another charge",
         [](ScriptedGateway &g) {
             GatewayDataContracts::CancelResponse answer;
             // Cancelled by flag and by status, yet for a different id. Such an answer says
             // nothing about the charge that was to be reversed.
             answer.canceled = true;
             answer.charge = chargeAnswer(QStringLiteral("another-charge"), false).charge;
             answer.charge->chargeStatus = ChargeStatus::CANCELED;
             g.reversal.answer(answer);
         },
         OperationStatus::PENDING_REVERSAL},
        {"answered without a charge", [](ScriptedGateway &) {}, OperationStatus::PENDING_REVERSAL},
        {"throws", [](ScriptedGateway &g) { g.reversal.fail(std::runtime_error("time-out")); },
         OperationStatus::PENDING_REVERSAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        gateway->cancelRequests.clear();
        c.script(*gateway);
        PayOperationTransactionData &data = withRow(EntryType::EMV);
        data.cardData.cvv = QStringLiteral("123");
        data.reversalChargeId = kChargeId;
        data.reversionReason = ReversionReason::FNC_DENIAL;
        // Changed only in memory. The database still says PENDING from withRow(), so
        // PENDING_REVERSAL read back below was written by the step.
        data.transaction->setoperationStatus(OperationStatus::PENDING_REVERSAL);
        data.finishChipResponse = std::make_unique<FinishChipResponse>();
        // What the chip reported after running the issuer's scripts has to travel with the
        // reversal.
        data.finishChipResponse->issuerScriptResults = QStringLiteral("0010203040");
        f.approvals.clear();

        step().handle(data);

        ASSERT_EQ(gateway->cancelRequests.size(), 1u);
        const auto &[route, request] = gateway->cancelRequests.front();
        EXPECT_EQ(route, QStringLiteral("reversal"));
        EXPECT_EQ(request.chargeId, kChargeId);
        EXPECT_EQ(request.contract.reversionReason, ReversionReason::FNC_DENIAL);
        EXPECT_EQ(request.contract.pan, QString::fromLatin1(TestCards::visa)); // no card key: as read
        EXPECT_EQ(request.contract.cvv, QStringLiteral("123"));
        // Read from the track, where 3012 stands for the year 2030 and month 12.
        EXPECT_EQ(request.contract.cardExpirationYear, 2030);
        EXPECT_EQ(request.contract.cardExpirationMonth, 12);
        EXPECT_EQ(request.contract.issuerScriptsResult, QStringLiteral("0010203040"));
        EXPECT_EQ(request.contract.device.serialNumber, data.terminalInfo->serialNumber);
        EXPECT_EQ(stored().getoperationStatus(), c.row);
        EXPECT_EQ(f.approvals, std::vector<bool>{false});
    }
}

// With a card key the reversal carries the card number and the track encrypted. The PIN pad no
// longer answers here, and the request must go out all the same.
TEST_F(FinalizeStep, ReversalWithACardKeyIsEncryptedAndSurvivesASilentPinPad)
{
    const TestRsaKeyPair keys;
    f.tables.cardEncryptionKey = QString::fromUtf8(keys.publicPem());
    PayOperationTransactionData &data = withRow(EntryType::EMV);
    data.reversalChargeId = kChargeId;
    data.reversionReason = ReversionReason::REFERRAL_ABORTED;
    // Set only after withRow(), because preparing the state asks the device for its terminal
    // information.
    device->terminalInfoThrows = true;
    device->open = false;

    step().handle(data);

    ASSERT_EQ(gateway->cancelRequests.size(), 1u);
    const GatewayDataContracts::CancelRequestContract &body = gateway->cancelRequests.front().second.contract;
    EXPECT_EQ(keys.decryptHex(body.pan), QByteArray(TestCards::visa));
    EXPECT_EQ(keys.decryptHex(body.track2), data.cardData.track2().toUtf8());
    // Comes from the copy in the state, as the device itself can no longer be asked.
    EXPECT_EQ(body.device.serialNumber, data.terminalInfo->serialNumber);
    // No answer to the reversal was scripted, so it stays owed.
    EXPECT_EQ(stored().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_TRUE(device->displays.empty());
}

// The payment has been approved, so a PIN pad that is closed by now must not keep the host from
// hearing of it or the row from being settled. The display, the card removal and the closing are
// skipped.
TEST_F(FinalizeStep, ClosedPinPadStillTellsTheHost)
{
    PayOperationTransactionData &data = withRow(EntryType::EMV);
    data.charge = chargeAnswer(kChargeId, true).charge;
    device->open = false;

    step().handle(data);

    EXPECT_EQ(f.approvals, std::vector<bool>{true});
    EXPECT_EQ(host->receipts().size(), 1u);
    EXPECT_EQ(stored().getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_TRUE(device->displays.empty());
    EXPECT_TRUE(device->removals.isEmpty());
    EXPECT_TRUE(device->closes.isEmpty());
}

// The chain can fail before there is a terminal, a candidate, a row or a charge. The finalisation
// has to cope with a state that holds only the request and an error.
TEST_F(FinalizeStep, AloneAfterAnEarlyFailure)
{
    PayOperationTransactionData &data = f.start(sale());
    data.errors.emplace_back(Exception(Exception::CODE(-1963)));

    step().handle(data);

    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(gateway->calls.isEmpty());
    ASSERT_EQ(device->displays.size(), 1u);
    // With an error in the state the PIN pad shows that error's own text, for the same two seconds
    // as the other outcomes.
    EXPECT_EQ(device->displays.front().text, Exception(Exception::CODE(-1963)).displayMessage());
    EXPECT_EQ(device->displays.front().waitMs, 2000);
    EXPECT_EQ(f.approvals, std::vector<bool>{false});
    EXPECT_TRUE(device->closes.isEmpty()); // no terminal information: the PIN pad stays as it is
}

// A capture that got no answer leaves its row as the online step stored it, so the record of the
// pre-authorisation is not overwritten.
TEST_F(FinalizeStep, ContinuedPreAuthorisationWithoutAnswerKeepsItsRow)
{
    LibDataContracts::PayRequest pay = sale();
    pay.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    PayOperationTransactionData &data = withRow(EntryType::MAGNETIC_STRIPE, pay);
    // A mark that exists only in memory. If the step wrote the row back, 77 would be read below
    // instead of the 1000 that was stored.
    data.transaction->setamount(77);
    step().handle(data);
    EXPECT_EQ(stored().getamount(), 1000u);
}

// On a device of the Pos type the approval text is left out and the device is not closed. The host
// still gets its receipts, and the statuses come in the same order as on a PIN pad.
TEST_F(FinalizeStep, PosDeviceShowsNoApprovalAndStaysOpen)
{
    // The type is set both in what the device reports and in the copy held by the state, so the
    // outcome does not depend on which of the two the step reads.
    device->terminalInfo().deviceType = DeviceType::Pos;
    PayOperationTransactionData &data = withRow(EntryType::EMV);
    data.terminalInfo->deviceType = DeviceType::Pos;
    data.charge = chargeAnswer(kChargeId, true).charge;

    step().handle(data);

    EXPECT_TRUE(device->displays.empty());
    EXPECT_TRUE(device->closes.isEmpty());
    EXPECT_EQ(host->receipts().size(), 1u);
    EXPECT_EQ(f.statuses, (std::vector<TransactionStatus::CODE>{TransactionStatus::WAITING_REMOVE_CARD,
                                                                 TransactionStatus::FINISHING_TRANSACTION}));
}

} // namespace
