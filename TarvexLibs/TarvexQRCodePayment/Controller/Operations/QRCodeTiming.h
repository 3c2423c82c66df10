#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <QDateTime>

#include <chrono>
#include <functional>

namespace tarvex {

// The clock and pauses of the QR operations, so that a test never waits out a pause, a polling
// interval or an expiry time. The defaults are the real ones.
struct TARVEXQRCODEPAYMENT_EXPORT QRCodeTiming
{
    // Blocks the operation's thread; used for the pause that leaves a result on the PIN pad.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The local date and time the polling compares with its deadline.
    std::function<QDateTime()> now;
    // How long one second of a QR scheme's polling interval and expiry time lasts.
    std::chrono::milliseconds second{1000};

    void pause(std::chrono::milliseconds duration) const;
    QDateTime currentDateTime() const;
};

} // namespace tarvex
