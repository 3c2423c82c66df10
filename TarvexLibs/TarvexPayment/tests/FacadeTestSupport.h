#pragma once

// What the payment-facade tests share: a private program-data folder and database, the
// process's identity headers put back, and an operation factory whose operations a test scripts
// (an initialisation with a canned result, a PIN-pad connection that hands out a given device, a
// table load, a payment that can be held until it is aborted). Header-only.

#include "PayTestFixture.h"
#include "RecordingPaymentDevice.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace facadetest {

using namespace tarvex;

// A latch another thread opens once.
class Gate
{
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // False when the gate stayed shut for `ms`.
    bool waitOpen(int ms = 10000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_open; });
    }
    bool isOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    // Shut again, for the next round of a test.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A simulated PIN pad that opens a gate when it is asked to abort.
class AbortableDevice : public test::RecordingPaymentDevice
{
public:
    void requestAbort() override
    {
        ++aborts;
        abortRequested.open();
        RecordingPaymentDevice::requestAbort();
    }
    std::atomic<int> aborts{0};
    Gate abortRequested;
};

// A simulated PIN pad whose card reads and PIN entries a test can hold or let an abort cross:
// `beforeReply` runs with the command's name once the simulator has its reply and before the reply
// is handed back, so an abort asked for then finds no command running and is dropped, as the real
// link drops it. The commands of a table load are recorded too: "GTS" (table version), "TLI"
// (load), "TLE" (clean).
class HookedDevice : public AbortableDevice
{
public:
    CheckEventResponse checkEvent(const CheckEventRequest &request) override
    {
        return hooked(QStringLiteral("CKE"), AbortableDevice::checkEvent(request));
    }
    GetCardResponse getCard(const GetCardRequest &request) override
    {
        return hooked(QStringLiteral("GCR"), AbortableDevice::getCard(request));
    }
    GetPinResponse getPin(const GetPinRequest &request) override
    {
        return hooked(QStringLiteral("GPN"), AbortableDevice::getPin(request));
    }
    GetTableVersionResponse getTableVersion(int acquirerIndex) override
    {
        commands << QStringLiteral("GTS");
        return AbortableDevice::getTableVersion(acquirerIndex);
    }
    AbecsResult tableLoad(const TableLoadRequest &request) override
    {
        commands << QStringLiteral("TLI");
        return AbortableDevice::tableLoad(request);
    }
    AbecsResult tableClean() override
    {
        commands << QStringLiteral("TLE");
        return AbortableDevice::tableClean();
    }
    std::function<void(const QString &command)> beforeReply;

private:
    template <typename Reply>
    Reply hooked(const QString &command, Reply reply)
    {
        if (beforeReply)
            beforeReply(command);
        return reply;
    }
};

// The gateway simulator counting the charge requests that reached it (and able to act while one
// is out), whose charge lookups by merchant transaction id (a settlement pass's) can be held until
// the test lets them go, and whose confirmations can ask for new EMV tables. A held lookup never
// gives up within a test's bounds: what waits for the pass waits until the test releases it
// (every fixture does in its tear-down); the ceiling only keeps a broken test from hanging.
class HoldingGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &id) override
    {
        ++lookups;
        if (hold) {
            inLookup.open();
            release.waitOpen(120000);
        }
        return GatewaySimulator::getChargeByMerchantTransactionId(id);
    }
    GatewayDataContracts::ChargeResponse
    chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        ++charges;
        if (duringCharge)
            duringCharge();
        return GatewaySimulator::chargeAuthorization(request);
    }
    GatewayDataContracts::ChargeResponse
    chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        ++charges;
        if (duringCharge)
            duringCharge();
        return GatewaySimulator::chargePreAuthorization(request);
    }
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override
    {
        GatewayDataContracts::ConfirmationResponse answer = GatewaySimulator::chargeConfirmation(request);
        if (answer.charge && askTables)
            answer.charge->transactions.needEmvTableUpdate = true;
        return answer;
    }
    // Runs while a charge request is out, before its answer.
    std::function<void()> duringCharge;
    std::atomic<bool> hold{false};
    std::atomic<bool> askTables{false};
    std::atomic<int> lookups{0};
    std::atomic<int> charges{0};
    Gate inLookup;
    Gate release;
};

// The simulator's merchant, as an activation answer.
inline TmsDataContracts::ActivationResponse simulatorActivation(bool withMerchant = true)
{
    TmsDataContracts::ActivationResponse activation = TmsSimulator().getMerchant();
    activation.success = true;
    if (!withMerchant)
        activation.merchant.reset();
    return activation;
}

inline InitOperationResponse cannedInitResult(bool withMerchant = true)
{
    InitOperationResponse result;
    result.activationResponse = simulatorActivation(withMerchant);
    result.emvTablesResponse = TmsSimulator().getTables({});
    return result;
}

inline LibDataContracts::InitRequest initRequest()
{
    LibDataContracts::InitRequest request;
    request.applicationName = QStringLiteral("FacadeTest");
    request.applicationToken = QStringLiteral("token");
    request.applicationVersion = QStringLiteral("1.0");
    request.activationCode = QStringLiteral("777777777"); // the simulator's code
    return request;
}

// What the scripted operations do; shared by the factory and the test.
struct Script
{
    // Initialisation: the result, or the exception to throw.
    std::function<InitOperationResponse()> init = [] { return cannedInitResult(); };
    std::atomic<int> inits{0};
    // Device connection: the device to hand out (null: the connection throws -1999).
    std::shared_ptr<IPaymentDevice> connectDevice;
    std::atomic<int> connections{0};
    // Table load: the tables, or the exception to throw.
    std::function<TmsDataContracts::EmvTablesResponse()> tableLoad = [] { return TmsSimulator().getTables({}); };
    std::atomic<int> tableLoads{0};
    // Payment: null runs the real pay operation; otherwise the answer the operation gives.
    std::function<LibDataContracts::PayResponse(PayOperation &, const PayOperationRequest &)> pay;
    std::atomic<int> payOperations{0};
    // Whether the payment saw a kept card event, per payment.
    std::vector<bool> payHadCardEvent;
};

class ScriptedInit : public InitOperation
{
public:
    ScriptedInit(ITms &tms, UnitOfWork &unitOfWork, std::shared_ptr<IPaymentDevice> device, Script &script)
        : InitOperation(tms, unitOfWork, std::move(device)), m_script(script)
    {
    }
    bool validateOperation(const LibDataContracts::InitRequest &) const override { return true; }
    InitOperationResponse processOperation(const LibDataContracts::InitRequest &) override
    {
        ++m_script.inits;
        return m_script.init();
    }

private:
    Script &m_script;
};

class ScriptedConnect : public ConnectDeviceOperation
{
public:
    ScriptedConnect(std::shared_ptr<IPaymentCallbacks> callbacks, Script &script)
        : ConnectDeviceOperation(std::move(callbacks), std::make_shared<PaymentDeviceFactory>()), m_script(script)
    {
    }
    std::shared_ptr<IPaymentDevice> processOperation(const LibDataContracts::InitRequest &) override
    {
        ++m_script.connections;
        if (!m_script.connectDevice)
            throw Exception(Exception::CODE(-1999), QStringLiteral("No PIN pad found"));
        return m_script.connectDevice;
    }

private:
    Script &m_script;
};

class ScriptedTableLoad : public TableLoadOperation
{
public:
    ScriptedTableLoad(IPaymentDevice &device, UnitOfWork &unitOfWork, Script &script)
        : TableLoadOperation(device, unitOfWork, nullptr), m_script(script)
    {
    }
    TmsDataContracts::EmvTablesResponse processOperation() override
    {
        ++m_script.tableLoads;
        return m_script.tableLoad();
    }

private:
    Script &m_script;
};

class ScriptedPay : public PayOperation
{
public:
    ScriptedPay(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                std::shared_ptr<IGateway> gateway, std::shared_ptr<ITms> tms, UnitOfWork &unitOfWork,
                StatusCallback status, ApprovalCallback approval, Script &script)
        : PayOperation(std::move(device), std::move(callbacks), std::move(gateway), std::move(tms), unitOfWork,
                       std::move(status), std::move(approval)),
          m_script(script)
    {
    }
    LibDataContracts::PayResponse processOperation(const PayOperationRequest &request) override
    {
        m_script.payHadCardEvent.push_back(request.checkEventResponse != nullptr);
        return m_script.pay(*this, request);
    }

private:
    Script &m_script;
};

// Builds the scripted operations; the others (confirm, cancel) are the real ones.
class ScriptedFactory : public PaymentFacadeOperationFactory
{
public:
    ScriptedFactory(const FacadeParameters &parameters, Script &script)
        : PaymentFacadeOperationFactory(parameters),
          m_parameters(parameters),
          m_unitOfWork(*parameters.unitOfWork),
          m_script(script)
    {
    }
    std::shared_ptr<InitOperation> createInitOperation() const override
    {
        return std::make_shared<ScriptedInit>(*m_parameters.tms, m_unitOfWork, device(), m_script);
    }
    std::shared_ptr<ConnectDeviceOperation> createConnectDeviceOperation() const override
    {
        return std::make_shared<ScriptedConnect>(m_parameters.callbacks, m_script);
    }
    std::shared_ptr<TableLoadOperation> createTableLoadOperation() const override
    {
        if (!device())
            throw Exception(Exception::CODE(-1000), QString());
        return std::make_shared<ScriptedTableLoad>(*device(), m_unitOfWork, m_script);
    }
    std::shared_ptr<PayOperation> createPayOperation(PayStatusCallback status, ApprovalCallback approval) const override
    {
        ++m_script.payOperations;
        if (!m_script.pay)
            return PaymentFacadeOperationFactory::createPayOperation(std::move(status), std::move(approval));
        return std::make_shared<ScriptedPay>(device(), m_parameters.callbacks, m_parameters.gateway, m_parameters.tms,
                                             m_unitOfWork, std::move(status), std::move(approval), m_script);
    }

private:
    FacadeParameters m_parameters;
    UnitOfWork &m_unitOfWork;
    Script &m_script;
};

// The library's own operations, but the simulated PIN pad of the script as the connected device.
class ConnectOnlyFactory : public PaymentFacadeOperationFactory
{
public:
    ConnectOnlyFactory(const FacadeParameters &parameters, Script &script)
        : PaymentFacadeOperationFactory(parameters), m_callbacks(parameters.callbacks), m_script(script)
    {
    }
    std::shared_ptr<ConnectDeviceOperation> createConnectDeviceOperation() const override
    {
        return std::make_shared<ScriptedConnect>(m_callbacks, m_script);
    }

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    Script &m_script;
};

// A stripe card without a chip (service code 101), of a BIN the simulator's products hold.
inline Models::CardData stripeCard()
{
    Models::CardData card;
    card.cardEntryType = EntryType::MAGNETIC_STRIPE;
    card.pan = QString::fromLatin1(test::TestCards::mastercard);
    card.track1 = test::TestCards::track1(card.pan);
    card.track2 = test::TestCards::track2(card.pan);
    return card;
}

// A stored charge awaiting confirmation; with a gateway that answers it as awaiting confirmation
// too, the settlement worker keeps cycling over it.
inline void storePendingRow(const QString &merchantTransactionId, const QString &nsu = QStringLiteral("000000900"))
{
    Entities::Transaction row;
    row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    row.setmerchantTransactionId(merchantTransactionId);
    row.setacquirerName(QStringLiteral("Simulator"));
    row.setchargeNsu(nsu);
    row.setcreationDateTime(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    ASSERT_TRUE(UnitOfWork().Transactions()->insert(row));
}

// A private program-data folder and database per test, the identity headers and the settings
// put back afterwards.
class FacadeTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_programData = std::make_unique<test::TemporaryProgramData>();
        unitOfWork = std::make_shared<UnitOfWork>();
        QSettings().clear();
        clearIdentity();
        gateway->setSleeper([](int) {});
    }
    void TearDown() override
    {
        facade.reset();
        m_programData.reset();
        QSettings().clear();
        clearIdentity();
    }

    static void clearIdentity()
    {
        using HttpRequestHelper::HttpRequestBuilder;
        HttpRequestBuilder::setHeaderTerminalModel(QString());
        HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
        HttpRequestBuilder::setHeaderManufacturer(QString());
        HttpRequestBuilder::setHeaderSource(QString());
    }

    FacadeParameters parameters()
    {
        FacadeParameters p;
        p.callbacks = callbacks;
        p.gateway = gateway;
        p.tms = tms;
        p.unitOfWork = unitOfWork;
        return p;
    }

    // A facade over the scripted factory, with instant pauses and a recorded expiry.
    PaymentFacade &makeFacade()
    {
        factory = std::make_shared<ScriptedFactory>(parameters(), script);
        facade = std::make_unique<PaymentFacade>(parameters(), factory);
        PaymentFacade::Timings timings;
        timings.workerPassWaitMs = 5000;
        facade->setTimings(timings);
        facade->setSleeper([this](int ms) { pauses.push_back(ms); });
        facade->setExpiryScheduler([this](std::function<void()> expire) { expiries.push_back(std::move(expire)); });
        return *facade;
    }

    // Initialises the facade over a connected simulated PIN pad.
    PaymentFacade &initialisedFacade(bool withMerchant = true)
    {
        makeFacade();
        script.connectDevice = device;
        script.init = [withMerchant] { return cannedInitResult(withMerchant); };
        storeMerchantData(withMerchant);
        const LibDataContracts::InitResponse answer = facade->init(initRequest());
        EXPECT_TRUE(answer.success);
        return *facade;
    }

    // Initialises a facade with the library's own operations over the test's PIN pad, gateway and
    // terminal-management stand-ins, with instant pauses; a test may hand in a factory of its own
    // built over ConnectOnlyFactory.
    PaymentFacade &initialisedLibraryFacade(int workerPassWaitMs = 5000,
                                            std::shared_ptr<PaymentFacadeOperationFactory> libraryFactory = {})
    {
        script.connectDevice = device;
        if (!libraryFactory)
            libraryFactory = std::make_shared<ConnectOnlyFactory>(parameters(), script);
        facade = std::make_unique<PaymentFacade>(parameters(), std::move(libraryFactory));
        facade->setSleeper([](int) {});
        PaymentFacade::Timings timings;
        timings.workerPassWaitMs = workerPassWaitMs;
        facade->setTimings(timings);
        const LibDataContracts::InitResponse answer = facade->init(initRequest());
        EXPECT_TRUE(answer.success) << (answer.errors.empty() ? 0 : answer.errors[0].errorCode);
        return *facade;
    }

    void storeMerchantData(bool withMerchant = true)
    {
        const nlohmann::json activation = simulatorActivation(withMerchant);
        unitOfWork->configRepository()->setValue(QStringLiteral("merchantData"),
                                                 QString::fromStdString(activation.dump()));
    }

    std::unique_ptr<test::TemporaryProgramData> m_programData;
    Script script;
    std::shared_ptr<AbortableDevice> device = std::make_shared<AbortableDevice>();
    std::shared_ptr<CallbacksDummy> callbacks = std::make_shared<CallbacksDummy>();
    std::shared_ptr<GatewaySimulator> gateway = std::make_shared<GatewaySimulator>();
    std::shared_ptr<TmsSimulator> tms = std::make_shared<TmsSimulator>();
    std::shared_ptr<UnitOfWork> unitOfWork;
    std::shared_ptr<ScriptedFactory> factory;
    std::unique_ptr<PaymentFacade> facade;
    std::vector<int> pauses;
    std::vector<std::function<void()>> expiries;
};

} // namespace facadetest
