/*
 * Plays the PIN pad's end of a serial line over a pseudo-terminal, so that a host can talk to it
 * as to a real port. A worker thread polls the line, parses frames, acknowledges them and hands
 * each command to a scripted answer, a responder or a default one. Answers become a queue of
 * actions, which the same thread sends when they are due, encrypted if the command was. Tests
 * script the peer and read its records from their own threads; m_mutex guards that shared state,
 * and the private receive and send steps run with it already held.
 */
#include "AbecsPeer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace tarvex::test {

namespace {

using Clock = std::chrono::steady_clock;

// SYN and ETB bound a packet, DC3 escapes a control byte inside it and DC2 leads an encrypted
// payload. ACK, NAK, CAN and EOT travel as single bytes outside packets.
constexpr char SYN = 0x16;
constexpr char ETB = 0x17;
constexpr char DC3 = 0x13;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char EOT = 0x04;
constexpr char DC2 = 0x12;

QByteArray bigEndian16(quint16 value)
{
    QByteArray out;
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
    return out;
}

// Reverses the escaping done by frame(): DC3 0x33 becomes 0x13, DC3 0x36 becomes 0x16 and DC3 0x37
// becomes 0x17. A DC3 at the end, or before any other byte, is kept as it stands.
QByteArray unstuff(const QByteArray &stuffed)
{
    QByteArray out;
    for (qsizetype i = 0; i < stuffed.size(); ++i) {
        if (stuffed.at(i) == DC3 && i + 1 < stuffed.size()
            && (stuffed.at(i + 1) == 0x33 || stuffed.at(i + 1) == 0x36 || stuffed.at(i + 1) == 0x37)) {
            out.append(char(stuffed.at(i + 1) - 0x20));
            ++i;
        } else {
            out.append(stuffed.at(i));
        }
    }
    return out;
}

// AES-128 in CBC mode with a zero IV and padding switched off, so the input must be whole 16-byte
// blocks in both directions. Throws on a wrong key or input size and when OpenSSL reports a
// failure.
QByteArray aesCbc(const QByteArray &key, const QByteArray &in, bool encrypt)
{
    if (key.size() != 16 || in.size() % 16 != 0)
        throw std::runtime_error("peer: bad AES input");
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // One spare block, because EVP_CipherUpdate may in general write more than it was given; the
    // resize below cuts the result to the bytes really produced.
    QByteArray out(in.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    const bool ok = EVP_CipherInit_ex2(ctx.get(), EVP_aes_128_cbc(),
                                       reinterpret_cast<const unsigned char *>(key.constData()), iv, encrypt ? 1 : 0,
                                       nullptr)
                        == 1
                    && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
                    && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n1,
                                        reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()))
                           == 1
                    && EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n1, &n2) == 1;
    if (!ok)
        throw std::runtime_error("peer: AES failed");
    out.resize(n1 + n2);
    return out;
}

// PKCS#1 v1.5 encryption under the public key the host sent in its open command.
QByteArray rsaEncrypt(const QByteArray &modulusHex, const QByteArray &exponentHex, const QByteArray &plain)
{
    BIGNUM *n = nullptr;
    BIGNUM *e = nullptr;
    // BN_hex2bn allocates the number when handed a null pointer, and BN_free accepts null, so both
    // can be freed whichever conversion failed.
    if (!BN_hex2bn(&n, modulusHex.constData()) || !BN_hex2bn(&e, exponentHex.constData())) {
        BN_free(n);
        BN_free(e);
        throw std::runtime_error("peer: bad public key");
    }
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so they may not be
    // freed before that. These handles are raw pointers and have to be released before the throw
    // below.
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    const bool made = EVP_PKEY_fromdata_init(fromData) == 1
                      && EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    if (!made)
        throw std::runtime_error("peer: public key not usable");

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::size_t length = 0;
    QByteArray out;
    // The first EVP_PKEY_encrypt call has no output buffer and just reports the size needed; the
    // second one encrypts and sets the length really written.
    bool ok = EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
              && EVP_PKEY_encrypt(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(plain.constData()),
                                  std::size_t(plain.size()))
                     == 1;
    if (ok) {
        out.resize(qsizetype(length));
        ok = EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                              reinterpret_cast<const unsigned char *>(plain.constData()), std::size_t(plain.size()))
             == 1;
        out.resize(qsizetype(length));
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("peer: RSA encryption failed");
    return out;
}

} // namespace

// ---- Actions --------------------------------------------------------------------------------

PeerAction PeerAction::reply(const QByteArray &payload)
{
    PeerAction action;
    action.kind = Kind::Reply;
    action.bytes = payload;
    return action;
}

// The 032 in the head is the text length, so the text is padded or cut to exactly 32 characters:
// "OK" gets 30 spaces, and the payload is 9 + 32 = 41 bytes.
PeerAction PeerAction::notification(const QByteArray &text)
{
    return reply(QByteArray("NTM000032") + text.leftJustified(32, ' ', true));
}

// Holds back the actions queued behind it by moving the next due time; the worker goes on reading
// the line meanwhile.
PeerAction PeerAction::pause(std::chrono::milliseconds duration)
{
    PeerAction action;
    action.kind = Kind::Pause;
    action.duration = duration;
    return action;
}

// The bytes go out without framing or encryption and are not remembered, so a later NAK repeats
// the last reply and not these.
PeerAction PeerAction::raw(const QByteArray &bytes)
{
    PeerAction action;
    action.kind = Kind::Raw;
    action.bytes = bytes;
    return action;
}

// When its turn comes, both ends of the line are closed and the rest of the queue is dropped.
// Nothing reopens the line afterwards.
PeerAction PeerAction::unplug()
{
    PeerAction action;
    action.kind = Kind::Unplug;
    return action;
}

// ---- Wire format ----------------------------------------------------------------------------

quint16 AbecsPeer::crc16(const QByteArray &bytes)
{
    // Polynomial 0x1021, start value 0, highest bit first. For the single byte 0x01 the register
    // starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
    quint16 crc = 0;
    for (char c : bytes) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray AbecsPeer::frame(const QByteArray &payload, bool badCrc)
{
    QByteArray packet(1, SYN);
    for (char c : payload) {
        if (c == DC3 || c == SYN || c == ETB) {
            packet.append(DC3);
            packet.append(char(c + 0x20));
        } else {
            packet.append(c);
        }
    }
    packet.append(ETB);
    // The checksum covers the payload before escaping plus ETB, but not SYN. Its two bytes are
    // appended unescaped, as the receiver takes them by count.
    quint16 crc = crc16(payload + ETB);
    if (badCrc)
        crc ^= 0x5A5A;
    packet.append(bigEndian16(crc));
    return packet;
}

// Fills the last block with zeros: 20 bytes grow to 32. Decryption does not remove the filling, so
// the block must carry its own length, as transmit() arranges.
QByteArray AbecsPeer::aesEncrypt(const QByteArray &key, const QByteArray &plain)
{
    QByteArray filled = plain;
    if (filled.size() % 16)
        filled.append(QByteArray(16 - filled.size() % 16, '\0'));
    return aesCbc(key, filled, true);
}

QByteArray AbecsPeer::aesDecrypt(const QByteArray &key, const QByteArray &cipher)
{
    return aesCbc(key, cipher, false);
}

// ---- Life cycle -----------------------------------------------------------------------------

AbecsPeer::AbecsPeer()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("peer: openpty failed");
    // The peer keeps the slave side open, so that the line stays up between the host's
    // exchanges, and raw, so that nothing the peer writes is echoed or translated.
    termios mode{};
    ::tcgetattr(m_slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(m_slave, TCSANOW, &mode);
    m_path = QString::fromLocal8Bit(name);
    // The thread starts last, because run() uses the descriptors and the due time set above.
    m_nextDue = Clock::now();
    m_thread = std::thread([this] { run(); });
}

AbecsPeer::~AbecsPeer()
{
    {
        // The lock is released before the join, since run() needs it to see the flag; joining
        // while holding it would deadlock. The descriptors are closed after the join, when nobody
        // polls them any more.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_thread.join();
    closeFds();
}

QString AbecsPeer::devicePath() const
{
    return m_path;
}

void AbecsPeer::closeFds()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // A negative m_master marks the line as gone for run(), writeBytes() and the waiting methods,
    // and makes a second call harmless.
    m_master = -1;
    m_slave = -1;
}

void AbecsPeer::run()
{
    for (;;) {
        // The wait is capped at 10 ms, so a stop, an unplug or newly queued bytes are noticed soon
        // even on a silent line.
        int timeoutMs = 10;
        int master = -1;
        quint64 syncRequested = 0;
        {
            std::lock_guard lock(m_mutex);
            // Taken before the poll: a sync requested while the poll is running is not covered by
            // it and waits for the next pass.
            syncRequested = m_syncRequested;
            if (m_stop)
                return;
            if (m_unplugRequested) {
                closeFds();
                m_pending.clear();
                m_unplugRequested = false;
                m_changed.notify_all();
            }
            if (!m_pending.empty()) {
                // A 250 ms pause is thus waited out in polls of at most 10 ms, and an overdue
                // action gives a negative value that is clamped to 0.
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextDue - Clock::now());
                timeoutMs = int(std::clamp<long long>(wait.count(), 0, 10));
            }
            // A sync is answered only after a whole quiet poll, so that bytes still passing
            // through the pseudo-terminal are not missed.
            if (m_syncDone < syncRequested)
                timeoutMs = 10;
            // The poll and read use this copy without the lock, so tests can call in meanwhile. It
            // stays valid because, while the thread runs, no other thread closes the descriptor.
            master = m_master;
        }

        QByteArray received;
        if (master >= 0) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    received = QByteArray(buffer, qsizetype(n));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }

        std::lock_guard lock(m_mutex);
        if (!received.isEmpty()) {
            onBytes(received);
        } else if (m_syncDone < syncRequested) {
            // Nothing was waiting on the line after the request: all of it has been read.
            m_syncDone = syncRequested;
            m_changed.notify_all();
        }
        // Runs on each pass, with or without input; this is how actions behind a pause get sent.
        runDueActions();
    }
}

// ---- Receiving ------------------------------------------------------------------------------

void AbecsPeer::onBytes(const QByteArray &bytes)
{
    for (char c : bytes) {
        // The parse state lives in members, so a packet may arrive split over several reads.
        // Outside a packet, bytes other than SYN, NAK and CAN are ignored.
        switch (m_parseState) {
        case ParseState::Idle:
            if (c == SYN) {
                m_parseState = ParseState::Payload;
                m_stuffed.clear();
                m_raw = QByteArray(1, SYN);
            } else if (c == NAK) {
                ++m_naks;
                retransmit();
            } else if (c == CAN) {
                ++m_cans;
                // A cancel drops whatever has not been sent yet, including the held-back checksum
                // of a delayed reply.
                m_pending.clear();
                if (m_eotOnCan)
                    writeBytes(QByteArray(1, EOT));
            }
            break;
        case ParseState::Payload:
            m_raw.append(c);
            if (c == ETB)
                m_parseState = ParseState::Crc1;
            else
                m_stuffed.append(c);
            break;
        // The two bytes after ETB are taken by position, so a checksum byte equal to SYN or ETB is
        // not mistaken for a delimiter.
        case ParseState::Crc1:
            m_raw.append(c);
            m_crc = quint16(quint8(c) << 8);
            m_parseState = ParseState::Crc2;
            break;
        case ParseState::Crc2:
            m_raw.append(c);
            m_crc |= quint8(c);
            m_parseState = ParseState::Idle;
            onPacket(m_stuffed, m_crc, m_raw);
            break;
        }
    }
}

void AbecsPeer::onPacket(const QByteArray &stuffed, quint16 crc, const QByteArray &raw)
{
    // Counted and recorded before the check, so damaged packets and repeats show up here even
    // though they add no entry to m_commands.
    ++m_packets;
    m_rawPackets.append(raw);
    const QByteArray payload = unstuff(stuffed);
    // A damaged packet is refused without using up an entry of the acknowledgement script.
    if (crc16(payload + ETB) != crc) {
        writeBytes(QByteArray(1, NAK));
        m_changed.notify_all();
        return;
    }
    // Each intact packet takes one scripted mode, and plain Ack applies once the script is used
    // up. With Nak, Garbage or Silence the command is neither recorded nor answered, so a resend
    // after one of them makes two packets but one command.
    AckMode mode = AckMode::Ack;
    if (!m_ackModes.empty()) {
        mode = m_ackModes.front();
        m_ackModes.pop_front();
    }
    switch (mode) {
    case AckMode::Ack:
        writeBytes(QByteArray(1, ACK));
        dispatch(payload);
        break;
    case AckMode::ReplyNow:
        dispatch(payload);
        break;
    case AckMode::Nak:
        writeBytes(QByteArray(1, NAK));
        break;
    case AckMode::Garbage:
        writeBytes(QByteArray(1, 'X'));
        break;
    case AckMode::Silence:
        break;
    }
    m_changed.notify_all();
}

void AbecsPeer::dispatch(const QByteArray &payload)
{
    QByteArray command = payload;
    bool encrypted = false;
    // Without a session key a payload led by DC2 is handled as an ordinary plain command.
    if (!payload.isEmpty() && payload.at(0) == DC2 && !m_sessionKey.isEmpty()) {
        QByteArray block;
        try {
            block = aesDecrypt(m_sessionKey, payload.mid(1));
        } catch (const std::exception &) {
            return;
        }
        if (block.size() < 4)
            return;
        // The block holds a two-byte length, a two-byte checksum, the command and zero filling,
        // high bytes first. A 9-byte command takes 4 + 9 = 13 bytes and is filled to 16; the
        // length cuts the filling off again.
        const quint16 length = quint16((quint8(block.at(0)) << 8) | quint8(block.at(1)));
        const quint16 crc = quint16((quint8(block.at(2)) << 8) | quint8(block.at(3)));
        command = block.mid(4, length);
        if (command.size() != length || crc16(command) != crc)
            return; // a PIN pad drops a block it cannot read; the host's cap ends the wait
        encrypted = true;
    }
    m_commands.append({command, encrypted});

    const QByteArray code = command.left(3);
    // Follows the command: one that came in clear is answered in clear even while a session is up.
    // The copy is taken before an open or a close clears the key.
    const QByteArray replyKey = encrypted ? m_sessionKey : QByteArray();
    // An open discards the old session first, so one that fails leaves none; openAnswer() sets the
    // new key.
    if (code == "OPN")
        m_sessionKey.clear();

    std::optional<Actions> actions;
    // The oldest script for this code wins, then the responder, and the default fills in if there
    // is still no answer. The responder runs on the worker thread with m_mutex held, so it must
    // not call the peer's locking methods.
    auto scripted = m_scripts.find(code);
    if (scripted != m_scripts.end() && !scripted->second.empty()) {
        actions = std::move(scripted->second.front());
        scripted->second.pop_front();
    } else if (m_responder) {
        actions = m_responder(command);
    }
    if (!actions)
        actions = defaultAnswer(command);

    // A close ends the session, whatever the answer.
    if (code == "CLO" || code == "CLX")
        m_sessionKey.clear();

    // A new command abandons what is left of the previous answer, and resetting the due time below
    // also ends a pause in progress.
    m_pending.clear();
    // The key is bound now: the answer to an encrypted close still goes out encrypted.
    for (const PeerAction &action : *actions)
        m_pending.push_back({Clock::now(), action, replyKey});
    m_nextDue = Clock::now();
    runDueActions();
}

AbecsPeer::Actions AbecsPeer::defaultAnswer(const QByteArray &command)
{
    const QByteArray code = command.left(3);
    if (code == "OPN")
        return openAnswer(command);
    if (code == "CLX")
        return {PeerAction::reply("CLX000000")};
    return {PeerAction::reply(code + "000")};
}

AbecsPeer::Actions AbecsPeer::openAnswer(const QByteArray &command)
{
    const QByteArray status = m_openBehaviour.status;
    if (!m_openBehaviour.sendKey)
        return {PeerAction::reply("OPN" + status)};

    // OPN, length, mode, modulus length, 512 hex digits of modulus, exponent length, exponent.
    const QByteArray modulus = command.mid(10, 512);
    // The fixed fields take 3 + 3 + 1 + 3 = 10 characters, the modulus ends at 522 and one digit
    // of exponent length follows, hence 523. A command too short for this gets the bare status and
    // no session.
    const QByteArray exponent = command.mid(523);
    if (modulus.size() != 512 || exponent.isEmpty())
        return {PeerAction::reply("OPN" + status)};
    QByteArray key(m_openBehaviour.keyLength, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size()));
    QByteArray encrypted;
    try {
        encrypted = rsaEncrypt(modulus, exponent, key).toHex().toUpper();
    } catch (const std::exception &) {
        return {PeerAction::reply("OPN011")};
    }
    // A test may ask for another status or key length; the key is then still sent, but the peer
    // opens no session.
    if (status == "000" && key.size() == 16)
        m_sessionKey = key;
    // For a 256-byte modulus the ciphertext is 512 hex digits, so the length field reads 515: the
    // three characters "256" plus the digits.
    return {PeerAction::reply("OPN" + status + QByteArray::number(encrypted.size() + 3).rightJustified(3, '0') + "256"
                              + encrypted)};
}

// ---- Sending --------------------------------------------------------------------------------

void AbecsPeer::runDueActions()
{
    while (!m_pending.empty() && Clock::now() >= m_nextDue) {
        // Taken off the queue before it is carried out, because sending may push new actions to
        // the front and an unplug empties the queue.
        Pending pending = std::move(m_pending.front());
        m_pending.pop_front();
        switch (pending.action.kind) {
        case PeerAction::Kind::Pause:
            m_nextDue = Clock::now() + pending.action.duration;
            break;
        case PeerAction::Kind::Raw:
            writeBytes(pending.action.bytes);
            break;
        case PeerAction::Kind::Unplug:
            closeFds();
            m_pending.clear();
            m_changed.notify_all();
            break;
        case PeerAction::Kind::Reply:
            transmit(pending.action, pending.key);
            break;
        }
    }
}

void AbecsPeer::transmit(const PeerAction &action, const QByteArray &key)
{
    QByteArray payload = action.bytes;
    if (!action.plain && !key.isEmpty()) {
        // A rawBlock replaces the length and checksum head as well, so a test can send a block
        // whose head does not match; it is still filled and encrypted.
        const QByteArray block = action.rawBlock ? *action.rawBlock
                                                 : bigEndian16(quint16(payload.size())) + bigEndian16(crc16(payload))
                                                       + payload;
        payload = QByteArray(1, DC2) + aesEncrypt(key, block);
    }
    // Built before the count is lowered below, because on a retransmission action is m_lastReply
    // itself.
    const QByteArray packet = frame(payload, action.badCrcTimes > 0);

    m_lastReply = action;
    // With badCrcTimes at 2, the first sending and the first repeat are damaged and the second
    // repeat is intact. The delay is cleared too, so repeats go out in one piece.
    m_lastReply.badCrcTimes = std::max(0, action.badCrcTimes - 1);
    m_lastReply.crcDelay = std::chrono::milliseconds(0);
    m_lastKey = key;
    m_haveLastReply = true;

    if (action.crcDelay.count() > 0) {
        writeBytes(packet.chopped(2));
        // Pushed to the front in reverse, so the pause comes first, then the two checksum bytes,
        // then whatever was already queued.
        m_pending.push_front({Clock::now(), PeerAction::raw(packet.right(2)), {}});
        m_pending.push_front({Clock::now(), PeerAction::pause(action.crcDelay), {}});
    } else {
        writeBytes(packet);
    }
}

void AbecsPeer::retransmit()
{
    // Uses the key of the original sending, so the repeat is encrypted alike even if a close has
    // ended the session. Before any reply has been sent, a NAK has no effect.
    if (m_haveLastReply)
        transmit(m_lastReply, m_lastKey);
}

void AbecsPeer::writeBytes(const QByteArray &bytes)
{
    qsizetype done = 0;
    // Continues after a partial write and retries an interrupted one. Any other error, or a closed
    // line, drops the rest silently.
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += n;
    }
}

// ---- Script and records ---------------------------------------------------------------------

void AbecsPeer::script(const QByteArray &commandCode, Actions actions)
{
    std::lock_guard lock(m_mutex);
    m_scripts[commandCode].push_back(std::move(actions));
}

void AbecsPeer::setResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void AbecsPeer::setAckScript(std::vector<AckMode> modes)
{
    std::lock_guard lock(m_mutex);
    // Replaces what was left of the earlier script, unlike script(), which appends.
    m_ackModes.assign(modes.begin(), modes.end());
}

void AbecsPeer::setOpenBehaviour(const OpenBehaviour &behaviour)
{
    std::lock_guard lock(m_mutex);
    m_openBehaviour = behaviour;
}

void AbecsPeer::setEotOnCan(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_eotOnCan = enabled;
}

void AbecsPeer::setSessionKey(const QByteArray &key)
{
    std::lock_guard lock(m_mutex);
    // Sets up the encrypted channel without an open command; an empty key takes it down.
    m_sessionKey = key;
}

void AbecsPeer::writeRaw(const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    // Queued for the worker and not written here, so it waits behind pending actions and is lost
    // if a command or a CAN arrives first.
    m_pending.push_back({Clock::now(), PeerAction::raw(bytes), {}});
}

void AbecsPeer::unplug()
{
    std::unique_lock lock(m_mutex);
    // The worker does the closing, as it may be polling the descriptor right now. The wait ends
    // once the line is gone, or after five seconds regardless.
    m_unplugRequested = true;
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_master < 0; });
}

QList<ReceivedCommand> AbecsPeer::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QList<QByteArray> AbecsPeer::commandCodes() const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> codes;
    for (const ReceivedCommand &command : m_commands)
        codes.append(command.payload.left(3));
    return codes;
}

QList<QByteArray> AbecsPeer::rawPackets() const
{
    std::lock_guard lock(m_mutex);
    return m_rawPackets;
}

int AbecsPeer::packetsReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_packets;
}

int AbecsPeer::naksReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_naks;
}

int AbecsPeer::cansReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_cans;
}

bool AbecsPeer::channelActive() const
{
    std::lock_guard lock(m_mutex);
    return !m_sessionKey.isEmpty();
}

QByteArray AbecsPeer::sessionKey() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionKey;
}

bool AbecsPeer::waitForCommands(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Counts the commands recorded since the last clearRecords(), not since this call; returns
    // false if the timeout passes first.
    return m_changed.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
}

void AbecsPeer::sync() const
{
    std::unique_lock lock(m_mutex);
    // Each call gets its own number and waits until a quiet poll has covered it. On an unplugged
    // line it returns at once.
    const quint64 request = ++m_syncRequested;
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_syncDone >= request || m_master < 0; });
}

void AbecsPeer::clearRecords()
{
    // Must come before the lock, which sync() takes itself. Without it, bytes still on the line
    // would be counted after the reset. Scripts, session key and queued actions are kept.
    sync();
    std::lock_guard lock(m_mutex);
    m_commands.clear();
    m_rawPackets.clear();
    m_packets = 0;
    m_naks = 0;
    m_cans = 0;
}

} // namespace tarvex::test
