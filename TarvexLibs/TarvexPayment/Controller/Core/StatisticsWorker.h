#pragma once

#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentDevice;
class ITms;
class UnitOfWork;

// What the shift closing hands to the statistics push.
struct PushStatisticsRequest
{
    int operationIdentifier = 0;
    QString clientVersion;
    QString checkoutModel;
    QString checkoutId;
};

// The outcome of a statistics push.
struct PushStatisticsResponse
{
    // Some accepted request asked for new EMV tables; meaningful only when `sent` is true.
    bool needEmvTableUpdate = false;
    // At least one acquirer's statistics were accepted (and its row deleted).
    bool sent = false;
    // No acquirer failed; true when there was nothing to send.
    bool success = false;
};

// The terminal's per-acquirer usage counters (table "Statistics"): the payment, cancellation and
// confirmation answers add to them, and the shift closing sends them to the terminal-management
// service. Every operation runs on its caller's thread; the worker owns no thread.
class TARVEXPAYMENT_EXPORT StatisticsWorker : public QObject
{
    Q_OBJECT

public:
    // How the push waits between two tries; replaceable so that tests need not wait.
    using Sleeper = std::function<void(int milliseconds)>;

    static constexpr int pushTries = 3;
    static constexpr int retryPauseMs = 3000;

    StatisticsWorker(std::shared_ptr<IPaymentDevice> paymentDevice, std::shared_ptr<ITms> tms,
                     UnitOfWork &unitOfWork);
    ~StatisticsWorker() override;

    // The device whose terminal information goes with the next push (the facade hands over the
    // device it holds now whenever it connects another one).
    void setPaymentDevice(std::shared_ptr<IPaymentDevice> paymentDevice);
    void setSleeper(Sleeper sleeper);

    // Each adds the answer to its acquirer's counters and returns the write's result, or false
    // when the answer counts for nothing.
    virtual bool updateDatabase(const LibDataContracts::ConfirmResponse &response) const;
    virtual bool updateDatabase(const LibDataContracts::CancelResponse &response) const;
    virtual bool updateDatabase(const LibDataContracts::PayResponse &response) const;

public slots:
    // Sends one request per acquirer that has counters; deletes each row the service accepted.
    // Errors of the service's client or of the database are passed on.
    virtual PushStatisticsResponse pushStatistics(const PushStatisticsRequest &request) const;

private:
    std::shared_ptr<IPaymentDevice> paymentDevice() const;

    mutable QMutex m_mutex;
    std::shared_ptr<IPaymentDevice> m_paymentDevice;
    std::shared_ptr<ITms> m_tms;
    UnitOfWork &m_unitOfWork;
    Sleeper m_sleeper;
};

} // namespace tarvex
