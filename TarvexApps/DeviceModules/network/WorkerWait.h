#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvex {

// The pause between two polls of a network worker's thread; ending the worker wakes it at once,
// so destruction does not wait out a whole poll interval.
class DEVICEMODULES_EXPORT WorkerWait
{
public:
    // False when the wait was ended by `stop`.
    bool waitFor(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, pause, [this] { return m_stopped; });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

} // namespace tarvex
