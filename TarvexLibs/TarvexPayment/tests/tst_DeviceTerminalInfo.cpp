// Terminal information against the scripted PIN pad: the fixed-form sequence (two identity
// queries and eight key-map queries) and the single TLV query, the cache, and the stored
// serial number that names the log file.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tarvex;
using namespace devicetest;
using abecstest::item;
using abecstest::tlvReply;
using tarvex::test::PeerAction;

namespace {

// Configuration entry in which the device code keeps the stored terminal information as JSON text.
// The fixture writes and reads it under this same name.
const QString kKey = QStringLiteral("terminalInfo");

QByteArray kernelsReply()
{
    // Answer to the second identity query. The fields have fixed widths, so a change in one width
    // shifts all that follow: the kernel version K123 is read from the four characters after the
    // six of the first field.
    return fixedReply("GIN", "000", alpha("ACQ", 6) + "K123" "C456" "M78" "V90" + alpha("", 13) + "2.12" "  " "1");
}

QByteArray keyMapReply(std::initializer_list<int> indexes, const char *status = "000")
{
    // One character per key index, '1' where a key is present: {0, 5} gives 100001 followed by 94
    // zeros. Indexes must stay within 0 to 99, and the 100 in front of the map is its length.
    QByteArray map(100, '0');
    for (int i : indexes)
        map[i] = '1';
    return fixedReply("GEN", status, "100" + map);
}

// The PIN pad's answers to a full fixed-form read.
void scriptFixedRead(tarvex::test::AbecsPeer &peer, const QByteArray &serial)
{
    // The order matters, since the first GIN asks for the identity and the second for the kernels.
    // The key-map queries are left to each test.
    peer.script("GIN", {PeerAction::reply(identityReply("000", "PPC930", serial))});
    peer.script("GIN", {PeerAction::reply(kernelsReply())});
}

// Gives its tests one temporary database for the whole suite. The stored entry stays from test to
// test, so a test that depends on it has to store its own starting value first.
class DeviceTerminalInfo : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Being static, the folder lives until the process ends and is removed only then, after
        // the last test has used the database.
        static QTemporaryDir dir;
        // Waits inside the database layer return at once, so they cost the tests no time.
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(dir.filePath(QStringLiteral("tarvex.db")));
    }

    static void store(const QString &text) { UnitOfWork().configRepository()->setValue(kKey, text); }
    static QString stored() { return UnitOfWork().configRepository()->value(kKey); }

    // A device whose serial-number changes are counted instead of moving a log file.
    static void countChanges(PinpadRig &rig, int &changes)
    {
        // The counter is captured by reference and must stay alive for as long as the handler can
        // be called.
        rig.device.setSerialNumberChangedHandler([&changes] { ++changes; });
    }
};

} // namespace

TEST_F(DeviceTerminalInfo, FixedFormReadsIdentityKernelsAndEightKeyMapsOnce)
{
    PinpadRig rig;
    rig.open();
    scriptFixedRead(rig.peer, "SN123456");
    // Six of the eight key-map answers are scripted. The last two queries, data keys of types 3
    // and 4, get the peer's own answer, which adds no key.
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({1}))});       // type 1, PIN
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({0, 5}))});    // type 2, PIN
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({}))});        // type 3, PIN
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({99}))});      // type 4, PIN
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({}))});        // type 1, data
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({9, 12}))});   // type 2, data

    const GetTerminalInfoResponse info = rig.device.getTerminalInfo();

    EXPECT_EQ(info.result.code, 0);
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN123456"));
    EXPECT_EQ(info.model, QStringLiteral("PPC930"));
    EXPECT_EQ(info.kernelVersion, QStringLiteral("K123"));
    EXPECT_EQ(info.deviceType, DeviceType::Pinpad);
    // One entry per '1' in the four PIN maps: 1 + 2 + 0 + 1. A type can hold several indexes, as
    // type 2 does with 0 and 5.
    EXPECT_EQ(info.pinEncryptionKeys.size(), 4);
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(1), 1));
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(2), 0));
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(2), 5));
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(4), 99));
    EXPECT_EQ(info.dataEncryptionKeys.size(), 2);
    EXPECT_TRUE(info.dataEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(2), 9));
    EXPECT_TRUE(info.dataEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(2), 12));

    const QList<QByteArray> payloads = rig.payloads();
    // Two GIN and eight GEN. The ASSERT also protects the accesses by position below.
    ASSERT_EQ(payloads.size(), 10);
    EXPECT_EQ(payloads.at(0), QByteArray("GIN00200"));
    EXPECT_EQ(payloads.at(1), QByteArray("GIN00203"));
    // PIN keys of types 1 to 4, then data keys (ABECS digits 0 to 3, use 0 PIN, 1 data).
    const char *keyQueries[] = {"00", "10", "20", "30", "01", "11", "21", "31"};
    // The length 013 covers all that follows it: 02, 008, and the eight characters that 008
    // counts, which are K3, two query digits and 0099. The first query digit is the key type minus
    // one, so type 2 for data is asked with 11.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(payloads.at(2 + i), QByteArray("GEN01302008K3") + keyQueries[i] + "0099");

    // The second call answers from the device.
    rig.peer.clearRecords();
    // The whole answer is kept, keys included, not just the serial number.
    const GetTerminalInfoResponse again = rig.device.getTerminalInfo();
    EXPECT_TRUE(rig.codes().isEmpty());
    EXPECT_EQ(again.serialNumber, info.serialNumber);
    EXPECT_EQ(again.pinEncryptionKeys, info.pinEncryptionKeys);
    EXPECT_EQ(again.dataEncryptionKeys, info.dataEncryptionKeys);
}

TEST_F(DeviceTerminalInfo, CachedAnswerIsUsedOnlyWithAUsableSerialNumber)
{
    const struct
    {
        // The word NONE makes a serial number unusable wherever it stands in the text, but only in
        // capitals: "none" is cached and "12NONE34" is not. An empty one is never cached.
        QByteArray serial;
        bool cached;
    } cases[] = {
        {"SN123456", true}, {"none", true}, {"NONE", false}, {"12NONE34", false}, {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial.constData());
        PinpadRig rig;
        rig.open();
        scriptFixedRead(rig.peer, c.serial);
        rig.device.getTerminalInfo();
        rig.peer.clearRecords();

        // The same answers are queued again, so a device that does ask gets a full identity. For a
        // cached answer they stay unused.
        scriptFixedRead(rig.peer, c.serial);
        rig.device.getTerminalInfo();
        EXPECT_EQ(rig.codes().isEmpty(), c.cached) << rig.codes().size();
    }
}

TEST_F(DeviceTerminalInfo, RefusedIdentityQueryEndsTheRead)
{
    PinpadRig rig;
    rig.open();
    // The reply carries a model and a serial number, yet its status 001 decides: the result is 1
    // and the second GIN is not sent.
    rig.peer.script("GIN", {PeerAction::reply(identityReply("001", "PPC930", "SN1"))});

    EXPECT_EQ(rig.device.getTerminalInfo().result.code, 1);
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"GIN"});

    rig.peer.clearRecords();
    rig.device.getTerminalInfo();
    ASSERT_FALSE(rig.codes().isEmpty());
    EXPECT_EQ(rig.codes().first(), QByteArray("GIN")); // nothing was kept
}

TEST_F(DeviceTerminalInfo, RefusedKeyMapQueryKeepsWhatWasFoundAndCachesNothing)
{
    PinpadRig rig;
    rig.open();
    scriptFixedRead(rig.peer, "SN1");
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({1}))});
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({2}))});
    // The refused reply also marks index 3. That key must not appear in the result, because a map
    // with an error status is not read.
    rig.peer.script("GEN", {PeerAction::reply(keyMapReply({3}, "011"))});

    const GetTerminalInfoResponse info = rig.device.getTerminalInfo();
    EXPECT_EQ(info.result.code, 11);
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN1"));
    // Keys from the two accepted maps stay in the response next to the error code 11, so a caller
    // must look at the code before it takes the key list as complete.
    EXPECT_EQ(info.pinEncryptionKeys.size(), 2);
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(1), 1));
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::CODE(2), 2));
    EXPECT_TRUE(info.dataEncryptionKeys.isEmpty());
    EXPECT_EQ(rig.codes().count("GEN"), 3);

    rig.peer.clearRecords();
    // The next call starts over with GIN; it does not go on at the key map that failed.
    rig.device.getTerminalInfo();
    ASSERT_FALSE(rig.codes().isEmpty());
    EXPECT_EQ(rig.codes().first(), QByteArray("GIN"));
}

TEST_F(DeviceTerminalInfo, EncryptedChannelAsksOnceInTlvForm)
{
    PinpadRig rig(true);
    rig.open();
    // One answer replaces the ten queries of the fixed form. Key items are maps by position as
    // well: "01" marks index 1 for the PIN keys, and "1000000001" has two ones, which give the two
    // data keys.
    rig.peer.script("GIX", {PeerAction::reply(tlvReply("GIX", "000", {item(0x8001, "SN777"), item(0x8003, "LANE3000"),
                                                                        item(0x8022, "110"), item(0x8032, "01"),
                                                                        item(0x8033, "1000000001")}))});

    const GetTerminalInfoResponse info = rig.device.getTerminalInfo();

    EXPECT_EQ(info.result.code, 0);
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"GIX"});
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN777"));
    EXPECT_TRUE(info.pngSupported);
    EXPECT_TRUE(info.jpgSupported);
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::MKWK_TDES, 1));
    EXPECT_EQ(info.dataEncryptionKeys.size(), 2);
}

TEST_F(DeviceTerminalInfo, PinpadThatCannotBeOpenedGivesTheConnectionResult)
{
    PinpadRig rig;
    // The rig is not opened by the test, so the read must open the PIN pad itself. Both OPN
    // replies are unusable, and the call ends with -1 before any GIN.
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});
    const GetTerminalInfoResponse info = rig.device.getTerminalInfo();
    EXPECT_EQ(info.result.code, -1);
    EXPECT_TRUE(info.serialNumber.isEmpty());
    EXPECT_FALSE(rig.codes().contains("GIN"));
}

TEST_F(DeviceTerminalInfo, StoredSerialNumberFollowsTheConnectedPinpad)
{
    const struct
    {
        const char *name;
        // The entry is rewritten only if it is a JSON object whose serialNumber is null or a
        // different string. A rewrite puts the members in alphabetical order, so "model" comes
        // before "serialNumber" in the first case; text that is not rewritten must stay exactly
        // the same.
        QString before;
        QString after;
        int changes;
    } cases[] = {
        {"another PIN pad", QStringLiteral(R"({"serialNumber":"OLD","model":"X"})"),
         QStringLiteral(R"({"model":"X","serialNumber":"NEW"})"), 1},
        {"no serial number stored yet", QStringLiteral(R"({"serialNumber":null,"a":1})"),
         QStringLiteral(R"({"a":1,"serialNumber":"NEW"})"), 1},
        {"same PIN pad", QStringLiteral(R"({"serialNumber":"NEW"})"), QStringLiteral(R"({"serialNumber":"NEW"})"), 0},
        {"no serialNumber member", QStringLiteral(R"({"model":"X"})"), QStringLiteral(R"({"model":"X"})"), 0},
        {"no entry", QString(), QString(), 0},
        {"not an object", QStringLiteral("[1,2]"), QStringLiteral("[1,2]"), 0},
        {"not JSON", QStringLiteral("{serial"), QStringLiteral("{serial"), 0},
        {"serial number of another type", QStringLiteral(R"({"serialNumber":5})"),
         QStringLiteral(R"({"serialNumber":5})"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store(c.before);
        PinpadRig rig;
        int changes = 0;
        countChanges(rig, changes);
        rig.open();
        scriptFixedRead(rig.peer, "NEW");

        // A missing or unreadable entry does not spoil the read itself, which ends with 0 in each
        // case.
        EXPECT_EQ(rig.device.getTerminalInfo().result.code, 0);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(DeviceTerminalInfo, SecondDeviceOnTheSamePinpadWritesNothing)
{
    store(QStringLiteral(R"({"serialNumber":"OLD"})"));
    int changes = 0;
    for (int round = 0; round < 2; ++round) {
        // A new rig per round means nothing is cached in the device. Only the database is shared:
        // the first round changes OLD to NEW, the second finds NEW and neither writes nor reports
        // a change.
        PinpadRig rig;
        countChanges(rig, changes);
        rig.open();
        scriptFixedRead(rig.peer, "NEW");
        rig.device.getTerminalInfo();
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stored(), QStringLiteral(R"({"serialNumber":"NEW"})"));
}

TEST_F(DeviceTerminalInfo, SerialNumberThatIsNoPlainIdentifierIsRefused)
{
    // Covers path characters, a blank inside, punctuation, 40 characters, a byte outside ASCII and
    // line breaks. The literal "SN\xC7" "1" is split because a hex escape would otherwise take in
    // the digit after it.
    const QByteArray serials[] = {
        "../../etc/x", "SN 123", "SN;rm", QByteArray(40, 'A'), "SN\xC7" "1", "SN\r\nX-Header: 1",
    };
    for (const QByteArray &serial : serials) {
        // Shown in hex because some of the values hold line breaks or bytes that cannot be
        // printed.
        SCOPED_TRACE(serial.toHex().constData());
        store(QStringLiteral(R"({"serialNumber":"OLD"})"));
        PinpadRig rig(true);
        int changes = 0;
        countChanges(rig, changes);
        rig.open();
        rig.peer.script("GIX", {PeerAction::reply(tlvReply("GIX", "000", {item(0x8001, serial)}))});
        const GetTerminalInfoResponse info = rig.device.getTerminalInfo();

        // The refusal empties only the serial number; the read still succeeds. The stored value
        // stays OLD and no change is reported, so the log file keeps its name.
        EXPECT_EQ(info.result.code, 0);
        EXPECT_TRUE(info.serialNumber.isEmpty());
        EXPECT_EQ(stored(), QStringLiteral(R"({"serialNumber":"OLD"})"));
        EXPECT_EQ(changes, 0);
    }

    // A plain identifier with the field's filling is taken, without the filling.
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GIX", {PeerAction::reply(tlvReply("GIX", "000", {item(0x8001, "AB_12-x9   ")}))});
    // Only the blanks at the end are dropped. Letters of both cases, digits, underscore and hyphen
    // are all accepted.
    EXPECT_EQ(rig.device.getTerminalInfo().serialNumber, QStringLiteral("AB_12-x9"));
}
