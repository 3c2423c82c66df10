#pragma once

// How the payment facade drives its two background workers: the pause of the settlement around
// a payment, the tables it settles with, and the statistics push of the shift closing. Kept in
// one place so that the facade's own code reads as its algorithm.

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

namespace tarvex {

// Asks the worker to stop and waits, at most `waitMs`, for a running pass to end, so that the
// payment does not share the gateway and the rows with a pass. The wait ends early once `giveUp`
// says so: an aborted payment touches neither, and its abort must not wait for the pass.
inline void stopSettlementWorker(PendingTransactionsWorker &worker, int waitMs,
                                 const std::function<bool()> &giveUp = {})
{
    constexpr qint64 kLookMs = 20;
    worker.stop();
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (giveUp && giveUp())
            return;
        if (worker.wait(QDeadlineTimer(std::min(kLookMs, deadline.remainingTime()))))
            return;
        if (deadline.hasExpired()) {
            qWarning() << "A settlement pass is still running; the payment goes on beside it";
            return;
        }
    }
}

// The worker's own start: its running flag is set before the thread runs, and a thread still
// finishing a pass goes on with its cycles, so the restart after a payment always takes.
inline void startSettlementWorker(PendingTransactionsWorker &worker)
{
    worker.start();
}

inline void feedSettlementTables(PendingTransactionsWorker &worker, const TmsDataContracts::EmvTablesResponse &tables)
{
    worker.setEmvTables(tables);
}

inline void setStatisticsDevice(StatisticsWorker &worker, std::shared_ptr<IPaymentDevice> device)
{
    worker.setPaymentDevice(std::move(device));
}

struct ClosingPush
{
    bool needEmvTableUpdate = false;
    bool sent = false;
    bool success = false;
};

// The shift closing's push: operation identifier 1 and empty texts, with the PIN pad the facade
// holds now.
inline ClosingPush pushClosingStatistics(StatisticsWorker &worker, std::shared_ptr<IPaymentDevice> device)
{
    worker.setPaymentDevice(std::move(device));
    PushStatisticsRequest request;
    request.operationIdentifier = 1;
    const PushStatisticsResponse pushed = worker.pushStatistics(request);
    return {pushed.needEmvTableUpdate, pushed.sent, pushed.success};
}

} // namespace tarvex
