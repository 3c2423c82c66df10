// The wired transport over pseudo-terminals: byte operations, loss of the PIN pad, and the
// scan that finds a PIN pad that moved to another port.

#include "AbecsPeer.h"

#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace tarvex;
using tarvex::test::AbecsPeer;
using tarvex::test::PeerAction;

namespace {

// Exercises PinpadDeviceWired against AbecsPeer, which plays the PIN pad at the far end of a
// pseudo-terminal. The first tests check reading, writing, closing and loss on one port, and two
// table tests check the static rules for errors and candidate ports without a device. Most
// Reconnect tests start from a port that does not exist and supply a fixed list of ports, so
// reconnect() has to probe the peers in that order.
const AbecsLinkTimings kProbeTimings{100ms, 400ms, 400ms};

// Waits in turns of 20 ms, 50 at most, so about one second. A single wait is not enough because it
// may return with only part of the bytes. Nothing is read here; the bytes stay buffered for the
// caller.
bool waitForBytes(PinpadDeviceWired &transport, qint64 count)
{
    for (int i = 0; i < 50 && transport.bytesAvailable() < count; ++i)
        transport.waitForReadyRead(20);
    return transport.bytesAvailable() >= count;
}

TEST(SerialTransport, BytesFlowBothWaysAndZeroIsAByte)
{
    AbecsPeer peer;
    PinpadDeviceWired transport(peer.devicePath());
    EXPECT_EQ(transport.connectionType(), WIRED);
    EXPECT_FALSE(transport.isOpen());

    ASSERT_TRUE(transport.open());
    EXPECT_TRUE(transport.isOpen());

    char byte = 'x';
    EXPECT_FALSE(transport.read(byte)) << "nothing buffered, nothing read";

    // The length is passed because a QByteArray made from the bare literal would end at the zero
    // byte.
    peer.writeRaw(QByteArray("\0A", 2));
    ASSERT_TRUE(waitForBytes(transport, 2));
    ASSERT_TRUE(transport.read(byte));
    EXPECT_EQ(byte, '\0');
    ASSERT_TRUE(transport.read(byte));
    EXPECT_EQ(byte, 'A');

    // Bytes the host writes reach the PIN pad: a framed packet is acknowledged.
    EXPECT_EQ(transport.write(AbecsPeer::frame("DSP000")), 10);
    ASSERT_TRUE(waitForBytes(transport, 1));
    EXPECT_EQ(transport.readAll().left(1), QByteArray("\x06"));

    transport.close();
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(transport.bytesAvailable(), 0);
}

TEST(SerialTransport, StaleBytesAreDroppedWhenThePortOpens)
{
    AbecsPeer peer;
    PinpadDeviceWired transport(peer.devicePath());
    ASSERT_TRUE(transport.open());
    peer.writeRaw("late EOT\x04");
    // All 9 bytes, the 8 of the text and the EOT, must have arrived before the close; one still on
    // its way could turn up after the second open and fail the test.
    ASSERT_TRUE(waitForBytes(transport, 9));
    transport.close();

    ASSERT_TRUE(transport.open());
    EXPECT_FALSE(transport.waitForReadyRead(50));
    EXPECT_EQ(transport.bytesAvailable(), 0);
}

TEST(SerialTransport, UnplugClosesTheTransportAndIsReportedOnce)
{
    AbecsPeer peer;
    PinpadDeviceWired transport(peer.devicePath());
    int disconnections = 0;
    QObject::connect(&transport, &IPinpadDevice::deviceDisconnected, [&] { ++disconnections; });
    ASSERT_TRUE(transport.open());

    peer.unplug();
    // Keeps waiting after the loss on purpose: every further turn is a chance to report it again,
    // and the count must still be 1.
    for (int i = 0; i < 5; ++i)
        transport.waitForReadyRead(20);

    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(disconnections, 1);
    EXPECT_TRUE(PinpadDeviceWired::isDisconnectingError(QSerialPort::SerialPortError(transport.lastError())))
        << transport.lastError();
}

TEST(SerialTransport, WhichErrorsMeanThePinpadIsGone)
{
    struct Case
    {
        QSerialPort::SerialPortError error;
        bool gone;
    };
    const Case cases[] = {
        {QSerialPort::NoError, false},           {QSerialPort::DeviceNotFoundError, true},
        {QSerialPort::PermissionError, true},    {QSerialPort::OpenError, true},
        {QSerialPort::WriteError, false},        {QSerialPort::ReadError, true},
        {QSerialPort::ResourceError, true},      {QSerialPort::UnsupportedOperationError, false},
        {QSerialPort::UnknownError, true},       {QSerialPort::TimeoutError, false},
        {QSerialPort::NotOpenError, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PinpadDeviceWired::isDisconnectingError(c.error), c.gone) << c.error;
}

TEST(SerialTransport, CandidatePortsKeepTheSystemOrder)
{
    using Port = PinpadDeviceWired::PortIdentity;
    // Indexes 2, 3 and 4 qualify by their maker's id. Index 0 has none, and the ids of 1 and 5 are
    // not accepted, so such a port gets in only by name.
    const QList<Port> ports = {
        {"ttyS0", std::nullopt}, {"ttyUSB0", 0x0403}, {"ttyACM0", 0x11CA},
        {"ttyUSB1", 0x1753},     {"ttyACM1", 0x1234}, {"ttyUSB2", 0x1754},
    };
    struct Case
    {
        QString name;
        QList<qsizetype> indexes;
    };
    // A named port is put in by position, not in front: ttyUSB2 comes last as index 5. A name that
    // is not in the list adds nothing.
    const Case cases[] = {
        {QString(), {2, 3, 4}},
        {"ttyS0", {0, 2, 3, 4}},   // the named port whatever its maker, at its place
        {"ttyUSB1", {2, 3, 4}},    // listed once
        {"ttyUSB2", {2, 3, 4, 5}},
        {"ttyNONE", {2, 3, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PinpadDeviceWired::candidateIndexes(c.name, ports), c.indexes) << c.name.toStdString();
}

class Reconnect : public ::testing::Test
{
protected:
    // A port that no longer exists. (An unplugged pseudo-terminal's number may be taken at
    // once by another process, so a vanished port is a path that never existed.)
    QString gonePort() const { return m_dir.filePath(QStringLiteral("ttyUSB9")); }

    // A transport on `port` that scans `candidates`.
    std::unique_ptr<PinpadDeviceWired> transportOn(const QString &port, const QStringList &candidates)
    {
        auto transport = std::make_unique<PinpadDeviceWired>(port);
        transport->setProbeTimings(kProbeTimings);
        // The list is captured by value because the provider is called later, when this function's
        // arguments may be gone. It stands in for the machine's real ports, so the scan sees only
        // what the test names.
        transport->setPortListProvider([candidates](const QString &) { return candidates; });
        return transport;
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(Reconnect, OpenPortNeedsNoScan)
{
    AbecsPeer pinpad;
    auto transport = transportOn(pinpad.devicePath(), {});
    ASSERT_TRUE(transport->reconnect());
    EXPECT_TRUE(transport->reconnect());
    EXPECT_TRUE(pinpad.commands().isEmpty()) << "no probe";
}

TEST_F(Reconnect, PinpadThatMovedIsFoundOnItsNewPort)
{
    AbecsPeer newPort;
    auto transport = transportOn(gonePort(), {gonePort(), newPort.devicePath()});

    EXPECT_TRUE(transport->reconnect());
    EXPECT_TRUE(transport->isOpen());
    EXPECT_EQ(transport->portLocation(), newPort.devicePath());
    EXPECT_EQ(newPort.commandCodes(), QList<QByteArray>{"CLO"}) << "probed with a close command";
}

// Statuses 000 and 009 end the scan at the first port, and the second must then see no probe. With
// 015 or 011 the port did answer but is passed over, and the second is probed once.
TEST_F(Reconnect, FirstCandidateAnsweringZeroOrNineIsTaken)
{
    struct Case
    {
        QByteArray firstStatus;
        bool firstTaken;
    };
    for (const Case &c : {Case{"000", true}, Case{"009", true}, Case{"015", false}, Case{"011", false}}) {
        SCOPED_TRACE(c.firstStatus.constData());
        AbecsPeer first;
        AbecsPeer second;
        first.script("CLO", {PeerAction::reply("CLO" + c.firstStatus)});
        auto transport = transportOn(gonePort(), {first.devicePath(), second.devicePath()});

        EXPECT_TRUE(transport->reconnect());
        EXPECT_EQ(transport->portLocation(), c.firstTaken ? first.devicePath() : second.devicePath());
        EXPECT_EQ(second.commands().size(), c.firstTaken ? 0 : 1);
    }
}

TEST_F(Reconnect, PortsThatDoNotOpenOrDoNotAnswerArePassedOver)
{
    AbecsPeer silent;
    AbecsPeer pinpad;
    // An empty script makes the peer send no answer to the command, so the probe has to run out of
    // time before the next port is tried.
    silent.script("CLO", {});
    auto transport = transportOn(gonePort(), {gonePort(), silent.devicePath(), pinpad.devicePath()});

    EXPECT_TRUE(transport->reconnect());
    EXPECT_EQ(transport->portLocation(), pinpad.devicePath());
}

TEST_F(Reconnect, NoAnsweringCandidateOrNoScan)
{
    AbecsPeer refusing;
    refusing.script("CLO", {PeerAction::reply("CLO015")});
    auto transport = transportOn(gonePort(), {refusing.devicePath()});
    EXPECT_FALSE(transport->reconnect());
    EXPECT_FALSE(transport->isOpen());
    EXPECT_EQ(refusing.commands().size(), 1);

    // The call above has shown that the candidate is probed; with scanning off the command count
    // must stay at 1, and reconnect() fails because its own port is missing.
    transport->setScanEnabled(false);
    EXPECT_FALSE(transport->reconnect());
    EXPECT_EQ(refusing.commands().size(), 1) << "a probe's own transport does not scan";
}

} // namespace
