#pragma once

#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CancelationStatus.h"
#include "TarvexCommon/Enums/TransactionStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class CancelOperation;
class ConfirmOperation;
class ConnectDeviceOperation;
class InitOperation;
class PayOperation;
class TableLoadOperation;

namespace TmsDataContracts {
struct EmvTablesResponse;
struct Merchant;
} // namespace TmsDataContracts

// Builds every operation the payment facade runs, each over the collaborators it needs. The
// factory keeps its own copies of the host's collaborators and makes its own defaults for the
// missing ones, so the operations share with the facade only what the host passed in. A host or
// a test may give the facade a factory of its own. Operations are built fresh for each call; the
// factory keeps none of them.
class TARVEXPAYMENT_EXPORT PaymentFacadeOperationFactory
{
public:
    using PayStatusCallback = std::function<void(TransactionStatus::CODE, QString)>;
    using ApprovalCallback = std::function<void(bool)>;
    using CancelStatusCallback = std::function<void(CancelationStatus::CODE)>;

    explicit PaymentFacadeOperationFactory(const FacadeParameters &parameters);
    virtual ~PaymentFacadeOperationFactory();

    PaymentFacadeOperationFactory(const PaymentFacadeOperationFactory &) = delete;
    PaymentFacadeOperationFactory &operator=(const PaymentFacadeOperationFactory &) = delete;

    virtual std::shared_ptr<InitOperation> createInitOperation() const;
    virtual std::shared_ptr<ConfirmOperation> createConfirmOperation() const;
    virtual std::shared_ptr<PayOperation> createPayOperation(PayStatusCallback statusCallback,
                                                             ApprovalCallback approvalCallback) const;
    // The tables and the merchant must outlive the operation.
    virtual std::shared_ptr<CancelOperation> createCancelOperation(const TmsDataContracts::EmvTablesResponse &emvTables,
                                                                   const TmsDataContracts::Merchant &merchant,
                                                                   CancelStatusCallback statusCallback) const;
    // Needs a device: throws Exception -1000 while none was given.
    virtual std::shared_ptr<TableLoadOperation> createTableLoadOperation() const;
    // Each call brings a new device factory, so every connection starts a fresh port scan.
    virtual std::shared_ptr<ConnectDeviceOperation> createConnectDeviceOperation() const;
    // Operations built from now on use this device.
    virtual void setDevice(std::shared_ptr<IPaymentDevice> device);

    std::shared_ptr<IPaymentDevice> device() const;

private:
    std::shared_ptr<ITms> m_tms;
    std::shared_ptr<IGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<UnitOfWork> m_unitOfWork;
};

} // namespace tarvex
