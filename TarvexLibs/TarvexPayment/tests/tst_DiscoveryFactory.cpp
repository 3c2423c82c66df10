// Finding the PIN pad: every candidate port gets a close command, the first PIN pad that
// answers it with 0, 9 or 15 becomes the device, and only that device reaches the host.

#include "AbecsPeer.h"
#include "AbecsTestSupport.h"

#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvex;
using tarvex::test::AbecsPeer;
using tarvex::test::AckMode;
using tarvex::test::PeerAction;

namespace {

using namespace std::chrono_literals;

// Short limits keep the tests quick, as a port that stays silent is given up only after its waits
// have run out.
AbecsLinkTimings fastTimings()
{
    AbecsLinkTimings timings;
    timings.waitStep = 100ms;
    timings.replyCap = 2s;
    timings.cardholderReplyCap = 2s;
    return timings;
}

// Remembers every device announced to the host.
class RecordingCallbacks : public CallbacksDummy
{
public:
    // Keeps only the address and owns nothing. The tests compare these pointers and never follow
    // them, since the factory may already have dropped the device.
    void setDevice(IPaymentDevice &device) override { announced.push_back(&device); }
    std::vector<IPaymentDevice *> announced;
};

// A factory whose candidate list is fixed by the test.
class TestFactory : public PaymentDeviceFactory
{
public:
    explicit TestFactory(QStringList ports)
        : PaymentDeviceFactory(fastTimings(), 0ms)
    {
        // Replaces the system's port list, so no real port of the machine is probed. The lambda
        // holds a pointer to this factory and its own copy of the ports, and it notes each name it
        // is asked for.
        setPortListProvider([this, ports](const QString &name) {
            requestedNames.append(name);
            return ports;
        });
    }

    // Ports whose transport cannot even be made.
    QStringList brokenPorts;
    QStringList requestedNames;
    QStringList transportsMade;

protected:
    std::shared_ptr<IPinpadDevice> createTransport(const QString &port) override
    {
        // Noted before the throw, so a broken port also counts as tried.
        transportsMade.append(port);
        if (brokenPorts.contains(port))
            throw std::runtime_error("no such device");
        // Ports that are not broken get the real transport, which talks to the scripted peer over
        // its device path.
        return PaymentDeviceFactory::createTransport(port);
    }
};

void answerClose(AbecsPeer &peer, const QByteArray &status)
{
    peer.script("CLO", {PeerAction::reply("CLO" + status)});
}

void stayMute(AbecsPeer &peer)
{
    // Several silent turns are queued so that repeated sends of the close command go unanswered
    // too.
    peer.setAckScript({AckMode::Silence, AckMode::Silence, AckMode::Silence, AckMode::Silence});
}

} // namespace

TEST(DiscoveryFactory, ProbeAcceptsOnlyTheStatusesOfAnAnsweringPinPad)
{
    struct Case
    {
        QByteArray status; // empty: the port stays mute
        bool accepted;
    };
    // The accepted statuses are single values, not a range: 014 and 016 on either side of 015 are
    // refused, and so is 010 right after 009.
    const Case cases[] = {
        {"000", true},  {"009", true},  {"015", true},  {"014", false}, {"010", false},
        {"001", false}, {"016", false}, {"025", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.isEmpty() ? QByteArray("mute").constData() : c.status.constData());
        AbecsPeer peer;
        if (c.status.isEmpty())
            stayMute(peer);
        else
            answerClose(peer, c.status);

        auto callbacks = std::make_shared<RecordingCallbacks>();
        TestFactory factory({peer.devicePath()});
        auto device = factory.createPaymentDevice(WIRED, callbacks, QString());

        EXPECT_EQ(device != nullptr, c.accepted);
        // The first command is checked only for a peer that answers: the probe must begin with
        // CLO.
        if (!c.status.isEmpty()) {
            ASSERT_FALSE(peer.commandCodes().isEmpty());
            EXPECT_EQ(peer.commandCodes().first(), QByteArray("CLO"));
        }
    }
}

TEST(DiscoveryFactory, FirstAnsweringPortWinsAndLaterPortsAreNeverOpened)
{
    AbecsPeer otherDevice; // a port that holds something that is no PIN pad
    stayMute(otherDevice);
    AbecsPeer refusing;
    answerClose(refusing, "014");
    AbecsPeer pinpad;
    AbecsPeer secondPinpad;

    auto callbacks = std::make_shared<RecordingCallbacks>();
    // The list order is the probing order: a mute port, one that refuses with 014, then two PIN
    // pads that would both answer.
    TestFactory factory({otherDevice.devicePath(), refusing.devicePath(), pinpad.devicePath(),
                         secondPinpad.devicePath()});
    auto device = factory.createPaymentDevice(WIRED, callbacks, QStringLiteral("ttyS7"));

    ASSERT_TRUE(device);
    // The name given by the caller reaches the port list provider unchanged, and the list is asked
    // for only once.
    EXPECT_EQ(factory.requestedNames, QStringList{QStringLiteral("ttyS7")});
    EXPECT_EQ(factory.transportsMade,
              (QStringList{otherDevice.devicePath(), refusing.devicePath(), pinpad.devicePath()}));
    // Probing sends CLO and nothing else. The device is therefore returned closed, as the last
    // check of this test confirms, and its first operation has to open it.
    EXPECT_EQ(pinpad.commandCodes(), QList<QByteArray>{"CLO"});
    EXPECT_TRUE(secondPinpad.commandCodes().isEmpty());

    // Only the device returned was announced to the host: the two refused probes never were,
    // so the host holds no reference to a device the factory dropped.
    ASSERT_EQ(callbacks->announced.size(), 1u);
    EXPECT_EQ(callbacks->announced.front(), device.get());
    EXPECT_EQ(device->deviceType(), DeviceType::Pinpad);
    EXPECT_FALSE(device->isOpen());
}

TEST(DiscoveryFactory, DeviceFoundTalksToItsPortAndReachesTheHost)
{
    AbecsPeer pinpad;
    auto callbacks = std::make_shared<RecordingCallbacks>();
    TestFactory factory({pinpad.devicePath()});
    auto device = factory.createPaymentDevice(WIRED, callbacks, QString());
    ASSERT_TRUE(device);
    pinpad.clearRecords();

    // The next operation opens the PIN pad on the same port.
    EXPECT_EQ(device->display(QStringLiteral("OLA"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code,
              AbecsResult::ST_OK);
    // The probe's records were cleared above, so this CLO belongs to the opening: the device sends
    // CLO and OPN before the DSP that display asked for.
    EXPECT_EQ(pinpad.commandCodes(), (QList<QByteArray>{"CLO", "OPN", "DSP"}));
    EXPECT_TRUE(device->getPinpadDevice());
}

TEST(DiscoveryFactory, NoCandidateGivesNoDeviceAndNoLogLine)
{
    // The capture must exist before the scan starts, or lines written during it would be missed.
    abecstest::LogCapture log;
    auto callbacks = std::make_shared<RecordingCallbacks>();
    TestFactory factory({});
    EXPECT_FALSE(factory.createPaymentDevice(WIRED, callbacks, QStringLiteral("ttyUSB0")));
    EXPECT_TRUE(callbacks->announced.empty());
    EXPECT_FALSE(log.text().contains(QStringLiteral("Failed to open connection")));
}

TEST(DiscoveryFactory, PortThatCannotBeOpenedIsSkippedSilently)
{
    AbecsPeer pinpad;
    abecstest::LogCapture log;
    // This transport can be made but its port cannot be opened. That is an ordinary case during a
    // scan: no log line, and the next port is tried. A transport that throws, as in the next test,
    // does leave a line.
    TestFactory factory({QStringLiteral("/nonexistent/ttyPINPAD"), pinpad.devicePath()});
    auto device = factory.createPaymentDevice(WIRED, std::make_shared<RecordingCallbacks>(), QString());
    EXPECT_TRUE(device);
    EXPECT_FALSE(log.text().contains(QStringLiteral("Failed to open connection")));
}

TEST(DiscoveryFactory, TransportThatThrowsCostsOneCriticalLineAndTheScanGoesOn)
{
    AbecsPeer pinpad;
    abecstest::LogCapture log;
    TestFactory factory({QStringLiteral("/dev/broken0"), pinpad.devicePath()});
    // Read when the transport is made, so it can be set after the factory is built as long as the
    // scan has not begun.
    factory.brokenPorts = {QStringLiteral("/dev/broken0")};
    auto device = factory.createPaymentDevice(WIRED, std::make_shared<RecordingCallbacks>(), QString());

    EXPECT_TRUE(device);
    // Exactly one line for the port, which it names; the exception must not leave the factory or
    // end the scan.
    EXPECT_EQ(log.text().count(QStringLiteral("Failed to open connection with port: /dev/broken0")), 1);
}

TEST(DiscoveryFactory, OtherConnectionTypesNeverTouchAPort)
{
    // Bluetooth and three plain numbers cast to the enum must all end without a device. The port
    // list is not even asked for, although it holds a PIN pad that would answer.
    for (int type : {int(BLUETOOTH), 0, 4, -1}) {
        SCOPED_TRACE(type);
        AbecsPeer pinpad;
        auto callbacks = std::make_shared<RecordingCallbacks>();
        TestFactory factory({pinpad.devicePath()});
        EXPECT_FALSE(factory.createPaymentDevice(PinpadConnectionType(type), callbacks, QString()));
        EXPECT_TRUE(factory.requestedNames.isEmpty());
        EXPECT_TRUE(factory.transportsMade.isEmpty());
        EXPECT_TRUE(callbacks->announced.empty());
    }
}

TEST(DiscoveryFactory, SimulatorIsMadeWithoutTouchingAPort)
{
    AbecsPeer pinpad;
    auto callbacks = std::make_shared<RecordingCallbacks>();
    TestFactory factory({pinpad.devicePath()});
    // The peer's path is given both as the name and in the port list, so a simulator that used
    // either of them would show up in the records.
    auto device = factory.createPaymentDevice(SIMULATOR, callbacks, pinpad.devicePath());

    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceType(), DeviceType::Simulated);
    EXPECT_TRUE(factory.requestedNames.isEmpty());
    EXPECT_TRUE(factory.transportsMade.isEmpty());
    EXPECT_TRUE(pinpad.commandCodes().isEmpty());
}

TEST(DiscoveryFactory, SystemListPutsANamedDevicePathFirst)
{
    // Pseudo-terminals are not listed by the system: a path given by name is still a candidate.
    const QStringList ports = PaymentDeviceFactory::systemPortList(QStringLiteral("/dev/pts/999"));
    ASSERT_FALSE(ports.isEmpty());
    EXPECT_EQ(ports.first(), QStringLiteral("/dev/pts/999"));
    // The path is put in front once and must not appear a second time further down the list.
    EXPECT_EQ(ports.count(QStringLiteral("/dev/pts/999")), 1);

    // A bare name that the system does not list adds nothing.
    EXPECT_FALSE(PaymentDeviceFactory::systemPortList(QStringLiteral("ttyNOSUCHPORT"))
                     .contains(QStringLiteral("ttyNOSUCHPORT")));
}
