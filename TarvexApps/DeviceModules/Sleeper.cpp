/*
 * Supplies the real pause, a stateless callable that sleeps on whichever thread calls it.
 */
#include "DeviceModules/Sleeper.h"

#include <QThread>

namespace tarvex {

Sleeper threadSleeper()
{
    return [](std::chrono::milliseconds pause) { QThread::msleep(static_cast<unsigned long>(pause.count())); };
}

} // namespace tarvex
