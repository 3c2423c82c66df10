/*
 * Pauses and reads the time through the sleep and now functions where set, otherwise through the
 * real thread and clock.
 */
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"

#include <QThread>

namespace tarvex {

void QRCodeTiming::pause(std::chrono::milliseconds duration) const
{
    if (sleep)
        sleep(duration);
    else
        QThread::msleep(static_cast<unsigned long>(duration.count()));
}

QDateTime QRCodeTiming::currentDateTime() const
{
    return now ? now() : QDateTime::currentDateTime();
}

} // namespace tarvex
