#pragma once

// A scripted ABECS PIN pad on a pseudo-terminal pair, for tests of the serial link and of the
// device operations. The code under test opens devicePath() as a serial port; the peer runs on
// its own thread on the master side and speaks the packet protocol from the PIN pad's side:
// it unframes and checks every packet, acknowledges it, answers it (encrypted once an open
// command has set up the session key), answers CAN with EOT, resends its last packet on NAK,
// and injects the faults a test asks for.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarvex::test {

// One step of the peer's answer to a command.
struct PeerAction
{
    enum class Kind { Reply, Raw, Pause, Unplug };

    Kind kind = Kind::Reply;
    // Reply: the payload (encrypted when the command came encrypted, unless `plain`).
    // Raw: bytes written as they are.
    QByteArray bytes;
    // Pause: how long the next step waits.
    std::chrono::milliseconds duration{0};
    // Reply: this many transmissions (the first and the resends on NAK) carry a wrong CRC.
    int badCrcTimes = 0;
    // Reply: the two CRC bytes follow the rest of the packet after this pause.
    std::chrono::milliseconds crcDelay{0};
    // Reply: sent in clear even on the encrypted channel.
    bool plain = false;
    // Reply: on the encrypted channel, this block (length, CRC, reply) is encrypted instead of
    // the one made from `bytes`, to send a damaged block.
    std::optional<QByteArray> rawBlock;

    static PeerAction reply(const QByteArray &payload);
    // "NTM", status 000, length 032 and the text filled to 32 characters.
    static PeerAction notification(const QByteArray &text);
    static PeerAction pause(std::chrono::milliseconds duration);
    static PeerAction raw(const QByteArray &bytes);
    static PeerAction unplug();
};

// How the peer answers the next packet it receives.
enum class AckMode {
    Ack,      // ACK, then the command is answered
    Nak,      // NAK; the command is not run
    Silence,  // nothing at all; the command is not run
    ReplyNow, // no ACK: the answer follows at once, so its SYN stands for the ACK
    Garbage,  // one byte that is neither ACK nor NAK; the command is not run
};

// What the peer does with an open command.
// The reply carries the key also with another status; the peer starts its channel only
// after status 000 with a 16-byte key.
struct OpenBehaviour
{
    QByteArray status = "000";
    bool sendKey = true;
    int keyLength = 16; // bytes of the session key encrypted into the reply
};

struct ReceivedCommand
{
    QByteArray payload; // the command, decrypted when it came on the encrypted channel
    bool encrypted = false;
};

class AbecsPeer
{
public:
    using Actions = std::vector<PeerAction>;
    // Answers a command that has no script queued; no value for the peer's default answer.
    using Responder = std::function<std::optional<Actions>(const QByteArray &command)>;

    AbecsPeer();
    ~AbecsPeer();

    AbecsPeer(const AbecsPeer &) = delete;
    AbecsPeer &operator=(const AbecsPeer &) = delete;

    // The serial device to open, e.g. /dev/pts/7.
    QString devicePath() const;

    // ---- Script (any thread) ----
    // One-shot answers to the next commands with this three-letter code, in the order queued.
    void script(const QByteArray &commandCode, Actions actions);
    void setResponder(Responder responder);
    // Answers to the next packets, in order; ACK after the list is used up.
    void setAckScript(std::vector<AckMode> modes);
    void setOpenBehaviour(const OpenBehaviour &behaviour);
    void setEotOnCan(bool enabled);
    // Starts the encrypted channel without an open command (empty: plain).
    void setSessionKey(const QByteArray &key);
    // Writes bytes to the host now, outside any answer.
    void writeRaw(const QByteArray &bytes);
    // Closes the master side now: the PIN pad is unplugged.
    void unplug();

    // ---- Observations (any thread) ----
    QList<ReceivedCommand> commands() const;
    QList<QByteArray> commandCodes() const;
    // Every packet as it came over the line, SYN to CRC.
    QList<QByteArray> rawPackets() const;
    int packetsReceived() const;
    int naksReceived() const;
    int cansReceived() const;
    bool channelActive() const;
    QByteArray sessionKey() const;
    // Returns once the peer has taken in everything the host wrote so far (the host's last
    // NAK or CAN may still be on the line when its exchange returns).
    void sync() const;
    // Waits until `count` commands have been received, for at most `timeout`.
    bool waitForCommands(int count, std::chrono::milliseconds timeout) const;
    // Forgets what was received so far (after a sync, so nothing of it arrives later).
    void clearRecords();

    // ---- Wire format, written independently of the code under test ----
    static quint16 crc16(const QByteArray &bytes);
    static QByteArray frame(const QByteArray &payload, bool badCrc = false);
    static QByteArray aesEncrypt(const QByteArray &key, const QByteArray &plain);
    static QByteArray aesDecrypt(const QByteArray &key, const QByteArray &cipher);

private:
    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        PeerAction action;
        QByteArray key; // session key the answer is encrypted under; empty for plain
    };

    void run();
    void onBytes(const QByteArray &bytes);
    void onPacket(const QByteArray &stuffed, quint16 crc, const QByteArray &raw);
    void dispatch(const QByteArray &payload);
    Actions defaultAnswer(const QByteArray &command);
    Actions openAnswer(const QByteArray &command);
    void runDueActions();
    void transmit(const PeerAction &action, const QByteArray &key);
    void retransmit();
    void writeBytes(const QByteArray &bytes);
    void closeFds();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    bool m_stop = false;
    mutable quint64 m_syncRequested = 0;
    quint64 m_syncDone = 0;
    bool m_unplugRequested = false;
    std::thread m_thread;

    // Parser state.
    enum class ParseState { Idle, Payload, Crc1, Crc2 } m_parseState = ParseState::Idle;
    QByteArray m_stuffed;
    QByteArray m_raw;
    quint16 m_crc = 0;

    // Script.
    std::map<QByteArray, std::deque<Actions>> m_scripts;
    Responder m_responder;
    std::deque<AckMode> m_ackModes;
    OpenBehaviour m_openBehaviour;
    bool m_eotOnCan = true;
    std::deque<Pending> m_pending;
    std::chrono::steady_clock::time_point m_nextDue;

    // Channel.
    QByteArray m_sessionKey;

    // Last reply packet, for resends on NAK.
    PeerAction m_lastReply;
    QByteArray m_lastKey;
    bool m_haveLastReply = false;

    // Records.
    QList<ReceivedCommand> m_commands;
    QList<QByteArray> m_rawPackets;
    int m_packets = 0;
    int m_naks = 0;
    int m_cans = 0;
};

} // namespace tarvex::test
