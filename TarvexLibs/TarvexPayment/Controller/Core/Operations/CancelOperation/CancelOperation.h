#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CancelationStatus.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tarvex {

class IGateway;
class IPaymentCallbacks;
class IPaymentDevice;
class UnitOfWork;

// Cancels a stored card charge by its NSU with the customer's card, or undoes (reverses) a
// charge not confirmed yet, through the five steps of the cancel chain. Never restarts: every
// failure of a step is recorded in the answer and followed by the finalisation step, so a
// cancellation always ends with an answer, a written row and the outcome on the PIN pad.
// Runs on the caller's thread; status() and getOperatorMessage() may be read from any thread.
class TARVEXPAYMENT_EXPORT CancelOperation
    : public BaseOperation<LibDataContracts::CancelRequest, LibDataContracts::CancelResponse>
{
public:
    using StatusCallback = std::function<void(CancelationStatus::CODE)>;

    // The unit of work, the EMV tables and the merchant outlive the operation.
    CancelOperation(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                    std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork,
                    const TmsDataContracts::EmvTablesResponse &emvTables, const TmsDataContracts::Merchant &merchant,
                    StatusCallback statusCallback);
    ~CancelOperation() override;

    // Throws only what the finalisation step throws when it runs again after a failure (and
    // Exception -2001 when there is no PIN pad for the typed-card step).
    LibDataContracts::CancelResponse processOperation(const LibDataContracts::CancelRequest &request) override;
    // Every request is taken; the search refuses what it cannot use.
    bool validateOperation(const LibDataContracts::CancelRequest &request) const override;

    virtual CancelationStatus::CODE status() const;
    virtual QString getOperatorMessage() const;
    // Stores the status and its operator message, then reports the status to the callback
    // (outside the lock, on the operation's thread).
    virtual void setStatus(CancelationStatus::CODE status);

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
    const TmsDataContracts::EmvTablesResponse &m_emvTables;
    const TmsDataContracts::Merchant &m_merchant;
    StatusCallback m_statusCallback;

    mutable std::mutex m_mutex;
    CancelationStatus::CODE m_status = CancelationStatus::UNDEFINED;
    QString m_operatorMessage;
};

} // namespace tarvex
