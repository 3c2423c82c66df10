/*
 * Runs QR-code payments and cancellations with the collaborators the facade holds and passes their
 * progress on as Qt signals. pay and cancel build their operation from the members as they are at
 * that moment, so a setter takes effect from the next call on. The lambdas given to an operation
 * capture the facade, which must therefore live until the call returns.
 */
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelOperation.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayOperation.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexPersistence/Model/UnitOfWork.h"

namespace tarvex {

QRCodeFacade::QRCodeFacade(const QRCodeFacadeParameters &parameters)
    : m_gateway(parameters.gateway)
    , m_callbacks(parameters.callbacks)
    , m_device(parameters.device)
    , m_unitOfWork(parameters.unitOfWork)
{
    // Has to be settled before the gateway, whose default is built on it; pay and cancel also
    // dereference it without a check.
    if (!m_unitOfWork)
        m_unitOfWork = std::make_shared<UnitOfWork>(nullptr, nullptr, nullptr);
    if (!m_gateway) {
        // The token manager works on the unit of work by reference: it keeps it alive for as
        // long as anybody holds the gateway.
        std::shared_ptr<UnitOfWork> unitOfWork = m_unitOfWork;
        // The deleter holds its own share of the unit of work. It deletes the manager first and
        // lets go of that share afterwards, so the manager's reference stays valid through its
        // destructor.
        std::shared_ptr<HttpTokenManager> tokenManager(new HttpTokenManager(*unitOfWork),
                                                       [unitOfWork](HttpTokenManager *manager) { delete manager; });
        m_gateway = std::make_shared<QRCodeGateway>(std::move(tokenManager));
    }
}

QRCodeFacade::~QRCodeFacade() = default;

// Functions already handed out by cancelationSettlement keep the gateway they were made with.
void QRCodeFacade::setGateway(std::shared_ptr<IQRCodeGateway> gateway)
{
    m_gateway = std::move(gateway);
}

std::shared_ptr<IQRCodeGateway> QRCodeFacade::getGateway() const
{
    return m_gateway;
}

void QRCodeFacade::setDevice(std::shared_ptr<IPaymentDevice> device)
{
    m_device = std::move(device);
}

std::function<bool(const Entities::Transaction &, UnitOfWork &)> QRCodeFacade::cancelationSettlement() const
{
    // The gateway is captured by value, so the function works after the facade is gone. With no
    // gateway it returns false without trying to settle.
    return [gateway = m_gateway](const Entities::Transaction &row, UnitOfWork &unitOfWork) {
        return gateway && QRCodePayment::settleCancelation(*gateway, unitOfWork, row);
    };
}

void QRCodeFacade::setAfterCancelation(std::function<void()> afterCancelation)
{
    m_afterCancelation = std::move(afterCancelation);
}

void QRCodeFacade::setTiming(const QRCodeTiming &timing)
{
    m_timing = timing;
}

QRCodeDataContracts::QRCodeResponse QRCodeFacade::pay(const QRCodeDataContracts::QRCodePayRequest &request)
{
    return pay(request, nullptr);
}

QRCodeDataContracts::QRCodeResponse QRCodeFacade::pay(const QRCodeDataContracts::QRCodePayRequest &request,
                                                      std::shared_ptr<QRCodePayAbort> abort)
{
    QRCodePayOperation operation(
        m_gateway, m_callbacks, m_device, *m_unitOfWork,
        [this](TransactionStatus::CODE status, const QString &text) { emit statusChanged(status, text); },
        [this](const QString &data) { emit qrCodeGenerated(data); }, m_timing);
    // Must be set before process, which runs the whole payment before it returns.
    operation.setAbort(std::move(abort));
    // The steps change this copy (its source and metadata), never the caller's request.
    return operation.process(std::make_shared<QRCodeDataContracts::QRCodePayRequest>(request));
}

QRCodeDataContracts::QRCodeResponse QRCodeFacade::cancel(const QRCodeDataContracts::QRCodeCancelRequest &request)
{
    QRCodeCancelOperation operation(
        m_gateway, m_callbacks, *m_unitOfWork,
        [this](TransactionStatus::CODE status, const QString &text) { emit statusChanged(status, text); },
        [this](const QString &data) { emit qrCodeGenerated(data); }, m_timing);
    // The answer is kept so that the hook runs after the cancellation but before the caller sees
    // the result. The hook runs for an answer with errors too, but not when process throws, as for
    // an invalid NSU.
    QRCodeDataContracts::QRCodeResponse answer = operation.process(request);
    if (m_afterCancelation)
        m_afterCancelation();
    return answer;
}

} // namespace tarvex
