// What the PIN pad stores, against the scripted PIN pad: the EMV table load (TLI, TLR..., TLE)
// and its version, and the image files (MLI, MLR..., MLE; LMF, DMF, DSI) behind the check of
// the PIN pad's image abilities.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"

#include <QLockFile>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace devicetest;
using abecstest::item;
using abecstest::tlvReply;
using tarvex::test::PeerAction;

namespace {

// Acquirer index 0 and the ten-digit version are fixed, so every load made with this helper begins
// with the same TLI payload: length 012, then 00 for the acquirer and 2026030901. Only the records
// differ between tests.
TableLoadRequest tables(QStringList aids, QStringList capks)
{
    TableLoadRequest request;
    request.acquirerIndex = 0;
    request.tableVersion = QStringLiteral("2026030901");
    request.aidRecords = std::move(aids);
    request.capkRecords = std::move(capks);
    return request;
}

// An encrypted PIN pad whose terminal information lists the image formats in `media`
// ("110": PNG and JPG; empty: none).
void startMediaPinpad(PinpadRig &rig, const QByteArray &media)
{
    // The rig is opened before GIX is scripted, and its records are cleared at the end, so a test
    // that uses this helper sees only the commands of its own media calls.
    rig.open();
    QList<QByteArray> items{item(0x8001, "SN777")};
    // With no formats the item 0x8022 is left out altogether; it is not sent with an empty value.
    if (!media.isEmpty())
        items.append(item(0x8022, media));
    QByteArray body;
    for (const QByteArray &i : items)
        body += i;
    rig.peer.script("GIX", {PeerAction::reply("GIX000" + numeric(body.size(), 3) + body)});
    // This call makes the device keep the terminal information, so the media calls that follow
    // need no GIX of their own. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(rig.device.getTerminalInfo().result.code, 0);
    rig.peer.clearRecords();
}

// The announced size always equals the length of the data, and the type is PNG, which a PIN pad
// started with "110" supports.
MediaLoadRequest image(qsizetype size)
{
    MediaLoadRequest request;
    request.data = QByteArray(size, 'x');
    request.mediaName = "A1B2C3D4";
    request.size = quint32(size);
    request.crc = 0x1234;
    request.mediaType = MediaTypeEnum::PNG;
    return request;
}

} // namespace

TEST(DeviceTableLoad, SendsEveryRecordBetweenStartAndEnd)
{
    // Both statuses let the load go on and end with 0. Status 020 to TLI is therefore no error,
    // while 021 in the next test is.
    for (const char *started : {"000", "020"}) {
        SCOPED_TRACE(started);
        PinpadRig rig;
        rig.open();
        // Only TLI gets a script. The load still ends with 0, so the peer's own answers to TLR and
        // TLE count as success.
        rig.peer.script("TLI", {PeerAction::reply(QByteArray("TLI") + started)});

        const AbecsResult result = rig.device.tableLoad(
            tables({QStringLiteral("AIDONE"), QStringLiteral("AIDTWO")}, {QStringLiteral("CAPKONE")}));

        EXPECT_EQ(result.code, 0);
        // Each record travels in its own TLR, AID records before CAPK records. The length covers
        // the two digits 01 and the record: 2 + 6 = 008 for AIDONE, 2 + 7 = 009 for CAPKONE.
        EXPECT_EQ(rig.payloads(), (QList<QByteArray>{"TLI01200" "2026030901", "TLR008" "01" "AIDONE",
                                                      "TLR008" "01" "AIDTWO", "TLR009" "01" "CAPKONE", "TLE"}));
    }
}

TEST(DeviceTableLoad, RefusedStartSendsNothingMore)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("TLI", {PeerAction::reply("TLI021")});
    EXPECT_EQ(rig.device.tableLoad(tables({QStringLiteral("AIDONE")}, {})).code, 21);
    // TLI stands alone here: after a refused start neither the record nor a closing TLE is sent.
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"TLI"});
}

TEST(DeviceTableLoad, FirstRefusedRecordEndsTheLoadWithoutEnd)
{
    // The PIN pad must not take an incomplete table set as loaded: whatever stopped a record
    // (an error, an abort, a lost reply), no further record and no TLE follow.
    const struct
    {
        const char *name;
        QByteArray reply;
        int status;
    } cases[] = {
        {"error status", "TLR021", 21},
        {"aborted", "TLR013", 13},
        {"no valid reply", "XYZ000", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig;
        rig.open();
        // Replies scripted for one command are used in order: the first TLR is accepted and the
        // second gets the reply of the case. With three records in the request, one is still
        // waiting when the load stops.
        rig.peer.script("TLR", {PeerAction::reply("TLR000")});
        rig.peer.script("TLR", {PeerAction::reply(c.reply)});

        const AbecsResult result = rig.device.tableLoad(
            tables({QStringLiteral("AIDONE"), QStringLiteral("AIDTWO")}, {QStringLiteral("CAPKONE")}));

        EXPECT_EQ(result.code, c.status);
        // Only the first three codes are compared in order. The two checks below cover the rest: a
        // third TLR would mean a repeated or further record, and a TLE would close an incomplete
        // set.
        EXPECT_EQ(rig.codes().mid(0, 3), (QList<QByteArray>{"TLI", "TLR", "TLR"}));
        EXPECT_EQ(rig.codes().count("TLR"), 2);
        EXPECT_FALSE(rig.codes().contains("TLE"));
    }
}

TEST(DeviceTableLoad, EmptyLoadIsStartAndEndWithTheEndsResult)
{
    PinpadRig rig;
    rig.open();
    // With no records the load has only two results to choose from. TLI succeeds, so the 011 of
    // TLE must come back as 11.
    rig.peer.script("TLE", {PeerAction::reply("TLE011")});
    EXPECT_EQ(rig.device.tableLoad(tables({}, {})).code, 11);
    EXPECT_EQ(rig.codes(), (QList<QByteArray>{"TLI", "TLE"}));
}

TEST(DeviceTableClean, LoadsAnEmptyVersionZero)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("TLI", {PeerAction::reply("TLI020")});
    EXPECT_EQ(rig.device.tableClean().code, 0);
    // Cleaning is a normal load with no records: acquirer 00 and a version of ten zeros, closed by
    // TLE. As in a normal load, the 020 from TLI does not stop it.
    EXPECT_EQ(rig.payloads(), (QList<QByteArray>{"TLI01200" "0000000000", "TLE"}));

    // The same open rig is used again, so the records are cleared first; otherwise the codes of
    // the first clean would still be in the list compared below.
    rig.peer.clearRecords();
    rig.peer.script("TLI", {PeerAction::reply("TLI040")});
    EXPECT_EQ(rig.device.tableClean().code, 40);
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"TLI"});
}

TEST(DeviceTableVersion, ReadsTheLoadedVersion)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("GTS", {PeerAction::reply(fixedReply("GTS", "000", "2026030901"))});
    const GetTableVersionResponse version = rig.device.getTableVersion(0);
    EXPECT_EQ(version.result.code, 0);
    EXPECT_EQ(version.tableVersion, QStringLiteral("2026030901"));
    // The query holds only the acquirer index as two digits, hence length 002 and 00.
    EXPECT_EQ(rig.payloads(), QList<QByteArray>{"GTS00200"});

    // This rig is never opened by the test, so the device has to open the PIN pad itself when the
    // version is asked for.
    PinpadRig closed;
    // Two bad replies are queued so that a second OPN within the same call fails as well. The pair
    // is queued again below for tableLoad, which must also end with -1 and send no TLI.
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    const GetTableVersionResponse none = closed.device.getTableVersion(0);
    EXPECT_EQ(none.result.code, -1);
    EXPECT_TRUE(none.tableVersion.isEmpty());
    EXPECT_FALSE(closed.codes().contains("GTS"));
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    EXPECT_EQ(closed.device.tableLoad(tables({QStringLiteral("AIDONE")}, {})).code, -1);
    EXPECT_FALSE(closed.codes().contains("TLI"));
}

TEST(DeviceMediaLoad, SendsTheFileInChunksOf995Bytes)
{
    const struct
    {
        // A size of 1990 fills two chunks exactly and must not add an empty third one; one byte
        // more needs a chunk of 1. An empty file gives MLI and MLE with no MLR between them.
        qsizetype size;
        QList<qsizetype> chunks;
    } cases[] = {
        {1990, {995, 995}},
        {1991, {995, 995, 1}},
        {10, {10}},
        {0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        PinpadRig rig(true);
        // The PIN pad must list PNG here: without image formats mediaLoad also returns 0, but
        // sends nothing.
        startMediaPinpad(rig, "110");

        EXPECT_EQ(rig.device.mediaLoad(image(c.size)).code, 0);

        QList<QByteArray> expected{"MLI"};
        for (int i = 0; i < c.chunks.size(); ++i)
            expected.append("MLR");
        expected.append("MLE");
        EXPECT_EQ(rig.codes(), expected);
        QList<qsizetype> chunks;
        for (const QByteArray &payload : rig.payloads()) {
            // A full chunk gives a payload of 3 + 3 + 2 + 2 + 995 = 1005 bytes. Its length field
            // counts tag, item length and data, 4 + 995 = 999, the most that three digits can
            // hold.
            if (payload.startsWith("MLR"))
                chunks.append(payload.size() - 10); // id, length, tag and item length
        }
        EXPECT_EQ(chunks, c.chunks);
    }
}

TEST(DeviceMediaLoad, FailureStopsTheLoadWithoutEnd)
{
    const struct
    {
        const char *command;
        // Counted from 1: the loop below queues failingCall - 1 good replies before the refusal.
        // MLI with 1 fails at once, MLR with 2 fails on the second chunk.
        int failingCall;
        QList<QByteArray> codes;
    } cases[] = {
        {"MLI", 1, {"MLI"}},
        {"MLR", 2, {"MLI", "MLR", "MLR"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        PinpadRig rig(true);
        startMediaPinpad(rig, "110");
        for (int i = 1; i < c.failingCall; ++i)
            rig.peer.script(c.command, {PeerAction::reply(tlvReply(c.command, "000", {}))});
        rig.peer.script(c.command, {PeerAction::reply(tlvReply(c.command, "101", {}))});

        // 2500 bytes make chunks of 995, 995 and 510, so a failure on the second MLR leaves a
        // third chunk that must not be sent.
        EXPECT_EQ(rig.device.mediaLoad(image(2500)).code, 101);
        EXPECT_EQ(rig.codes(), c.codes);
    }
}

TEST(DeviceMedia, PinpadWithoutImagesSucceedsWithoutCommands)
{
    for (bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted);
        PinpadRig rig(encrypted);
        // The two channels reach the same state in different ways: the encrypted one through a GIX
        // answer without item 0x8022, the plain one through the fixed-form read that starts with
        // GIN.
        if (encrypted) {
            startMediaPinpad(rig, "");
        } else {
            rig.open();
            rig.peer.script("GIN", {PeerAction::reply(identityReply("000", "PPC930", "SN1"))});
            rig.device.getTerminalInfo();
            rig.peer.clearRecords();
        }

        const ListMediaFileResponse listed = rig.device.mediaList();
        EXPECT_EQ(listed.result.code, 0);
        EXPECT_TRUE(listed.mediaNames.isEmpty());
        // Code 0 here means only that there was nothing to do. A caller cannot take it as proof
        // that the image is on the PIN pad.
        EXPECT_EQ(rig.device.mediaLoad(image(100)).code, 0);
        DeleteMediaFileRequest clean;
        clean.mediaNames = {"A1B2C3D4"};
        EXPECT_EQ(rig.device.mediaClean(clean).code, 0);
        EXPECT_EQ(rig.device.displayMedia("A1B2C3D4").code, 0);
        // Not even a new terminal information query is sent, because the answer read during the
        // setup is used.
        EXPECT_TRUE(rig.codes().isEmpty());
    }
}

TEST(DeviceMedia, FailedTerminalInformationIsTheResult)
{
    PinpadRig rig(true);
    rig.open();
    // The setup helper is not used, so mediaList must first ask for the terminal information
    // itself. Its status 010 becomes the result 10, and LMF is never sent.
    rig.peer.script("GIX", {PeerAction::reply(tlvReply("GIX", "010", {}))});
    EXPECT_EQ(rig.device.mediaList().result.code, 10);
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"GIX"});
}

TEST(DeviceMedia, ListDeleteAndShow)
{
    PinpadRig rig(true);
    startMediaPinpad(rig, "110");
    // The first name is filled with blanks to eight characters; the list must give it back as
    // LOGO.
    rig.peer.script("LMF", {PeerAction::reply(tlvReply("LMF", "000", {item(0x805E, "LOGO    "), item(0x805E, "A1B2C3D4")}))});
    rig.peer.script("DMF", {PeerAction::reply(tlvReply("DMF", "100", {}))});

    const ListMediaFileResponse listed = rig.device.mediaList();
    EXPECT_EQ(listed.result.code, 0);
    EXPECT_EQ(listed.mediaNames, (QList<QByteArray>{"LOGO", "A1B2C3D4"}));

    DeleteMediaFileRequest clean;
    clean.mediaNames = {"LOGO"};
    // The status of DMF is handed through as it is, and the refused delete does not keep the next
    // call from sending DSI.
    EXPECT_EQ(rig.device.mediaClean(clean).code, 100);
    EXPECT_EQ(rig.device.displayMedia("A1B2C3D4").code, 0);
    EXPECT_EQ(rig.codes(), (QList<QByteArray>{"LMF", "DMF", "DSI"}));
}

TEST(DeviceMedia, ApprovalScreenShowsItsImageWhenThePinpadHasOne)
{
    // Other test processes write customised images into the shared program-data folder, and a
    // customised approval image replaces the stored one: hold the folder while the test runs.
    QLockFile folderLock(AppSettings::getProgramDataPath() + QStringLiteral("/customization-tests.lock"));
    // A lock file older than ten minutes counts as left behind by a dead process. The test waits
    // up to one minute for the lock and fails rather than run without it; the lock is released
    // when folderLock goes out of scope.
    folderLock.setStaleLockTime(600000);
    ASSERT_TRUE(folderLock.tryLock(60000));
    DisplayMediaSettings::setInfo({AssetIdEnum::APPROVED_MESSAGE, "APPROVED", QStringLiteral("/tmp/approved.png"), {}});
    PinpadRig rig(true);
    startMediaPinpad(rig, "110");

    EXPECT_EQ(rig.device.display(QStringLiteral("APROVADA"), 0, TransactionStatus::UNDEFINED,
                                 AssetIdEnum::APPROVED_MESSAGE)
                  .code,
              0);
    // The image takes the place of the text on the PIN pad, so DSI is sent and no DSP. The host
    // still gets the text as a notification.
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"DSI"});
    ASSERT_FALSE(rig.host->notificationTexts().isEmpty());
    EXPECT_EQ(rig.host->notificationTexts().last(), QStringLiteral("APROVADA"));
    // The media settings are static and outlive this test, so the entry is emptied again for the
    // tests that follow in the same process.
    DisplayMediaSettings::setInfo({AssetIdEnum::APPROVED_MESSAGE, {}, QString(), {}});
}
