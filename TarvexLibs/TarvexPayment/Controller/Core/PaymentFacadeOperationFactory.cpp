/*
 * Builds the operations behind the payment facade and supplies each with the collaborators it
 * works on. Construction fills every gap the host left except the PIN pad, which may stay null
 * until setDevice is called. The create methods then read the current members at the moment of the
 * call, so the order matters: the PIN pad is set first, and the operations that need it are made
 * afterwards.
 */
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TarvexTms.h"

namespace tarvex {

PaymentFacadeOperationFactory::PaymentFacadeOperationFactory(const FacadeParameters &parameters)
    : m_tms(parameters.tms),
      m_gateway(parameters.gateway),
      m_callbacks(parameters.callbacks),
      m_device(parameters.device),
      m_unitOfWork(parameters.unitOfWork)
{
    // This default has to come first, because the token manager below is built on the dereferenced
    // unit of work.
    if (!m_unitOfWork)
        m_unitOfWork = std::make_shared<UnitOfWork>();
    if (!m_callbacks)
        m_callbacks = std::make_shared<CallbacksDummy>();
    // Only the default clients hold this token manager; it gets no TMS of its own to re-activate
    // with (the facade's token manager does that).
    auto tokenManager = std::make_shared<HttpTokenManager>(*m_unitOfWork);
    // Default clients share the one token manager. If the host passes a gateway but no TMS, only
    // the TMS made here receives it.
    if (!m_gateway)
        m_gateway = std::make_shared<TarvexGateway>(tokenManager);
    if (!m_tms)
        m_tms = std::make_shared<TarvexTms>(tokenManager);
}

PaymentFacadeOperationFactory::~PaymentFacadeOperationFactory()
{
    // Each reset gives up just the factory's own share; a collaborator with another holder lives
    // on.
    m_unitOfWork.reset();
    m_device.reset();
    m_callbacks.reset();
    m_gateway.reset();
    m_tms.reset();
}

std::shared_ptr<InitOperation> PaymentFacadeOperationFactory::createInitOperation() const
{
    // The TMS and unit of work go in dereferenced, so the operation gets no share in their
    // ownership from this call. The device may be null here, as on a first initialisation.
    return std::make_shared<InitOperation>(*m_tms, *m_unitOfWork, m_device);
}

std::shared_ptr<ConfirmOperation> PaymentFacadeOperationFactory::createConfirmOperation() const
{
    return std::make_shared<ConfirmOperation>(m_gateway, *m_unitOfWork);
}

std::shared_ptr<PayOperation> PaymentFacadeOperationFactory::createPayOperation(PayStatusCallback statusCallback,
                                                                              ApprovalCallback approvalCallback) const
{
    return std::make_shared<PayOperation>(m_device, m_callbacks, m_gateway, m_tms, *m_unitOfWork,
                                          std::move(statusCallback), std::move(approvalCallback));
}

std::shared_ptr<CancelOperation>
PaymentFacadeOperationFactory::createCancelOperation(const TmsDataContracts::EmvTablesResponse &emvTables,
                                                     const TmsDataContracts::Merchant &merchant,
                                                     CancelStatusCallback statusCallback) const
{
    // Tables and merchant come from the caller because the factory keeps neither.
    return std::make_shared<CancelOperation>(m_device, m_callbacks, m_gateway, *m_unitOfWork, emvTables, merchant,
                                             std::move(statusCallback));
}

std::shared_ptr<TableLoadOperation> PaymentFacadeOperationFactory::createTableLoadOperation() const
{
    // This operation takes the device dereferenced, so a null one must be stopped here; callers
    // get exception -1000 instead.
    if (!m_device)
        throw Exception(Exception::CODE(-1000), QStringLiteral("No PIN pad to load the tables into"));
    return std::make_shared<TableLoadOperation>(*m_device, *m_unitOfWork, m_tms.get());
}

std::shared_ptr<ConnectDeviceOperation> PaymentFacadeOperationFactory::createConnectDeviceOperation() const
{
    // The factory's own device stays unchanged by this call; a newly connected one reaches later
    // operations only through setDevice.
    return std::make_shared<ConnectDeviceOperation>(m_callbacks, std::make_shared<PaymentDeviceFactory>());
}

void PaymentFacadeOperationFactory::setDevice(std::shared_ptr<IPaymentDevice> device)
{
    // Passing null empties the slot, after which createTableLoadOperation throws again.
    m_device = std::move(device);
}

std::shared_ptr<IPaymentDevice> PaymentFacadeOperationFactory::device() const
{
    return m_device;
}

} // namespace tarvex
