/*
 * Forwards the port's virtual calls to one held facade and emits the facade's signals again as the
 * port's own. Requests go down as plain calls on the caller's thread and their answers come back
 * as return values, while progress comes up through the connections made in the constructor. No
 * method stores, checks or converts anything, so results, exceptions and waiting times are the
 * facade's.
 */
#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexPayment/Controller/Core/PaymentFacade.h"

namespace tarvex {

PaymentFacadeAdapter::PaymentFacadeAdapter(PaymentFacade &facade) : m_facade(facade)
{
    // A direct connection fires the port's signal inside the facade's emit, on the emitting
    // thread, even when the adapter lives in another one. Qt's default type would queue it to the
    // adapter's thread in that case, and the port's rule about threads would no longer hold.
    connect(&m_facade, &PaymentFacade::paymentStatusChanged, this, &PaymentFacadePort::paymentStatusChanged,
            Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::paymentApprovalStatusChanged, this,
            &PaymentFacadePort::paymentApprovalStatusChanged, Qt::DirectConnection);
    // The facade's emit returns only after the receivers connected directly to the port's signal
    // have run, so a slow one holds up the emitting thread.
    connect(&m_facade, &PaymentFacade::paymentFinished, this, &PaymentFacadePort::paymentFinished,
            Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::cancelationStatusChanged, this,
            &PaymentFacadePort::cancelationStatusChanged, Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::initOperationResponseChanged, this,
            &PaymentFacadePort::initOperationResponseChanged, Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::deviceConnected, this, &PaymentFacadePort::deviceConnected,
            Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::deviceDisconnected, this, &PaymentFacadePort::deviceDisconnected,
            Qt::DirectConnection);
    connect(&m_facade, &PaymentFacade::pendingTransactionsChanged, this,
            &PaymentFacadePort::pendingTransactionsChanged, Qt::DirectConnection);
}

// The facade is not deleted here, as it is held by reference only; QObject's destructor drops the
// connections made above.
PaymentFacadeAdapter::~PaymentFacadeAdapter() = default;

std::shared_ptr<UnitOfWork> PaymentFacadeAdapter::getUnitOfWork() const
{
    return m_facade.getUnitOfWork();
}

std::shared_ptr<ITms> PaymentFacadeAdapter::getTms() const
{
    return m_facade.getTms();
}

std::shared_ptr<IGateway> PaymentFacadeAdapter::getGateway() const
{
    return m_facade.getGateway();
}

std::shared_ptr<IPaymentDevice> PaymentFacadeAdapter::getDevice() const
{
    return m_facade.getDevice();
}

std::shared_ptr<InitOperationResponse> PaymentFacadeAdapter::getInitOperationResponse() const
{
    // Asked of the facade on each call, so an initialisation that ends later is seen too. A caller
    // that needs several fields should keep one pointer, since a second call may return another
    // object.
    return m_facade.getInitOperationResponse();
}

std::shared_ptr<LibDataContracts::InitResponse> PaymentFacadeAdapter::getInitResponse() const
{
    return m_facade.getInitResponse();
}

bool PaymentFacadeAdapter::isInitialized() const
{
    return m_facade.isInitialized();
}

bool PaymentFacadeAdapter::isDeviceConnected() const
{
    return m_facade.isDeviceConnected();
}

bool PaymentFacadeAdapter::paymentInProgress() const
{
    return m_facade.paymentInProgress();
}

OperationGate::TicketPtr PaymentFacadeAdapter::beginOperation()
{
    // The ticket comes from the same object that answers paymentInProgress and runs pay. The
    // port's own gate is not entered here, so ownGateBusy tells nothing about this ticket.
    return m_facade.beginOperation();
}

LibDataContracts::InitResponse PaymentFacadeAdapter::init(const LibDataContracts::InitRequest &request)
{
    return m_facade.init(request);
}

void PaymentFacadeAdapter::connectDevice(const LibDataContracts::InitRequest &request)
{
    m_facade.connectDevice(request);
}

CheckEventEventCode::CODE PaymentFacadeAdapter::checkEvent(const LibDataContracts::CheckEventRequest &request)
{
    return m_facade.checkEvent(request);
}

void PaymentFacadeAdapter::display(const QString &text) const
{
    m_facade.display(text);
}

void PaymentFacadeAdapter::removeCard(const QString &prompt) const
{
    m_facade.removeCard(prompt);
}

QString PaymentFacadeAdapter::getClearData(GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                                           std::optional<quint8> maxLength) const
{
    // Both limits travel as optionals, so an unset one reaches the facade as unset and not as 0.
    return m_facade.getClearData(prompt, minLength, maxLength);
}

int PaymentFacadeAdapter::getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const
{
    return m_facade.getMenuSelection(title, options, timeout);
}

LibDataContracts::PayResponse PaymentFacadeAdapter::pay(const LibDataContracts::PayRequest &request)
{
    return m_facade.pay(request);
}

LibDataContracts::CancelResponse PaymentFacadeAdapter::cancel(const LibDataContracts::CancelRequest &request)
{
    return m_facade.cancel(request);
}

LibDataContracts::ConfirmResponse PaymentFacadeAdapter::confirm(const QString &nsu)
{
    return m_facade.confirm(nsu);
}

bool PaymentFacadeAdapter::abortPay() const
{
    // No lock is taken on the way, so this call reaches the facade while pay is still running on
    // another thread.
    return m_facade.abortPay();
}

void PaymentFacadeAdapter::abortDeviceOperation() const
{
    m_facade.abortDeviceOperation();
}

std::optional<Entities::Transaction> PaymentFacadeAdapter::getChargeByNsu(const QString &nsu) const
{
    return m_facade.getChargeByNsu(nsu);
}

LibDataContracts::ReportResponse
PaymentFacadeAdapter::getChargesPaginated(unsigned page, unsigned pageSize, std::optional<ChargeStatus::CODE> chargeStatus,
                                          std::optional<OperationStatus::CODE> operationStatus) const
{
    return m_facade.getChargesPaginated(page, pageSize, chargeStatus, operationStatus);
}

LibDataContracts::ReportResponse
PaymentFacadeAdapter::getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                               const QSet<ChargeStatus::CODE> &chargeStates) const
{
    return m_facade.getChargesByDateInterval(from, to, chargeStates);
}

LibDataContracts::ReportResponse PaymentFacadeAdapter::closing()
{
    return m_facade.closing();
}

void PaymentFacadeAdapter::setMerchantData(LibDataContracts::ReportResponse &report) const
{
    // The facade gets the caller's own report by reference, so what it fills in is there on
    // return.
    m_facade.setMerchantData(report);
}

void PaymentFacadeAdapter::updateEmvTables()
{
    m_facade.updateEmvTables();
}

} // namespace tarvex
