// The device simulator: canned terminal information and key maps, queued answers, card
// events and card reads from a scripted card with chip application selection, the simulated
// PIN entry and the prompts with and without a link.

#include "HostPromptLink.h"

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"

#include "TarvexTms/TmsSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

using namespace tarvex;
using namespace std::chrono_literals;

namespace {

// Stands in for the host. PIN progress is recorded in order, while menus and typed data are
// answered from fields that a test may change between calls; an empty optional means the host gave
// no answer. The same class serves as the simulator's callbacks and as the host behind a
// HostPromptLink.
class RecordingCallbacks : public IPaymentCallbacks
{
public:
    void setDevice(IPaymentDevice &) override {}
    // Returning no value does not disturb the PIN entry: the tests below still get status 0 and
    // the full run of messages after it.
    std::optional<int> pinData(const QString &message, int digits) override
    {
        pinMessages.push_back({message, digits});
        return std::nullopt;
    }
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &) override { return menuAnswer; }
    std::optional<QString> getClearData(const GetClearDataRequest &) override { return clearDataAnswer; }

    std::vector<std::pair<QString, int>> pinMessages;
    // Options are counted from 1, and -1 means the user cancelled. An unset value is a separate
    // case from -1 and leads to a different status when menus are asked of the host.
    std::optional<int> menuAnswer;
    std::optional<QString> clearDataAnswer;
};

// An AID record as the table load hands it over.
QString aidRecord(int acquirer, int recordIndex, const QString &aidHex, const QString &applicationType)
{
    // The record is built field by field and then serialized, so tableLoad has to parse it as it
    // would a real one and the tests do not depend on hand-written record text.
    AidTableRecord record;
    // The acquirer and record indexes together identify a record: a request's candidate "0409"
    // means acquirer 4, record 9. The acquirer index is also the key of acquirerRecords in the
    // read's answer.
    record.acquirerIndex = quint8(acquirer);
    record.recordIndex = quint16(recordIndex);
    // The length counts bytes, and two hex digits make one byte: "A000000004" has 10 characters
    // and gives 5, "A0000000041010" has 14 and gives 7.
    record.setT1_AIDLEN(qlonglong(aidHex.size() / 2));
    record.setT1_AID(aidHex);
    record.setT1_APPTYPE(applicationType);
    return QString::fromLatin1(record.serialize());
}

// Builds a full card for whichever entry type is passed, magnetic stripe included. An empty aid is
// enough for tests that do not go through application selection.
Models::CardData chipCard(EntryType::CODE entryType, const QString &aid)
{
    Models::CardData card;
    card.cardEntryType = entryType;
    // Assigning track 2 also sets the card's pan, taken from the part before the '='. That is why
    // pan is not set here although tests expect 5448280000000007 from the read.
    card.track2 = QStringLiteral("5448280000000007=25122011143804400000");
    card.aid = aid;
    card.cardHolderName = QStringLiteral("FULANO DE TAL");
    card.applicationLabel = QStringLiteral("CREDITO");
    card.issuerCountryCode = QStringLiteral("076");
    card.panSequenceNumber = QStringLiteral("01");
    // Tag, length and value in hex: 5F2A with length 02 holds 0986, and 9A with length 03 holds
    // 240101. The go-on-chip test looks up 9A and expects exactly that value.
    card.emvTags = QStringLiteral("5F2A0209869A03240101");
    return card;
}

// Each test gets a fresh simulator without a link, so menus and typed data come from queued or
// stored answers, and a PIN entry runs through without real waiting.
class SimulatorTest : public ::testing::Test
{
protected:
    SimulatorTest()
    {
        // Replaces the real waiting of the PIN entry and keeps each pause's length, so a test can
        // check how many pauses there were and how long they were meant to last.
        simulator.setSleepFunction([this](std::chrono::milliseconds pause) { sleeps.push_back(pause); });
    }

    // Has to stay declared before the simulator: members are initialised in declaration order, and
    // the simulator's initialiser reads this pointer.
    std::shared_ptr<RecordingCallbacks> callbacks = std::make_shared<RecordingCallbacks>();
    PaymentDeviceSimulator simulator{callbacks, nullptr};
    std::vector<std::chrono::milliseconds> sleeps;
};

} // namespace

TEST_F(SimulatorTest, StartsOpenWithCannedTerminalInformation)
{
    EXPECT_EQ(simulator.deviceType(), DeviceType::Simulated);
    EXPECT_TRUE(simulator.isOpen());
    EXPECT_EQ(simulator.open().result.code, 0);
    // A second open on a device that already reports itself open is accepted as well, and hands
    // back no session key.
    EXPECT_TRUE(simulator.open().encryptedSessionKey.isEmpty());

    const GetTerminalInfoResponse info = simulator.getTerminalInfo();
    EXPECT_EQ(info.result.code, 0);
    EXPECT_EQ(info.resolution, std::make_pair(quint16(320), quint16(240)));
    EXPECT_TRUE(info.pngSupported);
    EXPECT_FALSE(info.jpgSupported);
    EXPECT_FALSE(info.gifSupported);
    EXPECT_FALSE(info.tlvSupported);
    EXPECT_TRUE(info.contactlessSupported);
    EXPECT_EQ(info.deviceType, DeviceType::Simulated);
    EXPECT_EQ(info.model, QStringLiteral("PPC-930"));
    EXPECT_EQ(info.manufacturerName, QStringLiteral("GERTEC"));
    EXPECT_EQ(info.manufacturerVersion, QStringLiteral("002.07.200106   "));
    EXPECT_EQ(info.osVersion.size(), 20);
    EXPECT_EQ(info.serialNumber.size(), 16);
    EXPECT_EQ(info.specVersion, QStringLiteral("2.12"));
    EXPECT_EQ(info.kernelVersion, QStringLiteral("1.19"));
    EXPECT_EQ(info.masterContactlessVersion, QStringLiteral("3.0.3-20170613"));
    EXPECT_TRUE(info.discoverContactlessVersion.isEmpty());

    // Every key slot of the terminal-management double's tables stands twice in its map.
    const TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
    int slotCount = 0;
    for (const auto &table : tables.emvTables) {
        for (const auto &slot : table.encryption) {
            // The slot's pin flag alone decides which of the two maps must hold it. Both maps may
            // keep several indexes under one encryption type, hence the count over values()
            // instead of a single lookup.
            const auto &map = slot.pin ? info.pinEncryptionKeys : info.dataEncryptionKeys;
            EXPECT_EQ(map.values(slot.encryptionType).count(slot.keyIndex), 2) << int(slot.keyIndex);
            ++slotCount;
        }
    }
    // With no slots at all the loop above would check nothing and the size comparison below would
    // pass as 0 == 0.
    ASSERT_GT(slotCount, 0);
    // Checks the other direction: beyond the two entries per slot, the maps hold nothing extra.
    EXPECT_EQ(info.pinEncryptionKeys.size() + info.dataEncryptionKeys.size(), 2 * slotCount);
}

// The maps are compared whole, so entries left from the tables the simulator started with would
// fail the test just as a missing new one would.
TEST_F(SimulatorTest, NewTablesRebuildTheKeyMaps)
{
    TmsDataContracts::EmvTablesResponse tables;
    TmsDataContracts::AcquirerEmvTable table;
    TmsDataContracts::Encryption pinSlot;
    pinSlot.keyIndex = 19;
    pinSlot.encryptionType = EncryptionKeyTypeEnum::CODE(3);
    pinSlot.pin = true;
    // A copy keeps the same encryption type, so the two slots differ only in index and pin flag.
    // Index 19 must land in the PIN map and 7 in the data map because of that flag.
    TmsDataContracts::Encryption dataSlot = pinSlot;
    dataSlot.keyIndex = 7;
    dataSlot.pin = false;
    table.encryption = {pinSlot, dataSlot};
    tables.emvTables = {table};

    simulator.setEmvTables(tables);
    const GetTerminalInfoResponse info = simulator.getTerminalInfo();
    EXPECT_EQ(info.pinEncryptionKeys, GetTerminalInfoResponse::KeyMap({{EncryptionKeyTypeEnum::CODE(3), 19}}));
    EXPECT_EQ(info.dataEncryptionKeys, GetTerminalInfoResponse::KeyMap({{EncryptionKeyTypeEnum::CODE(3), 7}}));

    // terminalInfo() gives access to the stored information itself, so a change made through it
    // shows in the next answer without any setter.
    simulator.terminalInfo().serialNumber = QStringLiteral("CHANGED");
    EXPECT_EQ(simulator.getTerminalInfo().serialNumber, QStringLiteral("CHANGED"));
}

// Each command has its own queue, and an answer is used up when given. Once a queue is empty, the
// same call falls back to what the current card yields.
TEST_F(SimulatorTest, QueuedAnswersComeFirstInOrderThenTheCardAnswers)
{
    simulator.setCard(chipCard(EntryType::MAGNETIC_STRIPE, {}));

    GetCardResponse first;
    first.pan = QStringLiteral("1111");
    GetCardResponse second;
    second.pan = QStringLiteral("2222");
    simulator.addGetCardResponse(first);
    simulator.addGetCardResponse(second);
    // A raw answer shares the queue with the typed ones and keeps its place in it. The three
    // digits after the command name are the status, so "GCR041" comes out as code 41.
    simulator.addGetCardResponse(QByteArray("GCR041"));
    EXPECT_EQ(simulator.getCard({}).pan, QStringLiteral("1111"));
    EXPECT_EQ(simulator.getCard({}).pan, QStringLiteral("2222"));
    EXPECT_EQ(simulator.getCard({}).result.code, 41);
    EXPECT_EQ(simulator.getCard({}).pan, QStringLiteral("5448280000000007"));

    // Command name, status 000 and length 003 are followed by the three data characters 004, which
    // must parse to a press of F1.
    simulator.addCheckEventResponse(QByteArray("CKE000003004"));
    const CheckEventResponse key = simulator.checkEvent({});
    EXPECT_EQ(key.eventCode, CheckEventEventCode::ON_KEY_PRESSED);
    EXPECT_EQ(key.keyCode, CheckEventKeyCode::F1);
    // The queue is empty again, so the event comes from the magnetic stripe card set at the top.
    EXPECT_EQ(simulator.checkEvent({}).eventCode, CheckEventEventCode::ON_MAGNETIC_STRIPE);

    simulator.addGoOnChipResponse(QByteArray("GOC013"));
    GoOnChipResponse declined;
    declined.declined = true;
    simulator.addGoOnChipResponse(declined);
    const GoOnChipResponse parsed = simulator.goOnChip({});
    EXPECT_EQ(parsed.result.code, 13);
    // The pointer is compared with null and nothing more: the request passed to goOnChip was a
    // temporary and no longer exists at this point, so it must not be followed.
    EXPECT_NE(parsed.request, nullptr);
    EXPECT_TRUE(simulator.goOnChip({}).declined);
    // The third call finds the queue empty and answers from the card, whose track 2 is what makes
    // it go online.
    EXPECT_TRUE(simulator.goOnChip({}).goOnline);
}

// The event depends on the entry type, and only the stripe rows depend on the tracks: a stripe
// without them gives status 41 and no event, while a contactless chip without them is still
// reported. A typed card succeeds with an undefined event.
TEST_F(SimulatorTest, CardEventFollowsTheEntryType)
{
    const struct
    {
        EntryType::CODE entryType;
        bool withTracks;
        int status;
        CheckEventEventCode::CODE event;
        bool iccInserted;
    } cases[] = {
        {EntryType::MAGNETIC_STRIPE, true, 0, CheckEventEventCode::ON_MAGNETIC_STRIPE, false},
        {EntryType::MAGNETIC_STRIPE, false, 41, CheckEventEventCode::UNDEFINED, false},
        {EntryType::EMV, true, 0, CheckEventEventCode::ON_ICC, true},
        {EntryType::CONTACTLESS_MAGNETIC_STRIPE, true, 0, CheckEventEventCode::ON_CTLS, false},
        {EntryType::CONTACTLESS_EMV, false, 0, CheckEventEventCode::ON_CTLS, false},
        {EntryType::TYPED, true, 0, CheckEventEventCode::UNDEFINED, false},
    };
    for (const auto &c : cases) {
        Models::CardData card;
        card.cardEntryType = c.entryType;
        if (c.withTracks)
            card.track2 = QStringLiteral("5448280000000007=25122011143804400000");
        simulator.setCard(card);
        const CheckEventResponse event = simulator.checkEvent({});
        EXPECT_EQ(event.result.code, c.status) << c.entryType;
        EXPECT_EQ(event.eventCode, c.event) << c.entryType;
        EXPECT_EQ(event.iccInserted, c.iccInserted) << c.entryType;
        // None of these events is a key press, so the key code keeps CANCEL throughout. A caller
        // has to look at the event code before reading the key.
        EXPECT_EQ(event.keyCode, CheckEventKeyCode::CANCEL);
        const bool magnetic = c.entryType == EntryType::MAGNETIC_STRIPE;
        // Track 2 travels with the event only for a stripe card; for the other entry types it
        // stays empty even when the card has one.
        EXPECT_EQ(event.track2, magnetic ? card.track2() : QString()) << c.entryType;
    }
}

TEST_F(SimulatorTest, CardWithoutTracksIsRefusedWithItsFieldsCopied)
{
    // The refusal status depends on how the card was read: 41 for the stripe, 61 for the chip.
    for (const auto &[entryType, status] : {std::pair{EntryType::MAGNETIC_STRIPE, 41}, std::pair{EntryType::EMV, 61}}) {
        Models::CardData card;
        card.cardEntryType = entryType;
        // The number is set directly, not through track 2, which gives a card that has a pan but
        // no tracks.
        card.pan = QStringLiteral("5448280000000007");
        card.cardHolderName = QStringLiteral("FULANO");
        simulator.setCard(card);
        const GetCardResponse read = simulator.getCard({});
        EXPECT_EQ(read.result.code, status);
        // This refusal still hands over the card's fields, unlike a refused application selection,
        // which returns none of them.
        EXPECT_EQ(read.pan, card.pan);
        EXPECT_EQ(read.cardHolderName, card.cardHolderName);
        EXPECT_EQ(read.entryType, entryType);
        EXPECT_TRUE(read.acquirerRecords.isEmpty());
    }
}

TEST_F(SimulatorTest, MagneticCardReadCopiesTheCard)
{
    Models::CardData card = chipCard(EntryType::MAGNETIC_STRIPE, {});
    card.track1 = QStringLiteral("B5448280000000007^FULANO/DE TAL^2512201");
    simulator.setCard(card);
    const GetCardResponse read = simulator.getCard({});
    EXPECT_EQ(read.result.code, 0);
    EXPECT_EQ(read.entryType, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(read.pan, card.pan);
    EXPECT_EQ(read.track1, card.track1());
    EXPECT_EQ(read.track2, card.track2());
    EXPECT_EQ(read.expYear, card.expYear);
    EXPECT_EQ(read.expMonth, card.expMonth);
    EXPECT_EQ(read.cardHolderName, card.cardHolderName);
    EXPECT_EQ(read.applicationLabel, card.applicationLabel);
    EXPECT_EQ(read.issuerCountryCode, card.issuerCountryCode);
    // The card does carry a sequence number, "01" from chipCard, but a stripe read leaves it out.
    EXPECT_TRUE(read.panSequenceNumber.isEmpty());
    EXPECT_TRUE(read.acquirerRecords.isEmpty());
}

// The simulated terminal's test cards: each read hands over the card of the payment type asked
// for, and that card falls into a product of the terminal-management simulator's tables that
// sells that payment type by stripe (with a PIN where the product asks for one).
TEST_F(SimulatorTest, TestCardsPayEachPaymentTypeOfTheSimulatorsProducts)
{
    const TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
    const struct
    {
        PaymentType::CODE paymentType;
        // The product type can differ from the type asked for: ASK_USER reads a card that must
        // fall into a credit product.
        PaymentType::CODE productType;
        bool pin;
    } rows[] = {
        {PaymentType::CREDIT, PaymentType::CREDIT, false},
        {PaymentType::DEBIT, PaymentType::DEBIT, true},
        {PaymentType::VOUCHER, PaymentType::VOUCHER, true},
        {PaymentType::ASK_USER, PaymentType::CREDIT, false},
    };
    simulator.useTestCards();
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.paymentType));
        GetCardRequest request;
        request.paymentType = row.paymentType;
        const GetCardResponse read = simulator.getCard(request);
        // Fatal on purpose, as is the size check below: the product search makes no sense without
        // a complete card number.
        ASSERT_EQ(read.result.code, 0);
        EXPECT_EQ(read.entryType, EntryType::MAGNETIC_STRIPE);
        ASSERT_EQ(read.pan.size(), 16);
        EXPECT_TRUE(read.track2.startsWith(read.pan + QLatin1Char('='))) << read.track2.toStdString();
        EXPECT_EQ(read.pan, PaymentDeviceSimulator::testCard(row.paymentType).pan);

        // Points into the tables fetched above, which have to stay alive until the checks after
        // the loops.
        const TmsDataContracts::Product *product = nullptr;
        for (const TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
            for (const TmsDataContracts::Product &candidate : table.products) {
                if (candidate.paymentType != row.productType)
                    continue;
                for (const TmsDataContracts::BinRange &range : candidate.ranges) {
                    // The number of digits in the range's start decides how much of the card
                    // number is compared. If a range began at 544800, six digits of
                    // 5448280000000007 would be taken, and 544828 would be checked against both
                    // ends, which are inclusive.
                    const int digits = QString::number(range.begin).size();
                    const quint64 bin = read.pan.left(digits).toULongLong();
                    if (bin >= range.begin && bin <= range.end)
                        product = &candidate;
                }
            }
        }
        ASSERT_NE(product, nullptr) << read.pan.toStdString() << " is in no product of that payment type";
        EXPECT_TRUE(product->cardRestrictions.allowMagneticStripe);
        // Compared in both directions: a product that must not ask for a PIN fails here as well if
        // it requires one.
        EXPECT_EQ(product->cardRestrictions.requirePin == PIN_ALWAYS, row.pin) << product->label.toStdString();
    }

    // A queued answer still comes first.
    GetCardResponse queued;
    queued.result = AbecsResult(AbecsResult::ST_TIMEOUT);
    simulator.addGetCardResponse(queued);
    EXPECT_EQ(simulator.getCard({}).result.code, AbecsResult::ST_TIMEOUT);
}

// A record is a candidate when its AID is a prefix of the card's. The payment type comes from the
// longest match, while acquirerRecords lists the chosen record of each acquirer, including those
// with shorter matches.
TEST_F(SimulatorTest, ChipApplicationSelectionTakesTheLongestMatchingAid)
{
    TableLoadRequest tables;
    tables.aidRecords = {
        aidRecord(1, 1, QStringLiteral("A000000004"), QStringLiteral("02")),     // 5 bytes, debit
        aidRecord(2, 5, QStringLiteral("A0000000041010"), QStringLiteral("01")), // 7 bytes, credit
        aidRecord(3, 2, QStringLiteral("A0000000031010"), QStringLiteral("01")), // another brand
        aidRecord(4, 9, QStringLiteral("A0000000041010"), QStringLiteral("12")), // not for contactless
    };
    ASSERT_EQ(simulator.tableLoad(tables).code, 0);
    const QString aid = QStringLiteral("A0000000041010");

    using Records = QMap<quint8, quint16>;
    const struct
    {
        const char *name;
        EntryType::CODE entryType;
        QString aid;
        PaymentType::CODE paymentType;
        // Each candidate is two digits of acquirer index and two of record index. An empty list
        // leaves the choice to the AID and payment type; a list limits it, so "0101" makes the
        // shorter debit record win over the credit one.
        QStringList applicationIds;
        // A selection that finds nothing gives 70 for a contact chip and 84 for a contactless one.
        int status;
        PaymentType::CODE selected;
        // Maps acquirer index to record index. In the first row A000000004 (acquirer 1, record 1)
        // and A0000000041010 (acquirer 2, record 5) both match, giving {1,1} and {2,5}. Acquirer
        // 4's record has the same 7-byte AID, yet is expected only in a row that names it as a
        // candidate.
        Records records;
    } cases[] = {
        {"both prefixes match", EntryType::EMV, aid, PaymentType::ASK_USER, {}, 0, PaymentType::CREDIT,
         Records{{1, 1}, {2, 5}}},
        {"credit only", EntryType::EMV, aid, PaymentType::CREDIT, {}, 0, PaymentType::CREDIT, Records{{2, 5}}},
        {"debit only", EntryType::EMV, aid, PaymentType::DEBIT, {}, 0, PaymentType::DEBIT, Records{{1, 1}}},
        {"candidate list", EntryType::EMV, aid, PaymentType::ASK_USER, {QStringLiteral("0101")}, 0,
         PaymentType::DEBIT, Records{{1, 1}}},
        {"candidate not loaded", EntryType::EMV, aid, PaymentType::ASK_USER, {QStringLiteral("0909")}, 70,
         PaymentType::UNDEFINED, Records{}},
        {"no matching aid", EntryType::EMV, QStringLiteral("A0000001524010"), PaymentType::ASK_USER, {}, 70,
         PaymentType::UNDEFINED, Records{}},
        {"contact reads type 1x", EntryType::EMV, aid, PaymentType::ASK_USER, {QStringLiteral("0409")}, 0,
         PaymentType::DEBIT, Records{{4, 9}}},
        {"contactless skips type 1x", EntryType::CONTACTLESS_EMV, aid, PaymentType::ASK_USER,
         {QStringLiteral("0409")}, 84, PaymentType::UNDEFINED, Records{}},
        {"contactless match", EntryType::CONTACTLESS_EMV, aid, PaymentType::CREDIT, {}, 0, PaymentType::CREDIT,
         Records{{2, 5}}},
    };
    for (const auto &c : cases) {
        simulator.setCard(chipCard(c.entryType, c.aid));
        GetCardRequest request;
        request.paymentType = c.paymentType;
        request.applicationIds = c.applicationIds;
        const GetCardResponse read = simulator.getCard(request);
        EXPECT_EQ(read.result.code, c.status) << c.name;
        // A refused selection must leave the payment type undefined, not echo the one that was
        // requested.
        EXPECT_EQ(read.paymentType, c.selected) << c.name;
        EXPECT_EQ(read.acquirerRecords, c.records) << c.name;
        // A refused read carries no card data.
        EXPECT_EQ(read.pan.isEmpty(), c.status != 0) << c.name;
        // The entry type is cleared along with the card data, so a refused read does not tell how
        // the card was presented.
        EXPECT_EQ(read.entryType, c.status == 0 ? c.entryType : EntryType::NONE) << c.name;
    }

    GetCardRequest anyType;
    anyType.paymentType = PaymentType::ASK_USER;

    // A chip card without a number selects nothing.
    Models::CardData noPan = chipCard(EntryType::EMV, aid);
    // Nothing stands before the '=', so this assignment empties the pan that chipCard had set. The
    // AID still matches loaded records, which leaves the missing number as the only reason for
    // status 70.
    noPan.track2 = QStringLiteral("=25122011143804400000");
    ASSERT_TRUE(noPan.pan.isEmpty());
    simulator.setCard(noPan);
    EXPECT_EQ(simulator.getCard(anyType).result.code, 70);

    // Cleaning the tables keeps the records; a new load replaces them.
    simulator.tableClean();
    // The card without a number is still set from the step above and would give 70 whatever the
    // tables held.
    simulator.setCard(chipCard(EntryType::EMV, aid));
    EXPECT_EQ(simulator.getCard(anyType).result.code, 0);
    // An empty load is a replacement too: it leaves no records, and the same card that was just
    // read now finds no application.
    simulator.tableLoad({});
    EXPECT_EQ(simulator.getCard(anyType).result.code, 70);
}

TEST_F(SimulatorTest, GoOnChipRunsThePinEntryAndAnswersFromTheCard)
{
    simulator.setCard(chipCard(EntryType::EMV, {}));
    GoOnChipRequest request;
    // An empty value asks for the tag. The answer fills it from the card's PAN sequence number,
    // "01".
    request.extraTags.add(EmvTags::TAG_5F34, QString());
    const GoOnChipResponse answer = simulator.goOnChip(request);

    EXPECT_EQ(answer.result.code, 0);
    // The answer refers to the caller's own request object, not to a copy, so the request has to
    // outlive any use of this pointer.
    EXPECT_EQ(answer.request, &request);
    EXPECT_TRUE(answer.goOnline);
    EXPECT_TRUE(answer.pinVerifiedOffline);
    EXPECT_FALSE(answer.pinBlocked);
    EXPECT_FALSE(answer.pinCapturedOnline);
    // filteredEmvData holds just the card's own tags. The extra tag asked for appears in emvData
    // alone, which the last check of this group confirms.
    EXPECT_EQ(answer.filteredEmvData, EmvTags(QStringLiteral("5F2A0209869A03240101")));
    EXPECT_EQ(answer.emvData[EmvTags::TAG_5F34], QStringLiteral("01"));
    EXPECT_EQ(answer.emvData[EmvTags::TAG_9A], QStringLiteral("240101"));
    EXPECT_TRUE(answer.filteredEmvData[EmvTags::TAG_5F34].isEmpty());

    // One prompt with a digit count of 0, then four messages with empty text and a count of 1, one
    // for each digit typed.
    const std::vector<std::pair<QString, int>> pinEntry = {
        {QStringLiteral("Insert password"), 0}, {QString(), 1}, {QString(), 1}, {QString(), 1}, {QString(), 1}};
    EXPECT_EQ(callbacks->pinMessages, pinEntry);
    // Five pauses of one second, one for each message. The parentheses matter, since they choose
    // the constructor that repeats a value.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 1s));

    // Without track 2 the card gives no decision and no data.
    simulator.setCard(Models::CardData());
    const GoOnChipResponse empty = simulator.goOnChip(request);
    EXPECT_EQ(empty.result.code, 0);
    // The status stays 0 even so, so a caller has to look at the decision flags and not only at
    // the code.
    EXPECT_FALSE(empty.goOnline);
    EXPECT_TRUE(empty.emvData.empty());
}

TEST_F(SimulatorTest, PinEntryNeedsCallbacks)
{
    EXPECT_EQ(simulator.getPin({}).result.code, 0);
    EXPECT_EQ(callbacks->pinMessages.size(), 5u);

    sleeps.clear();
    // Removing the callbacks later is not the same as constructing without them: here the entry is
    // skipped, with no pause and no PIN block but still status 0.
    simulator.setCallbacks(nullptr);
    const GetPinResponse answer = simulator.getPin({});
    EXPECT_EQ(answer.result.code, 0);
    EXPECT_TRUE(answer.pinBlock.isEmpty());
    EXPECT_TRUE(sleeps.empty());
}

// An abort ends the PIN entry at its next pause, as the link ends a command at its next wait step,
// with the aborted command's status and nothing of the card; an abort that came while no entry ran
// is dropped when the next one begins.
TEST_F(SimulatorTest, AbortEndsThePinEntryAtItsNextPause)
{
    // Counts pauses from 1, because the function below adds the pause to the list before comparing
    // the list's size with this number.
    int abortInPause = 3;
    simulator.setSleepFunction([&](std::chrono::milliseconds pause) {
        sleeps.push_back(pause);
        // The abort is requested from inside the pause, on the same thread, so it falls at an
        // exact point of the entry without any timing between threads.
        if (int(sleeps.size()) == abortInPause)
            simulator.requestAbort();
    });
    const GetPinResponse pin = simulator.getPin({});
    EXPECT_EQ(pin.result.code, AbecsResult::ST_CANCEL);
    EXPECT_TRUE(pin.pinBlock.isEmpty());
    EXPECT_TRUE(pin.ksn.isEmpty());
    // Each message is followed by its own pause: prompt and pause 1, digit and pause 2, digit and
    // pause 3 with the abort. The entry stops there, which gives three pauses, three messages and
    // no fourth digit.
    EXPECT_EQ(sleeps.size(), 3u);
    // The prompt and the digits typed before the abort's pause ended.
    EXPECT_EQ(callbacks->pinMessages.size(), 3u);

    sleeps.clear();
    abortInPause = 1;
    // This card has track 2 and would normally go online, so the cleared flags and empty tags
    // below come from the abort and not from the card.
    simulator.setCard(chipCard(EntryType::EMV, {}));
    GoOnChipRequest request;
    const GoOnChipResponse chip = simulator.goOnChip(request);
    EXPECT_EQ(chip.result.code, AbecsResult::ST_CANCEL);
    EXPECT_EQ(chip.request, &request);
    EXPECT_FALSE(chip.goOnline || chip.declined || chip.pinVerifiedOffline || chip.pinCapturedOnline);
    EXPECT_TRUE(chip.emvData.empty());
    EXPECT_TRUE(chip.filteredEmvData.empty());
    EXPECT_EQ(sleeps.size(), 1u);

    // Between two entries.
    sleeps.clear();
    // Cannot match, as the list holds at least one pause when it is compared. The only abort left
    // is the one requested before the entry starts.
    abortInPause = 0;
    simulator.requestAbort();
    EXPECT_EQ(simulator.getPin({}).result.code, 0);
    EXPECT_EQ(sleeps.size(), 5u);
}

// The five pauses show that the whole PIN entry ran, which needs callbacks, so the constructor
// must have replaced the null it was given.
TEST(Simulator, WithoutCallbacksItMakesItsOwn)
{
    PaymentDeviceSimulator simulator(nullptr, nullptr);
    int pauses = 0;
    simulator.setSleepFunction([&](std::chrono::milliseconds) { ++pauses; });
    simulator.getPin({});
    EXPECT_EQ(pauses, 5);
    EXPECT_EQ(simulator.getPinpadDevice(), nullptr);
}

TEST_F(SimulatorTest, MenusWithoutALinkUseTheQueue)
{
    GetMenuSelectionRequest menu;
    menu.options = {QStringLiteral("Crédito"), QStringLiteral("Débito")};
    // No answer is reported as index -1 with status 0, so callers must check the index and not
    // rely on the status.
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, -1);

    simulator.addGetMenuSelectionResponse(2);
    simulator.addGetMenuSelectionResponse(1);
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 2);
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 1);
    const GetMenuSelectionResponse none = simulator.getMenuSelection(menu);
    EXPECT_EQ(none.result.code, 0);
    EXPECT_EQ(none.selectedIndex, -1);

    // A menu without options is refused and leaves the queue alone.
    simulator.addGetMenuSelectionResponse(1);
    // The options are checked before the queue is read, so the answer queued just above is still
    // there for the next valid menu.
    EXPECT_EQ(simulator.getMenuSelection({}).result.code, AbecsResult::NOT_SUPPORTED);
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 1);
}

// Unlike menu answers, which are used up one by one, typed answers are stored under their message
// index. A second one for the same index replaces the first, so "first" is never returned.
TEST_F(SimulatorTest, TypedDataWithoutALinkUsesTheStoredAnswers)
{
    simulator.addGetClearDataResponse(GetClearDataMessageIndex::CPF, QStringLiteral("first"));
    simulator.addGetClearDataResponse(GetClearDataMessageIndex::CPF, QStringLiteral("12345678909"));
    GetClearDataRequest cpf;
    cpf.code = GetClearDataMessageIndex::CPF;
    // Stored answers are kept: every prompt of the index gets the same one.
    for (int i = 0; i < 2; ++i) {
        const GetClearDataResponse answer = simulator.getClearData(cpf);
        EXPECT_EQ(answer.result.code, 0);
        EXPECT_EQ(answer.clearData, QStringLiteral("12345678909"));
    }

    GetClearDataRequest phone;
    phone.code = GetClearDataMessageIndex::PHONE;
    const GetClearDataResponse unknown = simulator.getClearData(phone);
    // An index without a stored answer is not an error: it gives status 0 with empty data.
    EXPECT_EQ(unknown.result.code, 0);
    EXPECT_TRUE(unknown.clearData.isEmpty());
}

// The simulated terminal's cardholder: with the test cards, a menu without a queued answer gets
// its first option, the transaction-number prompt the number the lookup reads at that moment and
// the CPF prompt a CPF whose check digits are valid; queued and stored answers still come first,
// and the other prompts stay empty.
TEST_F(SimulatorTest, WithTestCardsTheCardholderAnswersMenusTheTransactionNumberAndItsCpf)
{
    GetMenuSelectionRequest menu;
    menu.title = QStringLiteral("SELECIONE:");
    menu.options = {QStringLiteral("CREDITO"), QStringLiteral("DEBITO"), QStringLiteral("VOUCHER")};
    GetClearDataRequest transactionNumber;
    transactionNumber.code = GetClearDataMessageIndex::DOC_TEF;
    QString newest = QStringLiteral("000000123");
    // The lookup captures the variable by reference, so the later assignment to it is visible at
    // the next prompt without installing the lookup again.
    simulator.setTransactionNumberLookup([&newest] { return newest; });
    GetClearDataRequest cpf;
    cpf.code = GetClearDataMessageIndex::CPF;
    // Without the test cards nobody stands at the counter.
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, -1);
    // Installing the lookup is not enough by itself; it is consulted only once the test cards are
    // in use.
    EXPECT_TRUE(simulator.getClearData(transactionNumber).clearData.isEmpty());
    EXPECT_TRUE(simulator.getClearData(cpf).clearData.isEmpty());

    simulator.useTestCards();
    // Asking twice shows that the first option is a standing answer and is not used up the way a
    // queued one is.
    for (int i = 0; i < 2; ++i) {
        const GetMenuSelectionResponse chosen = simulator.getMenuSelection(menu);
        EXPECT_EQ(chosen.result.code, AbecsResult::ST_OK);
        EXPECT_EQ(chosen.selectedIndex, 1);
    }
    simulator.addGetMenuSelectionResponse(3);
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 3);
    // The simulated cardholder does not pick from an empty menu: the refusal comes first here too.
    EXPECT_EQ(simulator.getMenuSelection({}).result.code, AbecsResult::NOT_SUPPORTED);

    const GetClearDataResponse typed = simulator.getClearData(transactionNumber);
    EXPECT_EQ(typed.result.code, AbecsResult::ST_OK);
    EXPECT_EQ(typed.clearData, QStringLiteral("000000123"));
    newest = QStringLiteral("000000124");
    EXPECT_EQ(simulator.getClearData(transactionNumber).clearData, QStringLiteral("000000124"))
        << "read at each prompt";
    const GetClearDataResponse document = simulator.getClearData(cpf);
    EXPECT_EQ(document.result.code, AbecsResult::ST_OK);
    // The last two digits are the check digits. Weighting 529982247 by 10 down to 2 gives 295,
    // remainder 9 modulo 11, so the first is 11 - 9 = 2. Weighting 5299822472 by 11 down to 2
    // gives 347, remainder 6, so the second is 5.
    EXPECT_EQ(document.clearData.toStdString(), "52998224725");
    for (const auto other : {GetClearDataMessageIndex::CNPJ, GetClearDataMessageIndex::PHONE}) {
        GetClearDataRequest prompt;
        prompt.code = other;
        EXPECT_TRUE(simulator.getClearData(prompt).clearData.isEmpty()) << int(other);
    }
    simulator.addGetClearDataResponse(GetClearDataMessageIndex::DOC_TEF, QStringLiteral("42"));
    EXPECT_EQ(simulator.getClearData(transactionNumber).clearData, QStringLiteral("42"));
    simulator.addGetClearDataResponse(GetClearDataMessageIndex::CPF, QStringLiteral("11144477735"));
    EXPECT_EQ(simulator.getClearData(cpf).clearData, QStringLiteral("11144477735"));
}

TEST(Simulator, PromptsWithALinkAskTheLinksHost)
{
    auto host = std::make_shared<RecordingCallbacks>();
    // The host is passed twice: as the simulator's callbacks and as the one behind the link. The
    // prompts are expected to go through the link.
    PaymentDeviceSimulator simulator(host, std::make_shared<test::HostPromptLink>(host));
    // This queued menu answer and the stored CPF below are decoys: with a link present neither may
    // be returned.
    simulator.addGetMenuSelectionResponse(5);
    simulator.addGetClearDataResponse(GetClearDataMessageIndex::CPF, QStringLiteral("stored"));

    GetMenuSelectionRequest menu;
    menu.options = {QStringLiteral("A")};
    // A host without an answer gives index 0 here, not the -1 that an empty queue gives without a
    // link.
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 0);
    host->menuAnswer = 1;
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 1);

    GetClearDataRequest cpf;
    cpf.code = GetClearDataMessageIndex::CPF;
    EXPECT_TRUE(simulator.getClearData(cpf).clearData.isEmpty());
    host->clearDataAnswer = QStringLiteral("typed");
    EXPECT_EQ(simulator.getClearData(cpf).clearData, QStringLiteral("typed"));
}

// The test seam that leaves menus to the host: neither the queue nor the simulated cardholder
// answers; the host's answer comes back as the PIN-pad device gives it (none: not supported,
// -1: cancelled, an option: chosen).
TEST_F(SimulatorTest, MenusAskedOfTheHostAreAnsweredAsThePinPadDeviceAnswersThem)
{
    simulator.useTestCards();
    // Both other sources are prepared, the queue with 3 and the test cards' cardholder with the
    // first option, so an answer from either would show up in the rows below.
    simulator.addGetMenuSelectionResponse(3);
    simulator.setMenusAskedOfHost(true);
    GetMenuSelectionRequest menu;
    menu.title = QStringLiteral("SELECIONE:");
    menu.options = {QStringLiteral("CREDITO"), QStringLiteral("DEBITO")};
    const struct
    {
        std::optional<int> host;
        int code;
        int selected;
    } cases[] = {
        {std::nullopt, AbecsResult::NOT_SUPPORTED, 0},
        {-1, AbecsResult::ST_CANCEL, -1},
        {2, AbecsResult::ST_OK, 2},
    };
    for (const auto &c : cases) {
        // An absent answer is traced as -100, which keeps it apart from the real answer -1.
        SCOPED_TRACE(c.host.value_or(-100));
        callbacks->menuAnswer = c.host;
        const GetMenuSelectionResponse answer = simulator.getMenuSelection(menu);
        EXPECT_EQ(answer.result.code, c.code);
        EXPECT_EQ(answer.selectedIndex, c.selected);
    }
    // The host would still answer 2, left from the last row, so this refusal comes from the
    // missing options.
    EXPECT_EQ(simulator.getMenuSelection({}).result.code, AbecsResult::NOT_SUPPORTED);

    simulator.setMenusAskedOfHost(false);
    // The queued answer was not used up while the host was being asked. It is returned as it
    // stands although this menu has only two options, so queued indexes are not checked against
    // the menu.
    EXPECT_EQ(simulator.getMenuSelection(menu).selectedIndex, 3) << "the queue answers again";
}

// Commands with no simulated effect still have to succeed, so that code written for a real device
// runs through. Where there is nothing to report, the answer is empty and not an error.
TEST_F(SimulatorTest, OtherOperationsAnswerSuccess)
{
    simulator.setCard(chipCard(EntryType::EMV, {}));
    EXPECT_EQ(simulator.close(QString(), AssetIdEnum::LOGO).code, 0);
    EXPECT_EQ(simulator.display(QStringLiteral("OLA"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code, 0);
    EXPECT_EQ(simulator.display(AbecsResult(AbecsResult::ST_CANCEL), 0, TransactionStatus::UNDEFINED,
                                AssetIdEnum::UNDEFINED).code, 0);
    EXPECT_EQ(simulator.displayMedia("ABCD1234").code, 0);
    EXPECT_EQ(simulator.mediaLoad({}).code, 0);
    EXPECT_EQ(simulator.mediaClean({}).code, 0);
    EXPECT_TRUE(simulator.mediaList().mediaNames.isEmpty());
    EXPECT_EQ(simulator.removeCard(QString()).code, 0);
    EXPECT_TRUE(simulator.getTableVersion(3).tableVersion.isEmpty());
    EXPECT_EQ(simulator.changeEmvParameter({}).result.code, 0);
    EXPECT_EQ(simulator.encryptBuffer({}).result.code, 0);
    EXPECT_TRUE(simulator.sendRawCommand("GIN00200").isEmpty());
    // The tags come from the current card and not from the request, which is empty here.
    EXPECT_EQ(simulator.getEmvData({}).emvData, EmvTags(QStringLiteral("5F2A0209869A03240101")));

    FinishChipRequest finish;
    const FinishChipResponse finished = simulator.finishChip(finish);
    EXPECT_TRUE(finished.approved);
    // As with go-on-chip, the answer points at the caller's request, which has to stay alive as
    // long as the answer is used.
    EXPECT_EQ(finished.request, &finish);

    // Changes the type the simulator reports, so code that branches on the device type can be run
    // against it as if it were a PIN pad.
    simulator.setDeviceType(DeviceType::Pinpad);
    EXPECT_EQ(simulator.deviceType(), DeviceType::Pinpad);
}
