// The ABECS link over a real serial port: the transport opens a pseudo-terminal whose other
// side is the scripted PIN pad.

#include "AbecsPeer.h"
#include "RecordingCallbacks.h"

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace tarvex;
using tarvex::test::AbecsPeer;
using tarvex::test::AckMode;
using tarvex::test::PeerAction;
using tarvex::test::RecordingCallbacks;

namespace {

// Checks the link from both sides: what send() returns, and what the peer counted as packets, NAKs
// and CANs. A typical test scripts the peer, sends one command and calls sync() before reading the
// counters. Two kinds of repetition are kept apart throughout: a command without acknowledgement
// is sent again, while a bad reply to an acknowledged command is asked for again with NAK, so that
// the command does not run twice. LinkExchange works in clear; SecureLinkExchange gives both ends
// the same key before its tests send anything.
const QByteArray kSessionKey = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");

class LinkExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport->setScanEnabled(false);
        // Connected without a context object, so the lambda runs directly in the thread that emits
        // the signal and needs no event loop.
        QObject::connect(transport.get(), &IPinpadDevice::deviceDisconnected, [this] { ++disconnections; });
    }

    // Runs `send` on its own thread, as a payment operation does, so that the test thread can
    // abort it once the PIN pad has the command.
    QByteArray sendAndAbortAfterCommand(const QByteArray &command)
    {
        // Written by the worker and read only after wait(), so it needs no lock.
        QByteArray reply;
        // A QThread, as the payment operations' pool threads are: the serial port needs one.
        std::unique_ptr<QThread> worker(QThread::create([&] { reply = link.send(command); }));
        worker->start();
        // Waiting for the command matters, because an abort requested before send() has begun is
        // dropped and the exchange would then run on. A failed wait is not fatal here: the thread
        // must still be aborted and joined before its QThread is destroyed.
        EXPECT_TRUE(peer.waitForCommands(1, 5s));
        link.requestAbort();
        worker->wait();
        return reply;
    }

    // The order of declaration is the order of construction: the transport needs the peer's path,
    // and the link needs the callbacks, the transport and the timings.
    AbecsPeer peer;
    std::shared_ptr<RecordingCallbacks> callbacks = std::make_shared<RecordingCallbacks>();
    std::shared_ptr<PinpadDeviceWired> transport = std::make_shared<PinpadDeviceWired>(peer.devicePath());
    // Short limits, so that tests which run into them end within seconds. Even the smallest, 100
    // ms, is longer than the 60 ms CRC delay used below.
    AbecsLinkTimings timings{100ms, 1500ms, 400ms};
    AbecsPinpadProtocol link{callbacks, transport, timings};
    int disconnections = 0;
};

TEST_F(LinkExchange, PlainCommandGoesOutFramedAndItsReplyComesBack)
{
    // 0x16 and 0x17 also frame a packet, so the reply arrives whole only if the same bytes inside
    // the data are told apart from the frame.
    peer.script("GIN", {PeerAction::reply("GIN000" + QByteArray("\x13\x16\x17 data", 8))});

    EXPECT_EQ(link.send("GIN00200"), "GIN000" + QByteArray("\x13\x16\x17 data", 8));

    ASSERT_EQ(peer.rawPackets().size(), 1);
    // 16 opens the packet, the eight bytes of "GIN00200" follow, 17 closes the text and ee ca is
    // the CRC.
    EXPECT_EQ(peer.rawPackets().at(0).toHex(' '), "16 47 49 4e 30 30 32 30 30 17 ee ca");
    EXPECT_FALSE(transport->isOpen()) << "the port is closed between exchanges";
    EXPECT_EQ(disconnections, 0);
}

TEST_F(LinkExchange, ZeroBytesInAReplyAreData)
{
    // The length 11 is given because the constructor would otherwise stop at the first zero byte
    // and keep just "GCR000". The zero at the end counts as well: in clear nothing is stripped as
    // fill.
    const QByteArray reply("GCR000\0\0ab\0", 11);
    peer.script("GCR", {PeerAction::reply(reply)});

    EXPECT_EQ(link.send("GCR000"), reply);
}

TEST_F(LinkExchange, CrcBytesArrivingLateAreAwaited)
{
    PeerAction late = PeerAction::reply("GIN000late");
    late.crcDelay = 60ms; // inside one wait step
    peer.script("GIN", {late});

    EXPECT_EQ(link.send("GIN00200"), "GIN000late");
    peer.sync();
    // No NAK shows that a packet still lacking its CRC is waited for and not treated as damaged.
    EXPECT_EQ(peer.naksReceived(), 0);
}

TEST_F(LinkExchange, AcknowledgementRules)
{
    struct Case
    {
        const char *name;
        std::vector<AckMode> acks;
        bool answered;
        int packets;
    };
    // Each mode answers one packet. NAK and silence both allow three sendings in all, whereas a
    // byte that is neither ACK nor NAK ends the exchange after the first.
    const Case cases[] = {
        {"ACK", {AckMode::Ack}, true, 1},
        {"NAK twice, then ACK", {AckMode::Nak, AckMode::Nak, AckMode::Ack}, true, 3},
        {"NAK three times", {AckMode::Nak, AckMode::Nak, AckMode::Nak}, false, 3},
        {"no ACK once, then ACK", {AckMode::Silence, AckMode::Ack}, true, 2},
        {"no ACK three times", {AckMode::Silence, AckMode::Silence, AckMode::Silence}, false, 3},
        {"neither ACK nor NAK", {AckMode::Garbage}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Peer and link serve all rows, so the counters are cleared to make the numbers those of
        // one row.
        peer.clearRecords();
        peer.setAckScript(c.acks);
        const QByteArray reply = link.send("DSP032");
        peer.sync();
        EXPECT_EQ(reply, c.answered ? QByteArray("DSP000") : QByteArray());
        EXPECT_EQ(peer.packetsReceived(), c.packets);
        // The peer lists a command once it has acknowledged it: "no ACK once, then ACK" takes two
        // packets but gives one command.
        EXPECT_EQ(peer.commands().size(), c.answered ? 1 : 0);
    }
}

TEST_F(LinkExchange, SynInPlaceOfAckIsTakenAsAcknowledgementAndTheReplyIsAskedAgain)
{
    // The peer starts its reply without an ACK. The link uses up the first byte as the
    // acknowledgement, so the rest is no whole packet and one NAK fetches the reply again.
    peer.setAckScript({AckMode::ReplyNow});
    peer.script("GIN", {PeerAction::reply("GIN000syn")});

    EXPECT_EQ(link.send("GIN00200"), "GIN000syn");
    peer.sync();
    EXPECT_EQ(peer.naksReceived(), 1);
    EXPECT_EQ(peer.packetsReceived(), 1) << "the command is not sent again";
}

TEST_F(LinkExchange, BadReplyCrcIsAnsweredWithNakAtMostThreeTimes)
{
    struct Case
    {
        int badCrcTimes;
        QByteArray reply;
    };
    // With 2 bad copies, two NAKs are sent and the third copy is accepted. With 3, the link gives
    // up after the third NAK, and with 10 it stops at the same point, hence min(c.badCrcTimes, 3).
    for (const Case &c : {Case{2, "GCR000ok"}, Case{3, QByteArray()}, Case{10, QByteArray()}}) {
        SCOPED_TRACE(c.badCrcTimes);
        peer.clearRecords();
        PeerAction reply = PeerAction::reply("GCR000ok");
        reply.badCrcTimes = c.badCrcTimes;
        peer.script("GCR", {reply});

        EXPECT_EQ(link.send("GCR000"), c.reply);
        peer.sync();
        EXPECT_EQ(peer.naksReceived(), std::min(c.badCrcTimes, 3));
        EXPECT_EQ(peer.packetsReceived(), 1) << "a command the PIN pad ran is never sent again";
    }
}

TEST_F(LinkExchange, NotificationsReachTheHostAndTheReplyFollows)
{
    struct Case
    {
        QByteArray command;
        QString text;
        AbecsCommandsEnum::CODE code;
    };
    // The 14 characters are expected padded to 32. For GPN the prefix "SOLICITE: " comes on top,
    // making 42, while GCR passes the text on without it.
    const Case cases[] = {
        {"GPN", QStringLiteral("SOLICITE: ") + QStringLiteral("DIGITE A SENHA").leftJustified(32), AbecsCommandsEnum::GET_PIN},
        {"GCR", QStringLiteral("DIGITE A SENHA").leftJustified(32), AbecsCommandsEnum::GET_CARD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.constData());
        // The callbacks keep the notifications of earlier rows, so the new one is counted from
        // here.
        const int before = int(callbacks->notifications().size());
        peer.script(c.command, {PeerAction::notification("DIGITE A SENHA"), PeerAction::pause(20ms),
                                PeerAction::reply(c.command + "000")});

        EXPECT_EQ(link.send(c.command + "000"), c.command + "000");

        const auto notifications = callbacks->notifications();
        ASSERT_EQ(notifications.size(), before + 1);
        EXPECT_EQ(notifications.last().text, c.text);
        EXPECT_EQ(notifications.last().status, TransactionStatus::UNDEFINED);
        EXPECT_EQ(notifications.last().command, c.code);
    }
}

TEST_F(LinkExchange, AbortDuringTheWaitSendsCanAndEndsWithStatus13)
{
    peer.script("GCR", {}); // the cardholder never comes

    // The peer has no reply scripted, so "GCR013" is made on the host's side from the command's
    // own code.
    EXPECT_EQ(sendAndAbortAfterCommand("GCR000"), "GCR013");
    peer.sync();
    EXPECT_EQ(peer.cansReceived(), 1) << "EOT ends the abort";
}

TEST_F(LinkExchange, AbortWithoutEotStopsAfterThreeCans)
{
    // Without EOT the link repeats CAN up to three times and still returns the same status, so a
    // silent PIN pad cannot hold up an abort.
    peer.setEotOnCan(false);
    peer.script("GCR", {});

    EXPECT_EQ(sendAndAbortAfterCommand("GCR000"), "GCR013");
    peer.sync();
    EXPECT_EQ(peer.cansReceived(), 3);
}

TEST_F(LinkExchange, AbortBetweenCommandsIsForgotten)
{
    link.requestAbort();
    // The pause of 250 ms is longer than the 100 ms limit, so the link is kept waiting long enough
    // to act on a leftover abort if it had kept one.
    peer.script("GCR", {PeerAction::pause(250ms), PeerAction::reply("GCR000card")});

    EXPECT_EQ(link.send("GCR000"), "GCR000card");
    peer.sync();
    EXPECT_EQ(peer.cansReceived(), 0);
}

TEST_F(LinkExchange, HungPeerEndsAtTheReplyCap)
{
    peer.script("GIN", {}); // acknowledged, never answered
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(link.send("GIN00200"), QByteArray());
    peer.sync();

    // A generous bound: the largest limit in the fixture's timings is 1500 ms, and the rest allows
    // for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(peer.cansReceived(), 1) << "the PIN pad is asked to drop the command";
    EXPECT_EQ(peer.packetsReceived(), 1);
}

TEST_F(LinkExchange, CardholderCommandsGetTheLongerCap)
{
    const AbecsLinkTimings defaults;
    // Uses the default timings, not the fixture's short ones. It can do without callbacks because
    // it is only asked for its limits and sends nothing.
    AbecsPinpadProtocol plain(nullptr, transport);
    for (const char *code : {"GCR", "GCX", "GPN", "GOC", "GOX", "CKE", "GCD", "MNU", "RMC"})
        EXPECT_EQ(plain.replyCapFor(code), defaults.cardholderReplyCap) << code;
    for (const char *code : {"OPN", "CLO", "DSP", "GIN", "GIX", "TLR", "FNC", "GTS"})
        EXPECT_EQ(plain.replyCapFor(code), defaults.replyCap) << code;
    EXPECT_EQ(defaults.waitStep, 2000ms);
    EXPECT_GT(defaults.cardholderReplyCap, std::chrono::seconds(255)) << "beyond the PIN pad's own longest time-out";
}

TEST_F(LinkExchange, UnplugMidCommandReportsTheLossAndStatus13)
{
    // The pause lets the link reach its wait for the reply before the line goes. A loss at that
    // stage gives status 13, unlike a port that never opened, which gives an empty reply.
    peer.script("GCR", {PeerAction::pause(50ms), PeerAction::unplug()});

    EXPECT_EQ(link.send("GCR000"), "GCR013");
    EXPECT_EQ(disconnections, 1);
}

TEST_F(LinkExchange, PortThatCannotBeOpenedGivesAnEmptyReplyAndADisconnection)
{
    // A path inside a fresh temporary folder cannot name an existing port.
    QTemporaryDir dir;
    auto missing = std::make_shared<PinpadDeviceWired>(dir.filePath(QStringLiteral("ttyUSB9")));
    missing->setScanEnabled(false);
    // The fixture's own counter listens to the other transport, so this one needs a separate
    // count.
    int lost = 0;
    QObject::connect(missing.get(), &IPinpadDevice::deviceDisconnected, [&] { ++lost; });
    AbecsPinpadProtocol unreachable(callbacks, missing, timings);

    EXPECT_EQ(unreachable.send("GIN00200"), QByteArray());
    EXPECT_EQ(lost, 1);
}

class SecureLinkExchange : public LinkExchange
{
protected:
    void SetUp() override
    {
        // The base set-up comes first; then both ends get the same key, without which neither
        // could read the other.
        LinkExchange::SetUp();
        link.setEncryptionKey(kSessionKey);
        peer.setSessionKey(kSessionKey);
    }

    // An encrypted reply whose block is replaced by `block`.
    static PeerAction damaged(const QByteArray &block)
    {
        // The payload does not matter, as the raw block takes its place. That lets a test choose a
        // length and a CRC that do not fit the data.
        PeerAction action = PeerAction::reply("unused");
        action.rawBlock = block;
        return action;
    }
};

TEST_F(SecureLinkExchange, CommandAndReplyTravelEncrypted)
{
    peer.script("GIX", {PeerAction::reply("GIX000" + QByteArray(20, 'x'))});

    // The reply has 26 bytes and its length and CRC add four. 30 is no multiple of eight, so the
    // block needs fill, and exactly 26 bytes must come back.
    EXPECT_EQ(link.send("GIX000"), "GIX000" + QByteArray(20, 'x')) << "the zero fill is dropped";

    ASSERT_EQ(peer.commands().size(), 1);
    EXPECT_TRUE(peer.commands().at(0).encrypted);
    EXPECT_EQ(peer.commands().at(0).payload, "GIX000");
    ASSERT_FALSE(peer.rawPackets().isEmpty());
    EXPECT_FALSE(peer.rawPackets().at(0).contains("GIX")) << "nothing of the command is on the line in clear";
}

TEST_F(SecureLinkExchange, EncryptedNotificationIsRelayed)
{
    peer.script("GPN", {PeerAction::notification("SENHA"), PeerAction::reply("GPN000")});

    EXPECT_EQ(link.send("GPN000"), "GPN000");
    ASSERT_EQ(callbacks->notifications().size(), 1);
    EXPECT_TRUE(callbacks->notifications().at(0).text.startsWith(QStringLiteral("SOLICITE: SENHA")));
}

TEST_F(SecureLinkExchange, PlainRepliesOnTheEncryptedChannel)
{
    PeerAction refusal = PeerAction::reply("GCR015");
    // Sends the reply in clear although a key is set. Only a status other than success is accepted
    // this way; the "000" reply below is treated as a bad packet and asked for three times.
    refusal.plain = true;
    peer.script("GCR", {refusal});
    EXPECT_EQ(link.send("GCR000"), "GCR015") << "a plain refusal is passed on";

    peer.clearRecords();
    PeerAction forged = PeerAction::reply("GCR000forged");
    forged.plain = true;
    peer.script("GCR", {forged});
    EXPECT_EQ(link.send("GCR000"), QByteArray()) << "a plain success is no reply";
    peer.sync();
    EXPECT_EQ(peer.naksReceived(), 3);
}

TEST_F(SecureLinkExchange, DamagedEncryptedRepliesAreBadPackets)
{
    const QByteArray reply = "GIN000";
    // Lays out the block by hand: two bytes of length, two of CRC, both high byte first, then the
    // data. A length of 6 is written as 00 06.
    auto block = [&](quint16 length, quint16 crc) {
        QByteArray b;
        b.append(char(length >> 8)).append(char(length & 0xFF)).append(char(crc >> 8)).append(char(crc & 0xFF));
        return b + reply;
    };
    struct Case
    {
        const char *name;
        QByteArray block;
    };
    // Each row breaks one thing only. The first claims 200 bytes where 6 follow but has the right
    // CRC; the second has the right length and one flipped CRC bit.
    const Case cases[] = {
        {"length beyond the data", block(200, AbecsPeer::crc16(reply))},
        {"wrong CRC", block(quint16(reply.size()), quint16(AbecsPeer::crc16(reply) ^ 1))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRecords();
        peer.script("GIN", {damaged(c.block)});
        EXPECT_EQ(link.send("GIN00200"), QByteArray());
        peer.sync();
        EXPECT_EQ(peer.naksReceived(), 3) << "asked again with NAK, never resent";
        EXPECT_EQ(peer.packetsReceived(), 1);
    }
}

TEST_F(SecureLinkExchange, CiphertextThatCannotBeDecryptedEndsTheExchangeQuietly)
{
    // Two cases: 0x12 with nothing after it, and 0x12 with 20 bytes, which is no whole number of
    // eight-byte blocks. They are marked plain so that the peer sends these bytes as they are.
    for (const QByteArray &payload : {QByteArray("\x12", 1), QByteArray("\x12") + QByteArray(20, 'c')}) {
        PeerAction broken = PeerAction::reply(payload);
        broken.plain = true;
        peer.script("GIN", {broken});
        // Starts with a value send() would not return, so an empty reply afterwards proves that
        // the call came back and assigned it.
        QByteArray reply = "unset";
        EXPECT_NO_THROW(reply = link.send("GIN00200"));
        EXPECT_EQ(reply, QByteArray());
        // The port has to be closed on this path too, as it is after a normal exchange.
        EXPECT_FALSE(transport->isOpen());
    }
}

} // namespace
