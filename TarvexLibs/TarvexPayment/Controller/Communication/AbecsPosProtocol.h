#pragma once

#include "TarvexPayment/Controller/Communication/BasePosProtocol.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <functional>

namespace tarvex {

class PPCompWrapper;

// The parameter blocks of an ABECS fixed-field request: after the three-letter command id,
// each block is a three-digit length and that many bytes (the rest, when fewer remain). A
// length that is not a number counts as 0. "GOC005ABCDE002XY000" gives ABCDE, XY and "".
TARVEXPAYMENT_EXPORT QList<QByteArray> splitRequest(QByteArray request);

// The link to a PIN pad that a terminal reaches through the ABECS shared library (the PP_*
// functions) instead of a serial port. It takes each fixed-field request apart into the
// library's parameter blocks, calls the command's functions (starting and polling the ones
// that wait for the cardholder), and builds the ABECS reply from the library's return code
// and output: id, three-digit status and, on success, the output with its length.
//
// The library calls the host back through plain functions, which reach the most recently
// constructed protocol; one protocol is served at a time. The device type is Pos: no secure
// channel is set up on this link, so every request arrives in its fixed-field form.
class TARVEXPAYMENT_EXPORT AbecsPosProtocol : public BasePosProtocol
{
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    // Pause between two polls of a running command.
    static constexpr std::chrono::milliseconds pollInterval{200};
    // Library return codes of a running command.
    static constexpr int processing = 1;
    static constexpr int notificationWaiting = 2;
    // The ABECS status of a function the PIN pad does not offer: the reply to a command this
    // link has no library function for. Three digits, so that every reply reader sees it.
    static constexpr int notSupportedStatus = 18;

    // Registers the callbacks with the library. The wrapper is the caller's and must outlive
    // the protocol.
    AbecsPosProtocol(std::shared_ptr<IPaymentCallbacks> callbacks, PPCompWrapper &wrapper);
    ~AbecsPosProtocol() override;

    AbecsPosProtocol(const AbecsPosProtocol &) = delete;
    AbecsPosProtocol &operator=(const AbecsPosProtocol &) = delete;

    // The protocol the library's callbacks reach; null when there is none.
    static AbecsPosProtocol *instance();

    QByteArray send(const QByteArray &command) override;
    // Safe from any thread: the running command is abandoned at its next poll. An abort
    // asked for while no command runs is forgotten when the next one starts.
    void requestAbort() override;
    DeviceType::CODE deviceType() const override;

    // Replaces the pause between polls (tests make it instant).
    void setSleepFunction(SleepFunction sleep);

    // The library's callbacks. Each reaches the registered protocol; without one it does
    // nothing and returns 0.
    static int ppcompCallbackTestCancel();
    static int ppcompCallbackDisplayClear();
    static int ppcompCallbackMessage(char *text);
    static int ppcompCallbackMenu(char *title, char **options, int count, int timeout);
    static int ppcompCallbackPindata(char *text, int value);
    static int ppcompCallbackLed(int value);

    // The command being sent: set at the start of every send, never reset; passed with
    // every notification.
    static std::atomic<AbecsCommandsEnum::CODE> currentCommmand;

protected:
    // The polled commands: each starts with the first parameter block (GOC with three) and
    // polls until the library is done.
    int ppCheckEvent(const QList<QByteArray> &blocks, char *output);
    int ppGetPin(const QList<QByteArray> &blocks, char *output);
    int ppGetCard(const QList<QByteArray> &blocks, char *output);
    int ppGoOnChip(const QList<QByteArray> &blocks, char *output);
    int ppRemoveCard(const QList<QByteArray> &blocks);
    int ppGenericCmd(const QList<QByteArray> &blocks, char *output);

    // Runs the start step, then polls every pollInterval until a final code: notifications
    // go to the host, an abort ends the command with ST_CANCEL.
    template<class Start, class Poll>
    AbecsResult::CODE sendBlocking(Start start, Poll poll);

private:
    int dispatch(AbecsCommandsEnum::CODE command, const QList<QByteArray> &blocks, char *output);
    AbecsResult::CODE abortCommand();
    int relayMessage(const char *text, qsizetype maxLength);
    int relayMenu(const char *title, char **options, int count, int timeout);
    int relayPinData(const char *text, int value);
    int relayLed(int value);

    PPCompWrapper &m_wrapper;
    std::atomic<bool> m_abortRequested{false};
    SleepFunction m_sleep;

    static std::atomic<AbecsPosProtocol *> m_instance;
};

} // namespace tarvex
