#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

namespace tarvex {

namespace {

using Clock = std::chrono::steady_clock;

quint16 crc16(const QByteArray &bytes)
{
    return EncryptionHelper().CRC16(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void appendBigEndian16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

EncryptionHelper::Bytes toBytes(const QByteArray &bytes)
{
    return EncryptionHelper::Bytes(bytes.begin(), bytes.end());
}

// A reply as text for recognising it: Latin-1, up to its first zero byte.
QString replyText(const QByteArray &reply)
{
    const qsizetype zero = reply.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? reply : reply.left(zero));
}

bool isNotification(const QByteArray &reply)
{
    return AbecsCommandsEnum::fromString(replyText(reply)) == AbecsCommandsEnum::NOTIFICATION;
}

// Commands that wait for the cardholder: the PIN pad may take minutes before it answers.
bool waitsForCardholder(const QByteArray &code)
{
    static const QByteArray codes[] = {"GCR", "GCX", "GPN", "GOC", "GOX", "CKE", "GCD", "MNU", "RMC"};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

} // namespace

AbecsPinpadProtocol::AbecsPinpadProtocol(std::shared_ptr<IPaymentCallbacks> callbacks,
                                         std::shared_ptr<IPinpadDevice> device, AbecsLinkTimings timings)
    : IPaymentProtocol(std::move(callbacks))
    , m_device(std::move(device))
    , m_timings(timings)
{
}

AbecsPinpadProtocol::~AbecsPinpadProtocol() = default;

QByteArray AbecsPinpadProtocol::send(const QByteArray &command)
{
    if (!m_device->reconnect()) {
        emit m_device->deviceDisconnected();
        return {};
    }

    // An abort asked for while no command ran belongs to no command.
    m_abortRequested.exchange(false);
    m_currentCommand = command.left(3);
    m_secureExchange = isSecureCommunicationActive();
    m_timedOut = false;
    m_deadline = Clock::now() + replyCapFor(m_currentCommand);

    QByteArray reply;
    try {
        reply = m_secureExchange ? sendEncrypted(command) : sendPlain(command);
    } catch (const std::exception &error) {
        // Ciphertext that cannot be decrypted is no reply at all; the device then recovers
        // the link as for any missing reply.
        qWarning() << "Reply of" << m_currentCommand << "could not be decrypted:" << error.what();
        reply.clear();
    }
    if (m_timedOut)
        qWarning() << "No reply of" << m_currentCommand << "within" << replyCapFor(m_currentCommand).count() << "ms";
    m_device->close();
    return reply;
}

bool AbecsPinpadProtocol::reconnect() const
{
    return m_device->reconnect();
}

void AbecsPinpadProtocol::requestAbort()
{
    qDebug() << "Abort requested!";
    m_abortRequested.exchange(true);
}

DeviceType::CODE AbecsPinpadProtocol::deviceType() const
{
    switch (m_device ? int(m_device->connectionType()) : 0) {
    case BLUETOOTH:
        return DeviceType::MobilePos;
    case WIRED:
        return DeviceType::Pinpad;
    default:
        return DeviceType::Simulated;
    }
}

std::optional<QString> AbecsPinpadProtocol::getClearDataViaCallback(const GetClearDataRequest &request)
{
    return m_callbacks ? m_callbacks->getClearData(request) : std::nullopt;
}

std::optional<int> AbecsPinpadProtocol::getMenuSelectionViaCallback(const GetMenuSelectionRequest &request)
{
    return m_callbacks ? m_callbacks->getMenuSelection(request) : std::nullopt;
}

std::optional<int> AbecsPinpadProtocol::notifyViaCallback(const QString &text, TransactionStatus::CODE status,
                                                          AbecsCommandsEnum::CODE command)
{
    return m_callbacks ? m_callbacks->notify(text, status, command) : std::nullopt;
}

std::shared_ptr<IPinpadDevice> AbecsPinpadProtocol::getPinpadDevice()
{
    return m_device;
}

QByteArray AbecsPinpadProtocol::sendPlain(const QByteArray &payload) const
{
    const QByteArray packet = convertRequest(payload);
    for (int sends = 1;; ++sends) {
        m_device->write(packet);
        if (m_device->bytesAvailable() <= 0)
            m_device->waitForReadyRead(int(m_timings.waitStep.count()));
        char answer = 0;
        const bool answered = m_device->read(answer);
        if (!answered || answer == NAK) {
            // No acknowledgement within the step, or a rejected packet: the same packet again.
            if (sends < maxAttempts)
                continue;
            m_device->readAll();
            return {};
        }
        if ((answer & ~0x10) == ACK)
            return receiveResponseOrNotification();
        m_device->readAll();
        return {};
    }
}

QByteArray AbecsPinpadProtocol::receiveResponseOrNotification() const
{
    for (;;) {
        const QByteArray reply = receive();
        if (!isNotification(reply))
            return reply;
        // The PIN pad sends its real reply (or a further notification) after this one, without
        // a new command; the overall cap still bounds how long that may go on.
        notifyHost(reply);
    }
}

QByteArray AbecsPinpadProtocol::receive() const
{
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        char firstByte = 0;
        if (!waitForResponseOrAbort(firstByte)) {
            if (m_timedOut)
                return {};
            return m_currentCommand + QByteArray("013");
        }
        QByteArray reply = readResponse(firstByte);
        if (!reply.isEmpty() && m_secureExchange)
            reply = unwrapSecureReply(reply);
        if (!reply.isEmpty())
            return reply;
        if (m_timedOut)
            return {};
        // A damaged packet: the PIN pad sends it again on NAK.
        m_device->readAll();
        m_device->write(QByteArray(1, NAK));
    }
    return {};
}

QByteArray AbecsPinpadProtocol::sendEncrypted(const QByteArray &command) const
{
    // The reply is decrypted and checked packet by packet inside receive, so that a damaged
    // encrypted reply is asked for again with NAK instead of running the command twice.
    return sendPlain(encryptCommand(command));
}

QByteArray AbecsPinpadProtocol::encryptCommand(const QByteArray &command) const
{
    QByteArray block;
    block.reserve(command.size() + 4);
    appendBigEndian16(block, quint16(command.size()));
    appendBigEndian16(block, crc16(command));
    block.append(command);

    EncryptionHelper::Bytes cipher;
    EncryptionHelper().encryptAES128(toBytes(block), cipher, toBytes(m_sessionKey));
    block.fill('\0');

    QByteArray payload(1, DC2);
    payload.append(reinterpret_cast<const char *>(cipher.data()), qsizetype(cipher.size()));
    return payload;
}

QByteArray AbecsPinpadProtocol::unwrapSecureReply(const QByteArray &payload) const
{
    if (payload.isEmpty())
        return {};
    if (payload.at(0) != DC2) {
        // Without the session key a reply proves nothing; only a refusal may come in clear.
        const bool success = payload.mid(3, 3) == "000";
        if (success && !isNotification(payload)) {
            qWarning() << "Plain success reply refused on the encrypted channel:" << payload.left(3);
            return {};
        }
        return payload;
    }

    EncryptionHelper::Bytes plain;
    EncryptionHelper().decryptAES128(toBytes(payload.mid(1)), plain, toBytes(m_sessionKey));
    const QByteArray block(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
    std::fill(plain.begin(), plain.end(), 0);
    if (block.size() < 4)
        return {};
    const quint16 length = bigEndian16(block, 0);
    const quint16 crc = bigEndian16(block, 2);
    if (length == 0 || length > block.size() - 4)
        return {};
    const QByteArray reply = block.mid(4, length);
    if (crc16(reply) != crc)
        return {};
    return reply;
}

bool AbecsPinpadProtocol::waitForResponseOrAbort(char &firstByte) const
{
    int canCount = 1;
    for (;;) {
        if (!m_device->isOpen())
            return false;
        if (m_device->bytesAvailable() > 0)
            return true;
        const std::chrono::milliseconds remaining = remainingTime();
        if (remaining.count() <= 0) {
            // The reply is overdue: ask the PIN pad to drop the command and give up. An abort
            // under way still ends as an abort.
            m_timedOut = !m_abortRequested.exchange(false);
            m_device->write(QByteArray(1, CAN));
            return false;
        }
        if (m_device->waitForReadyRead(int(std::min(m_timings.waitStep, remaining).count())))
            return true;
        if (m_device->read(firstByte))
            return true;
        if (!m_device->isOpen())
            return false;
        if (!m_abortRequested.load())
            continue;

        qDebug() << "Command aborted!";
        m_device->write(QByteArray(1, CAN));
        if (m_device->bytesAvailable() <= 0)
            m_device->waitForReadyRead(int(m_timings.waitStep.count()));
        char answer = 0;
        const bool answered = m_device->read(answer);
        if (canCount == maxAttempts || (answered && answer == EOT)) {
            m_abortRequested.exchange(false);
            return false;
        }
        ++canCount;
    }
}

QByteArray AbecsPinpadProtocol::readResponse(char &lastByte) const
{
    bool synSeen = lastByte == SYN;
    QByteArray collected;
    for (;;) {
        char byte = 0;
        if (!readByte(byte))
            return {};
        lastByte = byte;
        if (!synSeen) {
            if (byte == SYN) {
                synSeen = true;
                continue;
            }
            if (byte == ETB)
                break;
            continue;
        }
        if (byte == ETB)
            break;
        collected.append(byte);
    }
    collected.append(ETB);
    const QByteArray unstuffed = replaceControlCharacters(collected);

    // The CRC may still be on the line when the ETB has been read.
    char high = 0;
    char low = 0;
    if (!readByte(high) || !readByte(low))
        return {};
    const quint16 received = quint16((quint8(high) << 8) | quint8(low));
    if (crc16(unstuffed) != received)
        return {};
    return unstuffed.chopped(1);
}

bool AbecsPinpadProtocol::readByte(char &byte) const
{
    if (m_device->bytesAvailable() <= 0) {
        const std::chrono::milliseconds remaining = remainingTime();
        if (remaining.count() <= 0) {
            m_timedOut = true;
            return false;
        }
        // One silent step inside a packet ends it: the PIN pad sends a packet in one go.
        m_device->waitForReadyRead(int(std::min(m_timings.waitStep, remaining).count()));
    }
    return m_device->read(byte);
}

std::chrono::milliseconds AbecsPinpadProtocol::remainingTime() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
}

QByteArray AbecsPinpadProtocol::convertRequest(const QByteArray &payload) const
{
    QByteArray stuffed = payload;
    // DC3 first, so that the escapes added for SYN and ETB are not escaped again.
    stuffed.replace(QByteArray(1, DC3), QByteArray("\x13\x33", 2));
    stuffed.replace(QByteArray(1, SYN), QByteArray("\x13\x36", 2));
    stuffed.replace(QByteArray(1, ETB), QByteArray("\x13\x37", 2));

    QByteArray packet;
    packet.reserve(stuffed.size() + 4);
    packet.append(SYN);
    packet.append(stuffed);
    packet.append(ETB);
    appendBigEndian16(packet, crc16(payload + ETB));
    return packet;
}

QByteArray AbecsPinpadProtocol::replaceControlCharacters(const QByteArray &stuffed) const
{
    QByteArray out;
    out.reserve(stuffed.size());
    for (qsizetype i = 0; i < stuffed.size(); ++i) {
        const char byte = stuffed.at(i);
        if (byte != DC3 || i + 1 >= stuffed.size()) {
            out.append(byte);
            continue;
        }
        const char next = stuffed.at(++i);
        if (next == 0x33 || next == 0x36 || next == 0x37) {
            out.append(char(next - 0x20));
        } else {
            out.append(byte);
            out.append(next);
        }
    }
    return out;
}

QString AbecsPinpadProtocol::formatNotificationMessage(const QString &reply) const
{
    const QString text = reply.mid(9, 32);
    qDebug().noquote() << "NOTIFICATION: " + text;
    if (m_currentCommand == "GPN")
        return QStringLiteral("SOLICITE: ") + text;
    return text;
}

void AbecsPinpadProtocol::notifyHost(const QByteArray &reply) const
{
    const QString text = formatNotificationMessage(replyText(reply));
    if (m_callbacks)
        m_callbacks->notify(text, TransactionStatus::UNDEFINED,
                            AbecsCommandsEnum::fromString(QString::fromLatin1(m_currentCommand)));
}

std::chrono::milliseconds AbecsPinpadProtocol::replyCapFor(const QByteArray &commandCode) const
{
    return waitsForCardholder(commandCode) ? m_timings.cardholderReplyCap : m_timings.replyCap;
}

} // namespace tarvex
