#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <atomic>
#include <mutex>

namespace tarvex {

// An abort of a card payment, asked from another thread, and whether the card is being read.
// An accepted abort is kept until the payment ends: the payment looks at it after each read and
// before each step up to the charge, so a PIN-pad reply that crosses the abort on the line never
// carries the sale on. Each attempt of the payment has its own window: its charge request closes
// it, from then on no abort is accepted, and an abort accepted before never lets the charge leave.
// An attempt that ends without a charge that stands (a declined charge the issuer wants read by
// the chip) opens the window again for the attempt that follows, which may charge the card anew.
// An abort is welcome while the card is read whatever the reported status says.
class TARVEXPAYMENT_EXPORT PayAbortState
{
public:
    // Keeps the abort; false, keeping nothing, once the attempt's charge request may have left.
    bool request();
    // The attempt's last moment before its charge request: true when it may leave, and no abort
    // is accepted from then on; false when an abort is kept, and then the charge must not leave.
    bool closeForCharge();
    // The attempt ended and another follows: aborts are accepted again until that attempt's own
    // charge request. An abort kept already stays kept.
    void reopenForNextAttempt();
    // Throws AbecsResult 13 (cancelled) when an abort is kept.
    void endIfRequested() const;

    std::atomic<bool> requested{false};
    std::atomic<bool> readingCard{false};

private:
    std::mutex m_mutex;
    bool m_closed = false;
};

} // namespace tarvex
