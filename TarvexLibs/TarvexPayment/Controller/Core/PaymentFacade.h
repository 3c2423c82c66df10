#pragma once

#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Controller/Core/PaymentSlot.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperationResponse.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/TerminalInfo.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class CancelOperation;
class IGateway;
class IPaymentCallbacks;
class IPaymentDevice;
class ITms;
class PaymentFacadeOperationFactory;
class PayOperation;
class PendingTransactionsWorker;
class StatisticsWorker;
class UnitOfWork;

// The one object through which a host uses the payment library: initialisation and PIN-pad
// connection, card payments, confirmations, cancellations, reports and the shift closing. It
// owns the collaborators (TMS and gateway clients, host callbacks, PIN pad, unit of work,
// operation factory), the two background workers, the result of the last initialisation and the
// operation that is running.
//
// The long operations run synchronously on the caller's thread (a pool thread of the host) and
// emit their signals there. The facade is the one gate of the PIN pad: a payment, a cancellation
// or a PIN-pad service is refused at once (-1994), touching nothing, while another operation
// holds the gate; a front end takes the gate's ticket itself (beginOperation) when it accepts an
// operation whose work starts later, after the operator's choices. paymentInProgress(),
// abortPay() and abortDeviceOperation() are for another thread while an operation runs. The kept card event's
// expiry runs on the thread that owns the facade and needs that thread's event loop.
class TARVEXPAYMENT_EXPORT PaymentFacade : public QObject
{
    Q_OBJECT

public:
    // How the facade pauses on its caller's thread (the PIN pad's retry pauses); replaceable so
    // that tests need not wait.
    using Sleeper = std::function<void(int milliseconds)>;
    // Schedules the expiry of a kept card event; the default runs `expire` on the facade's own
    // thread after cardEventExpiryMs.
    using ExpiryScheduler = std::function<void(std::function<void()> expire)>;
    // The local date and time (shift closing); the system clock unless a test sets another.
    using Clock = std::function<QDateTime()>;

    struct Timings
    {
        // Between card-event attempts the PIN pad answered with an internal error.
        int checkEventRetryPauseMs = 100;
        // How long a card event seen by checkEvent waits for the next payment.
        int cardEventExpiryMs = 15000;
        // Around the logger's reconfiguration after a PIN pad was connected.
        int connectPauseMs = 100;
        // How long a payment waits for a running settlement pass to end before it goes on.
        int workerPassWaitMs = 30000;
        // The settlement worker's pause between passes and the age under which it keeps a row
        // the gateway does not know; the worker's own defaults when empty. Read when the first
        // initialisation makes the worker.
        std::optional<unsigned long> settlementPauseMs;
        std::optional<qint64> settlementRequestTimeoutMs;
    };

    // A null factory is replaced by one built from `parameters`, which then makes its own
    // defaults for what the host left empty. Never contacts a server or the PIN pad.
    explicit PaymentFacade(const FacadeParameters &parameters,
                           std::shared_ptr<PaymentFacadeOperationFactory> factory = {});
    ~PaymentFacade() override;

    PaymentFacade(const PaymentFacade &) = delete;
    PaymentFacade &operator=(const PaymentFacade &) = delete;

    // ---- Collaborators and state (never throw) ----
    std::shared_ptr<ITms> getTms() const;
    std::shared_ptr<IGateway> getGateway() const;
    // Empty before connectDevice.
    std::shared_ptr<IPaymentDevice> getDevice() const;
    std::shared_ptr<UnitOfWork> getUnitOfWork() const;
    std::shared_ptr<LibDataContracts::InitResponse> getInitResponse() const;
    std::shared_ptr<InitOperationResponse> getInitOperationResponse() const;
    bool isInitialized() const;
    // A device object exists; the PIN pad is not asked.
    bool isDeviceConnected() const;
    // A payment, a cancellation or a PIN-pad service holds the gate, or a front end holds it for
    // one it has accepted.
    bool paymentInProgress() const;
    // The gate's ticket for an operation a front end accepts now; null while another operation
    // holds the gate. The facade's own calls made under the ticket (see OperationGate::Scope)
    // pass the gate.
    OperationGate::TicketPtr beginOperation();
    std::shared_ptr<StatisticsWorker> statisticsWorker() const;
    std::shared_ptr<PendingTransactionsWorker> pendingTransactionsWorker() const;

    // ---- Workers ----
    // Creates the statistics worker unless there is one.
    void initStatisticsWorker();
    // The settling of QR-code rows for the settlement worker's passes (the payment library knows
    // no QR-code gateway): handed to the worker now and to the one the first initialisation makes
    // (see PendingTransactionsWorker::setQRCodeSettlement).
    void setQRCodeSettlement(std::function<bool(const Entities::Transaction &row, UnitOfWork &unitOfWork)> settlement);
    // A new, unstarted settlement worker over the gateway, the unit of work and a copy of the
    // tables; the facade does not keep it.
    std::shared_ptr<PendingTransactionsWorker>
    createPendingTransactionWork(std::shared_ptr<IGateway> gateway, std::shared_ptr<UnitOfWork> unitOfWork,
                                 const TmsDataContracts::EmvTablesResponse &emvTables);

    // ---- Initialisation and PIN pad ----
    // Connects the PIN pad when none is, activates the terminal and loads the EMV tables; the
    // first success creates and starts the workers. Every failure is one error in the answer;
    // a failure leaves what an earlier success stored.
    LibDataContracts::InitResponse init(const LibDataContracts::InitRequest &request);
    // Creates the PIN-pad device and announces the terminal to the servers; throws what the
    // connection or the PIN pad throws.
    Models::TerminalInfo connectDevice(const LibDataContracts::InitRequest &request);
    // Waits for a card or key event; the event seen is kept for the next payment for a while.
    // Throws Exception -1000 without a device, -1994 while another operation holds the gate.
    CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request);
    // The PIN-pad services below throw Exception -1000 without a device, and -1994 while another
    // operation holds the gate.
    void display(const QString &text) const;
    void removeCard(const QString &prompt) const;
    QString getClearData(GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                         std::optional<quint8> maxLength) const;
    int getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const;

    // ---- Transactions (never throw: failures are errors in the answer) ----
    // Emits paymentFinished() exactly once per call, also for a refused payment; not for a
    // refusal by the gate (-1994), which is not the end of the payment that holds it.
    LibDataContracts::PayResponse pay(const LibDataContracts::PayRequest &request);
    LibDataContracts::CancelResponse cancel(const LibDataContracts::CancelRequest &request);
    // Never refused by the gate. Tables the gateway asks for are loaded at once when the PIN pad
    // is free (or held by the calling thread's own operation); otherwise by the operation that
    // holds it, when it ends, or by the next payment or cancellation, before it starts.
    LibDataContracts::ConfirmResponse confirm(const QString &nsu);
    // True when no payment runs, or the running one agreed to stop and has finished; false at
    // once when it refused (its charge request may have left: it ends as the gateway answers).
    // Blocks the caller in a local event loop until the payment ends. A payment that has taken
    // the gate but not yet started keeps the abort and ends before any PIN-pad or gateway work.
    // A payment that has ended while the front end that accepted it still holds the gate is not
    // touched: false at once when it was approved (the sale stands), else true.
    // When a cancellation, a PIN-pad service or a front end's accepted operation holds the gate
    // instead, its PIN-pad command is interrupted, a payment it starts later under its ticket
    // ends at once, and the answer is true at once.
    bool abortPay() const;
    // Interrupts the current PIN-pad command, only when no payment is running.
    void abortDeviceOperation() const;

    // ---- Reports, lookup, closing, tables (never throw) ----
    // The transaction of an NSU of 1 to 9 digits, refreshed from the gateway unless its state is
    // final; no value for any other NSU, without a charge at the gateway, or on an error. Of the
    // rows that share the NSU, the one a cancellation acts on.
    std::optional<Entities::Transaction> getChargeByNsu(const QString &nsu) const noexcept;
    LibDataContracts::ReportResponse getChargesPaginated(unsigned page, unsigned pageSize,
                                                         std::optional<ChargeStatus::CODE> chargeStatus,
                                                         std::optional<OperationStatus::CODE> operationStatus) const
        noexcept;
    LibDataContracts::ReportResponse getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                                              const QSet<ChargeStatus::CODE> &chargeStates) const
        noexcept;
    // Pushes the statistics and reports the transactions processed since the previous closing.
    // Tables the answer asks for are loaded as confirm() loads them.
    LibDataContracts::ReportResponse closing() noexcept;
    // PIN-pad serial number and the merchant's document and name; success unless the stored
    // activation answer is missing or unreadable.
    void setMerchantData(LibDataContracts::ReportResponse &report) const noexcept;
    // Loads the EMV tables again and replaces the stored ones; a failure is logged only.
    void updateEmvTables() noexcept;

    // ---- Test seams ----
    void setTimings(const Timings &timings);
    Timings timings() const;
    void setSleeper(Sleeper sleeper);
    void setExpiryScheduler(ExpiryScheduler scheduler);
    void setClock(Clock clock);
    // Set before any payment or abort.
    void setAbortSeams(PaymentSlot::Seams seams);

signals:
    void paymentStatusChanged(int status, QString operatorMessage);
    void paymentApprovalStatusChanged(bool approved);
    void paymentFinished();
    void cancelationStatusChanged(int status);
    void initOperationResponseChanged();
    void deviceConnected();
    void deviceDisconnected();
    // The stored transactions may have changed: a payment, cancellation or confirmation ended
    // (emitted on the thread that ran it; not for one the gate refused), or the settlement worker
    // wrote or removed rows (emitted on its thread). Lists of the rows are read again on it.
    void pendingTransactionsChanged();

private:
    // The kept card event, taken whole by whoever needs it first.
    std::unique_ptr<CheckEventResponse> takeCardEvent();
    // Keeps `event` and returns its generation.
    quint64 keepCardEvent(std::unique_ptr<CheckEventResponse> event);
    // Drops the kept event only when it is still the one of `generation`.
    void expireCardEvent(quint64 generation);
    void sleep(int milliseconds) const;
    QDateTime now() const;
    // Ends its wait for a running pass early once `giveUp` says so.
    void pauseSettlement(const std::function<bool()> &giveUp);
    void resumeSettlement();
    // Runs a table load owed by a confirmation or closing that found the PIN pad busy; only
    // under the gate.
    void loadOwedEmvTables() noexcept;
    // Takes the gate for the owed table load when it is free, else leaves the load owed.
    void loadOwedEmvTablesWhenFree() noexcept;
    // The cancellation's work, once it holds the gate.
    LibDataContracts::CancelResponse cancelUnderGate(const LibDataContracts::CancelRequest &request);
    // The stored init result with its merchant, or nothing when either is missing.
    std::shared_ptr<InitOperationResponse> initResultWithMerchant() const;

    mutable std::mutex m_initMutex;
    std::shared_ptr<ITms> m_tms;
    std::shared_ptr<IGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<UnitOfWork> m_unitOfWork;
    std::shared_ptr<PaymentFacadeOperationFactory> m_factory;
    std::atomic<std::shared_ptr<CancelOperation>> m_cancelOperation;
    std::shared_ptr<LibDataContracts::InitResponse> m_initResponse;
    std::shared_ptr<InitOperationResponse> m_initOperationResponse;
    // Mutable: the const PIN-pad services pass it too.
    mutable OperationGate m_gate;
    // The running payment's operation, as abortPay reaches it.
    PaymentSlot m_payment;
    // A table load that found the PIN pad held by another operation.
    std::atomic<bool> m_emvTablesOwed{false};
    // An approved test sale waits for its undo: the settlement, which would undo it as owed, stays
    // paused until a cancellation has ended.
    std::atomic<bool> m_settlementAwaitsTestSaleUndo{false};

    mutable std::mutex m_cardEventMutex;
    std::unique_ptr<CheckEventResponse> m_cardEvent;
    quint64 m_cardEventGeneration = 0;

    std::shared_ptr<PendingTransactionsWorker> m_pendingTransactionsWorker;
    std::function<bool(const Entities::Transaction &, UnitOfWork &)> m_qrCodeSettlement;
    std::shared_ptr<StatisticsWorker> m_statisticsWorker;

    Timings m_timings;
    Sleeper m_sleeper;
    ExpiryScheduler m_expiryScheduler;
    Clock m_clock;
};

} // namespace tarvex
