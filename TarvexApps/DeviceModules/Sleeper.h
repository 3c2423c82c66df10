#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <chrono>
#include <functional>

namespace tarvex {

// How the device layer pauses its calling thread (the simulations' delays, the workers' polls);
// tests put one in that returns at once or records the pause.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread for the whole pause.
DEVICEMODULES_EXPORT Sleeper threadSleeper();

} // namespace tarvex
