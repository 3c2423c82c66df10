// Card capture against the scripted PIN pad: the card read with its host prompt, the clear
// tracks over the encrypted channel, the chip-against-track-2 check, and the event wait with
// and without watching the cancel key.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Errors/Exception.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace devicetest;
using abecstest::item;
using abecstest::tlvReply;
using tarvex::test::PeerAction;

namespace {

// These two constants must agree with each other, because the chip check compares them: track 2
// starts with this PAN, and the four digits after its "=" are the expiry as year and month, 3012.
// That matches the chip expiry "301231" used below, which adds the day.
const QByteArray kPan = "4761739001010010";
const QByteArray kTrack2 = "4761739001010010=30122011143878089";

// A fixed-form card read reply.
QByteArray gcrReply(const QByteArray &cardType, const QByteArray &track2, const QByteArray &pan,
                    const QByteArray &expiry, const char *status = "000")
{
    // The length fields below count the real text, not the padded column. With the 16-digit kPan
    // this track 1 is 30 characters long, so it goes out as "30" followed by a 76-character field.
    const QByteArray track1 = "B" + pan + "^JOAO^3012201";
    // Adjacent literals join before any "+" is applied, so the first ones form a single run right
    // after the card type. The order and widths are the reply's layout: changing one width shifts
    // every later field, the expiry among them. An empty track 2 still fills its 37 columns behind
    // a length of 00.
    const QByteArray body = cardType + "1" "01" "01" "05" + numeric(track1.size(), 2) + alpha(track1, 76)
                          + numeric(track2.size(), 2) + alpha(track2, 37) + "000" + alpha("", 104)
                          + numeric(pan.size(), 2) + alpha(pan, 19) + "01" + alpha("VISA CREDITO", 16) + "201"
                          + alpha("JOAO", 26) + expiry + QByteArray(39, '0') + "076" + "000";
    return fixedReply("GCR", status, body);
}

// The PIN pad cannot be opened: both open attempts get a reply that is no answer to them.
void refuseToOpen(tarvex::test::AbecsPeer &peer)
{
    // One scripted reply serves one attempt. An OPN without a script is answered well enough for
    // rig.open() to succeed elsewhere, so with a single line here the second attempt could open
    // the device.
    peer.script("OPN", {PeerAction::reply("XYZ000")});
    peer.script("OPN", {PeerAction::reply("XYZ000")});
}

// Only the contactless flag varies between callers; the amount and payment type are fixed, so
// differences in outcome come from the flag or from the scripted replies.
GetCardRequest cardRequest(bool contactless)
{
    GetCardRequest request;
    request.amount = 1000;
    request.contactless = contactless;
    request.paymentType = PaymentType::CREDIT;
    return request;
}

} // namespace

// On the plain channel the GCR reply already carries the tracks, so a single command is enough.
// The contactless flag changes only the text the host is given, which is why the same reply serves
// both passes.
TEST(DeviceGetCard, PlainChannelReadsTracksFromTheCardReadAndTellsTheHost)
{
    for (bool contactless : {true, false}) {
        SCOPED_TRACE(contactless);
        PinpadRig rig;
        // After rig.open() the list from codes() starts with the operation under test. Tests that
        // leave this call out find the CLO and OPN of the implicit opening in the list.
        rig.open();
        rig.peer.script("GCR", {PeerAction::reply(gcrReply("00", kTrack2, kPan, "301231"))});

        const GetCardResponse card = rig.device.getCard(cardRequest(contactless));

        EXPECT_EQ(card.result.code, 0);
        EXPECT_EQ(rig.codes(), QList<QByteArray>{"GCR"}); // no GTK without the channel
        EXPECT_EQ(card.entryType, EntryType::MAGNETIC_STRIPE);
        EXPECT_EQ(card.track2, QString::fromLatin1(kTrack2));
        // This is an ASSERT because first() below must not be called on an empty list.
        ASSERT_EQ(rig.host->notifications().size(), 1);
        const auto note = rig.host->notifications().first();
        EXPECT_EQ(note.text, contactless ? DisplayMessageSettings::checkCardCtlsMessage
                                         : DisplayMessageSettings::checkCardNoCtlsMessage);
        EXPECT_EQ(note.status, TransactionStatus::CHECK_CARD_EVENT);
        EXPECT_EQ(note.command, AbecsCommandsEnum::GET_CARD);
    }
}

// A refused read is an ordinary return value, not an exception. The reply holds just the command
// code and the status, so parsing must cope with a missing body.
TEST(DeviceGetCard, ReadStatusesComeBackInTheResult)
{
    for (const char *status : {"012", "013", "041", "060", "061"}) {
        SCOPED_TRACE(status);
        PinpadRig rig;
        rig.open();
        rig.peer.script("GCR", {PeerAction::reply(QByteArray("GCR") + status)});
        // toInt() reads base 10 whatever the leading zeros, so "012" is expected as 12 and "041"
        // as 41.
        EXPECT_EQ(rig.device.getCard(cardRequest(true)).result.code, QByteArray(status).toInt());
    }
}

// With the encrypted channel the read takes two steps: GCX identifies the card, then GTK brings
// the tracks. The status of the second step becomes the status of the whole read, while what GCX
// delivered is kept.
TEST(DeviceGetCard, EncryptedChannelFetchesTheClearTracks)
{
    struct Case
    {
        const char *name;
        QByteArray trackReply;
        int status;
        QString track2;
    };
    // Track 2 arrives packed two digits to a byte with the nibble D as separator, so
    // 4761739001010010D3012201 becomes 4761739001010010=3012201. A GTK that succeeds but brings
    // only item 0x8046 counts as status 41, and a refused GTK passes on its own 42.
    const Case cases[] = {
        {"tracks", tlvReply("GTK", "000", {item(0x8044, "B4761^JOAO^3012"),
                                           item(0x8045, QByteArray::fromHex("4761739001010010D3012201"))}),
         0, QStringLiteral("4761739001010010=3012201")},
        {"no track 1 nor 2", tlvReply("GTK", "000", {item(0x8046, QByteArray::fromHex("0199"))}), 41, {}},
        {"refused", tlvReply("GTK", "042", {}), 42, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig(true);
        rig.open();
        rig.peer.script("GCX", {PeerAction::reply(tlvReply("GCX", "000", {item(0x804F, "00"), item(0x8050, "0"),
                                                                            item(0x8052, kPan)}))});
        rig.peer.script("GTK", {PeerAction::reply(c.trackReply)});

        const GetCardResponse card = rig.device.getCard(cardRequest(true));

        EXPECT_EQ(rig.codes(), (QList<QByteArray>{"GCX", "GTK"}));
        // at(1) needs two recorded commands, and the EXPECT before it does not stop the test when
        // they are absent.
        ASSERT_GE(rig.peer.commands().size(), 2);
        // The tracks are asked for in the clear form, so the request itself has to travel
        // encrypted.
        EXPECT_TRUE(rig.peer.commands().at(1).encrypted);
        EXPECT_EQ(card.result.code, c.status);
        EXPECT_EQ(card.track2, c.track2);
        // The PAN comes from the GCX reply, so it is filled in even in the cases where the tracks
        // are not. Callers must therefore look at the result code, not at the PAN, to know whether
        // the read succeeded.
        EXPECT_EQ(card.pan, QString::fromLatin1(kPan));
    }
}

TEST(DeviceGetCard, FailedCardReadFetchesNoTracks)
{
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GCX", {PeerAction::reply(tlvReply("GCX", "070", {}))});
    EXPECT_EQ(rig.device.getCard(cardRequest(true)).result.code, 70);
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"GCX"});
}

// For card types 03 and 06 the PAN and the year and month of the expiry must equal those in track
// 2. Types 00 and 05 skip the comparison.
TEST(DeviceGetCard, ChipDataMustMatchTrack2)
{
    struct Case
    {
        const char *name;
        QByteArray cardType;
        QByteArray track2;
        QByteArray expiry;
        bool rejected;
    };
    // Each row changes one thing against the first. 3011 against 301231 fails on the month alone,
    // and an empty track 2 fails because there is nothing to confirm the chip's data. An expiry of
    // 000000 switches off the whole comparison, including the PAN, which differs in that row.
    const Case cases[] = {
        {"same card", "03", kTrack2, "301231", false},
        {"track 2 of another card", "03", "5555666677778888=30122011143878089", "301231", true},
        {"track 2 with another expiry", "03", "4761739001010010=30112011143878089", "301231", true},
        {"no track 2 at all", "03", "", "301231", true},
        {"chip without expiry is not compared", "03", "5555666677778888=29012011143878089", "000000", false},
        {"contactless chip, other card", "06", "5555666677778888=30122011143878089", "301231", true},
        {"magnetic stripe is not compared", "00", "5555666677778888=30122011143878089", "301231", false},
        {"contactless stripe is not compared", "05", "5555666677778888=30122011143878089", "301231", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig;
        rig.open();
        rig.peer.script("GCR", {PeerAction::reply(gcrReply(c.cardType, c.track2, kPan, c.expiry))});
        // A mismatch is thrown and does not come back as a status, so these rows cannot use the
        // result code as the accepted ones do.
        if (c.rejected) {
            try {
                rig.device.getCard(cardRequest(true));
                // Reached only when getCard() returns normally; without it a missing exception
                // would pass unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const Exception &error) {
                EXPECT_EQ(error.code, -1945);
                EXPECT_TRUE(error.displayText.isEmpty());
            }
        } else {
            EXPECT_EQ(rig.device.getCard(cardRequest(true)).result.code, 0);
        }
    }
}

// The same refused GTK gives a plain status 42 for card type 00, but here the type is 03. The chip
// check then has no track 2 to work with, and the read ends in an exception instead.
TEST(DeviceGetCard, EncryptedChipCardIsCheckedAgainstTheFetchedTrack2)
{
    PinpadRig rig(true);
    rig.open();
    // The expiry item is deliberately not 000000, since a chip without an expiry is left out of
    // the comparison.
    rig.peer.script("GCX", {PeerAction::reply(tlvReply("GCX", "000", {item(0x804F, "03"), item(0x8050, "2"),
                                                                        item(0x8052, kPan), item(0x805D, "301231")}))});
    // The track request fails: no track 2 to compare the chip's data with.
    rig.peer.script("GTK", {PeerAction::reply(tlvReply("GTK", "042", {}))});
    EXPECT_THROW(rig.device.getCard(cardRequest(true)), Exception);
}

// Neither rig is opened beforehand, so each operation tries to open the device itself. When both
// attempts fail it must stop there with -1, before the prompt and before its own command.
TEST(DeviceCardCapture, PinpadThatCannotBeOpenedGetsNoCommandAndTheHostNoPrompt)
{
    PinpadRig rig;
    refuseToOpen(rig.peer);
    EXPECT_EQ(rig.device.getCard(cardRequest(true)).result.code, -1);
    // Each attempt sends CLO before OPN, which gives two pairs and no GCR.
    EXPECT_EQ(rig.codes(), (QList<QByteArray>{"CLO", "OPN", "CLO", "OPN"}));
    EXPECT_TRUE(rig.host->notifications().isEmpty());

    PinpadRig again;
    refuseToOpen(again.peer);
    CheckEventRequest request;
    // The watching form repeats its command until something ends the wait, so it is the one that
    // must be seen to give up on a closed device.
    request.watchCancelKey = true;
    EXPECT_EQ(again.device.checkEvent(request).result.code, -1);
    EXPECT_FALSE(again.codes().contains("CKE"));
}

// The card is still read with GCR on this device type; only the host's card prompt is dropped. The
// loop looks at the command of each notification, so notices about other things are allowed.
TEST(DeviceGetCard, PosTerminalShowsItsOwnPrompt)
{
    auto host = std::make_shared<Host>();
    auto link = std::make_shared<ScriptedLink>(DeviceType::Pos, host);
    PaymentDevice device(link, host, 0ms);
    link->replies["GCR"].push_back(gcrReply("00", kTrack2, kPan, "301231"));

    EXPECT_EQ(device.getCard(cardRequest(true)).result.code, 0);
    EXPECT_TRUE(link->codes().contains("GCR"));
    for (const auto &note : host->notifications())
        EXPECT_NE(note.command, AbecsCommandsEnum::GET_CARD);
}

TEST(DeviceCheckEvent, WithoutWatchingTheCancelKeyIsAnOrdinaryEvent)
{
    PinpadRig rig;
    rig.open();
    // The reply reads as status 000, length 003, event 0 for a key, and key code 13. Without
    // watchCancelKey the cancel key is simply returned like any other key, with result code 0.
    rig.peer.script("CKE", {PeerAction::reply("CKE000003013")});
    CheckEventRequest request;
    request.onIcc = true;
    request.onCtls = true;

    const CheckEventResponse event = rig.device.checkEvent(request);
    EXPECT_EQ(event.result.code, 0);
    EXPECT_EQ(event.eventCode, CheckEventEventCode::ON_KEY_PRESSED);
    EXPECT_EQ(event.keyCode, CheckEventKeyCode::CANCEL);
    // After the length 004 come four flags: keys, magnetic stripe, then the last two for chip and
    // contactless. Here only the last two are set.
    EXPECT_EQ(rig.payloads(), QList<QByteArray>{"CKE0040011"});
}

TEST(DeviceCheckEvent, WatchingTheCancelKeySkipsOtherKeysUntilAnEvent)
{
    PinpadRig rig;
    rig.open();
    const QByteArray tracks = "05" + alpha("%B123", 76) + "10" + alpha("4761=3012", 37) + "000" + alpha("", 104);
    rig.peer.script("CKE", {PeerAction::reply("CKE000003000")}); // ENTER, not asked for
    rig.peer.script("CKE", {PeerAction::reply("CKE000003003")}); // DOWN, not asked for
    rig.peer.script("CKE", {PeerAction::reply("CKE000222" "1" + tracks)});
    // onKeyPressed stays unset, and that is what makes ENTER and DOWN unwanted: each is dropped
    // and CKE is sent again, so three replies lead to three commands.
    CheckEventRequest request;
    request.onMagneticStripe = true;
    request.watchCancelKey = true;

    const CheckEventResponse event = rig.device.checkEvent(request);
    EXPECT_EQ(event.result.code, 0);
    EXPECT_EQ(event.eventCode, CheckEventEventCode::ON_MAGNETIC_STRIPE);
    EXPECT_EQ(event.track2, QStringLiteral("4761=3012"));
    // Key presses are always asked for while the cancel key is watched.
    EXPECT_EQ(rig.payloads(), (QList<QByteArray>{"CKE0041100", "CKE0041100", "CKE0041100"}));
}

// ENTER is skipped first, then CANCEL ends the wait by throwing an AbecsResult, not an Exception
// and not a returned event. A caller that sets watchCancelKey has to catch that type.
TEST(DeviceCheckEvent, WatchedCancelKeyThrows)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("CKE", {PeerAction::reply("CKE000003000")});
    rig.peer.script("CKE", {PeerAction::reply("CKE000003013")});
    CheckEventRequest request;
    request.onIcc = true;
    request.watchCancelKey = true;
    try {
        rig.device.checkEvent(request);
        ADD_FAILURE() << "no exception";
    } catch (const AbecsResult &result) {
        EXPECT_EQ(result.code, 13);
    }
    // ADD_FAILURE() does not throw, so this line runs on either path. Two commands show that the
    // wait went on after ENTER and stopped at CANCEL.
    EXPECT_EQ(rig.codes().size(), 2);
}

TEST(DeviceCheckEvent, WatchingWithKeysAskedForReturnsTheKeyAndFailuresEndTheWait)
{
    // When keys are asked for as well, the first key is returned even if it is ENTER. A status 013
    // in the reply comes back as result code 13, unlike a watched press of the cancel key, which
    // throws. A failing status is not retried, hence the single command.
    const struct
    {
        QByteArray reply;
        int status;
        CheckEventEventCode::CODE event;
    } cases[] = {
        {"CKE000003000", 0, CheckEventEventCode::ON_KEY_PRESSED},
        {"CKE013", 13, CheckEventEventCode::UNDEFINED},
        {"CKE012", 12, CheckEventEventCode::UNDEFINED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        PinpadRig rig;
        rig.open();
        rig.peer.script("CKE", {PeerAction::reply(c.reply)});
        CheckEventRequest request;
        request.onKeyPressed = true;
        request.watchCancelKey = true;
        const CheckEventResponse event = rig.device.checkEvent(request);
        EXPECT_EQ(event.result.code, c.status);
        EXPECT_EQ(event.eventCode, c.event);
        EXPECT_EQ(rig.codes().size(), 1);
    }
}
