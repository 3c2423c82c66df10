/*
 * Turns a request to end into the exit of the event loop, at once or after the running payment.
 * m_code holds the accepted request and the active poll timer marks the wait, so a set code with a
 * stopped timer means the end is already under way. request() starts the timer or finishes
 * directly, poll() finishes once the work is over, and requestNow() cuts the wait short, through
 * an abort when one can be started. These paths meet in finish(), which needs m_code set.
 */
#include "TarvexZevoro/ProgramExit.h"

#include "TarvexCommon/Controller/Common/ExitCodes.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QWindow>

namespace tarvex {

ProgramExit::ProgramExit(std::function<bool()> paymentInProgress, std::shared_ptr<ProcessTerminator> terminator)
    : QObject(nullptr), m_paymentInProgress(std::move(paymentInProgress)), m_watchdog(std::move(terminator))
{
    m_pollTimer.setInterval(500);
    connect(&m_pollTimer, &QTimer::timeout, this, &ProgramExit::poll);
}

ProgramExit::~ProgramExit() = default;

void ProgramExit::setPollInterval(std::chrono::milliseconds interval)
{
    m_pollTimer.setInterval(interval);
}

void ProgramExit::setForcedEndDelay(std::chrono::milliseconds delay)
{
    m_forcedEndDelay = delay;
}

void ProgramExit::setOperationEnd(std::function<bool(std::function<void()>)> endOperation,
                                  std::function<bool()> stillAtWork)
{
    m_endOperation = std::move(endOperation);
    m_stillAtWork = std::move(stillAtWork);
}

namespace {

// A stop asked for while a restart or an update waits: the wait goes on, to end with the stop's
// code.
bool stopReplaces(const std::optional<int> &pending, int code, bool waiting)
{
    // A stop does not replace a pending stop: the second one goes on to the ordinary joined wait
    // in request().
    return waiting && pending && *pending != exitcodes::Stopped && code == exitcodes::Stopped;
}

} // namespace

void ProgramExit::request(int code)
{
    if (stopReplaces(m_code, code, m_pollTimer.isActive())) {
        m_code = code;
        qInfo() << "Aguardando a operação em andamento terminar para encerrar";
        return;
    }
    // The code is not cleared again, so a request delivered by the processEvents() inside finish()
    // returns here and cannot start a second end.
    if (m_code) {
        if (m_pollTimer.isActive())
            emit waitJoined(code);
        return;
    }
    m_code = code;
    if (m_paymentInProgress && m_paymentInProgress()) {
        // Once per wait: the look every poll interval has nothing new to tell.
        if (code == exitcodes::Stopped)
            qInfo() << "Aguardando a operação em andamento terminar para encerrar";
        else
            qInfo() << "Aguardando transação terminar para reiniciar";
        // Started before the signal, so that isWaiting() already answers true in the slots of
        // waitStarted.
        m_pollTimer.start();
        emit waitStarted(code);
        return;
    }
    finish();
}

void ProgramExit::requestNow(int code)
{
    const bool waiting = m_pollTimer.isActive();
    if (m_code && !waiting)
        return;
    if (!m_code || stopReplaces(m_code, code, waiting))
        m_code = code;
    if (waiting && !m_endingOperation && m_endOperation) {
        // Set before the call, so that a second requestNow() skips this block and ends at once.
        m_endingOperation = true;
        // Queued: the abort returns on a thread of its own. The object outlives it (its owner
        // waits for the abort before it goes).
        if (m_endOperation([this] { QMetaObject::invokeMethod(this, &ProgramExit::operationAborted, Qt::QueuedConnection); })) {
            qWarning() << "A operação em andamento é interrompida; o programa termina assim que ela parar";
            return;
        }
    }
    m_pollTimer.stop();
    if (waiting || (m_paymentInProgress && m_paymentInProgress()))
        qWarning() << "Encerrando sem esperar a transação terminar";
    finish();
}

void ProgramExit::operationAborted()
{
    // The queued call may arrive after a second requestNow() has stopped the timer and finished;
    // finishing again here would repeat the whole end.
    if (!m_pollTimer.isActive())
        return;
    m_operationAborted = true;
    // Looks at once instead of at the next tick; if the task still runs, the timer goes on
    // looking.
    poll();
}

void ProgramExit::poll()
{
    // After the abort an unset m_stillAtWork counts as work done. m_paymentInProgress needs no
    // check, because request() starts the timer only after calling it.
    const bool atWork = m_operationAborted ? (m_stillAtWork && m_stillAtWork()) : m_paymentInProgress();
    if (atWork)
        return;
    // Stopped first: finish() processes events, and another timeout there would enter it again.
    m_pollTimer.stop();
    finish();
}

void ProgramExit::finish()
{
    const int code = *m_code;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::closeAllWindows();
    // A QApplication passes both casts, so its widgets close first and then the top-level windows
    // left; a plain QCoreApplication skips both.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            window->close();
    }
    QCoreApplication::processEvents();
    QCoreApplication::exit(code);
    m_watchdog.arm(code, m_forcedEndDelay);
    emit exitRequested(code);
}

} // namespace tarvex
