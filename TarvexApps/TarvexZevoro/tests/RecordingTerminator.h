#pragma once

// A process terminator for tests: records the exit codes it is asked for instead of ending the
// process, and lets a test wait for the first one.

#include "TarvexZevoro/ProcessTerminator.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zevorotest {

class RecordingTerminator : public tarvex::ProcessTerminator
{
public:
    void terminate(int exitCode) override
    {
        std::lock_guard lock(mutex);
        codes.push_back(exitCode);
        done.notify_all();
    }
    bool waitForCode(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, timeout, [this] { return !codes.empty(); });
    }
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> codes;
};

} // namespace zevorotest
