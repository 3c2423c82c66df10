#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

namespace Entities {
class Transaction;
}

// First step of every run of the pay chain: announces the start, clears what an earlier run
// left (keeping the fallback flags and read counters), reads the PIN pad's identity and checks
// the request against the acquirer tables; for an incremental pre-authorisation or a capture it
// finds the pre-authorised transaction locally and at the gateway and checks the request
// against it. Touches no card; every failed rule throws.
class TARVEXPAYMENT_EXPORT InitializeTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    InitializeTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                                 UnitOfWork &unitOfWork);
    ~InitializeTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

    void getTerminalInfo(PayOperationTransactionData &data) const;
    void validateRequestPaymentType(const PayOperationTransactionData &data) const;
    void validateRequestCurrency(const PayOperationTransactionData &data);
    void preValidateTransactionId(PayOperationTransactionData &data) const;
    void validatePreAuthorizationRequest(PayOperationTransactionData &data, const Entities::Transaction &row) const;

    // Called once the PIN pad's serial number was first stored, so that the log lines carry
    // it; by default the process logger re-reads its configuration.
    void setLoggerReconfiguration(std::function<void()> reconfigure);
    // The pauses around that reconfiguration (tests make them instant).
    void setSleepFunction(SleepFunction sleep);

    // An original NSU as typed by the host: 1 to 9 digits, right-justified to 9 with "0".
    // Anything else is refused with Exception -1968 before any lookup.
    static QString normalizedNsu(const QString &nsu);

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
    std::function<void()> m_reconfigureLogger;
    SleepFunction m_sleep;
};

} // namespace tarvex
