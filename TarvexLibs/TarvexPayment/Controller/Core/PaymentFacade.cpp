#include "TarvexPayment/Controller/Core/PaymentFacade.h"

#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationRequest.h"
#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeWorkers.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TarvexTms.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

const QString kMerchantDataKey = QStringLiteral("merchantData");
const QString kLastClosingKey = QStringLiteral("lastClosingDateTime");
const QString kTerminalInfoKey = QStringLiteral("terminalInfo");

[[noreturn]] void throwNotInitialized()
{
    throw Exception(Exception::CODE(-1000), QString());
}

void throwNotInitializedIf(bool condition)
{
    if (condition)
        throwNotInitialized();
}

// The error entry of pay, confirm and init: the caught code with its fixed PIN-pad text as the
// message, and what the PIN pad showed as the description.
Models::Error rebuiltError(const Exception &caught)
{
    return Models::Error(Exception(Exception::CODE(caught.code), caught.displayMessage()));
}

Models::Error gateRefusal()
{
    return Models::Error(OperationGate::kRefusalCode, OperationGate::refusalText());
}

// Another operation holds the PIN pad: the service is refused before anything is sent.
OperationGate::TicketPtr enterOrThrow(OperationGate &gate)
{
    OperationGate::TicketPtr ticket = gate.tryEnter();
    if (!ticket)
        throw Exception(Exception::CODE(OperationGate::kRefusalCode), OperationGate::refusalText());
    return ticket;
}

Models::Error unexpectedError()
{
    return Models::Error(Exception(Exception::CODE(-2000)));
}

QString versionWithoutV()
{
    return LibraryVersion::text().remove(QLatin1Char('v'));
}

QDateTime epochLocal()
{
    return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

} // namespace

PaymentFacade::PaymentFacade(const FacadeParameters &parameters, std::shared_ptr<PaymentFacadeOperationFactory> factory)
    : QObject(nullptr),
      m_tms(parameters.tms),
      m_gateway(parameters.gateway),
      m_callbacks(parameters.callbacks),
      m_device(parameters.device),
      m_unitOfWork(parameters.unitOfWork),
      m_factory(std::move(factory))
{
    const QString dataDir = AppSettings::getAppDataDirPath();
    qDebug().noquote() << QStringLiteral("AppSettings::getAppDataDirPath(): [%1]").arg(dataDir);
    QDir().mkpath(dataDir);

    if (!m_unitOfWork)
        m_unitOfWork = std::make_shared<UnitOfWork>();
    // The facade is the one component that brings the schema up to date.
    m_unitOfWork->updateDataBase(QStringLiteral(":/Model/Repositories/UpdateScripts/"), versionWithoutV());

    if (!m_callbacks)
        m_callbacks = std::make_shared<CallbacksDummy>();

    // Kept only by the default clients below.
    auto tokenManager = std::make_shared<HttpTokenManager>(*m_unitOfWork);
    if (!m_gateway)
        m_gateway = std::make_shared<TarvexGateway>(tokenManager);
    if (!m_tms)
        m_tms = std::make_shared<TarvexTms>(tokenManager);

    // The operations get the host's collaborators or the factory's own defaults, never the
    // facade's defaults.
    if (!m_factory)
        m_factory = std::make_shared<PaymentFacadeOperationFactory>(parameters);

    // Lets the token manager activate the terminal again when a token cannot be refreshed.
    tokenManager->setTms(m_tms);
    HttpRequestHelper::HttpRequestBuilder::setupDeviceMacAddress();
}

PaymentFacade::~PaymentFacade()
{
    // The settlement worker refers to the gateway and the unit of work: it goes first and its
    // destruction waits for its thread.
    m_statisticsWorker.reset();
    m_pendingTransactionsWorker.reset();
    {
        std::lock_guard lock(m_cardEventMutex);
        m_cardEvent.reset();
    }
    {
        std::lock_guard lock(m_initMutex);
        m_initOperationResponse.reset();
        m_initResponse.reset();
    }
    m_payment.clear();
    m_cancelOperation.store(nullptr);
    m_factory.reset();
    m_unitOfWork.reset();
    m_device.reset();
    m_callbacks.reset();
    m_gateway.reset();
    m_tms.reset();
}

// ---- Collaborators and state ---------------------------------------------------------------

std::shared_ptr<ITms> PaymentFacade::getTms() const
{
    return m_tms;
}

std::shared_ptr<IGateway> PaymentFacade::getGateway() const
{
    return m_gateway;
}

std::shared_ptr<IPaymentDevice> PaymentFacade::getDevice() const
{
    return m_device;
}

std::shared_ptr<UnitOfWork> PaymentFacade::getUnitOfWork() const
{
    return m_unitOfWork;
}

std::shared_ptr<LibDataContracts::InitResponse> PaymentFacade::getInitResponse() const
{
    std::lock_guard lock(m_initMutex);
    return m_initResponse;
}

std::shared_ptr<InitOperationResponse> PaymentFacade::getInitOperationResponse() const
{
    std::lock_guard lock(m_initMutex);
    return m_initOperationResponse;
}

bool PaymentFacade::isInitialized() const
{
    std::lock_guard lock(m_initMutex);
    return m_initOperationResponse != nullptr;
}

bool PaymentFacade::isDeviceConnected() const
{
    return m_device != nullptr;
}

bool PaymentFacade::paymentInProgress() const
{
    return m_gate.busy() || m_payment.current() != nullptr;
}

OperationGate::TicketPtr PaymentFacade::beginOperation()
{
    return m_gate.tryEnter();
}

std::shared_ptr<StatisticsWorker> PaymentFacade::statisticsWorker() const
{
    return m_statisticsWorker;
}

std::shared_ptr<PendingTransactionsWorker> PaymentFacade::pendingTransactionsWorker() const
{
    return m_pendingTransactionsWorker;
}

std::shared_ptr<InitOperationResponse> PaymentFacade::initResultWithMerchant() const
{
    std::shared_ptr<InitOperationResponse> stored = getInitOperationResponse();
    if (!stored || !stored->activationResponse.merchant)
        return nullptr;
    return stored;
}

// ---- Test seams -----------------------------------------------------------------------------

void PaymentFacade::setTimings(const Timings &timings)
{
    m_timings = timings;
}

PaymentFacade::Timings PaymentFacade::timings() const
{
    return m_timings;
}

void PaymentFacade::setSleeper(Sleeper sleeper)
{
    m_sleeper = std::move(sleeper);
}

void PaymentFacade::setExpiryScheduler(ExpiryScheduler scheduler)
{
    m_expiryScheduler = std::move(scheduler);
}

void PaymentFacade::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void PaymentFacade::setAbortSeams(PaymentSlot::Seams seams)
{
    m_payment.setSeams(std::move(seams));
}

void PaymentFacade::sleep(int milliseconds) const
{
    if (m_sleeper)
        m_sleeper(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

QDateTime PaymentFacade::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// ---- Kept card event ------------------------------------------------------------------------

std::unique_ptr<CheckEventResponse> PaymentFacade::takeCardEvent()
{
    std::lock_guard lock(m_cardEventMutex);
    return std::exchange(m_cardEvent, nullptr);
}

quint64 PaymentFacade::keepCardEvent(std::unique_ptr<CheckEventResponse> event)
{
    std::lock_guard lock(m_cardEventMutex);
    m_cardEvent = std::move(event);
    return ++m_cardEventGeneration;
}

void PaymentFacade::expireCardEvent(quint64 generation)
{
    std::unique_ptr<CheckEventResponse> dropped;
    std::lock_guard lock(m_cardEventMutex);
    // A later checkEvent kept a newer event with an expiry of its own.
    if (generation == m_cardEventGeneration)
        dropped = std::exchange(m_cardEvent, nullptr);
}

// ---- Workers ---------------------------------------------------------------------------------

void PaymentFacade::initStatisticsWorker()
{
    if (!m_statisticsWorker)
        m_statisticsWorker = std::make_shared<StatisticsWorker>(m_device, m_tms, *m_unitOfWork);
}

void PaymentFacade::setQRCodeSettlement(
    std::function<bool(const Entities::Transaction &row, UnitOfWork &unitOfWork)> settlement)
{
    m_qrCodeSettlement = std::move(settlement);
    if (auto worker = m_pendingTransactionsWorker)
        worker->setQRCodeSettlement(m_qrCodeSettlement);
}

std::shared_ptr<PendingTransactionsWorker>
PaymentFacade::createPendingTransactionWork(std::shared_ptr<IGateway> gateway, std::shared_ptr<UnitOfWork> unitOfWork,
                                            const TmsDataContracts::EmvTablesResponse &emvTables)
{
    return std::make_shared<PendingTransactionsWorker>(*gateway, *unitOfWork, emvTables);
}

void PaymentFacade::pauseSettlement(const std::function<bool()> &giveUp)
{
    if (auto worker = m_pendingTransactionsWorker)
        stopSettlementWorker(*worker, m_timings.workerPassWaitMs, giveUp);
}

void PaymentFacade::resumeSettlement()
{
    if (auto worker = m_pendingTransactionsWorker)
        startSettlementWorker(*worker);
}

// ---- Initialisation and PIN pad ----------------------------------------------------------------

LibDataContracts::InitResponse PaymentFacade::init(const LibDataContracts::InitRequest &request)
{
    LibDataContracts::InitResponse response;
    response.success = false;
    try {
        if (!m_device)
            connectDevice(request);
        qDebug() << "paymentFacade init";

        std::shared_ptr<InitOperation> operation = m_factory->createInitOperation();
        if (!operation->validateOperation(request))
            throw Exception(Exception::CODE(-1968), QString());
        const InitOperationResponse result = operation->processOperation(request);

        for (const TmsDataContracts::AcquirerEmvTable &table : result.emvTablesResponse.emvTables)
            for (const TmsDataContracts::Product &product : table.products)
                response.availableBrands.insert(product.brandCode);
        response.availableBrands.erase(CardBrandEnum::UNDEFINED);

        response.merchantInfo = std::make_shared<LibDataContracts::MerchantInfo>(result.activationResponse.merchant);
        response.terminalInfo = std::make_shared<Models::TerminalInfo>(m_device->getTerminalInfo());
        response.success = true;
        auto initResponse = std::make_shared<LibDataContracts::InitResponse>(response);

        auto stored = std::make_shared<InitOperationResponse>(result);
        TmsDataContracts::EmvTablesResponse tablesSnapshot;
        {
            std::lock_guard lock(m_initMutex);
            m_initResponse = std::move(initResponse);
            m_initOperationResponse = stored;
            // The worker reads its own copy: it never refers into a result a later init replaces.
            tablesSnapshot = m_initOperationResponse->emvTablesResponse;
        }

        if (!m_pendingTransactionsWorker) {
            m_pendingTransactionsWorker = createPendingTransactionWork(m_gateway, m_unitOfWork, tablesSnapshot);
            if (m_timings.settlementPauseMs)
                m_pendingTransactionsWorker->setWaitTime(*m_timings.settlementPauseMs);
            if (m_timings.settlementRequestTimeoutMs)
                m_pendingTransactionsWorker->setRequestTimeout(*m_timings.settlementRequestTimeoutMs);
            m_pendingTransactionsWorker->setQRCodeSettlement(m_qrCodeSettlement);
            connect(m_pendingTransactionsWorker.get(), &PendingTransactionsWorker::rowsChanged, this,
                    &PaymentFacade::pendingTransactionsChanged, Qt::DirectConnection);
            startSettlementWorker(*m_pendingTransactionsWorker);
        } else {
            feedSettlementTables(*m_pendingTransactionsWorker, tablesSnapshot);
        }
        initStatisticsWorker();

        emit initOperationResponseChanged();
    } catch (const Exception &caught) {
        qCritical() << caught;
        response.errors.push_back(rebuiltError(caught));
    } catch (const std::exception &caught) {
        qCritical().noquote() << QStringLiteral("paymentFacade init failed: %1").arg(QString::fromUtf8(caught.what()));
        response.errors.push_back(unexpectedError());
    } catch (...) {
        qCritical() << "paymentFacade init failed";
        response.errors.push_back(unexpectedError());
    }
    return response;
}

Models::TerminalInfo PaymentFacade::connectDevice(const LibDataContracts::InitRequest &request)
{
    std::shared_ptr<ConnectDeviceOperation> operation = m_factory->createConnectDeviceOperation();
    if (!operation->validateOperation(request))
        throw Exception(Exception::CODE(-1968), QString());
    std::shared_ptr<IPaymentDevice> device = operation->processOperation(request);

    m_device = device;
    m_factory->setDevice(device);
    if (m_statisticsWorker)
        setStatisticsDevice(*m_statisticsWorker, device);

    const Models::TerminalInfo terminalInfo(device->getTerminalInfo());
    HttpRequestHelper::HttpRequestBuilder::setHeaderTerminalModel(terminalInfo.model);
    HttpRequestHelper::HttpRequestBuilder::setHeaderTerminalSerialNumber(terminalInfo.serialNumber);
    HttpRequestHelper::HttpRequestBuilder::setHeaderManufacturer(terminalInfo.manufacturer);
    HttpRequestHelper::HttpRequestBuilder::setHeaderSource(DeviceType::toString(device->deviceType()));

    nlohmann::json terminalJson = terminalInfo;
    m_unitOfWork->configRepository()->setValue(kTerminalInfoKey, QString::fromStdString(terminalJson.dump()));

    sleep(m_timings.connectPauseMs);
    Logger::instance().configure();
    sleep(m_timings.connectPauseMs);

    if (device->deviceType() == DeviceType::Pinpad) {
        if (std::shared_ptr<IPinpadDevice> transport = device->getPinpadDevice())
            connect(transport.get(), &IPinpadDevice::deviceDisconnected, this, &PaymentFacade::deviceDisconnected);
    }

    emit deviceConnected();
    return terminalInfo;
}

CheckEventEventCode::CODE PaymentFacade::checkEvent(const LibDataContracts::CheckEventRequest &request)
{
    std::shared_ptr<IPaymentDevice> device = m_device;
    throwNotInitializedIf(!device);
    const OperationGate::TicketPtr ticket = enterOrThrow(m_gate);
    const OperationGate::Scope scope(ticket);
    if (!request.onKeyPressed && !request.onMagneticStripe && !request.onIcc && !request.onCtls)
        return CheckEventEventCode::UNDEFINED;

    CheckEventRequest pinpadRequest;
    pinpadRequest.onKeyPressed = request.onKeyPressed;
    pinpadRequest.onMagneticStripe = request.onMagneticStripe;
    pinpadRequest.onIcc = request.onIcc;
    pinpadRequest.onCtls = request.onCtls;

    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        takeCardEvent();
        qInfo() << "Waiting for pinpad event...";
        const CheckEventResponse answer = device->checkEvent(pinpadRequest);
        qInfo() << "waitForEvent finished.";

        if (answer.result.code == AbecsResult::ST_INTERR) {
            sleep(m_timings.checkEventRetryPauseMs);
            continue;
        }
        if (answer.result.code == AbecsResult::ST_MCDATAERR)
            return CheckEventEventCode::ON_MAGNETIC_STRIPE;

        const quint64 generation = keepCardEvent(std::make_unique<CheckEventResponse>(answer));
        auto expire = [this, generation] { expireCardEvent(generation); };
        if (m_expiryScheduler)
            m_expiryScheduler(expire);
        else
            QTimer::singleShot(m_timings.cardEventExpiryMs, Qt::CoarseTimer, this, expire);
        return answer.eventCode;
    }
    return CheckEventEventCode::UNDEFINED;
}

void PaymentFacade::display(const QString &text) const
{
    std::shared_ptr<IPaymentDevice> device = m_device;
    throwNotInitializedIf(!device);
    const OperationGate::TicketPtr ticket = enterOrThrow(m_gate);
    const OperationGate::Scope scope(ticket);
    device->display(text, 0, TransactionStatus::UNDEFINED, AssetIdEnum::CODE(0));
}

void PaymentFacade::removeCard(const QString &prompt) const
{
    std::shared_ptr<IPaymentDevice> device = m_device;
    throwNotInitializedIf(!device);
    const OperationGate::TicketPtr ticket = enterOrThrow(m_gate);
    const OperationGate::Scope scope(ticket);
    device->removeCard(prompt);
    device->display(QString(), 0, TransactionStatus::UNDEFINED, AssetIdEnum::CODE(0));
}

QString PaymentFacade::getClearData(GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                                    std::optional<quint8> maxLength) const
{
    std::shared_ptr<IPaymentDevice> device = m_device;
    throwNotInitializedIf(!device);
    const OperationGate::TicketPtr ticket = enterOrThrow(m_gate);
    const OperationGate::Scope scope(ticket);
    SharedOperationFunctions::getTextualClearDataRequest clearDataRequest;
    clearDataRequest.messageIndex = prompt;
    clearDataRequest.minSize = minLength;
    clearDataRequest.maxSize = maxLength;
    return SharedOperationFunctions::getTextualClearData(*device, clearDataRequest);
}

int PaymentFacade::getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const
{
    std::shared_ptr<IPaymentDevice> device = m_device;
    throwNotInitializedIf(!device);
    const OperationGate::TicketPtr ticket = enterOrThrow(m_gate);
    const OperationGate::Scope scope(ticket);
    return SharedOperationFunctions::getMenuSelection(*device, title, options, timeout, false);
}

// ---- Transactions ------------------------------------------------------------------------------

LibDataContracts::PayResponse PaymentFacade::pay(const LibDataContracts::PayRequest &request)
{
    LibDataContracts::PayResponse response;
    response.success = false;

    // Another operation holds the PIN pad: refused before anything is touched, and without the
    // end signal, which belongs to the operation that runs.
    OperationGate::TicketPtr ticket = m_gate.tryEnter();
    if (!ticket) {
        qWarning() << "A payment was refused: another operation holds the PIN pad";
        response.errors.push_back(gateRefusal());
        response.isApproved = std::make_shared<bool>(false);
        response.status = TransactionStatus::FINISHED;
        return response;
    }
    std::optional<OperationGate::Scope> scope(std::in_place, ticket);

    // A terminal without a stored merchant cannot pay either: the operation needs it.
    if (std::shared_ptr<InitOperationResponse> stored = initResultWithMerchant()) {
        try {
            std::shared_ptr<PayOperation> operation = m_factory->createPayOperation(
                [this](TransactionStatus::CODE status, const QString &text) {
                    emit paymentStatusChanged(static_cast<int>(status), text);
                },
                [this](bool approved) { emit paymentApprovalStatusChanged(approved); });
            // Stored before anything is waited for, so that an abort from now on is kept by the
            // operation; an abort that came before reached the ticket.
            m_payment.store(operation);
            const auto aborted = [&ticket, &operation] {
                return ticket->abortRequested() || operation->abortRequested();
            };
            pauseSettlement(aborted);
            if (aborted()) {
                // Ended before any PIN-pad or gateway work: nothing was asked of the card holder.
                qInfo() << "The payment was aborted before it started";
                const AbecsResult cancelled(AbecsResult::ST_CANCEL);
                response.errors.emplace_back(cancelled.code, cancelled.displayMessage());
                response.isApproved = std::make_shared<bool>(false);
            } else {
                // Tables owed since another operation held the PIN pad go in before the sale uses
                // them.
                loadOwedEmvTables();
                if (std::shared_ptr<InitOperationResponse> refreshed = initResultWithMerchant())
                    stored = std::move(refreshed);
                PayOperationRequest operationRequest(request, stored->emvTablesResponse,
                                                     *stored->activationResponse.merchant, takeCardEvent());
                if (!operation->validateOperation(operationRequest))
                    throw Exception(Exception::CODE(-1968), QString());
                response = operation->processOperation(operationRequest);
                response.success = response.errors.empty();
            }
        } catch (const Exception &caught) {
            response.errors.push_back(rebuiltError(caught));
            response.isApproved = std::make_shared<bool>(false);
        } catch (...) {
            response.errors.push_back(unexpectedError());
            response.isApproved = std::make_shared<bool>(false);
        }
    } else {
        response.errors.push_back(rebuiltError(Exception(Exception::CODE(-1000), QString())));
        response.isApproved = std::make_shared<bool>(false);
    }

    // An approved test sale owes its undo from its first write, and its undo comes next, under the
    // PIN pad the sale kept: a settlement pass now would undo it first, for another reason. The
    // settlement goes on once a cancellation (that undo, or any later) has ended.
    if (request.testSale && response.isApproved && *response.isApproved)
        m_settlementAwaitsTestSaleUndo = true;
    else
        resumeSettlement();
    if (std::shared_ptr<StatisticsWorker> statistics = m_statisticsWorker) {
        try {
            statistics->updateDatabase(response);
        } catch (const std::exception &caught) {
            qCritical().noquote() << QStringLiteral("Payment statistics not updated: %1")
                                         .arg(QString::fromUtf8(caught.what()));
        }
    }
    // The payment still holds the PIN pad: its own table load, and one owed meanwhile, run now.
    if (response.charge && response.charge->needEmvTableUpdate)
        m_emvTablesOwed = true;
    loadOwedEmvTables();
    // An abort from now on finds the sale ended, with its outcome, until the ticket is let go.
    m_payment.end(ticket, response.isApproved && *response.isApproved);
    response.status = TransactionStatus::FINISHED;
    // Whoever hears of the end may start the next operation: the gate is free by then, unless
    // the front end that accepted this payment still holds it for its answer.
    scope.reset();
    ticket.reset();
    emit pendingTransactionsChanged();
    emit paymentFinished();
    return response;
}

LibDataContracts::CancelResponse PaymentFacade::cancel(const LibDataContracts::CancelRequest &request)
{
    const OperationGate::TicketPtr ticket = m_gate.tryEnter();
    if (!ticket) {
        qWarning() << "A cancellation was refused: another operation holds the PIN pad";
        LibDataContracts::CancelResponse refused;
        refused.errors.push_back(gateRefusal());
        return refused;
    }
    const OperationGate::Scope scope(ticket);
    // Tables owed since another operation held the PIN pad go in before the card is read, and
    // a load owed while the cancellation ran goes in before the PIN pad is let go.
    loadOwedEmvTables();
    LibDataContracts::CancelResponse response = cancelUnderGate(request);
    if (m_settlementAwaitsTestSaleUndo.exchange(false))
        resumeSettlement();
    loadOwedEmvTables();
    emit pendingTransactionsChanged();
    return response;
}

LibDataContracts::CancelResponse PaymentFacade::cancelUnderGate(const LibDataContracts::CancelRequest &request)
{
    try {
        std::shared_ptr<InitOperationResponse> stored = initResultWithMerchant();
        throwNotInitializedIf(!stored);

        std::shared_ptr<CancelOperation> operation = m_factory->createCancelOperation(
            stored->emvTablesResponse, *stored->activationResponse.merchant,
            [this](CancelationStatus::CODE status) { emit cancelationStatusChanged(static_cast<int>(status)); });
        m_cancelOperation.store(operation);
        if (!operation->validateOperation(request))
            throw Exception(Exception::CODE(-1968), QString());
        LibDataContracts::CancelResponse response = operation->processOperation(request);
        m_cancelOperation.store(nullptr);

        // The cancellation has happened: a statistics failure must not hide its answer.
        if (std::shared_ptr<StatisticsWorker> statistics = m_statisticsWorker) {
            try {
                statistics->updateDatabase(response);
            } catch (const std::exception &caught) {
                qCritical().noquote() << QStringLiteral("Cancellation statistics not updated: %1")
                                             .arg(QString::fromUtf8(caught.what()));
            }
        }
        response.status = TransactionStatus::FINISHED;
        return response;
    } catch (const Exception &caught) {
        m_cancelOperation.store(nullptr);
        LibDataContracts::CancelResponse failed;
        failed.errors.push_back(Models::Error(caught));
        return failed;
    } catch (...) {
        m_cancelOperation.store(nullptr);
        LibDataContracts::CancelResponse failed;
        failed.errors.push_back(unexpectedError());
        return failed;
    }
}

LibDataContracts::ConfirmResponse PaymentFacade::confirm(const QString &nsu)
{
    // Whatever the answer, the rows are read again: a confirmation that failed on the way may
    // still have written its row.
    const auto told = qScopeGuard([this] { emit pendingTransactionsChanged(); });
    try {
        throwNotInitializedIf(!isInitialized());
        // Checked before anything is sent: once the gateway has confirmed, the answer says so.
        std::shared_ptr<StatisticsWorker> statistics = m_statisticsWorker;
        throwNotInitializedIf(!statistics);
        std::shared_ptr<ConfirmOperation> operation = m_factory->createConfirmOperation();
        if (!operation->validateOperation(nsu))
            throw Exception(Exception::CODE(-1968), QString());
        LibDataContracts::ConfirmResponse response = operation->processOperation(nsu);

        try {
            statistics->updateDatabase(response);
        } catch (const std::exception &caught) {
            qCritical().noquote() << QStringLiteral("Confirmation statistics not updated: %1")
                                         .arg(QString::fromUtf8(caught.what()));
        }
        if (response.needEmvTableUpdate)
            m_emvTablesOwed = true;
        loadOwedEmvTablesWhenFree();
        return response;
    } catch (const Exception &caught) {
        LibDataContracts::ConfirmResponse failed;
        failed.errors.push_back(rebuiltError(caught));
        return failed;
    } catch (...) {
        LibDataContracts::ConfirmResponse failed;
        failed.errors.push_back(unexpectedError());
        return failed;
    }
}

bool PaymentFacade::abortPay() const
{
    // Connected before the slot is read, so the end of the payment cannot slip past.
    QEventLoop loop;
    connect(this, &PaymentFacade::paymentFinished, &loop, &QEventLoop::quit);
    const PaymentSlot::Reach reach = m_payment.reachForAbort(m_gate);
    // The payment has ended while the front end that accepted it still holds the gate: the
    // abort stopped nothing, and an approved sale stands.
    if (reach.endedApproved)
        return !*reach.endedApproved;
    if (!reach.payment) {
        // The command that runs is interrupted and its operation ends.
        if (reach.ticketMarked) {
            if (std::shared_ptr<IPaymentDevice> device = m_device)
                device->requestAbort();
        }
        return true;
    }
    if (!reach.payment->abortPay())
        return false;
    loop.exec();
    return true;
}

void PaymentFacade::abortDeviceOperation() const
{
    if (m_payment.current())
        return;
    if (std::shared_ptr<IPaymentDevice> device = m_device)
        device->requestAbort();
}

// ---- Reports, lookup, closing, tables ---------------------------------------------------------

std::optional<Entities::Transaction> PaymentFacade::getChargeByNsu(const QString &nsu) const noexcept
{
    try {
        // Only 1 to 9 digits name a charge; a longer text is not cut down to another one.
        const std::optional<QString> padded = NsuText::padded(nsu);
        if (!padded)
            return std::nullopt;

        // Looked up before a cancellation: the row it would act on when several hold the NSU.
        std::optional<Entities::Transaction> stored =
            m_unitOfWork->Transactions()->getByChargeNSU(*padded, TransactionRepository::NsuPurpose::Cancellation);
        Entities::Transaction transaction;
        if (stored)
            transaction = *stored;
        const int chargeStatus = transaction.getchargeStatus();
        if (chargeStatus == ChargeStatus::CANCELED || chargeStatus == ChargeStatus::NOT_AUTHORIZED)
            return transaction;

        const GatewayDataContracts::ChargeResponse answer = m_gateway->getChargeById(*padded);
        if (!answer.charge)
            return std::nullopt;
        Mapping::toTransactionEntity(*answer.charge, transaction, true);
        const GatewayDataContracts::Card &card = answer.charge->transactions.card;
        if (card.cardNumber.isEmpty() && card.aid.isEmpty())
            transaction.setentryMode(EntryType::QR_CODE);
        return transaction;
    } catch (const std::exception &caught) {
        qCritical().noquote() << QStringLiteral("Charge lookup failed: %1").arg(QString::fromUtf8(caught.what()));
    } catch (...) {
        qCritical() << "Charge lookup failed";
    }
    return std::nullopt;
}

namespace {

// Fills the report's charges or records the one error that stopped the reading.
template <typename ReadRows>
void fillCharges(LibDataContracts::ReportResponse &report, ReadRows readRows)
{
    for (const Entities::Transaction &row : readRows()) {
        LibDataContracts::PaymentResultCharge charge;
        Mapping::toPaymentResultCharge(row, charge);
        report.charges.push_back(std::move(charge));
    }
}

void recordReportError(LibDataContracts::ReportResponse &report, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &caught) {
        qCritical() << caught;
        report.errors.push_back(Models::Error(caught));
    } catch (const std::exception &caught) {
        qCritical().noquote() << QStringLiteral("Report failed: %1").arg(QString::fromUtf8(caught.what()));
        report.errors.push_back(unexpectedError());
    } catch (...) {
        qCritical() << "Report failed";
        report.errors.push_back(unexpectedError());
    }
}

} // namespace

LibDataContracts::ReportResponse PaymentFacade::getChargesPaginated(unsigned page, unsigned pageSize,
                                                                    std::optional<ChargeStatus::CODE> chargeStatus,
                                                                    std::optional<OperationStatus::CODE> operationStatus)
    const noexcept
{
    LibDataContracts::ReportResponse report;
    try {
        fillCharges(report, [&] {
            return m_unitOfWork->Transactions()->getPaginated(page, pageSize, chargeStatus, operationStatus);
        });
        setMerchantData(report);
    } catch (...) {
        report = LibDataContracts::ReportResponse();
        recordReportError(report, std::current_exception());
    }
    return report;
}

LibDataContracts::ReportResponse PaymentFacade::getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                                                         const QSet<ChargeStatus::CODE> &chargeStates)
    const noexcept
{
    LibDataContracts::ReportResponse report;
    try {
        fillCharges(report, [&] { return m_unitOfWork->Transactions()->getAllCreatedBetween(from, to, chargeStates); });
        setMerchantData(report);
    } catch (...) {
        report = LibDataContracts::ReportResponse();
        recordReportError(report, std::current_exception());
    }
    return report;
}

LibDataContracts::ReportResponse PaymentFacade::closing() noexcept
{
    try {
        std::shared_ptr<StatisticsWorker> statistics = m_statisticsWorker;
        throwNotInitializedIf(!statistics);

        const ClosingPush pushed = pushClosingStatistics(*statistics, m_device);
        if (pushed.sent && pushed.needEmvTableUpdate)
            m_emvTablesOwed = true;
        loadOwedEmvTablesWhenFree();
        if (!pushed.success)
            throw Exception(Exception::CODE(-1959), QString());

        // The closing instant is taken before the rows are read, so that a row stored while they
        // are read falls into the next closing rather than into none; a closing reports the rows
        // created from the last closing's instant up to its own, so each row falls into one.
        const QDateTime closingInstant = now();
        const QString lastText =
            m_unitOfWork->configRepository()->value(kLastClosingKey, epochLocal().toString(Qt::ISODateWithMs));
        // Stored with its offset, it names the same instant in whatever zone the terminal runs now;
        // one stored without (by an earlier version) is read as local time.
        QDateTime lastClosing = TransactionRepository::instantOf(lastText);
        if (!lastClosing.isValid()) {
            qWarning().noquote() << QStringLiteral("Unreadable %1; the closing covers every transaction").arg(kLastClosingKey);
            lastClosing = epochLocal();
        }
        lastClosing = lastClosing.toLocalTime();

        std::vector<Entities::Transaction> rows =
            m_unitOfWork->Transactions()->getAllCreatedAfter(lastClosing, {OperationStatus::PROCESSED});

        LibDataContracts::ReportResponse report;
        if (lastClosing.toMSecsSinceEpoch() != epochLocal().toMSecsSinceEpoch())
            report.lastClosingDateTime = lastClosing;
        for (const Entities::Transaction &row : rows) {
            // The rows are picked by the second; a row of the previous closing's second that was
            // created before it was reported by that closing already, and one of this closing's
            // second created after it falls into the next.
            const QDateTime created = TransactionRepository::instantOf(row.getcreationDateTime());
            if (created.isValid() && (created < lastClosing || created >= closingInstant))
                continue;
            LibDataContracts::PaymentResultCharge charge;
            Mapping::toPaymentResultCharge(row, charge);
            report.charges.push_back(std::move(charge));
        }

        if (!m_unitOfWork->configRepository()->setValue(kLastClosingKey, TransactionRepository::storedTime(closingInstant)))
            qCritical() << "The closing instant could not be stored";
        setMerchantData(report);
        return report;
    } catch (const Exception &caught) {
        qCritical() << caught;
        LibDataContracts::ReportResponse failed;
        failed.errors.push_back(Models::Error(caught));
        return failed;
    } catch (...) {
        LibDataContracts::ReportResponse failed;
        failed.errors.push_back(unexpectedError());
        return failed;
    }
}

void PaymentFacade::setMerchantData(LibDataContracts::ReportResponse &report) const noexcept
{
    try {
        const QString text = m_unitOfWork->configRepository()->value(kMerchantDataKey);
        const TmsDataContracts::ActivationResponse activation =
            nlohmann::json::parse(text.toStdString()).get<TmsDataContracts::ActivationResponse>();

        if (std::shared_ptr<IPaymentDevice> device = m_device)
            report.serialNumber = device->getTerminalInfo().serialNumber;
        else
            report.serialNumber = QStringLiteral("NONE");
        // An activation answer without a merchant record leaves the merchant fields empty.
        if (activation.merchant) {
            report.merchantId = activation.merchant->cnpj;
            report.fantasyName = activation.merchant->fantasyName;
        }
        report.success = true;
    } catch (const nlohmann::json::exception &caught) {
        report.errors.push_back(Models::Error(Exception(Exception::CODE(-1000), QString())));
        qCritical().noquote() << QStringLiteral("No recorded activation response %1").arg(QString::fromUtf8(caught.what()));
    } catch (const Exception &caught) {
        qCritical() << caught;
        report.errors.push_back(Models::Error(caught));
    } catch (...) {
        report.errors.push_back(unexpectedError());
    }
}

void PaymentFacade::loadOwedEmvTables() noexcept
{
    if (m_emvTablesOwed.exchange(false))
        updateEmvTables();
}

void PaymentFacade::loadOwedEmvTablesWhenFree() noexcept
{
    if (!m_emvTablesOwed)
        return;
    // Never waited for: the operation that holds the PIN pad runs the load when it ends, or the
    // next payment or cancellation before it starts. The calling thread's own operation (inside
    // its Scope) passes and loads now.
    const OperationGate::TicketPtr ticket = m_gate.tryEnter();
    if (!ticket) {
        qInfo() << "The EMV tables will be loaded once the PIN pad is free";
        return;
    }
    const OperationGate::Scope scope(ticket);
    loadOwedEmvTables();
}

void PaymentFacade::updateEmvTables() noexcept
{
    try {
        std::shared_ptr<TableLoadOperation> operation = m_factory->createTableLoadOperation();
        const TmsDataContracts::EmvTablesResponse tables = operation->processOperation();

        TmsDataContracts::EmvTablesResponse tablesSnapshot;
        {
            // Payments, cancellations and the settings screens hold the stored result while
            // they read it: it is replaced as a whole, never changed in place.
            std::lock_guard lock(m_initMutex);
            if (!m_initOperationResponse)
                throwNotInitialized();
            auto replaced = std::make_shared<InitOperationResponse>(*m_initOperationResponse);
            replaced->emvTablesResponse.emvTables = tables.emvTables;
            tablesSnapshot = replaced->emvTablesResponse;
            m_initOperationResponse = std::move(replaced);
        }
        if (std::shared_ptr<PendingTransactionsWorker> worker = m_pendingTransactionsWorker)
            feedSettlementTables(*worker, tablesSnapshot);
        emit initOperationResponseChanged();
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("Failed to update emvTables: %1").arg(QString::fromUtf8(caught.what()));
    } catch (...) {
        qWarning() << "Failed to update emvTables";
    }
}

} // namespace tarvex
