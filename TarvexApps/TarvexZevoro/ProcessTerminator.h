#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvex {

// Ends the process by force with an exit code, so that the loader still learns why the program
// ended when its shut-down hangs. The program's own terminator writes out and closes the log
// first; tests put a recording one in its place.
class TARVEXZEVORO_EXPORT ProcessTerminator
{
public:
    virtual ~ProcessTerminator();
    virtual void terminate(int exitCode) = 0;

    // Flushes and closes the log, then ends the process at once with `exitCode`.
    static std::shared_ptr<ProcessTerminator> system();
};

// Ends the process through a terminator when the program has not ended by itself within the
// delay; destroying the watchdog (or `cancel`) calls it off. The wait runs on a thread of its
// own, so a main thread blocked in its shut-down cannot hold it up.
class TARVEXZEVORO_EXPORT ShutdownWatchdog
{
public:
    explicit ShutdownWatchdog(std::shared_ptr<ProcessTerminator> terminator);
    ~ShutdownWatchdog();

    ShutdownWatchdog(const ShutdownWatchdog &) = delete;
    ShutdownWatchdog &operator=(const ShutdownWatchdog &) = delete;

    // Starts the count-down; a second call while one runs does nothing.
    void arm(int exitCode, std::chrono::milliseconds delay);
    void cancel();
    bool isArmed() const;

private:
    std::shared_ptr<ProcessTerminator> m_terminator;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_cancelled = false;
};

} // namespace tarvex
