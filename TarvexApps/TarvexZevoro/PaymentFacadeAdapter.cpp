#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexPayment/Controller/Core/PaymentFacade.h"

namespace tarvex {

PaymentFacadeAdapter::PaymentFacadeAdapter(PaymentFacade &facade) : m_facade(facade)
{
    connect(&m_facade, &PaymentFacade::initOperationResponseChanged, this,
            &PaymentFacadePort::initOperationResponseChanged, Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::deviceConnected, this, &PaymentFacadePort::deviceConnected,
            Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::deviceDisconnected, this, &PaymentFacadePort::deviceDisconnected,
            Qt::DirectConnection);
}

PaymentFacadeAdapter::~PaymentFacadeAdapter() = default;

std::shared_ptr<UnitOfWork> PaymentFacadeAdapter::getUnitOfWork() const
{
    return m_facade.getUnitOfWork();
}

std::shared_ptr<ITms> PaymentFacadeAdapter::getTms() const
{
    return m_facade.getTms();
}

std::shared_ptr<IPaymentDevice> PaymentFacadeAdapter::getDevice() const
{
    return m_facade.getDevice();
}

std::shared_ptr<InitOperationResponse> PaymentFacadeAdapter::getInitOperationResponse() const
{
    return m_facade.getInitOperationResponse();
}

bool PaymentFacadeAdapter::isDeviceConnected() const
{
    return m_facade.isDeviceConnected();
}

bool PaymentFacadeAdapter::paymentInProgress() const
{
    return m_facade.paymentInProgress();
}

LibDataContracts::InitResponse PaymentFacadeAdapter::init(const LibDataContracts::InitRequest &request)
{
    return m_facade.init(request);
}

void PaymentFacadeAdapter::connectDevice(const LibDataContracts::InitRequest &request)
{
    m_facade.connectDevice(request);
}

std::shared_ptr<IGateway> PaymentFacadeAdapter::getGateway() const
{
    return m_facade.getGateway();
}

} // namespace tarvex
