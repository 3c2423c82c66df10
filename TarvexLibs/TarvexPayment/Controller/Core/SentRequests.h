#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tarvex {

// When this process sent each charge request whose row it wrote, on the monotonic clock,
// process-wide: the pay operation notes a new charge, a capture or an increment as its row is
// written and the request goes, and the settlement measures how long that request may still be on
// its way from there, whatever the wall clock did meanwhile (an NTP correction, an operator's
// change, a clock that was wrong at boot). A request is named by its row's merchant transaction id
// and the creation time written on the row for it, so that a later request on the same row (a
// pre-authorisation's next increment) is another one. Notes of an earlier run do not exist: the
// settlement reads such a row by its stored time.
class TARVEXPAYMENT_EXPORT SentRequests
{
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Notes the request of the row named so as sent now.
    static void noteSent(const QString &merchantTransactionId, const QString &rowTime);
    // When the request of the row named so was sent in this run; empty when this run sent none.
    static std::optional<Instant> sentAt(const QString &merchantTransactionId, const QString &rowTime);
};

} // namespace tarvex
