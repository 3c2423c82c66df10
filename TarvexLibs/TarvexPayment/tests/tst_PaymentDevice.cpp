// The payment device core over the real link and a scripted PIN pad on a pseudo-terminal:
// opening with the key exchange, the common exchange, the reply check with its recovery,
// display, card removal and raw commands.

#include "AbecsPeer.h"
#include "RecordingCallbacks.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace tarvex;
using tarvex::test::AbecsPeer;
using tarvex::test::OpenBehaviour;
using tarvex::test::PeerAction;
using tarvex::test::RecordingCallbacks;

namespace {

// Short enough for the tests that wait out a silent PIN pad, long enough for a loaded machine
// to answer the key exchange.
const AbecsLinkTimings kTimings{400ms, 1000ms, 1000ms};

// A link to a PIN pad built into a point-of-sale terminal, which opens without the key exchange.
class PosLink : public AbecsPinpadProtocol
{
public:
    using AbecsPinpadProtocol::AbecsPinpadProtocol;
    // PaymentDevice takes its kind from the link, so overriding this one answer is enough to make
    // it treat the PIN pad as part of a terminal; transport, timings and framing stay those of the
    // base.
    DeviceType::CODE deviceType() const override { return DeviceType::Pos; }
};

// The members are built in the order they are declared, and that order matters: the peer gives the
// transport its path, callbacks and transport go into the link, and the link goes into the device.
// Building the device sends nothing, so each test decides when the first open happens.
class PaymentDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport->setScanEnabled(false);
        // No context object is given, so Qt runs the lambda directly inside the emit and the count
        // needs no event loop to move.
        QObject::connect(transport.get(), &IPinpadDevice::deviceDisconnected, [this] { ++disconnections; });
        // This procedure only counts its runs and sends no command, so the command codes a test
        // compares are not disturbed by it. Tests that need another behaviour replace it.
        device.setReconnectionProcedure([this](IPaymentDevice &) { ++procedureRuns; });
    }

    QList<QByteArray> codes() const { return peer.commandCodes(); }

    AbecsPeer peer;
    std::shared_ptr<RecordingCallbacks> callbacks = std::make_shared<RecordingCallbacks>();
    std::shared_ptr<PinpadDeviceWired> transport = std::make_shared<PinpadDeviceWired>(peer.devicePath());
    std::shared_ptr<AbecsPinpadProtocol> link = std::make_shared<AbecsPinpadProtocol>(callbacks, transport, kTimings);
    // The zero replaces the default wait of 1000 ms, so tests that lose the session do not pay for
    // it.
    PaymentDevice device{link, callbacks, 0ms};
    int disconnections = 0;
    int procedureRuns = 0;
};

TEST_F(PaymentDeviceTest, IsAnnouncedToTheHostAndTakesItsKindFromTheLink)
{
    EXPECT_EQ(callbacks->device(), &device);
    EXPECT_EQ(device.deviceType(), DeviceType::Pinpad);
    EXPECT_EQ(device.getPinpadDevice(), transport);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(PaymentDevice::defaultReconnectionWait, 1000ms);
}

TEST_F(PaymentDeviceTest, FirstOperationOpensWithTheKeyExchangeAndThenEncrypts)
{
    // Nothing has opened the device yet: display itself must notice that and send CLO and OPN
    // before its own DSP.
    EXPECT_EQ(device.display(QStringLiteral("OLA"), 0, TransactionStatus::STARTING_TRANSACTION, AssetIdEnum::UNDEFINED).code, 0);

    ASSERT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN", "DSP"}));
    const auto commands = peer.commands();
    EXPECT_FALSE(commands.at(0).encrypted);
    // leftJustified with truncation gives exactly 32 characters whatever the length of the main
    // message, to match the 032 in front: a shorter text is filled with spaces, a longer one is
    // cut.
    EXPECT_EQ(commands.at(0).payload, "CLO032" + DisplayMessageSettings::mainMessage().leftJustified(32, u' ', true).toLatin1());
    EXPECT_FALSE(commands.at(1).encrypted) << "the open command always travels in clear";
    // The modulus takes positions 10 to 521. The exponent is read from 523, so one character, at
    // 522, lies between them; the check of the exponent runs to the end of the payload and so also
    // fails if anything follows it.
    EXPECT_EQ(commands.at(1).payload.mid(10, 512), QByteArray::fromStdString(EncryptionHelper::rsaModulus()));
    EXPECT_EQ(commands.at(1).payload.mid(523), QByteArray::fromStdString(EncryptionHelper::rsaPublicExp()));
    EXPECT_TRUE(commands.at(2).encrypted);
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(link->isSecureCommunicationActive());

    // Three commands went out but the host hears of one: the CLO and OPN of the implicit open
    // bring no notification of their own.
    ASSERT_EQ(callbacks->notifications().size(), 1);
    EXPECT_EQ(callbacks->notifications().at(0).text, QStringLiteral("OLA"));
    EXPECT_EQ(callbacks->notifications().at(0).status, TransactionStatus::STARTING_TRANSACTION);
    EXPECT_EQ(callbacks->notifications().at(0).command, AbecsCommandsEnum::DISPLAY);

    // With the channel up, a request goes out in its TLV form; the device stays open.
    peer.clearRecords();
    const auto info = device.sendCommand<GetTerminalInfoResponse>(GetTerminalInfoRequest{});
    EXPECT_EQ(info.result.code, 0);
    // A single GIX, with no CLO or OPN before it, shows that an open device is not opened again.
    ASSERT_EQ(codes(), QList<QByteArray>{"GIX"});
    EXPECT_TRUE(peer.commands().at(0).encrypted);
}

TEST_F(PaymentDeviceTest, OpenWithoutKeyStaysPlain)
{
    // The values are the status of the OPN reply, whether it carries a session key, and the size
    // of that key.
    peer.setOpenBehaviour({"000", false, 16});

    EXPECT_EQ(device.open().result.code, 0);
    EXPECT_TRUE(device.isOpen());
    EXPECT_FALSE(link->isSecureCommunicationActive());
}

TEST_F(PaymentDeviceTest, RefusedOpenInstallsNoKeyAndReportsItsOwnStatus)
{
    peer.setOpenBehaviour({"014", true, 16}); // the reply even carries a key

    const OpenResponse response = device.open();
    EXPECT_EQ(response.result.code, 14);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(link->isSecureCommunicationActive());

    // The operation goes on with the device closed; the next one tries to open again.
    peer.clearRecords();
    EXPECT_EQ(device.display(QStringLiteral("A"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code, 0);
    ASSERT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN", "DSP"}));
    EXPECT_FALSE(peer.commands().at(2).encrypted);
    peer.clearRecords();
    device.display(QStringLiteral("B"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    EXPECT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN", "DSP"}));
}

TEST_F(PaymentDeviceTest, SessionKeyOfTheWrongSizeFailsTheOpen)
{
    peer.setOpenBehaviour({"000", true, 15});

    // The PIN pad reports success here, yet the open ends with -1: a key of size 15 is not
    // accepted, and neither the session nor the open state may remain.
    EXPECT_EQ(device.open().result.code, -1);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(link->isSecureCommunicationActive());

    // The connection check tries a second open and gives up with its result.
    peer.clearRecords();
    // A refusal with the PIN pad's own status, such as 14, lets the operation go on in clear. A
    // result of -1 does not: display returns it and no DSP is sent.
    EXPECT_EQ(device.display(QStringLiteral("A"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code, -1);
    EXPECT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN", "CLO", "OPN"}));
}

TEST_F(PaymentDeviceTest, PosTerminalOpensWithoutTheKeyExchange)
{
    // This link shares the fixture's transport, so the same peer records its commands; the
    // fixture's own device is never opened in this test.
    auto posLink = std::make_shared<PosLink>(callbacks, transport, kTimings);
    PaymentDevice pos(posLink, callbacks, 0ms);
    EXPECT_EQ(pos.deviceType(), DeviceType::Pos);

    EXPECT_EQ(pos.open().result.code, 0);
    ASSERT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN"}));
    EXPECT_EQ(peer.commands().at(1).payload.mid(10, 512), QByteArray(512, '0'));
    EXPECT_FALSE(posLink->isSecureCommunicationActive());
}

TEST_F(PaymentDeviceTest, ReplyThatDoesNotAnswerTheCommand)
{
    struct Case
    {
        const char *name;
        std::vector<PeerAction> answer;
        int code;
    };
    // A reply counts only if it starts with the code of the command sent. ERR is the exception:
    // its status is passed on, so ERR010 gives 10, but ERR000 becomes -1 because a refusal must
    // not look like success. An empty answer leaves the command to run into its time-outs.
    const Case cases[] = {
        {"reply of another command", {PeerAction::reply("GIN000")}, -1},
        {"another command with a text status", {PeerAction::reply("GINabc")}, -1},
        {"the PIN pad's refusal", {PeerAction::reply("ERR010")}, 10},
        {"a refusal claiming success", {PeerAction::reply("ERR000")}, -1},
        {"no reply at all", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends with the session dropped, so the next one has to open again before its
        // DSP can be the command that fails.
        ASSERT_EQ(device.open().result.code, 0);
        // Without the reset the second case would count 2 runs, its own and the one of the case
        // before.
        procedureRuns = 0;
        peer.script("DSP", c.answer);

        const AbecsResult result = device.display(QStringLiteral("X"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);

        EXPECT_EQ(result.code, c.code);
        EXPECT_FALSE(device.isOpen());
        EXPECT_FALSE(link->isSecureCommunicationActive());
        EXPECT_EQ(procedureRuns, 1);
    }
}

TEST_F(PaymentDeviceTest, ReconnectionProcedureRunsOnceEvenWhenItFailsItself)
{
    int runs = 0;
    device.setReconnectionProcedure([&](IPaymentDevice &self) {
        ++runs;
        // The PIN pad answers the procedure's own command with a foreign reply too.
        self.display(QStringLiteral("RELOAD"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    });
    ASSERT_EQ(device.open().result.code, 0);
    // Each script call answers one DSP: the first foreign reply goes to X, the second to the
    // RELOAD that the procedure sends. If that second loss started the procedure again, runs would
    // pass 1.
    peer.script("DSP", {PeerAction::reply("GIN000")});
    peer.script("DSP", {PeerAction::reply("GIN000")});

    device.display(QStringLiteral("X"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    EXPECT_EQ(runs, 1);

    // The procedure is back in place for the next loss.
    peer.script("DSP", {PeerAction::reply("GIN000")});
    device.display(QStringLiteral("Y"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    EXPECT_EQ(runs, 2);
}

TEST_F(PaymentDeviceTest, ReconnectionProcedureThatThrowsIsContained)
{
    device.setReconnectionProcedure([](IPaymentDevice &) { throw std::runtime_error("tables"); });
    ASSERT_EQ(device.open().result.code, 0);
    peer.script("DSP", {PeerAction::reply("GIN000")});

    // Starts as success, so the -1 checked below can only come from display and not from a call
    // that never assigned it.
    AbecsResult result(AbecsResult::ST_OK);
    EXPECT_NO_THROW(result = device.display(QStringLiteral("X"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED));
    EXPECT_EQ(result.code, -1);
}

TEST_F(PaymentDeviceTest, FailedCloseDropsTheSessionWithoutRecovery)
{
    ASSERT_EQ(device.open().result.code, 0);
    // Scripted after the open on purpose: open sends a CLO of its own, which would otherwise use
    // up this reply. The same foreign reply to a DSP runs the reconnection procedure; to a CLO it
    // must not, since the caller wanted the session gone.
    peer.script("CLO", {PeerAction::reply("GIN000")});

    EXPECT_EQ(device.close(QString(), AssetIdEnum::UNDEFINED).code, -1);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(link->isSecureCommunicationActive());
    EXPECT_EQ(procedureRuns, 0);
}

TEST_F(PaymentDeviceTest, UnplugMidCommandEndsWithStatus13)
{
    ASSERT_EQ(device.open().result.code, 0);
    // The pause keeps RMC unanswered for a moment, so the line drops while the device is already
    // waiting for the reply.
    peer.script("RMC", {PeerAction::pause(30ms), PeerAction::unplug()});

    EXPECT_EQ(device.removeCard(QString()).code, 13);
    EXPECT_EQ(disconnections, 1);
    EXPECT_EQ(procedureRuns, 0) << "the reply still names the command";
}

TEST_F(PaymentDeviceTest, AbortFromAnotherThreadEndsWithStatus13)
{
    ASSERT_EQ(device.open().result.code, 0);
    // The open has left CLO and OPN in the records. If they stayed, waitForCommands(1) would be
    // satisfied at once and the abort could come before RMC was sent.
    peer.clearRecords();
    peer.script("RMC", {}); // the card is never taken out

    AbecsResult result(AbecsResult::ST_OK);
    std::unique_ptr<QThread> operation(QThread::create([&] { result = device.removeCard(QString()); }));
    operation->start();
    ASSERT_TRUE(peer.waitForCommands(1, 5s));
    device.requestAbort();
    // The result is written by the other thread, so it may be read only after this wait has
    // returned.
    operation->wait();

    EXPECT_EQ(result.code, 13);
    peer.sync();
    EXPECT_EQ(peer.cansReceived(), 1);
    // An abort ends the command but not the session: unlike a foreign reply, it leaves the device
    // open.
    EXPECT_TRUE(device.isOpen());
}

TEST_F(PaymentDeviceTest, DisplayTellsTheHostTheTextWithItsCode)
{
    struct Case
    {
        int code;
        QString text;
        QString hostText;
    };
    const Case cases[] = {
        {0, QStringLiteral("APROVADO"), QStringLiteral("APROVADO")},
        {41, QStringLiteral("ERRO NA LEITURA"), QStringLiteral("COD: 41\nERRO NA LEITURA")},
    };
    for (const Case &c : cases) {
        // Notifications pile up over the cases, so each case is measured against the count before
        // it. Code 0 sends the host the bare text; 41 puts "COD: 41" and a line break in front.
        const int before = int(callbacks->notifications().size());
        device.display(BaseMessage(c.code, QString(), c.text), 0, TransactionStatus::FINISHED, AssetIdEnum::UNDEFINED);
        ASSERT_EQ(callbacks->notifications().size(), before + 1);
        EXPECT_EQ(callbacks->notifications().last().text, c.hostText);
        EXPECT_EQ(callbacks->notifications().last().status, TransactionStatus::FINISHED);
    }
    // A refusal of the PIN pad is reported, and the host is told all the same.
    peer.script("DSP", {PeerAction::reply("DSP011")});
    const int before = int(callbacks->notifications().size());
    EXPECT_EQ(device.display(QStringLiteral("Z"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code, 11);
    EXPECT_EQ(callbacks->notifications().size(), before + 1);
}

TEST_F(PaymentDeviceTest, RemoveCardShowsThePromptAndTellsTheHost)
{
    peer.setOpenBehaviour({"000", false, 16}); // plain, so the command can be read on the line
    EXPECT_EQ(device.removeCard(QString()).code, 0);
    ASSERT_FALSE(peer.commands().isEmpty());
    // With no text given the default prompt is shown. It has 15 characters, and 17 spaces bring it
    // to the 32 announced after the command code.
    EXPECT_EQ(peer.commands().last().payload, "RMC032RETIRE O CARTAO" + QByteArray(17, ' '));
    ASSERT_EQ(callbacks->notifications().size(), 1);
    EXPECT_EQ(callbacks->notifications().at(0).command, AbecsCommandsEnum::REMOVE_CARD);
    EXPECT_EQ(callbacks->notifications().at(0).status, TransactionStatus::UNDEFINED);
}

TEST_F(PaymentDeviceTest, RawCommandNeedsAnOpenPinpad)
{
    peer.setOpenBehaviour({"000", false, 16});
    peer.script("XYZ", {PeerAction::reply("XYZ000raw")});
    // The raw command opens the device first, and its reply comes back whole, with command code
    // and status still in front of the data.
    EXPECT_EQ(device.sendRawCommand("XYZ000"), "XYZ000raw");

    // A second device on the same link keeps its own open state, so it has to open for itself
    // although the fixture's device is already open.
    PaymentDevice unreachable(link, nullptr, 0ms);
    peer.clearRecords();
    // Two silent answers, because the connection check makes two attempts. With only one, the
    // second OPN would get the peer's normal reply and the raw command would go out.
    peer.script("OPN", {});
    peer.script("OPN", {});
    EXPECT_EQ(unreachable.sendRawCommand("XYZ000"), QByteArray());
    EXPECT_EQ(codes(), (QList<QByteArray>{"CLO", "OPN", "CLO", "OPN"})) << "only the open attempts went out";
}

} // namespace
