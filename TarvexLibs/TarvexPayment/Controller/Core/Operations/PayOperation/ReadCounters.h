#pragma once

#include <QtGlobal>

#include <limits>

namespace tarvex {

// Counts one more card read. The counters are small and the read loops have no limit of
// their own, so a counter stops at its maximum instead of wrapping to a negative count.
inline void countRead(qint8 &counter)
{
    if (counter < std::numeric_limits<qint8>::max())
        ++counter;
}

} // namespace tarvex
