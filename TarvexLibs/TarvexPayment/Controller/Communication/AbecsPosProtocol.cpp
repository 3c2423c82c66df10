/*
 * Turns a fixed-field request into calls on PPCompWrapper and the library's status and output back
 * into a reply. send splits the request, checks the command and its block count, and lets dispatch
 * call the matching function; commands that wait for the cardholder go through sendBlocking, which
 * starts them once and then polls. In the other direction the library's plain callbacks find the
 * object through m_instance and the relay methods pass the data on to the host. The output buffer
 * belongs to send and lives until the reply is built. An abort is only a flag, which the polling
 * loop acts on in the sending thread.
 */
#include "TarvexPayment/Controller/Communication/AbecsPosProtocol.h"

#include "TarvexPayment/Controller/Communication/PPCompWrapper.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <thread>

namespace tarvex {

// Does not own the protocol: the constructor registers the object here and the destructor takes it
// out again.
std::atomic<AbecsPosProtocol *> AbecsPosProtocol::m_instance{nullptr};
// One value for all protocol objects, because the library's callbacks carry no command of their
// own.
std::atomic<AbecsCommandsEnum::CODE> AbecsPosProtocol::currentCommmand{AbecsCommandsEnum::UNDEFINED};

namespace {

// Texts the library hands over are zero-terminated; reading stops at the buffer's end all
// the same, so that a missing terminator cannot run the read past it.
QByteArray boundedText(const char *text, qsizetype maxLength)
{
    // A null text becomes an empty one, so a null menu option still takes its place in the list
    // and the positions of the others hold.
    if (!text)
        return {};
    // The length is that of the text up to its first zero byte, or maxLength if there is none:
    // "AB", zero, "C" with a limit of 4 gives "AB".
    return QByteArray(text, qsizetype(qstrnlen(text, uint(maxLength))));
}

// Pads on the left with zeros to the width the reply fields use: 0 gives "000", 18 gives "018".
QByteArray threeDigits(qsizetype value)
{
    return QByteArray::number(value).rightJustified(3, '0');
}

// Parameter blocks each library function needs; a request with fewer is refused before
// the library sees it.
int blocksNeeded(AbecsCommandsEnum::CODE command)
{
    // Each number must cover the highest block index that dispatch and the polled methods read for
    // the command, since they call blocks.at without a check. The default also answers 1 for
    // unmapped commands, but send refuses those first.
    switch (command) {
    case AbecsCommandsEnum::OPEN:
    case AbecsCommandsEnum::TABLE_LOAD_END:
        return 0;
    case AbecsCommandsEnum::GO_ON_CHIP:
        return 3;
    case AbecsCommandsEnum::FINISH_CHIP:
        return 2;
    default:
        return 1;
    }
}

// Lists the same commands as the switch in dispatch, and the two must change together: a command
// added only there is refused in send before dispatch is reached.
bool isMapped(AbecsCommandsEnum::CODE command)
{
    switch (command) {
    case AbecsCommandsEnum::OPEN:
    case AbecsCommandsEnum::CLOSE:
    case AbecsCommandsEnum::GET_TERMINAL_INFO:
    case AbecsCommandsEnum::GET_CARD:
    case AbecsCommandsEnum::GET_PIN:
    case AbecsCommandsEnum::CHECK_EVENT:
    case AbecsCommandsEnum::GO_ON_CHIP:
    case AbecsCommandsEnum::FINISH_CHIP:
    case AbecsCommandsEnum::ENCRYPT_BUFFER:
    case AbecsCommandsEnum::CHANGE_EMV_PARAMETER:
    case AbecsCommandsEnum::REMOVE_CARD:
    case AbecsCommandsEnum::TABLE_LOAD_INIT:
    case AbecsCommandsEnum::TABLE_LOAD_RECORD:
    case AbecsCommandsEnum::TABLE_LOAD_END:
    case AbecsCommandsEnum::GET_TABLE_VERSION:
    case AbecsCommandsEnum::GET_DUKPT:
    case AbecsCommandsEnum::GENERIC:
        return true;
    default:
        return false;
    }
}

} // namespace

// Works on its own copy and eats it from the front. A request with nothing after the id gives no
// blocks, and a leftover of one or two bytes gives one empty block.
QList<QByteArray> splitRequest(QByteArray request)
{
    QList<QByteArray> blocks;
    request.remove(0, 3);
    while (!request.isEmpty()) {
        const QByteArray lengthField = request.left(3);
        // Removed before the field is judged, so that even a bad length shortens the request and
        // the loop ends.
        request.remove(0, 3);
        // Digits are checked by hand because toInt also takes signs: "-12" would become a negative
        // length.
        bool isNumber = lengthField.size() == 3
                        && std::all_of(lengthField.begin(), lengthField.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
        // After a bad field, reading goes on right behind its three bytes: "0A2XYZ" gives two
        // empty blocks, one for "0A2" and one for "XYZ".
        const qsizetype length = isNumber ? lengthField.toInt() : 0;
        blocks.append(request.left(length));
        request.remove(0, length);
    }
    return blocks;
}

// The instance is registered before the library is initialised, so that a callback made during
// ppInitLib already finds this object. The callbacks are static members because the library takes
// plain function pointers, which cannot carry an object.
AbecsPosProtocol::AbecsPosProtocol(std::shared_ptr<IPaymentCallbacks> callbacks, PPCompWrapper &wrapper)
    : BasePosProtocol(std::move(callbacks))
    , m_wrapper(wrapper)
    , m_sleep([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
{
    m_instance.store(this);
    m_wrapper.ppInitLib(&AbecsPosProtocol::ppcompCallbackTestCancel, &AbecsPosProtocol::ppcompCallbackDisplayClear,
                        &AbecsPosProtocol::ppcompCallbackMessage, &AbecsPosProtocol::ppcompCallbackMenu,
                        &AbecsPosProtocol::ppcompCallbackPindata, &AbecsPosProtocol::ppcompCallbackLed);
}

AbecsPosProtocol::~AbecsPosProtocol()
{
    // A callback that comes after this point finds no protocol instead of a destroyed one.
    AbecsPosProtocol *self = this;
    // Clears the pointer only if it still names this object; a protocol constructed later keeps
    // its registration. A failed exchange writes the current value into its first argument, hence
    // the local copy of this.
    m_instance.compare_exchange_strong(self, nullptr);
}

AbecsPosProtocol *AbecsPosProtocol::instance()
{
    return m_instance.load();
}

// The function must be callable, as sendBlocking calls it without a check. Set it while no send is
// running, since the member has no lock.
void AbecsPosProtocol::setSleepFunction(SleepFunction sleep)
{
    m_sleep = std::move(sleep);
}

DeviceType::CODE AbecsPosProtocol::deviceType() const
{
    return DeviceType::Pos;
}

// Only raises the flag. The library's own abort is called later by the thread that polls, so this
// method never enters the library. Commands that dispatch completes in a single call do not look
// at the flag.
void AbecsPosProtocol::requestAbort()
{
    m_abortRequested.exchange(true);
}

// Runs one command to its end and blocks until then. Output "ABCDE" with status 0 for a GOC
// request gives "GOC000005ABCDE"; an unmapped command gives its id and "018".
QByteArray AbecsPosProtocol::send(const QByteArray &command)
{
    m_abortRequested.store(false);

    const QByteArray commandId = command.left(3);
    const AbecsCommandsEnum::CODE code =
        AbecsCommandsEnum::fromString(QString::fromLatin1(boundedText(commandId.constData(), 3)));
    // Stored before the library is called, so that messages it sends while working are passed on
    // with this command.
    currentCommmand.store(code);

    const QList<QByteArray> blocks = splitRequest(command);
    // Zero-filled, so a function that writes nothing leaves an empty text behind.
    std::array<char, PPCompWrapper::outputSize> output{};

    int status = 0;
    // The mapping is checked first, so an unknown command is reported as not supported even when
    // it also has too few blocks.
    if (!isMapped(code))
        status = notSupportedStatus;
    else if (blocks.size() < blocksNeeded(code))
        status = AbecsResult::ST_MISSPARM;
    else
        status = dispatch(code, blocks, output.data());

    if (status != 0) {
        // A fixed-field request cannot be taken apart safely for the log (it may hold card or
        // key data in any block), so only its id and the status are written.
        qDebug().noquote() << "Request:" << QString::fromLatin1(commandId) << "status" << status;
    }

    QByteArray reply = commandId + threeDigits(status);
    // Output is used only with status 0; whatever the library wrote before failing is dropped.
    // Empty output adds no length field, so the reply then ends after "000".
    if (status == 0) {
        const QByteArray data = boundedText(output.data(), qsizetype(output.size()));
        if (!data.isEmpty())
            reply += threeDigits(data.size()) + data;
    }
    return reply;
}

// Expects the block count to have been checked against blocksNeeded. Blocks beyond those a command
// uses are ignored.
int AbecsPosProtocol::dispatch(AbecsCommandsEnum::CODE command, const QList<QByteArray> &blocks, char *output)
{
    // The pointers stay valid for the whole command because the list belongs to send. An empty
    // block gives a pointer to an empty text, not null.
    const auto block = [&blocks](int index) { return blocks.at(index).constData(); };
    switch (command) {
    case AbecsCommandsEnum::OPEN:
        return m_wrapper.ppOpen();
    case AbecsCommandsEnum::CLOSE:
        return m_wrapper.ppClose(block(0));
    case AbecsCommandsEnum::GET_TERMINAL_INFO:
        return m_wrapper.ppGetInfo(block(0), output);
    case AbecsCommandsEnum::GET_CARD:
        return ppGetCard(blocks, output);
    case AbecsCommandsEnum::GET_PIN:
        return ppGetPin(blocks, output);
    case AbecsCommandsEnum::CHECK_EVENT:
        return ppCheckEvent(blocks, output);
    case AbecsCommandsEnum::GO_ON_CHIP:
        return ppGoOnChip(blocks, output);
    case AbecsCommandsEnum::FINISH_CHIP:
        return m_wrapper.ppFinishChip(block(0), block(1), output);
    case AbecsCommandsEnum::ENCRYPT_BUFFER:
        return m_wrapper.ppEncryptBuffer(block(0), output);
    case AbecsCommandsEnum::CHANGE_EMV_PARAMETER:
        return m_wrapper.ppChangeParameter(block(0));
    case AbecsCommandsEnum::REMOVE_CARD:
        return ppRemoveCard(blocks);
    case AbecsCommandsEnum::TABLE_LOAD_INIT:
        return m_wrapper.ppTableLoadInit(block(0));
    case AbecsCommandsEnum::TABLE_LOAD_RECORD:
        return m_wrapper.ppTableLoadRec(block(0));
    case AbecsCommandsEnum::TABLE_LOAD_END:
        return m_wrapper.ppTableLoadEnd();
    case AbecsCommandsEnum::GET_TABLE_VERSION:
        return m_wrapper.ppGetTimeStamp(block(0), output);
    case AbecsCommandsEnum::GET_DUKPT:
        return m_wrapper.ppGetDUKPT(block(0), output);
    case AbecsCommandsEnum::GENERIC:
        return ppGenericCmd(blocks, output);
    default:
        return notSupportedStatus;
    }
}

// Start runs once, and a non-zero result ends the command there, without a poll or an abort. Poll
// results 1, 2, 0 mean a pause, a relayed message and a second pause, then the return of 0: about
// 400 ms with the default interval.
template<class Start, class Poll>
AbecsResult::CODE AbecsPosProtocol::sendBlocking(Start start, Poll poll)
{
    std::array<char, PPCompWrapper::notificationSize> notification{};

    const int started = start();
    if (started != 0)
        return AbecsResult::CODE(started);

    for (;;) {
        const int code = poll(notification.data());
        // The message is relayed before the flag is read, so an abort the host asks for while
        // handling it takes effect at once.
        if (code == notificationWaiting) {
            relayMessage(notification.data(), qsizetype(notification.size()));
            if (m_abortRequested.load())
                return abortCommand();
        } else {
            // A command that ended while an abort was asked for is abandoned all the same: the
            // caller has moved on and its output is dropped.
            if (m_abortRequested.load())
                return abortCommand();
            // The two running codes stay inside the loop; any other poll result is the command's
            // final status.
            if (code != processing)
                return AbecsResult::CODE(code);
        }
        // An abort raised during this pause is seen only after the next poll has returned.
        m_sleep(pollInterval);
    }
}

// Tells the library to stop and reports the cancel whatever ppAbort returns. The flag is lowered
// here as the abort has now been served.
AbecsResult::CODE AbecsPosProtocol::abortCommand()
{
    m_abortRequested.store(false);
    m_wrapper.ppAbort();
    return AbecsResult::ST_CANCEL;
}

int AbecsPosProtocol::ppCheckEvent(const QList<QByteArray> &blocks, char *output)
{
    // The event poll has no notification of its own; a waiting notification is relayed as
    // an empty text.
    return sendBlocking([&] { return m_wrapper.ppStartCheckEvent(blocks.at(0).constData()); },
                        [&](char *) { return m_wrapper.ppCheckEvent(output); });
}

// The result goes straight into send's buffer, while texts for the cardholder use the separate
// buffer of sendBlocking.
int AbecsPosProtocol::ppGetPin(const QList<QByteArray> &blocks, char *output)
{
    return sendBlocking([&] { return m_wrapper.ppStartGetPIN(blocks.at(0).constData()); },
                        [&](char *notification) { return m_wrapper.ppGetPIN(output, notification); });
}

int AbecsPosProtocol::ppGetCard(const QList<QByteArray> &blocks, char *output)
{
    return sendBlocking([&] { return m_wrapper.ppStartGetCard(blocks.at(0).constData()); },
                        [&](char *notification) { return m_wrapper.ppGetCard(output, notification); });
}

// All three blocks must be present, though they may be empty: "GOC005ABCDE002XY000" starts with
// ABCDE, XY and an empty text, while the same request without "000" has two blocks and is refused
// in send.
int AbecsPosProtocol::ppGoOnChip(const QList<QByteArray> &blocks, char *output)
{
    return sendBlocking(
        [&] {
            return m_wrapper.ppStartGoOnChip(blocks.at(0).constData(), blocks.at(1).constData(),
                                             blocks.at(2).constData());
        },
        [&](char *notification) { return m_wrapper.ppGoOnChip(output, notification); });
}

// Takes no output buffer, so a successful reply is just the id and "000".
int AbecsPosProtocol::ppRemoveCard(const QList<QByteArray> &blocks)
{
    return sendBlocking([&] { return m_wrapper.ppStartRemoveCard(blocks.at(0).constData()); },
                        [&](char *notification) { return m_wrapper.ppRemoveCard(notification); });
}

// Only the first block reaches the library; the reply still carries the id the request came with.
int AbecsPosProtocol::ppGenericCmd(const QList<QByteArray> &blocks, char *output)
{
    return sendBlocking([&] { return m_wrapper.ppStartGenericCmd(blocks.at(0).constData()); },
                        [&](char *notification) { return m_wrapper.ppGenericCmd(output, notification); });
}

// ---- Library callbacks ---------------------------------------------------------------------

int AbecsPosProtocol::ppcompCallbackTestCancel()
{
    // Does not report a pending abort to the library; sendBlocking handles that after each poll.
    return 0;
}

int AbecsPosProtocol::ppcompCallbackDisplayClear()
{
    return 0;
}

// The library gives no length, so the read is bounded by the output size. The host's answer goes
// back to the library.
int AbecsPosProtocol::ppcompCallbackMessage(char *text)
{
    AbecsPosProtocol *self = m_instance.load();
    return self ? self->relayMessage(text, PPCompWrapper::outputSize) : 0;
}

int AbecsPosProtocol::ppcompCallbackMenu(char *title, char **options, int count, int timeout)
{
    // Loaded once into a local, so that the null check and the call use the same pointer.
    AbecsPosProtocol *self = m_instance.load();
    return self ? self->relayMenu(title, options, count, timeout) : 0;
}

int AbecsPosProtocol::ppcompCallbackPindata(char *text, int value)
{
    AbecsPosProtocol *self = m_instance.load();
    return self ? self->relayPinData(text, value) : 0;
}

int AbecsPosProtocol::ppcompCallbackLed(int value)
{
    AbecsPosProtocol *self = m_instance.load();
    return self ? self->relayLed(value) : 0;
}

// Serves both the library's message callback and the notifications found by polling; the limit
// differs because their buffers do.
int AbecsPosProtocol::relayMessage(const char *text, qsizetype maxLength)
{
    // The library writes without accents; the host shows the word as the cardholder reads it.
    QString message = QString::fromLatin1(boundedText(text, maxLength));
    // The match is case-sensitive, so only the word in capitals is changed.
    message.replace(QStringLiteral("CARTAO"), QStringLiteral("CARTÃO"));
    return notifyViaCallback(message, TransactionStatus::UNDEFINED, currentCommmand.load()).value_or(0);
}

int AbecsPosProtocol::relayMenu(const char *title, char **options, int count, int timeout)
{
    GetMenuSelectionRequest request;
    request.title = QString::fromUtf8(boundedText(title, PPCompWrapper::outputSize));
    // A null array gives a menu without options whatever the count says, and a count of zero or
    // less adds none.
    if (options) {
        for (int i = 0; i < count; ++i)
            request.options.append(QString::fromUtf8(boundedText(options[i], PPCompWrapper::outputSize)));
    }
    // Clamped before narrowing to one byte: 300 becomes 255 instead of wrapping to 44, and -1
    // becomes 0 instead of 255.
    request.timeout = quint8(std::clamp(timeout, 0, 255));
    // Without a callbacks object the library gets 0, the same value a host may return itself.
    return getMenuSelectionViaCallback(request).value_or(0);
}

int AbecsPosProtocol::relayPinData(const char *text, int value)
{
    return changePinDataViaCallback(QString::fromUtf8(boundedText(text, PPCompWrapper::outputSize)), value)
        .value_or(0);
}

// The value is passed on unchanged, and the host's answer is returned to the library.
int AbecsPosProtocol::relayLed(int value)
{
    return blinkLedsViaCallback(value).value_or(0);
}

} // namespace tarvex
