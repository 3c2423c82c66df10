// Packet framing of the ABECS link: stuffing, CRC and the device kind a transport gives.

#include "AbecsPeer.h"

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace tarvex;
using tarvex::test::AbecsPeer;

namespace {

// A transport that only names its kind; framing never touches the line.
class KindOnlyTransport : public IPinpadDevice
{
public:
    explicit KindOnlyTransport(int kind) : m_kind(kind) {}
    bool open() override { return false; }
    void close() override {}
    bool isOpen() override { return false; }
    PinpadConnectionType connectionType() const override { return PinpadConnectionType(m_kind); }
    qint64 write(const QByteArray &) override { return -1; }
    bool waitForReadyRead(int) override { return false; }
    bool read(char &) override { return false; }
    QByteArray readAll() override { return {}; }
    qint64 bytesAvailable() override { return 0; }
    bool reconnect() override { return false; }
    void handleError() override {}

private:
    int m_kind;
};

AbecsPinpadProtocol makeLink(int kind = WIRED)
{
    return AbecsPinpadProtocol(nullptr, std::make_shared<KindOnlyTransport>(kind));
}

TEST(LinkFraming, PacketsOfKnownPayloads)
{
    const auto link = makeLink();
    struct Case
    {
        QByteArray payload;
        QByteArray packet;
    };
    const Case cases[] = {
        {QByteArray::fromHex("41134216431744"), QByteArray::fromHex("1641133342133643133744" "17" "e618")},
        {"GIN00200", QByteArray::fromHex("16" "47494e3030323030" "17" "eeca")},
        {QByteArray(), QByteArray::fromHex("16" "17" "62d6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload.toHex().constData());
        EXPECT_EQ(link.convertRequest(c.payload).toHex(' '), c.packet.toHex(' '));
    }
}

TEST(LinkFraming, CrcBytesAreNeverStuffed)
{
    const auto link = makeLink();
    int found = 0;
    for (int i = 0; i < 5000 && found < 6; ++i) {
        const QByteArray payload = "CMD" + QByteArray::number(i);
        const quint16 crc = AbecsPeer::crc16(payload + '\x17');
        const auto control = [](quint8 b) { return b == 0x13 || b == 0x16 || b == 0x17; };
        if (!control(crc >> 8) && !control(crc & 0xFF))
            continue;
        ++found;
        const QByteArray packet = link.convertRequest(payload);
        EXPECT_EQ(packet.size(), payload.size() + 4) << payload.constData();
        EXPECT_EQ(quint8(packet.at(packet.size() - 2)), crc >> 8);
        EXPECT_EQ(quint8(packet.at(packet.size() - 1)), crc & 0xFF);
    }
    EXPECT_EQ(found, 6);
}

TEST(LinkFraming, UnstuffingKeepsUnknownEscapes)
{
    const auto link = makeLink();
    struct Case
    {
        QByteArray stuffed;
        QByteArray plain;
    };
    const Case cases[] = {
        {QByteArray::fromHex("133313361337"), QByteArray::fromHex("131617")},
        {QByteArray::fromHex("41134142"), QByteArray::fromHex("41134142")}, // DC3 + other byte: both stay
        {QByteArray::fromHex("411313"), QByteArray::fromHex("411313")},
        {QByteArray::fromHex("4113"), QByteArray::fromHex("4113")}, // a DC3 at the end stays
        {QByteArray::fromHex("00130037"), QByteArray::fromHex("00130037")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link.replaceControlCharacters(c.stuffed).toHex(' '), c.plain.toHex(' ')) << c.stuffed.toHex().constData();
}

TEST(LinkFraming, AgreesWithAnIndependentFramerAndUnframesBack)
{
    const auto link = makeLink();
    QRandomGenerator random(20261214);
    for (int round = 0; round < 500; ++round) {
        QByteArray payload(random.bounded(0, 300), '\0');
        for (char &c : payload)
            c = char(random.bounded(0, 256));
        const QByteArray packet = link.convertRequest(payload);
        ASSERT_EQ(packet, AbecsPeer::frame(payload)) << payload.toHex().constData();
        // What the reader does: everything between SYN and the CRC, unstuffed, is payload + ETB.
        ASSERT_EQ(link.replaceControlCharacters(packet.mid(1, packet.size() - 3)), payload + '\x17');
    }
}

TEST(LinkFraming, DeviceKindFollowsTheConnection)
{
    struct Case
    {
        int connection;
        DeviceType::CODE kind;
    };
    for (const Case &c : {Case{SIMULATOR, DeviceType::Simulated}, Case{BLUETOOTH, DeviceType::MobilePos},
                          Case{WIRED, DeviceType::Pinpad}, Case{7, DeviceType::Simulated}})
        EXPECT_EQ(makeLink(c.connection).deviceType(), c.kind) << c.connection;
}

TEST(LinkFraming, SessionKeySwitchesTheChannel)
{
    auto link = makeLink();
    EXPECT_FALSE(link.isSecureCommunicationActive());
    link.setEncryptionKey(QByteArray(16, 'k'));
    EXPECT_TRUE(link.isSecureCommunicationActive());

    // The encrypted form of a command: DC2, then length, CRC and command, zero-filled to 16.
    const QByteArray command = "GIX000";
    const QByteArray payload = link.encryptCommand(command);
    ASSERT_EQ(payload.size(), 1 + 16);
    EXPECT_EQ(payload.at(0), '\x12');
    const QByteArray block = AbecsPeer::aesDecrypt(QByteArray(16, 'k'), payload.mid(1));
    EXPECT_EQ(block.toHex(' '), (QByteArray::fromHex("0006") + [&] {
                                    const quint16 crc = AbecsPeer::crc16(command);
                                    return QByteArray(1, char(crc >> 8)) + char(crc & 0xFF);
                                }() + command + QByteArray(6, '\0')).toHex(' '));

    link.setEncryptionKey({});
    EXPECT_FALSE(link.isSecureCommunicationActive());
}

} // namespace
