#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/TransactionStatus.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvex {

class IGateway;
class IPaymentCallbacks;
class IPaymentDevice;
class ITms;
class PayOperationTransactionData;
class PayAbortState;
class UnitOfWork;

// One card payment (authorisation, pre-authorisation, incremental pre-authorisation or capture)
// through the 23 steps of the pay chain over one payment state. A few card-reading errors
// restart the whole chain (at most kMaxRestarts times per payment); every other failure becomes
// an error of the answer, after which the finalize step runs alone so that an owed reversal is
// sent, the row written and the outcome shown. Runs on the caller's thread; status() and
// abortPay() may be called from any thread.
class TARVEXPAYMENT_EXPORT PayOperation : public BaseOperation<PayOperationRequest, LibDataContracts::PayResponse>
{
public:
    using StatusCallback = std::function<void(TransactionStatus::CODE, const QString &)>;
    using ApprovalCallback = std::function<void(bool)>;
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    static constexpr int kMaxRestarts = 3;

    // The unit of work outlives the operation. Either callback may be empty.
    PayOperation(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                 std::shared_ptr<IGateway> gateway, std::shared_ptr<ITms> tms, UnitOfWork &unitOfWork,
                 StatusCallback statusCallback, ApprovalCallback approvalCallback);
    ~PayOperation() override;

    // Throws only what escapes the error handling: a failure of the finalize step while it runs
    // alone after an error.
    LibDataContracts::PayResponse processOperation(const PayOperationRequest &request) override;
    // True, or Exception -1976, -1974, -1980 or -1972 naming the broken rule.
    bool validateOperation(const PayOperationRequest &request) const override;

    // Aborts the PIN pad's wait while the payment waits for the card or the PIN, or reads the
    // card again after a failed read, or is between an attempt that ended without a charge that
    // stands and the next one (a restart); false (and nothing done) once the attempt has gone
    // further. An accepted abort is kept across restarts: the payment ends at its next read,
    // prompt or step, whatever reply crossed the abort, and sends no charge request after it.
    virtual bool abortPay() const;
    // An abort was accepted; the payment ends without a charge.
    bool abortRequested() const;
    virtual TransactionStatus::CODE status() const;
    // Stores the status, then (outside the lock) logs it and reports it with its text.
    virtual void setStatus(TransactionStatus::CODE status);

    // The pauses of the steps (the online step's 5 s before it looks a lost answer up, the
    // initialisation's short waits); the thread sleeps by default. Tests make them instant.
    void setSleepFunction(SleepFunction sleep);
    // The text reported with a status.
    static QString statusText(TransactionStatus::CODE status);

private:
    // The attempt ended and another follows: aborts are accepted again until that attempt's own
    // charge request, whatever status the ended attempt left.
    void openNextAttempt();
    LibDataContracts::PayResponse restart(const PayOperationRequest &request);
    LibDataContracts::PayResponse answer() const;
    void showError(const QString &text) const;
    // Writes an owed reversal of the payment's row at once, before the finalize step sends it.
    void storeOwedReversal() const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IGateway> m_gateway;
    std::shared_ptr<ITms> m_tms;
    UnitOfWork &m_unitOfWork;
    StatusCallback m_statusCallback;
    ApprovalCallback m_approvalCallback;
    SleepFunction m_sleep;

    std::unique_ptr<PayOperationTransactionData> m_data;
    std::shared_ptr<PayAbortState> m_abortState;
    int m_restarts = 0;

    mutable std::mutex m_mutex;
    TransactionStatus::CODE m_status = TransactionStatus::UNDEFINED;
    // Set when an attempt has ended and the next one has not yet reported a status of its own.
    bool m_betweenAttempts = false;
};

} // namespace tarvex
