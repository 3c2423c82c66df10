#pragma once

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace tarvex {

class IPinpadDevice;

// How long the link waits. The PIN pad's protocol works in steps of 2000 ms; the caps end a
// command whose reply never comes, so that no exchange can hang the caller for ever.
struct TARVEXPAYMENT_EXPORT AbecsLinkTimings
{
    // One wait for data: for the acknowledgement, for each silent stretch of a reply, for EOT.
    std::chrono::milliseconds waitStep{2000};
    // Whole wait for the reply of a command that waits for the cardholder (card, PIN, keys,
    // menus, typed data, card removal). Longer than the PIN pad's own longest time-out.
    std::chrono::milliseconds cardholderReplyCap{std::chrono::minutes(5)};
    // Whole wait for the reply of any other command.
    std::chrono::milliseconds replyCap{std::chrono::seconds(30)};
};

// The ABECS packet link over a byte transport: framing with byte stuffing and CRC-16, ACK/NAK
// with retries, abort with CAN/EOT, notifications relayed to the host, and, once a session
// key is installed, the AES-128 channel inside DC2 packets. One exchange at a time; only
// requestAbort may be called from another thread.
class TARVEXPAYMENT_EXPORT AbecsPinpadProtocol : public IPaymentProtocol
{
public:
    static constexpr char SYN = 0x16;
    static constexpr char ETB = 0x17;
    static constexpr char DC3 = 0x13;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;
    static constexpr char CAN = 0x18;
    static constexpr char EOT = 0x04;
    static constexpr char DC2 = 0x12;
    // Sends of one packet, and reads of one reply, before the exchange gives up.
    static constexpr int maxAttempts = 3;

    AbecsPinpadProtocol(std::shared_ptr<IPaymentCallbacks> callbacks, std::shared_ptr<IPinpadDevice> device,
                        AbecsLinkTimings timings = {});
    ~AbecsPinpadProtocol() override;

    // One complete exchange: the reply payload, an empty array when no valid reply came, or
    // the command code followed by "013" when the command was abandoned or the port was lost.
    QByteArray send(const QByteArray &command) override;
    bool reconnect() const override;
    void requestAbort() override;
    DeviceType::CODE deviceType() const override;
    std::optional<QString> getClearDataViaCallback(const GetClearDataRequest &request) override;
    std::optional<int> getMenuSelectionViaCallback(const GetMenuSelectionRequest &request) override;
    std::optional<int> notifyViaCallback(const QString &text, TransactionStatus::CODE status,
                                         AbecsCommandsEnum::CODE command) override;
    std::shared_ptr<IPinpadDevice> getPinpadDevice() override;

    const AbecsLinkTimings &timings() const { return m_timings; }

    // The steps of one exchange.
    virtual QByteArray receive() const;
    virtual QByteArray sendPlain(const QByteArray &payload) const;
    virtual QByteArray receiveResponseOrNotification() const;
    virtual QByteArray sendEncrypted(const QByteArray &command) const;
    virtual bool waitForResponseOrAbort(char &firstByte) const;
    virtual QByteArray readResponse(char &lastByte) const;
    // SYN, the stuffed payload, ETB and the CRC of payload and ETB, high byte first.
    virtual QByteArray convertRequest(const QByteArray &payload) const;
    virtual QByteArray replaceControlCharacters(const QByteArray &stuffed) const;
    virtual QString formatNotificationMessage(const QString &reply) const;

    // The reply of an encrypted exchange as the caller gets it: a DC2 block decrypted and
    // checked (empty when the block is damaged), a plain error reply unchanged, and a plain
    // success reply refused, since without the key anybody on the line could have made it.
    // Throws std::invalid_argument when the ciphertext cannot be decrypted at all.
    QByteArray unwrapSecureReply(const QByteArray &payload) const;
    // The encrypted payload of a command: DC2 and the ciphertext of length, CRC and command.
    QByteArray encryptCommand(const QByteArray &command) const;

    // The wait for a reply that a command of this code may take as a whole.
    std::chrono::milliseconds replyCapFor(const QByteArray &commandCode) const;

private:
    bool readByte(char &byte) const;
    std::chrono::milliseconds remainingTime() const;
    void notifyHost(const QByteArray &reply) const;

    std::shared_ptr<IPinpadDevice> m_device;
    AbecsLinkTimings m_timings;
    mutable std::atomic<bool> m_abortRequested{false};

    // State of the running exchange.
    mutable QByteArray m_currentCommand;
    mutable bool m_secureExchange = false;
    mutable bool m_timedOut = false;
    mutable std::chrono::steady_clock::time_point m_deadline;
};

} // namespace tarvex
