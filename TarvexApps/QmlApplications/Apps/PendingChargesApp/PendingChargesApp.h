#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarvex {

class PaymentFacadePort;

// The back end of the pending-transactions app: lists the stored charges that wait for
// confirmation and confirms or reverses one of them. The work runs on the global thread pool;
// the report it keeps is replaced there and read by the screens on the main thread, so it is
// guarded. Every task ends with its finished signal, whatever a step throws; a failure's text is
// for the operator (in the operator's language, fit for the page). The list is read again after
// every action and whenever the facade says the stored rows changed; those reads run side by side
// and may end in any order, and the list kept is the one of the read started last. The app's
// destruction waits for the tasks it started, which all refer to it.
class TARVEXZEVORO_EXPORT PendingChargesApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList pendingCharges READ getPendingCharges NOTIFY updatePendingChargesFinished)

public:
    explicit PendingChargesApp(PaymentFacadePort &facade);
    ~PendingChargesApp() override;

    Q_INVOKABLE QFuture<tarvex::LibDataContracts::ReportResponse> updatePendingCharges();
    // One map per waiting charge of the last report, newest first.
    Q_INVOKABLE QVariantList getPendingCharges() const;
    Q_INVOKABLE QFuture<tarvex::LibDataContracts::CancelResponse> revert(const QString &nsu);
    Q_INVOKABLE QFuture<tarvex::LibDataContracts::ConfirmResponse> confirm(const QString &nsu);

signals:
    void updatePendingChargesFinished();
    void revertFinished(const QString &error = QString());
    void confirmFinished(const QString &error = QString());

private:
    LibDataContracts::ReportResponse refresh();
    // Runs a refresh on the pool and waits for it; what it throws stays there.
    void refreshAndWait();

    // Runs `work` on the global pool as one of the app's tasks.
    template <typename Work>
    auto runTask(Work work);

    PaymentFacadePort &m_facade;
    mutable std::mutex m_mutex;
    LibDataContracts::ReportResponse m_report;
    // The reads of the rows in the order they started, and the one whose report is kept.
    std::atomic<quint64> m_readsStarted{0};
    quint64 m_readKept = 0;
    // The tasks started and not yet ended; the app is not destroyed before they have.
    std::mutex m_tasksMutex;
    std::condition_variable m_tasksEnded;
    int m_tasks = 0;
};

} // namespace tarvex
