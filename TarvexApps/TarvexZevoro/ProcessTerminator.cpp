/*
 * Ends the process at once, either directly or when a count-down on a separate thread runs out.
 * arm starts that thread and cancel wakes and joins it, with m_cancelled passed between them under
 * the mutex.
 */
#include "TarvexZevoro/ProcessTerminator.h"

#include "TarvexLog/Controller/Logger.h"

#include <QDebug>

#include <unistd.h>

namespace tarvex {

namespace {

class SystemTerminator : public ProcessTerminator
{
public:
    void terminate(int exitCode) override
    {
        qWarning() << "Ending the process by force with code" << exitCode;
        Logger::instance().shutdown();
        ::_exit(exitCode);
    }
};

} // namespace

ProcessTerminator::~ProcessTerminator() = default;

std::shared_ptr<ProcessTerminator> ProcessTerminator::system()
{
    return std::make_shared<SystemTerminator>();
}

ShutdownWatchdog::ShutdownWatchdog(std::shared_ptr<ProcessTerminator> terminator)
    : m_terminator(std::move(terminator))
{
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    cancel();
}

void ShutdownWatchdog::arm(int exitCode, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    // A thread whose wait is over stays joinable until cancel joins it, so it still counts as
    // armed.
    if (m_thread.joinable())
        return;
    m_cancelled = false;
    m_thread = std::thread([this, exitCode, delay] {
        std::unique_lock wait(m_mutex);
        // The condition is tested before sleeping too, so a cancel that comes before the wait
        // begins is noticed.
        if (m_wake.wait_for(wait, delay, [this] { return m_cancelled; }))
            return;
        wait.unlock();
        m_terminator->terminate(exitCode);
    });
}

void ShutdownWatchdog::cancel()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        // Moved out so that the join happens without the lock: the waiting thread needs the mutex
        // to wake, and joining while holding it would deadlock.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool ShutdownWatchdog::isArmed() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

} // namespace tarvex
