#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <atomic>
#include <mutex>

namespace tarvex {

// An abort of a card payment, asked from another thread, and whether the card is being read.
// An accepted abort is kept until the payment ends: the payment looks at it after each read and
// before each step up to the charge, so a PIN-pad reply that crosses the abort on the line never
// carries the sale on. The charge request closes it: from then on no abort is accepted, and an
// abort accepted before never lets the charge leave. An abort is welcome while the card is read
// whatever the reported status says.
class TARVEXPAYMENT_EXPORT PayAbortState
{
public:
    // Keeps the abort; false, keeping nothing, once the charge request may have left.
    bool request();
    // The payment's last moment before the charge request: true when it may leave, and no abort
    // is accepted from then on; false when an abort is kept, and then the charge must not leave.
    bool closeForCharge();
    // Throws AbecsResult 13 (cancelled) when an abort is kept.
    void endIfRequested() const;

    std::atomic<bool> requested{false};
    std::atomic<bool> readingCard{false};

private:
    std::mutex m_mutex;
    bool m_closed = false;
};

} // namespace tarvex
