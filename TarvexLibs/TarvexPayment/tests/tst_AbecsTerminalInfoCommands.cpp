/*
 * Checks how the terminal information and key map messages are written and read, comparing exact
 * bytes on the way out and filled fields on the way back. Replies are put together by helpers and
 * handed to fromRawResponse, which handles both the fixed layout (GIN) and the TLV layout (GIX).
 * One response object can take several replies in turn, so fields set by an earlier reply can
 * outlive a later parse. For the fixed layout, acquirerIndex has to be set before the parse,
 * because it decides how the bytes are split.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::alpha;
using abecstest::framed;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

namespace {

// The field widths add up to 100 bytes: 20 + 19 + 1 + 20 + 4 + 16 + 20. The contactless flag goes
// in unpadded, so callers must pass exactly one byte or every field behind it shifts.
QByteArray acquirer0Reply(const QByteArray &status, const QByteArray &model, const QByteArray &contactless)
{
    const QByteArray body = alpha("INGENICO", 20) + alpha(model, 19) + contactless + alpha("OS 1.2", 20)
                          + alpha("2.12", 4) + alpha(" APP 3.4", 16) + alpha("SN123456", 20);
    return framed("GIN" + status, body);
}

// The body is 40 bytes: 6 + 4 + 4 + 3 + 3 + 13 + 4 + 2 + 1. The versions touch each other without
// a separator, so K123C456M78V90 can be split by width alone.
QByteArray acquirer3Reply(const QByteArray &status)
{
    const QByteArray body = alpha("ACQ", 6) + "K123" "C456" "M78" "V90" + alpha("", 13) + "2.12" "  " "1";
    return framed("GIN" + status, body);
}

} // namespace

TEST(AbecsTerminalInfo, Requests)
{
    // A request left at its defaults asks for index 0: 002 is the length of the two digits 00
    // behind it.
    GetTerminalInfoRequest identity;
    EXPECT_EQ(identity.toRawRequest(false), "GIN00200");
    GetTerminalInfoRequest kernels;
    kernels.acquirerIndex = 3;
    EXPECT_EQ(kernels.toRawRequest(false), "GIN00203");
    // The TLV form does not carry the index, so the 3 set above leaves no trace. Its one item,
    // 0x0001, lists twenty two-byte tags, and their order is part of the expected bytes.
    EXPECT_EQ(kernels.toRawRequest(true),
              tlvCommand("GIX", {item(0x0001, QByteArray::fromHex("8003800580068007800180048008801080118012"
                                                                  "8013801480158016802280218032803580338036"))}));
}

TEST(AbecsTerminalInfo, FixedRepliesFillOneObjectInTurn)
{
    GetTerminalInfoResponse info;
    info.fromRawResponse(acquirer0Reply("000", "PPC930;EXTRA  ", "C"));
    EXPECT_EQ(info.result.code, 0);
    EXPECT_EQ(info.manufacturerName, QStringLiteral("INGENICO"));
    // The model field holds "PPC930;EXTRA", and only the part before the semicolon is kept.
    EXPECT_EQ(info.model, QStringLiteral("PPC930"));
    EXPECT_TRUE(info.contactlessSupported);
    EXPECT_EQ(info.osVersion, QStringLiteral("OS 1.2"));
    EXPECT_EQ(info.specVersion, QStringLiteral("2.12"));
    // The field starts with a blank, so this also proves that leading spaces are trimmed, not just
    // the padding at the end.
    EXPECT_EQ(info.manufacturerVersion, QStringLiteral("APP 3.4"));
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN123456"));
    EXPECT_FALSE(info.tlvSupported);

    // The same object now reads the other layout. Without this change the 40 bytes would be split
    // with the widths of the index 0 reply.
    info.acquirerIndex = 3;
    info.fromRawResponse(acquirer3Reply("000"));
    EXPECT_EQ(info.kernelVersion, QStringLiteral("K123"));
    EXPECT_EQ(info.contactlessVersion, QStringLiteral("C456"));
    EXPECT_EQ(info.masterContactlessVersion, QStringLiteral("M78"));
    EXPECT_EQ(info.visaContactlessVersion, QStringLiteral("V90"));
    // The text 1.0 appears nowhere in the reply's bytes, so the parser supplies it itself.
    EXPECT_EQ(info.amexContactlessVersion, QStringLiteral("1.0"));
    EXPECT_TRUE(info.discoverContactlessVersion.isEmpty());
    EXPECT_TRUE(info.pureContactlessVersion.isEmpty());
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN123456")); // the first reply's texts stay

    // The second reply's status is not taken.
    info.fromRawResponse(acquirer3Reply("011"));
    EXPECT_EQ(info.result.code, 0);
}

TEST(AbecsTerminalInfo, FixedContactlessFlagAndKnownModel)
{
    // Neither the lower-case letter, the digit 1 nor a blank switches the flag on; the upper-case
    // C of the other replies does.
    for (const QByteArray &flag : {QByteArray("c"), QByteArray("1"), QByteArray(" ")}) {
        GetTerminalInfoResponse info;
        info.fromRawResponse(acquirer0Reply("000", "X", flag));
        EXPECT_FALSE(info.contactlessSupported) << flag.constData();
    }

    GetTerminalInfoResponse s920;
    // The index 0 reply has no kernel or contactless versions. For this model name, once cut at
    // the semicolon, the parser fills them from values of its own, so the seven version texts
    // below come from the code and not from the bytes.
    s920.fromRawResponse(acquirer0Reply("000", "S920;V2   ", "C"));
    EXPECT_EQ(s920.model, QStringLiteral("S920"));
    EXPECT_EQ(s920.kernelVersion, QStringLiteral("v654_02"));
    EXPECT_EQ(s920.contactlessVersion, QStringLiteral("v555"));
    EXPECT_EQ(s920.masterContactlessVersion, QStringLiteral("v555"));
    EXPECT_EQ(s920.visaContactlessVersion, QStringLiteral("v354"));
    EXPECT_EQ(s920.amexContactlessVersion, QStringLiteral("v251"));
    EXPECT_EQ(s920.discoverContactlessVersion, QStringLiteral("v153"));
    EXPECT_EQ(s920.pureContactlessVersion, QStringLiteral("v102"));

    GetTerminalInfoResponse tlv;
    // The model is the same S920, but here the kernel version arrives in tag 0x8010 and must not
    // be overwritten by the built-in one.
    tlv.fromRawResponse(tlvReply("GIX", "000", {item(0x8003, "S920"), item(0x8010, "K9")}));
    EXPECT_EQ(tlv.kernelVersion, QStringLiteral("K9")); // the TLV reply keeps its versions
}

TEST(AbecsTerminalInfo, FixedFailures)
{
    // A bare status is a valid answer and gives its number, 013 becoming 13. A reply cut before
    // the status, or one that starts with another command's id, gives -1. The last row is a
    // complete reply apart from its id, so an empty serial number there shows that the fields were
    // not read.
    const struct
    {
        QByteArray raw;
        int status;
    } cases[] = {
        {"GIN013", 13},
        {"GIN", -1},
        {"GI", -1},
        {acquirer0Reply("000", "X", "C").replace(0, 3, "GEN"), -1},
    };
    for (const auto &c : cases) {
        GetTerminalInfoResponse info;
        info.fromRawResponse(c.raw);
        EXPECT_EQ(info.result.code, c.status) << c.raw.constData();
        EXPECT_TRUE(info.serialNumber.isEmpty()) << c.raw.constData();
    }

    // A garbled status is no valid reply, whatever the fields behind it hold.
    GetTerminalInfoResponse garbled;
    // The reply is complete and well formed except for the status digits, so the -1 can come only
    // from them.
    garbled.fromRawResponse(acquirer0Reply("0?0", "X", "C"));
    EXPECT_EQ(garbled.result.code, -1);
}

TEST(AbecsTerminalInfo, TlvReply)
{
    GetTerminalInfoResponse info;
    info.fromRawResponse(tlvReply("GIX", "000",
                                  {item(0x8001, "SN777"), item(0x8003, " LANE3000;X "), item(0x8004, "MAKER"),
                                   item(0x8005, "13"), item(0x8006, "OS9"), item(0x8007, " 2.12 "),
                                   item(0x8008, " 1.0 "), item(0x8011, "C1"), item(0x8016, "P1"),
                                   item(0x8021, "03200240"), item(0x8022, "101"),
                                   item(0x8033, "1000000001"), item(0x8035, "0100000000")}));
    EXPECT_EQ(info.result.code, 0);
    EXPECT_TRUE(info.tlvSupported);
    EXPECT_EQ(info.serialNumber, QStringLiteral("SN777"));
    // Blanks around the value are dropped and the text is cut at the semicolon, as in the fixed
    // layout.
    EXPECT_EQ(info.model, QStringLiteral("LANE3000"));
    EXPECT_EQ(info.manufacturerName, QStringLiteral("MAKER"));
    // Tag 0x8005 packs two answers into "13": the first character 1 means contactless is
    // supported, the second is the display type 3.
    EXPECT_TRUE(info.contactlessSupported);
    EXPECT_EQ(info.displayType, 3);
    EXPECT_EQ(info.osVersion, QStringLiteral("OS9"));
    EXPECT_EQ(info.specVersion, QStringLiteral("2.12"));
    EXPECT_EQ(info.manufacturerVersion, QStringLiteral("1.0"));
    EXPECT_EQ(info.contactlessVersion, QStringLiteral("C1"));
    EXPECT_EQ(info.pureContactlessVersion, QStringLiteral("P1"));
    EXPECT_TRUE(info.kernelVersion.isEmpty());
    // The eight digits of 0x8021 are two four-digit numbers, 0320 and 0240.
    EXPECT_EQ(info.resolution, (std::pair<quint16, quint16>(320, 240)));
    // The three characters of 0x8022 are flags by position: "101" gives PNG yes, JPG no, GIF yes.
    EXPECT_TRUE(info.pngSupported);
    EXPECT_FALSE(info.jpgSupported);
    EXPECT_TRUE(info.gifSupported);
    // A key map has one character per key position, and a 1 marks a key that is present.
    // "0100000000" in 0x8035 therefore gives index 1 for the PIN keys, and "1000000001" in 0x8033
    // gives 0 and 9 for the data keys.
    EXPECT_EQ(info.pinEncryptionKeys.values(EncryptionKeyTypeEnum::DUKPT_TDES), QList<quint8>{1});
    EXPECT_EQ(info.pinEncryptionKeys.size(), 1);
    const QList<quint8> dataKeys = info.dataEncryptionKeys.values(EncryptionKeyTypeEnum::MKWK_TDES);
    // Compared as a set, so the order in which the container lists values under one key does not
    // matter.
    EXPECT_EQ(QSet<quint8>(dataKeys.cbegin(), dataKeys.cend()), (QSet<quint8>{0, 9}));
    EXPECT_EQ(info.dataEncryptionKeys.size(), 2);

    // Key maps are added to, never replaced.
    info.fromRawResponse(tlvReply("GIX", "000", {item(0x8030, "1")}));
    // The DUKPT_TDES entry from the first reply is still there beside the new one, hence two.
    // Parsing the same map twice into one object therefore needs care if the size matters.
    EXPECT_EQ(info.pinEncryptionKeys.size(), 2);
    EXPECT_TRUE(info.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::MKWK_DES, 0));
}

TEST(AbecsTerminalInfo, TlvReplyShortValuesAndFailures)
{
    // A value shorter than its layout is read as far as it goes: "1" sets only the first flag, and
    // the missing second character leaves the display type at 0.
    GetTerminalInfoResponse onlyPng;
    onlyPng.fromRawResponse(tlvReply("GIX", "000", {item(0x8022, "1"), item(0x8005, "1")}));
    EXPECT_TRUE(onlyPng.pngSupported);
    EXPECT_FALSE(onlyPng.jpgSupported);
    EXPECT_FALSE(onlyPng.gifSupported);
    EXPECT_EQ(onlyPng.displayType, 0);
    EXPECT_EQ(onlyPng.resolution, (std::pair<quint16, quint16>(0, 0)));

    GetTerminalInfoResponse refused;
    refused.fromRawResponse(tlvReply("GIX", "010", {}));
    EXPECT_EQ(refused.result.code, 10);
    GetTerminalInfoResponse cut;
    cut.fromRawResponse("GIX0");
    EXPECT_EQ(cut.result.code, -1);
    GetTerminalInfoResponse other;
    // Calling the TLV reader directly shows that it checks the id itself: a GCX reply with status
    // 000 still gives -1, and its serial number is not taken.
    other.getTerminalInfoAbecsCommandResponse(tlvReply("GCX", "000", {item(0x8001, "SN")}));
    EXPECT_EQ(other.result.code, -1);
    EXPECT_TRUE(other.serialNumber.isEmpty());
}

TEST(AbecsTerminalInfo, CopiesKeepEveryMember)
{
    GetTerminalInfoResponse info;
    info.fromRawResponse(tlvReply("GIX", "000", {item(0x8001, "SN1"), item(0x8032, "01")}));
    // Set by hand after the parse, so the copy has to carry more than what a reply can fill.
    info.deviceType = DeviceType::Simulated;
    const GetTerminalInfoResponse copy = info;
    EXPECT_EQ(copy.serialNumber, QStringLiteral("SN1"));
    EXPECT_EQ(copy.deviceType, DeviceType::Simulated);
    EXPECT_TRUE(copy.pinEncryptionKeys.contains(EncryptionKeyTypeEnum::MKWK_TDES, 1));
    GetTerminalInfoResponse moved = std::move(info);
    EXPECT_TRUE(moved.tlvSupported);
}

TEST(AbecsEncryptionKeyMap, RequestForEachKeyTypeAndUse)
{
    // In GEN01302008K3000099, 013 counts everything behind it and 008 counts K3000099. The two
    // characters after K3 vary by row: 0 to 3 for the key type, then 0 for a PIN key or 1 for a
    // data key, so a TDES DUKPT data key gives 31. Passing true to toRawRequest still gives this
    // fixed form.
    const struct
    {
        EncryptionKeyTypeEnum::CODE type;
        bool pin;
        QByteArray bytes;
    } cases[] = {
        {EncryptionKeyTypeEnum::MKWK_DES, true, "GEN01302008K3000099"},
        {EncryptionKeyTypeEnum::MKWK_TDES, false, "GEN01302008K3110099"},
        {EncryptionKeyTypeEnum::DUKPT_DES, true, "GEN01302008K3200099"},
        {EncryptionKeyTypeEnum::DUKPT_TDES, false, "GEN01302008K3310099"},
    };
    for (const auto &c : cases) {
        GetEncryptionKeyMapRequest request;
        request.keyType = c.type;
        request.isPinKey = c.pin;
        EXPECT_EQ(request.toRawRequest(true), c.bytes);
    }
}

TEST(AbecsEncryptionKeyMap, Replies)
{
    // One hundred positions with keys at the first and the last, which catches a loop that starts
    // late or stops one short. In the header, 103 is the three digits 100 plus these 100
    // characters.
    const QByteArray map = "1" + QByteArray(98, '0') + "1";
    const struct
    {
        QByteArray raw;
        int status;
        QSet<quint8> keys;
    } cases[] = {
        {"GEN000103100" + map, 0, {0, 99}},
        {"GEN001103100" + map, 1, {}},
        {"GEN000103100" "0010", 0, {2}}, // a short map gives the positions it has
        {"GEN000", 0, {}},
        {"GEN", -1, {}},
        {"GIN000103100" + map, -1, {}},
    };
    for (const auto &c : cases) {
        GetEncryptionKeyMapResponse response;
        response.fromRawResponse(c.raw);
        // Only the twelve header characters are printed on a failure, which is enough to tell the
        // rows apart.
        EXPECT_EQ(response.result.code, c.status) << c.raw.left(12).constData();
        EXPECT_EQ(response.keyIndexes, c.keys) << c.raw.left(12).constData();
    }
}
