#pragma once

#include "TarvexZevoro/ProcessTerminator.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvex {

// Ends the program's event loop with an exit code without cutting a sale off: while a payment
// runs it looks again every 500 ms, the event loop running meanwhile so the payment's prompts are
// still served (the wait is logged once, as a stop's or a restart's); then it closes the windows
// and ends the loop with the code. An end asked for at once while it waits first has the
// operation under way ended (see setOperationEnd). A watchdog ends the
// process with the same code when the shut-down that follows hangs for 10 seconds.
class TARVEXZEVORO_EXPORT ProgramExit : public QObject
{
    Q_OBJECT

public:
    ProgramExit(std::function<bool()> paymentInProgress, std::shared_ptr<ProcessTerminator> terminator);
    ~ProgramExit() override;

    void setPollInterval(std::chrono::milliseconds interval);
    void setForcedEndDelay(std::chrono::milliseconds delay);
    // How requestNow ends the operation the end waits for rather than cut it off (its task still
    // at work when the loop ends would hold the shut-down until the watchdog ends the process).
    // `endOperation` starts ending it, as a stop signal's abort does, and calls the function it is
    // given (from any thread) once that abort has returned; it answers false when it starts
    // nothing (nothing to end, or an abort already runs), and the end then comes at once. Until
    // the abort has returned the end goes on waiting, the event loop running; from then on it
    // waits only while `stillAtWork` (an operation's task running, not an end its point of sale
    // has not collected yet).
    void setOperationEnd(std::function<bool(std::function<void()> aborted)> endOperation,
                         std::function<bool()> stillAtWork);

    // Asks for the end with `code`; the first request's code holds, but a stop's (code 0) takes
    // the place of a restart's or an update's still waiting for an operation: a program told to
    // stop is not started again by the loader.
    void request(int code);
    // Asks for the end with `code` (unless an earlier request's holds, as with request) without
    // waiting any longer for a running payment: the loop ends now, and the watchdog bounds the
    // shut-down that follows. While the end waits, the operation under way is first ended as
    // setOperationEnd says, and the loop ends once it is; asked again meanwhile, it ends now.
    // Nothing happens once the loop has been asked to end.
    void requestNow(int code);
    bool isPending() const { return m_code.has_value(); }
    // An end was asked for and waits for the running operation.
    bool isWaiting() const { return m_pollTimer.isActive(); }
    ShutdownWatchdog &watchdog() { return m_watchdog; }

signals:
    // The end asked for with `code` waits for the running operation (once per wait).
    void waitStarted(int code);
    // An end asked for with `code` (by request) while another one already waits for the running
    // operation and keeps its own code: the end still waits, with that code.
    void waitJoined(int code);
    // The event loop has been asked to end with `code`.
    void exitRequested(int code);

private:
    void poll();
    void operationAborted();
    void finish();

    std::function<bool()> m_paymentInProgress;
    std::function<bool(std::function<void()>)> m_endOperation;
    std::function<bool()> m_stillAtWork;
    // requestNow has started ending the operation under way; its abort has returned.
    bool m_endingOperation = false;
    bool m_operationAborted = false;
    ShutdownWatchdog m_watchdog;
    QTimer m_pollTimer;
    std::chrono::milliseconds m_forcedEndDelay{10000};
    std::optional<int> m_code;
};

} // namespace tarvex
