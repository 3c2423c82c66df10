#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QDateTime>
#include <QMutex>
#include <QHash>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tarvex {

class IGateway;
class UnitOfWork;

// The payment library's background thread that settles the stored transaction rows a payment
// left unfinished (pending, pending confirmation, pending reversal), also after a crash: it asks
// the gateway for each row's charge, removes rows the gateway does not know, reverses charges
// that must not stand, brings rows up to date and gives up rows whose confirmation period has
// run out. It repeats every wait time while unfinished rows remain. A row owing a reversal is
// settled by the money (OwedReversalRule), and a looked-up charge that is not the row's own is
// never written over it.
//
// The worker never takes a row away from a payment that is still running: a row the gateway
// does not know is removed only once its request went longer than the gateway's request time-out
// ago (the charge may still be on its way), a capture or an increment whose pre-authorisation does
// not show it yet stays pending just as long (unless the gateway holds the pre-authorisation
// cancelled or ended, when nothing can be made on it any more), and a row is written or removed
// only while its stored state is still the one the pass read. That time is the time that passed,
// not the wall clock's reading: a request this run sent is timed on the monotonic clock from when
// it went (SentRequests); a row of an earlier run is as old as its stored time says (read with its
// offset; one without is local time) when this run first sees it, never less than nothing, and
// ages on the monotonic clock from there.
//
// Its work on a row (the look-up, a reversal, the write) holds the row's sale (SaleLocks) and
// starts from the row read again under that hold; a row whose sale another operation holds (a
// confirmation, an undo, a cancellation at the gateway) is left for the next pass, which reads
// what that operation wrote. Every row it removes is logged as a warning, with what tells the sale
// (NSU, merchant transaction id, amount) and why; after a pass that wrote or removed
// rows it emits rowsChanged (on its own thread), so that lists of the rows can be read again.
//
// A QR-code row (one whose cancellation was sent and waits for its outcome) is never asked of the
// card gateway, which knows nothing of QR-code charges: the pass hands it, held, to the QR-code
// settlement it was given (setQRCodeSettlement), or, without one, leaves it for a later pass.
//
// The EMV tables are the worker's own copy; setEmvTables hands it the tables of a later
// initialisation or table refresh.
class TARVEXPAYMENT_EXPORT PendingTransactionsWorker : public QThread
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
    // Settles a QR-code row through the QR-code gateway: called by a pass with the row's sale held,
    // with the row as stored and the worker's unit of work; true when it wrote the row.
    using QRCodeSettlement = std::function<bool(const Entities::Transaction &row, UnitOfWork &unitOfWork)>;

    static constexpr unsigned long defaultWaitTimeMs = 120000;
    // The gateway client's request time-out: a charge sent this long ago has had its answer.
    static constexpr qint64 defaultRequestTimeoutMs = HttpRequestHelper::HttpRequestBuilder::defaultTimeoutMs;

    PendingTransactionsWorker(IGateway &gateway, UnitOfWork &unitOfWork,
                              const TmsDataContracts::EmvTablesResponse &emvTables);
    // Ends the thread as stop() does and waits until it has ended.
    ~PendingTransactionsWorker() override;

    // Sets the running flag, then starts the thread; a thread that is still finishing a pass
    // after stop() goes on with its cycles instead. Hides QThread::start on purpose: the flag must
    // be set before the thread runs, so that a stop() right after start() is never lost.
    void start();

    // Replaces the worker's copy of the EMV tables (used by the expiry step of later cycles).
    void setEmvTables(const TmsDataContracts::EmvTablesResponse &emvTables);
    // Pause between cycles (default 120000 ms).
    void setWaitTime(unsigned long milliseconds);
    // Age under which a row the gateway does not know, or a capture or an increment its
    // pre-authorisation does not show, is kept (default 120000 ms).
    void setRequestTimeout(qint64 milliseconds);
    // The current local date and time (default QDateTime::currentDateTime).
    void setClock(Clock clock);
    // The monotonic clock the time that passed is measured on (default std::chrono::steady_clock,
    // the clock SentRequests notes a request's departure on).
    void setMonotonicClock(MonotonicClock clock);
    // The settlement of the QR-code rows the passes read from now on (none by default).
    void setQRCodeSettlement(QRCodeSettlement settlement);

    // True while the running flag is set.
    bool isProcessing() const;

signals:
    // A pass wrote or removed stored rows.
    void rowsChanged();

public slots:
    // One settling pass over the loaded rows, then the expiry step.
    virtual void processPendingTransactions();
    // Clears the running flag and wakes the thread; returns at once.
    virtual void stop();

public:
    // Replaces the loaded rows with the stored unfinished ones.
    virtual void updatePendingTransactionsList();

protected:
    void run() override;
    // Settles one row.
    virtual void processPending(Entities::Transaction &transaction) const;
    // Expires the loaded rows whose confirmation period has run out.
    virtual void updatePendingConfirmationTransactions();
    // Reverses the charge and returns the charge of the gateway's answer (empty when it has none).
    virtual std::shared_ptr<GatewayDataContracts::Charge> sendReversal(const QString &chargeId,
                                                                       ReversionReason::CODE reason) const;

private:
    // Of a capture or an increment cut off before its outcome was stored (`read`, pending, names
    // it): whether the gateway's charge, taken by `transaction`, holds it. False when it does not
    // and the operation may still be on its way (never once the gateway holds the
    // pre-authorisation cancelled or ended): the row stays as stored, for a later pass. An
    // increment it does not hold otherwise is taken off the row, whose request sent again is then
    // made; one it holds, and a capture either way, stay for the request's repetition.
    bool settleContinuation(const Entities::Transaction &read, Entities::Transaction &transaction) const;
    // The request that wrote the row (a new charge, or a capture or an increment named on its
    // pre-authorisation's row) went less than the request time-out ago, or its time cannot be read.
    bool mayStillBeOnItsWay(const Entities::Transaction &row) const;
    // When this run first saw the row's request, and how old its stored time said it was then.
    struct FirstSight
    {
        std::chrono::steady_clock::time_point at;
        qint64 ageMs = 0;
    };
    FirstSight firstSight(const Entities::Transaction &row, const QDateTime &created) const;
    // Notes the first sight of the loaded rows, and forgets the rows no longer loaded.
    void noteLoadedRowsSeen();
    std::chrono::steady_clock::time_point monotonicNow() const;
    qint64 requestTimeoutMs() const;
    // Hands a QR-code row to the QR-code settlement.
    void settleQRCodeRow(const Entities::Transaction &transaction);
    QDateTime now() const;
    TmsDataContracts::EmvTablesResponse emvTables() const;

    std::vector<Entities::Transaction> m_transactions;
    // The pass under way wrote or removed a row (set by the const steps of the pass).
    mutable std::atomic<bool> m_rowsChanged{false};
    mutable QMutex m_mutex;
    QWaitCondition m_waitCondition;
    bool m_running = false;
    // The thread has been started and has not yet decided to end (guarded by m_mutex).
    bool m_threadActive = false;
    // Counts start() calls, so that a thread about to end for want of rows sees a new start.
    quint64 m_startGeneration = 0;
    unsigned long m_waitTime = defaultWaitTimeMs;
    qint64 m_requestTimeoutMs = defaultRequestTimeoutMs;
    Clock m_clock;
    MonotonicClock m_monotonicClock;
    // By the row's merchant transaction id and stored time (guarded by m_mutex).
    mutable QHash<QString, FirstSight> m_firstSeen;
    QRCodeSettlement m_qrCodeSettlement;
    TmsDataContracts::EmvTablesResponse m_emvTables;
    IGateway &m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
