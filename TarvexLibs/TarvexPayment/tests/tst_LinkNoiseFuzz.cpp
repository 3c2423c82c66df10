// Line noise, damaged packets and hostile replies must never crash the link, read out of
// range or escape it as an exception. Built also under AddressSanitizer.

#include "AbecsPeer.h"

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <deque>

using namespace std::chrono_literals;
using namespace tarvex;
using tarvex::test::AbecsPeer;

namespace {

const QByteArray kKey = QByteArray::fromHex("0F0E0D0C0B0A09080706050403020100");

// An in-memory line: the host's first write is acknowledged and answered with the scripted
// bytes; the line reads as unplugged once they are used up, so that no exchange waits.
class ScriptedLine : public IPinpadDevice
{
public:
    QByteArray answer;

    bool open() override { return true; }
    void close() override { m_open = false; }
    bool isOpen() override { return m_open; }
    PinpadConnectionType connectionType() const override { return WIRED; }
    qint64 write(const QByteArray &bytes) override
    {
        if (!m_answered) {
            m_answered = true;
            m_input.assign(answer.begin(), answer.end());
        }
        return bytes.size();
    }
    bool waitForReadyRead(int) override
    {
        if (m_input.empty() && ++m_emptyWaits > 2)
            m_open = false;
        return false;
    }
    bool read(char &byte) override
    {
        if (m_input.empty())
            return false;
        byte = m_input.front();
        m_input.pop_front();
        return true;
    }
    QByteArray readAll() override
    {
        QByteArray all;
        for (char c : m_input)
            all.append(c);
        m_input.clear();
        return all;
    }
    qint64 bytesAvailable() override { return qint64(m_input.size()); }
    bool reconnect() override
    {
        m_open = true;
        m_answered = false;
        m_emptyWaits = 0;
        return true;
    }
    void handleError() override {}

private:
    std::deque<char> m_input;
    bool m_open = false;
    bool m_answered = false;
    int m_emptyWaits = 0;
};

QByteArray randomBytes(QRandomGenerator &random, int maxLength)
{
    QByteArray bytes(random.bounded(0, maxLength + 1), '\0');
    static const char special[] = {0x06, 0x15, 0x16, 0x17, 0x13, 0x12, 0x04, 0x00};
    for (char &c : bytes)
        c = random.bounded(4) == 0 ? special[random.bounded(int(sizeof special))] : char(random.bounded(256));
    return bytes;
}

// One packet the PIN pad might send: a good frame, a damaged one, or noise.
QByteArray randomPacket(QRandomGenerator &random, bool secure)
{
    QByteArray payload = randomBytes(random, 80);
    if (secure && random.bounded(2) == 0) {
        QByteArray block;
        const quint16 length = random.bounded(3) == 0 ? quint16(random.bounded(65536)) : quint16(payload.size());
        const quint16 crc = random.bounded(3) == 0 ? quint16(random.bounded(65536)) : AbecsPeer::crc16(payload);
        block.append(char(length >> 8)).append(char(length)).append(char(crc >> 8)).append(char(crc)).append(payload);
        QByteArray cipher = AbecsPeer::aesEncrypt(kKey, block);
        if (random.bounded(4) == 0)
            cipher.chop(random.bounded(1, int(cipher.size()) + 1));
        payload = QByteArray(1, 0x12) + cipher;
    }
    QByteArray packet = AbecsPeer::frame(payload, random.bounded(4) == 0);
    switch (random.bounded(5)) {
    case 0:
        packet.truncate(random.bounded(int(packet.size()) + 1));
        break;
    case 1:
        packet[random.bounded(int(packet.size()))] = char(random.bounded(256));
        break;
    case 2:
        packet = randomBytes(random, 40) + packet;
        break;
    default:
        break;
    }
    return packet;
}

TEST(LinkNoiseFuzz, AnyAnswerEndsTheExchangeCleanly)
{
    QRandomGenerator random(1214);
    auto line = std::make_shared<ScriptedLine>();
    AbecsPinpadProtocol link(nullptr, line, AbecsLinkTimings{1ms, 50ms, 50ms});
    int replies = 0;
    int failures = 0;
    int lost = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool secure = round % 2 == 1;
        link.setEncryptionKey(secure ? kKey : QByteArray());
        QByteArray answer;
        if (random.bounded(3) != 0)
            answer.append(char(random.bounded(4) == 0 ? random.bounded(256) : 0x06));
        for (int packets = random.bounded(4); packets > 0; --packets)
            answer += randomPacket(random, secure);
        line->answer = answer;

        QByteArray reply;
        ASSERT_NO_THROW(reply = link.send("GCR000")) << answer.toHex().constData();
        EXPECT_FALSE(line->isOpen()) << "every exchange closes the port";
        ++(reply.isEmpty() ? failures : reply == "GCR013" ? lost : replies);
    }
    // The rounds reach every outcome, so the readers are really exercised.
    EXPECT_GT(replies, 100);
    EXPECT_GT(failures, 100);
    EXPECT_GT(lost, 100);
}

} // namespace
