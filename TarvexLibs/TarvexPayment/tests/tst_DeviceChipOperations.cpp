// Chip processing against the scripted PIN pad: which command form goes out on which channel,
// what comes back, an abort during the cardholder's PIN entry, and a lost reply.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvex;
using namespace devicetest;
using abecstest::item;
using abecstest::tlvReply;
using tarvex::test::PeerAction;

namespace {

// Two data elements in tag, length, value form: 9F27 with one byte 80, and 9F36 with two bytes
// 00A1. That is 18 hex digits or 9 bytes, and the chip replies below state the length in bytes.
const QByteArray kEmv = "9F2701809F360200A1";

// The second argument makes parse() take the text as bare tags. A string such as "9F279F36" has no
// lengths or values, unlike the "9F3303E0F0C8" given to the constructor further down.
EmvTags tagsOnly(const QString &tags)
{
    EmvTags list;
    list.parse(tags, true);
    return list;
}

GoOnChipRequest goOnChipRequest()
{
    GoOnChipRequest request;
    request.amount = 1000;
    request.pinKeyType = EncryptionKeyTypeEnum::DUKPT_DES;
    request.keyIndex = 5;
    request.workingKey = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");
    // Both tags occur in kEmv, so the filtered data of a successful reply lists both.
    request.tagList = QStringLiteral("9F279F36");
    return request;
}

FinishChipRequest finishChipRequest()
{
    FinishChipRequest request;
    request.hostResponded = true;
    request.approved = true;
    request.authorizationResponseCode = QStringLiteral("00");
    request.approvedTagList = QStringLiteral("9F27");
    request.declinedTagList = QStringLiteral("9F27");
    // 9F36 is kept apart from the approved and declined lists, which name 9F27, so a test can tell
    // the extra data from the rest of the same reply.
    request.extraTags = tagsOnly(QStringLiteral("9F36"));
    return request;
}

QByteArray gocReply(const QByteArray &status, const QByteArray &decision)
{
    // The decision digit is followed by five one-digit fields, the 16-digit PIN block, 20 more
    // characters, and the EMV data behind its byte count 009. A decision of "2" is read as a
    // request to go online.
    return fixedReply("GOC", status.constData(),
                      decision + "0" "0" "0" "0" "1" "0123456789ABCDEF" "FFFF9876543210E00001" "009" + kEmv + "000");
}

QByteArray fncReply(const QByteArray &status, const QByteArray &decision)
{
    // The size is halved because kEmv is hex text: 18 digits give 009. The "05" before 0011223344
    // likewise counts bytes, not digits. A decision of "0" is read as approved.
    return fixedReply("FNC", status.constData(),
                      decision + numeric(kEmv.size() / 2, 3) + kEmv + "05" + "0011223344" + "000");
}

} // namespace

// CNG has one form for both channels, while the other three switch to another command. No replies
// are scripted and the results are ignored, since only the commands sent matter here.
TEST(DeviceChip, EachOperationUsesTheFormOfItsChannel)
{
    struct Case
    {
        bool encrypted;
        QList<QByteArray> codes;
    };
    const Case cases[] = {
        {false, {"CNG", "GEN", "GOC", "FNC"}},
        {true, {"CNG", "GED", "GOX", "FCX"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encrypted);
        PinpadRig rig(c.encrypted);
        rig.open();
        ChangeEmvParameterRequest change;
        change.emvData = EmvTags(QStringLiteral("9F3303E0F0C8"));
        GetEmvDataRequest emv;
        emv.tags = tagsOnly(QStringLiteral("9F27"));
        // The chip requests are named variables because the response keeps a pointer to its
        // request; a temporary would leave that pointer dangling.
        const GoOnChipRequest goOnChip = goOnChipRequest();
        const FinishChipRequest finishChip = finishChipRequest();

        rig.device.changeEmvParameter(change);
        rig.device.getEmvData(emv);
        rig.device.goOnChip(goOnChip);
        rig.device.finishChip(finishChip);

        EXPECT_EQ(rig.codes(), c.codes);
        ASSERT_GE(rig.payloads().size(), 2);
        // The payload is the three-letter code, a three-digit length and then the data, so the
        // data starts at index 6.
        if (!c.encrypted)
            EXPECT_TRUE(rig.payloads().at(1).startsWith("GEN") && rig.payloads().at(1).mid(6, 2) == "04")
                << rig.payloads().at(1).constData();
    }
}

TEST(DeviceChip, RepliesAreParsedAgainstTheCallersRequest)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("GOC", {PeerAction::reply(gocReply("000", "2"))});
    rig.peer.script("FNC", {PeerAction::reply(fncReply("000", "0"))});

    // Must outlive the response, which refers back to it by address and whose filtered data
    // follows its tag list.
    const GoOnChipRequest goOnChip = goOnChipRequest();
    const GoOnChipResponse online = rig.device.goOnChip(goOnChip);
    EXPECT_EQ(online.result.code, 0);
    EXPECT_TRUE(online.goOnline);
    EXPECT_EQ(online.request, &goOnChip);
    EXPECT_EQ(online.pinBlock, QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(online.filteredEmvData.tagStringList(), (QStringList{"9F27", "9F36"}));

    const FinishChipRequest finishChip = finishChipRequest();
    const FinishChipResponse finished = rig.device.finishChip(finishChip);
    EXPECT_EQ(finished.result.code, 0);
    EXPECT_TRUE(finished.approved);
    EXPECT_EQ(finished.request, &finishChip);
    // The reply carries 9F27 and 9F36, yet only the tag named in extraTags ends up here.
    EXPECT_EQ(finished.extraEmvData.tagStringList(), QStringList{"9F36"});
}

// Replies are looked up by command code, so the order in which different commands are scripted
// need not follow the order of the calls. CNG answers in its short fixed form on this channel too.
TEST(DeviceChip, PinpadStatusesReachTheCaller)
{
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GOX", {PeerAction::reply(tlvReply("GOX", "070", {}))});
    rig.peer.script("FCX", {PeerAction::reply(tlvReply("FCX", "061", {}))});
    rig.peer.script("GED", {PeerAction::reply(tlvReply("GED", "011", {item(0x8054, QByteArray::fromHex(kEmv))}))});
    rig.peer.script("CNG", {PeerAction::reply("CNG011")});

    const GoOnChipRequest goOnChip = goOnChipRequest();
    EXPECT_EQ(rig.device.goOnChip(goOnChip).result.code, 70);
    const FinishChipRequest finishChip = finishChipRequest();
    const FinishChipResponse finished = rig.device.finishChip(finishChip);
    EXPECT_EQ(finished.result.code, 61);
    // The request says the host approved, but a failing status from the PIN pad must still leave
    // the response not approved.
    EXPECT_FALSE(finished.approved);
    const GetEmvDataResponse emv = rig.device.getEmvData(GetEmvDataRequest());
    EXPECT_EQ(emv.result.code, 11);
    // The reply does contain EMV data; with a status other than 0 it is discarded.
    EXPECT_TRUE(emv.emvData.tagList().isEmpty());
    EXPECT_EQ(rig.device.changeEmvParameter(ChangeEmvParameterRequest()).result.code, 11);
}

TEST(DeviceChip, AbortDuringPinEntryEndsGoOnChipWithStatus13)
{
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GOX", {}); // the cardholder is typing the PIN and never finishes

    // goOnChip() blocks this thread, so the abort has to come from another one. Waiting for the
    // first command to arrive, for up to two seconds, makes the abort hit a GOX already in
    // progress and not an idle device.
    std::thread aborter([&rig] {
        rig.peer.waitForCommands(1, 2s);
        rig.device.requestAbort();
    });
    const GoOnChipRequest request = goOnChipRequest();
    const GoOnChipResponse response = rig.device.goOnChip(request);
    // Joined before the checks because the thread uses the rig by reference, and destroying a
    // std::thread that is still joinable terminates the program.
    aborter.join();

    EXPECT_EQ(response.result.code, 13);
    EXPECT_FALSE(response.goOnline);
    EXPECT_FALSE(response.declined);
    EXPECT_TRUE(response.pinBlock.isEmpty());
    EXPECT_TRUE(response.emvData.tagList().isEmpty());
    EXPECT_GE(rig.peer.cansReceived(), 1);
    EXPECT_TRUE(rig.device.isOpen()); // an aborted command keeps the session
}

// A reply with the wrong command code means the two sides are out of step, so its status 000 must
// not be taken as success. The operation ends with -1, the device closes and the reconnection
// procedure runs once. The operation itself is not left looking as if it went online.
TEST(DeviceChip, ReplyOfAnotherCommandClosesTheDeviceAndTheNextOperationReopens)
{
    PinpadRig rig;
    rig.open();
    int procedureRuns = 0;
    rig.device.setReconnectionProcedure([&procedureRuns](IPaymentDevice &) { ++procedureRuns; });
    rig.peer.script("GOC", {PeerAction::reply("GIN000")});

    const GoOnChipRequest request = goOnChipRequest();
    const GoOnChipResponse lost = rig.device.goOnChip(request);
    EXPECT_EQ(lost.result.code, -1);
    EXPECT_FALSE(lost.goOnline);
    EXPECT_FALSE(rig.device.isOpen());
    EXPECT_EQ(procedureRuns, 1);

    // Drops the commands of the failed operation, so that the list below shows just the reopening
    // followed by CNG.
    rig.peer.clearRecords();
    rig.device.changeEmvParameter(ChangeEmvParameterRequest());
    EXPECT_EQ(rig.codes(), (QList<QByteArray>{"CLO", "OPN", "CNG"}));
}

TEST(DeviceChip, PinpadThatCannotBeOpenedGetsNoChipCommand)
{
    PinpadRig rig;
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});

    const GoOnChipRequest request = goOnChipRequest();
    const GoOnChipResponse response = rig.device.goOnChip(request);
    EXPECT_EQ(response.result.code, -1);
    EXPECT_TRUE(response.pinBlock.isEmpty());
    // The request pointer is set even when no command was sent, so callers can follow it after a
    // failure as well.
    EXPECT_EQ(response.request, &request);
    EXPECT_EQ(rig.codes(), (QList<QByteArray>{"CLO", "OPN", "CLO", "OPN"}));

    const FinishChipRequest finish = finishChipRequest();
    // The first operation used up both refusals. The second one tries to open again and needs its
    // own pair, or it would find a PIN pad that answers.
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});
    rig.peer.script("OPN", {PeerAction::reply("XYZ000")});
    rig.peer.clearRecords();
    EXPECT_FALSE(rig.device.finishChip(finish).approved);
    EXPECT_FALSE(rig.codes().contains("FNC"));
}
