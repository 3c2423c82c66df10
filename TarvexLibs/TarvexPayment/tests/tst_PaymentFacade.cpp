// The payment facade around its operations: refusals before initialisation, the kept card event,
// aborting a payment from another thread, the lookup by NSU, the reports, the shift closing and
// the table refresh, with the operations scripted where the facade's own behaviour is the point.

#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <string>

#include <time.h>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace facadetest;

namespace {

// Runs `action` and returns the code of the Exception it threw, 0 when none.
int thrownCode(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &error) {
        return error.code;
    }
    return 0;
}

LibDataContracts::PayResponse approvedAnswer()
{
    LibDataContracts::PayResponse answer;
    answer.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    answer.isApproved = std::make_shared<bool>(true);
    answer.acquirer = AcquirerEnum::SIMULATOR;
    return answer;
}

class PaymentFacadeTest : public FacadeTestBase
{
};

TEST_F(PaymentFacadeTest, NothingButTheRefusalBeforeInitialisation)
{
    PaymentFacade &facade = makeFacade();
    EXPECT_FALSE(facade.isInitialized());
    EXPECT_FALSE(facade.isDeviceConnected());
    EXPECT_FALSE(facade.getDevice());
    QSignalSpy finished(&facade, &PaymentFacade::paymentFinished);

    const LibDataContracts::PayResponse paid = facade.pay(LibDataContracts::PayRequest());
    EXPECT_FALSE(paid.success);
    ASSERT_EQ(paid.errors.size(), 1u);
    EXPECT_EQ(paid.errors[0].errorCode, -1000);
    EXPECT_EQ(paid.errors[0].message, QStringLiteral("NÃO INICIALIZADO"));
    ASSERT_TRUE(paid.isApproved);
    EXPECT_FALSE(*paid.isApproved);
    EXPECT_EQ(paid.status, TransactionStatus::FINISHED);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(script.payOperations, 0);

    const LibDataContracts::CancelResponse cancelled = facade.cancel(LibDataContracts::CancelRequest());
    ASSERT_EQ(cancelled.errors.size(), 1u);
    EXPECT_EQ(cancelled.errors[0].errorCode, -1000);
    EXPECT_EQ(cancelled.status, TransactionStatus::UNDEFINED);
    EXPECT_FALSE(cancelled.canceled);

    const LibDataContracts::ConfirmResponse confirmed = facade.confirm(QStringLiteral("123"));
    ASSERT_EQ(confirmed.errors.size(), 1u);
    EXPECT_EQ(confirmed.errors[0].errorCode, -1000);

    const LibDataContracts::ReportResponse closed = facade.closing();
    ASSERT_EQ(closed.errors.size(), 1u);
    EXPECT_EQ(closed.errors[0].errorCode, -1000);
    EXPECT_TRUE(unitOfWork->configRepository()->value(QStringLiteral("lastClosingDateTime")).isEmpty());

    // Without a PIN pad every PIN-pad service refuses the same way.
    const std::vector<std::pair<const char *, std::function<void()>>> services = {
        {"checkEvent", [&] { facade.checkEvent({true, true, true, true, 10}); }},
        {"display", [&] { facade.display(QStringLiteral("OLA")); }},
        {"removeCard", [&] { facade.removeCard(QStringLiteral("RETIRE")); }},
        {"getClearData", [&] { facade.getClearData(GetClearDataMessageIndex::CODE(1), {}, {}); }},
        {"getMenuSelection", [&] { facade.getMenuSelection(QStringLiteral("T"), {QStringLiteral("A")}, 10); }},
    };
    for (const auto &[name, call] : services)
        EXPECT_EQ(thrownCode(call), -1000) << name;
}

TEST_F(PaymentFacadeTest, FailedConnectionEndsInitWithOneErrorAndNothingStored)
{
    PaymentFacade &facade = makeFacade();
    QSignalSpy changed(&facade, &PaymentFacade::initOperationResponseChanged);
    const LibDataContracts::InitResponse answer = facade.init(initRequest());
    EXPECT_FALSE(answer.success);
    ASSERT_EQ(answer.errors.size(), 1u);
    EXPECT_EQ(answer.errors[0].errorCode, -1999);
    EXPECT_EQ(script.inits, 0);
    EXPECT_FALSE(facade.isInitialized());
    EXPECT_FALSE(facade.pendingTransactionsWorker());
    EXPECT_FALSE(facade.statisticsWorker());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PaymentFacadeTest, InitMakesTheWorkersOnceAndALaterFailureKeepsWhatWasStored)
{
    makeFacade();
    script.connectDevice = device;
    QSignalSpy changed(facade.get(), &PaymentFacade::initOperationResponseChanged);
    QSignalSpy connected(facade.get(), &PaymentFacade::deviceConnected);

    const LibDataContracts::InitResponse first = facade->init(initRequest());
    ASSERT_TRUE(first.success);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(script.connections, 1);
    ASSERT_TRUE(first.merchantInfo);
    EXPECT_FALSE(first.merchantInfo->fantasyName.isEmpty());
    ASSERT_TRUE(first.terminalInfo);
    EXPECT_EQ(first.terminalInfo->serialNumber, device->getTerminalInfo().serialNumber);
    EXPECT_FALSE(first.availableBrands.empty());
    EXPECT_EQ(first.availableBrands.count(CardBrandEnum::UNDEFINED), 0u);
    ASSERT_TRUE(facade->getInitResponse());
    EXPECT_TRUE(facade->isInitialized());
    const auto worker = facade->pendingTransactionsWorker();
    const auto statistics = facade->statisticsWorker();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(statistics);
    const auto stored = facade->getInitOperationResponse();

    // A second success replaces the result but not the workers; the device is not connected again.
    ASSERT_TRUE(facade->init(initRequest()).success);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(script.connections, 1);
    EXPECT_EQ(facade->pendingTransactionsWorker(), worker);
    EXPECT_EQ(facade->statisticsWorker(), statistics);
    EXPECT_NE(facade->getInitOperationResponse(), stored);

    // A failing one changes nothing.
    const auto second = facade->getInitOperationResponse();
    script.init = []() -> InitOperationResponse { throw Exception(Exception::CODE(-1985), QStringLiteral("No tables")); };
    const LibDataContracts::InitResponse failed = facade->init(initRequest());
    EXPECT_FALSE(failed.success);
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_EQ(failed.errors[0].errorCode, -1985);
    EXPECT_EQ(facade->getInitOperationResponse(), second);
    EXPECT_EQ(facade->pendingTransactionsWorker(), worker);
    EXPECT_EQ(changed.count(), 2);

    // Anything but an Exception is -2000.
    script.init = []() -> InitOperationResponse { throw std::runtime_error("boom"); };
    const LibDataContracts::InitResponse odd = facade->init(initRequest());
    ASSERT_EQ(odd.errors.size(), 1u);
    EXPECT_EQ(odd.errors[0].errorCode, -2000);
}

TEST_F(PaymentFacadeTest, InitWithoutBrandedProductsNeverOffersUndefined)
{
    makeFacade();
    script.connectDevice = device;
    script.init = [] {
        InitOperationResponse result = cannedInitResult();
        for (auto &table : result.emvTablesResponse.emvTables)
            for (auto &product : table.products)
                product.brandCode = CardBrandEnum::UNDEFINED;
        return result;
    };
    const LibDataContracts::InitResponse answer = facade->init(initRequest());
    ASSERT_TRUE(answer.success);
    EXPECT_TRUE(answer.availableBrands.empty());
}

TEST_F(PaymentFacadeTest, WithoutStoredMerchantPaymentAndCancellationAreRefused)
{
    PaymentFacade &facade = initialisedFacade(false);
    ASSERT_TRUE(facade.isInitialized());
    script.pay = [](PayOperation &, const PayOperationRequest &) { return approvedAnswer(); };
    QSignalSpy finished(&facade, &PaymentFacade::paymentFinished);

    const LibDataContracts::PayResponse paid = facade.pay(LibDataContracts::PayRequest());
    ASSERT_EQ(paid.errors.size(), 1u);
    EXPECT_EQ(paid.errors[0].errorCode, -1000);
    EXPECT_EQ(paid.status, TransactionStatus::FINISHED);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(script.payOperations, 0);

    const LibDataContracts::CancelResponse cancelled = facade.cancel(LibDataContracts::CancelRequest());
    ASSERT_EQ(cancelled.errors.size(), 1u);
    EXPECT_EQ(cancelled.errors[0].errorCode, -1000);

    // The reports work, with empty merchant fields.
    const LibDataContracts::ReportResponse report = facade.getChargesPaginated(0, 0, {}, {});
    EXPECT_TRUE(report.success);
    EXPECT_TRUE(report.merchantId.isEmpty());
    EXPECT_TRUE(report.fantasyName.isEmpty());
    EXPECT_EQ(report.serialNumber, device->getTerminalInfo().serialNumber);
}

TEST_F(PaymentFacadeTest, RefusedRequestStillFinishesOnceAndTheWorkerRunsAgain)
{
    // A charge awaiting confirmation keeps the worker cycling.
    GatewayDataContracts::ChargeResponse answer = gateway->getDefaultChargeResponse();
    answer.charge->transactions.needCompletion = true;
    answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    gateway->setChargeResponse(answer);
    Entities::Transaction row;
    row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    row.setmerchantTransactionId(QStringLiteral("55"));
    ASSERT_TRUE(UnitOfWork().Transactions()->insert(row));

    PaymentFacade &facade = initialisedFacade();
    auto worker = facade.pendingTransactionsWorker();
    ASSERT_TRUE(worker);
    QSignalSpy finished(&facade, &PaymentFacade::paymentFinished);

    // The real pay operation refuses installments without an installment type.
    LibDataContracts::PayRequest request;
    request.amount = 1000;
    request.paymentType = PaymentType::CREDIT;
    request.installmentNumber = 3;
    request.installmentType = InstallmentType::NONE;
    const LibDataContracts::PayResponse paid = facade.pay(request);

    EXPECT_FALSE(paid.success);
    ASSERT_EQ(paid.errors.size(), 1u);
    EXPECT_EQ(paid.errors[0].errorCode, -1976);
    EXPECT_EQ(paid.errors[0].message, Exception(Exception::CODE(-1976)).displayMessage());
    ASSERT_TRUE(paid.isApproved);
    EXPECT_FALSE(*paid.isApproved);
    EXPECT_EQ(paid.status, TransactionStatus::FINISHED);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(facade.paymentInProgress());
    EXPECT_TRUE(worker->isProcessing());
}

TEST_F(PaymentFacadeTest, PaymentSignalsAndSlotLifetime)
{
    PaymentFacade &facade = initialisedFacade();
    std::vector<bool> inProgressDuring;
    script.pay = [&](PayOperation &operation, const PayOperationRequest &) {
        inProgressDuring.push_back(facade.paymentInProgress());
        operation.setStatus(TransactionStatus::STARTING_TRANSACTION);
        return approvedAnswer();
    };
    QSignalSpy statuses(&facade, &PaymentFacade::paymentStatusChanged);
    std::vector<bool> inProgressAtFinish;
    QObject::connect(&facade, &PaymentFacade::paymentFinished, &facade,
                     [&] { inProgressAtFinish.push_back(facade.paymentInProgress()); }, Qt::DirectConnection);

    const LibDataContracts::PayResponse paid = facade.pay(LibDataContracts::PayRequest());
    EXPECT_TRUE(paid.success);
    EXPECT_EQ(paid.status, TransactionStatus::FINISHED);
    EXPECT_EQ(inProgressDuring, std::vector<bool>{true});
    EXPECT_EQ(inProgressAtFinish, std::vector<bool>{false});
    ASSERT_EQ(statuses.count(), 1);
    EXPECT_EQ(statuses.at(0).at(0).toInt(), int(TransactionStatus::STARTING_TRANSACTION));

    // Anything but an Exception escaping the operation is -2000, and the payment still finishes.
    script.pay = [](PayOperation &, const PayOperationRequest &) -> LibDataContracts::PayResponse {
        throw std::runtime_error("boom");
    };
    const LibDataContracts::PayResponse odd = facade.pay(LibDataContracts::PayRequest());
    ASSERT_EQ(odd.errors.size(), 1u);
    EXPECT_EQ(odd.errors[0].errorCode, -2000);
    EXPECT_EQ(inProgressAtFinish.size(), 2u);
}

TEST_F(PaymentFacadeTest, CheckEventAnswersAndWhatItKeepsForThePayment)
{
    PaymentFacade &facade = initialisedFacade();
    script.pay = [](PayOperation &, const PayOperationRequest &) { return approvedAnswer(); };
    const LibDataContracts::CheckEventRequest all{true, true, true, true, 30};
    pauses.clear();

    // No flag: nothing is sent.
    EXPECT_EQ(facade.checkEvent({}), CheckEventEventCode::UNDEFINED);
    EXPECT_TRUE(device->checkEventRequests.empty());

    // Three internal errors: three attempts, three pauses, nothing kept.
    for (int i = 0; i < 3; ++i)
        device->queueCheckEvent(CheckEventEventCode::ON_ICC, AbecsResult::ST_INTERR);
    EXPECT_EQ(facade.checkEvent(all), CheckEventEventCode::UNDEFINED);
    EXPECT_EQ(device->checkEventRequests.size(), 3u);
    EXPECT_EQ(pauses, (std::vector<int>{100, 100, 100}));

    // A stripe read error reports the stripe but keeps nothing.
    device->queueCheckEvent(CheckEventEventCode::ON_ICC, AbecsResult::ST_MCDATAERR);
    EXPECT_EQ(facade.checkEvent(all), CheckEventEventCode::ON_MAGNETIC_STRIPE);
    EXPECT_TRUE(expiries.empty());
    facade.pay({});
    EXPECT_EQ(script.payHadCardEvent.back(), false);

    // An inserted card is kept for the next payment, which takes it.
    device->queueCheckEvent(CheckEventEventCode::ON_ICC);
    EXPECT_EQ(facade.checkEvent(all), CheckEventEventCode::ON_ICC);
    EXPECT_EQ(expiries.size(), 1u);
    facade.pay({});
    EXPECT_EQ(script.payHadCardEvent.back(), true);
    facade.pay({});
    EXPECT_EQ(script.payHadCardEvent.back(), false);

    // An expiry drops the event it was scheduled for...
    device->queueCheckEvent(CheckEventEventCode::ON_CTLS);
    facade.checkEvent(all);
    expiries.back()();
    facade.pay({});
    EXPECT_EQ(script.payHadCardEvent.back(), false);

    // ...but never a newer one kept by a later wait.
    device->queueCheckEvent(CheckEventEventCode::ON_ICC);
    facade.checkEvent(all);
    const auto olderExpiry = expiries.back();
    device->queueCheckEvent(CheckEventEventCode::ON_MAGNETIC_STRIPE);
    facade.checkEvent(all);
    olderExpiry();
    facade.pay({});
    EXPECT_EQ(script.payHadCardEvent.back(), true);
}

TEST_F(PaymentFacadeTest, CardEventExpiresOnTheFacadesThread)
{
    PaymentFacade &facade = initialisedFacade();
    facade.setExpiryScheduler({});
    PaymentFacade::Timings timings = facade.timings();
    timings.cardEventExpiryMs = 1;
    facade.setTimings(timings);
    script.pay = [](PayOperation &, const PayOperationRequest &) { return approvedAnswer(); };

    device->queueCheckEvent(CheckEventEventCode::ON_ICC);
    facade.checkEvent({false, false, true, false, 30});
    // The expiry is a timer of the facade's thread: it fires while that thread runs its events.
    // On a loaded machine qWait can run its last pass of events before the timer is due and then
    // sleep past its end; one more pass after the wait always finds it due.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    facade.pay({});
    EXPECT_FALSE(script.payHadCardEvent.back());
}

TEST_F(PaymentFacadeTest, AbortPayFromAnotherThread)
{
    PaymentFacade &facade = initialisedFacade();

    // No payment: true at once.
    EXPECT_TRUE(facade.abortPay());

    // A payment waiting for the card gives up when the PIN pad is told to abort; abortPay returns
    // once the payment has finished.
    Gate paying;
    script.pay = [&](PayOperation &operation, const PayOperationRequest &) {
        operation.setStatus(TransactionStatus::CHECK_CARD_EVENT);
        paying.open();
        EXPECT_TRUE(device->abortRequested.waitOpen());
        LibDataContracts::PayResponse answer;
        answer.errors.push_back(Models::Error(Exception(Exception::CODE(-1990))));
        return answer;
    };
    std::atomic<bool> finished{false};
    const QMetaObject::Connection watch = QObject::connect(
        &facade, &PaymentFacade::paymentFinished, &facade, [&] { finished = true; }, Qt::DirectConnection);
    std::future<LibDataContracts::PayResponse> payment = std::async(std::launch::async, [&] { return facade.pay({}); });
    ASSERT_TRUE(paying.waitOpen());
    EXPECT_TRUE(facade.abortPay());
    // abortPay returns once the payment has finished; pay() itself returns just after it
    // announced that, on its own thread: its answer is waited for, not expected at once.
    EXPECT_TRUE(finished);
    const LibDataContracts::PayResponse aborted = payment.get();
    QObject::disconnect(watch);
    EXPECT_EQ(device->aborts, 1);
    EXPECT_FALSE(aborted.success);

    // abortDeviceOperation does nothing while a payment runs, and aborts the PIN pad otherwise.
    // A payment past the PIN refuses the abort: false at once, without waiting.
    Gate release;
    Gate paying2;
    script.pay = [&](PayOperation &operation, const PayOperationRequest &) {
        operation.setStatus(TransactionStatus::PROCESSING_ONLINE);
        paying2.open();
        EXPECT_TRUE(release.waitOpen());
        return approvedAnswer();
    };
    std::future<LibDataContracts::PayResponse> online = std::async(std::launch::async, [&] { return facade.pay({}); });
    ASSERT_TRUE(paying2.waitOpen());
    facade.abortDeviceOperation();
    EXPECT_FALSE(facade.abortPay());
    EXPECT_EQ(device->aborts, 1);
    release.open();
    EXPECT_TRUE(online.get().success);
    facade.abortDeviceOperation();
    EXPECT_EQ(device->aborts, 2);
}

TEST_F(PaymentFacadeTest, CancelAndConfirmErrorPathsLeaveTheStatisticsAlone)
{
    PaymentFacade &facade = initialisedFacade();
    QSignalSpy cancelStatuses(&facade, &PaymentFacade::cancelationStatusChanged);

    // A confirmation of an NSU the operation refuses: -1968, no counters.
    const LibDataContracts::ConfirmResponse confirmed = facade.confirm(QStringLiteral("12a"));
    ASSERT_EQ(confirmed.errors.size(), 1u);
    EXPECT_EQ(confirmed.errors[0].errorCode, -1968);
    // A confirmation of an unknown row: the operation's own refusal.
    const LibDataContracts::ConfirmResponse unknown = facade.confirm(QStringLiteral("999"));
    ASSERT_EQ(unknown.errors.size(), 1u);
    EXPECT_EQ(unknown.errors[0].errorCode, -1987);

    // A cancellation whose lookup throws: the error as it was thrown, status -1.
    LibDataContracts::CancelRequest request;
    request.nsu = QStringLiteral("not-an-nsu");
    const LibDataContracts::CancelResponse cancelled = facade.cancel(request);
    EXPECT_FALSE(cancelled.success);
    EXPECT_FALSE(cancelled.errors.empty());

    EXPECT_TRUE(unitOfWork->Statistics()->getAcquirers().empty());
}

// ---- Lookup by NSU ----------------------------------------------------------------------------

class CountingGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        lookups << chargeId;
        if (fail)
            throw Exception(Exception::CODE(-1983), QStringLiteral("time-out"));
        return GatewaySimulator::getChargeById(chargeId);
    }
    QStringList lookups;
    bool fail = false;
};

TEST_F(PaymentFacadeTest, ChargeByNsuPadsOnlyWhatCanBeAnNsu)
{
    auto counting = std::make_shared<CountingGateway>();
    gateway = counting;
    PaymentFacade &facade = makeFacade();

    const struct
    {
        const char *nsu;
        const char *lookedUp; // nullptr: no value and no gateway request
    } cases[] = {
        {"123", "000000123"},
        {"000000001", "000000001"},
        {"123456789", "123456789"},
        {"1234567890", nullptr},
        {"12a", nullptr},
        {"", nullptr},
        {" 12", nullptr},
    };
    for (const auto &c : cases) {
        counting->lookups.clear();
        const auto found = facade.getChargeByNsu(QString::fromLatin1(c.nsu));
        if (c.lookedUp) {
            EXPECT_TRUE(found) << c.nsu;
            EXPECT_EQ(counting->lookups, QStringList{QString::fromLatin1(c.lookedUp)}) << c.nsu;
        } else {
            EXPECT_FALSE(found) << c.nsu;
            EXPECT_TRUE(counting->lookups.isEmpty()) << c.nsu;
        }
    }
}

TEST_F(PaymentFacadeTest, ChargeByNsuFinalRowsStayAndOthersAreRefreshed)
{
    auto counting = std::make_shared<CountingGateway>();
    gateway = counting;
    PaymentFacade &facade = makeFacade();

    Entities::Transaction cancelled;
    cancelled.setchargeNsu(QStringLiteral("000000123"));
    cancelled.setchargeStatus(ChargeStatus::CANCELED);
    cancelled.setoperationStatus(OperationStatus::PROCESSED);
    ASSERT_TRUE(unitOfWork->Transactions()->insert(cancelled));
    Entities::Transaction authorized;
    authorized.setchargeNsu(QStringLiteral("000000124"));
    authorized.setchargeStatus(ChargeStatus::AUTHORIZED);
    authorized.setoperationStatus(OperationStatus::PROCESSED);
    authorized.setmerchantReceipt(QStringLiteral("KEPT RECEIPT"));
    ASSERT_TRUE(unitOfWork->Transactions()->insert(authorized));

    GatewayDataContracts::ChargeResponse atGateway = gateway->getDefaultChargeResponse();
    atGateway.charge->chargeStatus = ChargeStatus::CANCELED;
    gateway->setChargeResponse(atGateway);

    const auto final = facade.getChargeByNsu(QStringLiteral("123"));
    ASSERT_TRUE(final);
    EXPECT_EQ(final->getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(counting->lookups.isEmpty());

    const auto refreshed = facade.getChargeByNsu(QStringLiteral("124"));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_EQ(refreshed->getmerchantReceipt(), QStringLiteral("KEPT RECEIPT"));
    EXPECT_EQ(unitOfWork->Transactions()->getByChargeNSU(QStringLiteral("000000124"))->getchargeStatus(),
              ChargeStatus::AUTHORIZED);

    // Only at the gateway: a new row with the gateway's fields.
    const auto remote = facade.getChargeByNsu(QStringLiteral("555"));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->getcurrency(), 986);
    EXPECT_EQ(remote->getchargeNsu(), QStringLiteral("000000555"));

    // A QR charge has neither card number nor AID.
    atGateway.charge->chargeStatus = ChargeStatus::AUTHORIZED;
    atGateway.charge->transactions.card.cardNumber.clear();
    atGateway.charge->transactions.card.aid.clear();
    gateway->setChargeResponse(atGateway);
    EXPECT_EQ(facade.getChargeByNsu(QStringLiteral("556"))->getentryMode(), EntryType::QR_CODE);

    // Neither here nor there, or the gateway failing: no value, nothing thrown.
    gateway->setGetChargeShouldSucceed(false);
    EXPECT_FALSE(facade.getChargeByNsu(QStringLiteral("777")));
    counting->fail = true;
    EXPECT_FALSE(facade.getChargeByNsu(QStringLiteral("124")));
}

// Rows may share an NSU (a gateway handed it out again): the lookup gives the row a cancellation
// by that NSU acts on, the newest approved charge not cancelled yet, else the newest row.
TEST_F(PaymentFacadeTest, ChargeByNsuSharedByRowsGivesTheRowACancellationActsOn)
{
    gateway->setGetChargeShouldSucceed(true);
    PaymentFacade &facade = makeFacade();
    const auto store = [this](const char *nsu, ChargeStatus::CODE status, const char *receipt) {
        Entities::Transaction row;
        row.setchargeNsu(QString::fromLatin1(nsu));
        row.setchargeStatus(status);
        row.setisCanceled(status == ChargeStatus::CANCELED);
        row.setoperationStatus(OperationStatus::PROCESSED);
        row.setmerchantReceipt(QString::fromLatin1(receipt));
        ASSERT_TRUE(unitOfWork->Transactions()->insert(row));
    };
    store("000000300", ChargeStatus::CANCELED, "OLDER CANCELLED");
    store("000000300", ChargeStatus::AUTHORIZED, "NEWER APPROVED");
    store("000000301", ChargeStatus::AUTHORIZED, "OLDER APPROVED");
    store("000000301", ChargeStatus::CANCELED, "NEWER CANCELLED");
    store("000000302", ChargeStatus::NOT_AUTHORIZED, "OLDER DECLINED");
    store("000000302", ChargeStatus::CANCELED, "NEWER CANCELLED");

    const struct
    {
        const char *nsu;
        const char *receipt;
    } cases[] = {{"300", "NEWER APPROVED"}, {"301", "OLDER APPROVED"}, {"302", "NEWER CANCELLED"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nsu);
        const auto found = facade.getChargeByNsu(QString::fromLatin1(c.nsu));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->getmerchantReceipt().toStdString(), c.receipt);
    }
}

// ---- Reports, closing, tables -------------------------------------------------------------------

Entities::Transaction processedRow(const QString &nsu, const QDateTime &created)
{
    Entities::Transaction row;
    row.setchargeNsu(nsu);
    row.setchargeStatus(ChargeStatus::AUTHORIZED);
    row.setoperationStatus(OperationStatus::PROCESSED);
    row.setamount(1000);
    row.setcreationDateTime(created.toString(Qt::ISODateWithMs));
    return row;
}

bool insertRow(Entities::Transaction row)
{
    return bool(UnitOfWork().Transactions()->insert(row));
}

TEST_F(PaymentFacadeTest, ReportsWithoutDeviceOrMerchantData)
{
    PaymentFacade &facade = makeFacade();
    ASSERT_TRUE(insertRow(processedRow("000000001", QDateTime::currentDateTime())));
    ASSERT_TRUE(insertRow(processedRow("000000002", QDateTime::currentDateTime())));

    // No activation stored: the charges, success false, one error -1000.
    LibDataContracts::ReportResponse report = facade.getChargesPaginated(1, 10, {}, {});
    EXPECT_EQ(report.charges.size(), 2u);
    EXPECT_FALSE(report.success);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].errorCode, -1000);

    storeMerchantData();
    report = facade.getChargesByDateInterval(QDateTime::currentDateTime().addDays(-1),
                                             QDateTime::currentDateTime().addDays(1), {});
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.charges.size(), 2u);
    EXPECT_EQ(report.serialNumber, QStringLiteral("NONE"));
    EXPECT_EQ(report.merchantId, simulatorActivation().merchant->cnpj);
    EXPECT_EQ(report.fantasyName, simulatorActivation().merchant->fantasyName);
}

class PushTms : public TmsSimulator
{
public:
    TmsDataContracts::StatisticsResponse pushStatistics(const TmsDataContracts::StatisticsRequest &request) override
    {
        ++pushes;
        serials << request.terminalSerialNumber;
        TmsDataContracts::StatisticsResponse answer;
        answer.success = accept;
        answer.needEmvTableUpdate = askTables;
        return answer;
    }
    int pushes = 0;
    QStringList serials;
    bool accept = true;
    bool askTables = false;
};

TEST_F(PaymentFacadeTest, ClosingPushesWithTheCurrentDeviceAndMovesOnlyAfterSuccess)
{
    auto pushTms = std::make_shared<PushTms>();
    tms = pushTms;
    PaymentFacade &facade = initialisedFacade();
    facade.statisticsWorker()->setSleeper([](int) {});
    QDateTime clock = QDateTime::currentDateTime().addSecs(5);
    facade.setClock([&] { return clock; });

    ASSERT_TRUE(insertRow(processedRow("000000001", QDateTime::currentDateTime())));
    LibDataContracts::PayResponse counted;
    counted.acquirer = AcquirerEnum::SIMULATOR;
    facade.statisticsWorker()->updateDatabase(counted);

    // A refused push: -1959, no charges, the closing instant not moved.
    pushTms->accept = false;
    LibDataContracts::ReportResponse closed = facade.closing();
    ASSERT_EQ(closed.errors.size(), 1u);
    EXPECT_EQ(closed.errors[0].errorCode, -1959);
    EXPECT_TRUE(closed.charges.empty());
    EXPECT_TRUE(unitOfWork->configRepository()->value(QStringLiteral("lastClosingDateTime")).isEmpty());

    // Another PIN pad connected since the workers were made: its serial number goes out.
    auto other = std::make_shared<AbortableDevice>();
    GetTerminalInfoResponse otherInfo = other->getTerminalInfo();
    otherInfo.serialNumber = QStringLiteral("OTHER-PINPAD");
    other->queueTerminalInfo(otherInfo);
    other->queueTerminalInfo(otherInfo);
    other->queueTerminalInfo(otherInfo);
    script.connectDevice = other;
    facade.connectDevice(initRequest());

    // Accepted, asking for tables: the tables are refreshed, the processed row reported, the
    // instant stored with its offset; the first closing has no previous one.
    pushTms->accept = true;
    pushTms->askTables = true;
    pushTms->serials.clear();
    QSignalSpy changed(&facade, &PaymentFacade::initOperationResponseChanged);
    closed = facade.closing();
    EXPECT_TRUE(closed.success) << (closed.errors.empty() ? 0 : closed.errors[0].errorCode);
    EXPECT_EQ(pushTms->serials, QStringList{QStringLiteral("OTHER-PINPAD")});
    EXPECT_EQ(script.tableLoads, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(closed.charges.size(), 1u);
    EXPECT_FALSE(closed.lastClosingDateTime);
    EXPECT_EQ(unitOfWork->configRepository()->value(QStringLiteral("lastClosingDateTime")),
              clock.toOffsetFromUtc(clock.offsetFromUtc()).toString(Qt::ISODateWithMs));

    // The next closing: nothing new, nothing to push, the previous instant reported.
    pushTms->pushes = 0;
    clock = clock.addSecs(60);
    closed = facade.closing();
    EXPECT_TRUE(closed.success);
    EXPECT_EQ(pushTms->pushes, 0);
    EXPECT_TRUE(closed.charges.empty());
    ASSERT_TRUE(closed.lastClosingDateTime);
    EXPECT_EQ(closed.lastClosingDateTime->toString(Qt::ISODateWithMs), clock.addSecs(-60).toString(Qt::ISODateWithMs));
}

// The terminal's time zone, set for this process until the test ends.
class TimeZoneOfTheTest
{
public:
    TimeZoneOfTheTest() : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {}
    ~TimeZoneOfTheTest()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    void set(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// A charge confirmed at `at`, stored as the program stores the gateway's answer: a sale's time as
// the gateway sends it (local time without an offset), a captured pre-authorisation's the time of
// its pre-authorisation in UTC.
Entities::Transaction confirmedCharge(const QString &nsu, bool preAuthorisation, const QDateTime &at)
{
    GatewayDataContracts::Charge charge;
    charge.nsu = nsu;
    charge.chargeStatus = ChargeStatus::AUTHORIZED;
    charge.transactions.amount = 1000;
    charge.transactions.isApproved = true;
    charge.transactions.creationDateTime = at.toLocalTime().toString(Qt::ISODateWithMs);
    if (preAuthorisation)
        charge.transactions.preAuthorizations.append({1000, at.toUTC()});
    Entities::Transaction row;
    Mapping::toTransactionEntity(charge, row, true);
    row.setoperationStatus(OperationStatus::PROCESSED);
    return row;
}

// Shifts closed across a change of the terminal's time zone (the program run in one zone, then in
// another): a shift closed in the first zone, another shift's sale and captured pre-authorisation
// made there, then in the second zone the closing of that shift and of the shifts after it. Each
// closing reports the charges of its own shift, so each charge is in exactly one closing. A closing
// stored by an earlier version (local time without an offset) is read as local time.
TEST_F(PaymentFacadeTest, EachChargeIsInExactlyOneClosingAcrossAChangeOfZone)
{
    PaymentFacade &facade = initialisedFacade();
    facade.statisticsWorker()->setSleeper([](int) {});
    TimeZoneOfTheTest zone;
    QDateTime clock;
    facade.setClock([&] { return clock.toLocalTime(); });
    const struct
    {
        const char *name;
        const char *before;
        const char *after;
        // The last closing as an earlier version stored it.
        bool storedWithoutOffset;
    } cases[] = {
        {"UTC, then UTC-3", "UTC0", "<-03>3", false},
        {"UTC-3, then UTC+5:30", "<-03>3", "<+0530>-5:30", false},
        {"UTC+5:30 throughout", "<+0530>-5:30", "<+0530>-5:30", false},
        {"UTC+5:30 throughout, the last closing stored without an offset", "<+0530>-5:30", "<+0530>-5:30", true},
        {"UTC-3 throughout, the last closing stored without an offset", "<-03>3", "<-03>3", true},
    };
    // Each case its own hours, later than the case before.
    QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    start.setTime(QTime(start.time().hour(), 0));
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start = start.addSecs(3 * 3600);
        std::map<std::string, int> closingsOf;
        const auto charge = [&](bool preAuthorisation, qint64 atSecs) {
            const QString nsu = QStringLiteral("%1").arg(++made, 9, 10, QLatin1Char('0'));
            EXPECT_TRUE(insertRow(confirmedCharge(nsu, preAuthorisation, start.addSecs(atSecs))));
            closingsOf[nsu.toStdString()] = 0;
            return nsu.toStdString();
        };
        const auto close = [&](qint64 atSecs) {
            clock = start.addSecs(atSecs);
            const LibDataContracts::ReportResponse closed = facade.closing();
            EXPECT_TRUE(closed.success) << (closed.errors.empty() ? 0 : closed.errors[0].errorCode);
            std::set<std::string> reported;
            for (const LibDataContracts::PaymentResultCharge &each : closed.charges) {
                reported.insert(each.nsu.toStdString());
                ++closingsOf[each.nsu.toStdString()];
            }
            return reported;
        };

        zone.set(c.before);
        const std::string firstSale = charge(false, 0);
        const std::string firstHeld = charge(true, 60);
        EXPECT_EQ(close(120), (std::set<std::string>{firstSale, firstHeld}));
        if (c.storedWithoutOffset) {
            ASSERT_TRUE(unitOfWork->configRepository()->setValue(
                QStringLiteral("lastClosingDateTime"), start.addSecs(120).toLocalTime().toString(Qt::ISODateWithMs)));
        }
        const std::string secondSale = charge(false, 180);
        const std::string secondHeld = charge(true, 240);

        zone.set(c.after);
        EXPECT_EQ(close(300), (std::set<std::string>{secondSale, secondHeld})) << "the shift of before the change";
        const std::string thirdSale = charge(false, 360);
        const std::string thirdHeld = charge(true, 420);
        EXPECT_EQ(close(480), (std::set<std::string>{thirdSale, thirdHeld}));
        const std::string fourthSale = charge(false, 540);
        EXPECT_EQ(close(600), std::set<std::string>{fourthSale});
        EXPECT_EQ(close(660), std::set<std::string>{});
        for (const auto &[nsu, closings] : closingsOf)
            EXPECT_EQ(closings, 1) << "charge " << nsu << " in so many closings";
    }
}

TEST_F(PaymentFacadeTest, FailedTableRefreshChangesNothing)
{
    PaymentFacade &facade = initialisedFacade();
    const auto stored = facade.getInitOperationResponse();
    const auto tablesBefore = stored->emvTablesResponse.emvTables;
    QSignalSpy changed(&facade, &PaymentFacade::initOperationResponseChanged);

    script.tableLoad = []() -> TmsDataContracts::EmvTablesResponse {
        throw Exception(Exception::CODE(-1989), QStringLiteral("PIN pad refused the load"));
    };
    facade.updateEmvTables();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(facade.getInitOperationResponse()->emvTablesResponse.emvTables, tablesBefore);

    // A successful refresh replaces only the acquirer tables, in a new stored result: a reader
    // that holds the result of before keeps it unchanged.
    script.tableLoad = [] {
        TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
        tables.emvTables.front().tableVersion = QStringLiteral("9999999999");
        tables.cardEncryptionKey = QStringLiteral("not taken");
        return tables;
    };
    facade.updateEmvTables();
    EXPECT_EQ(changed.count(), 1);
    const auto refreshed = facade.getInitOperationResponse();
    ASSERT_NE(refreshed, stored);
    EXPECT_EQ(refreshed->emvTablesResponse.emvTables.front().tableVersion, QStringLiteral("9999999999"));
    EXPECT_EQ(refreshed->emvTablesResponse.cardEncryptionKey, stored->emvTablesResponse.cardEncryptionKey);
    EXPECT_EQ(refreshed->activationResponse.merchant != nullptr, stored->activationResponse.merchant != nullptr);
    EXPECT_EQ(stored->emvTablesResponse.emvTables, tablesBefore);
}

} // namespace

namespace {

class LookupCountingGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &id) override
    {
        GatewayDataContracts::ChargeResponse answer = GatewaySimulator::getChargeByMerchantTransactionId(id);
        ++lookups;
        return answer;
    }
    std::atomic<int> lookups{0};
};

TEST_F(PaymentFacadeTest, WorkerSettlesWithTheTablesOfTheLatestInit)
{
    auto counting = std::make_shared<LookupCountingGateway>();
    gateway = counting;
    gateway->setSleeper([](int) {});
    // A charge of yesterday, still awaiting confirmation.
    GatewayDataContracts::ChargeResponse answer = gateway->getDefaultChargeResponse();
    answer.charge->transactions.needCompletion = true;
    answer.charge->transactions.creationDateTime =
        QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODateWithMs);
    gateway->setChargeResponse(answer);
    Entities::Transaction row;
    row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    row.setmerchantTransactionId(QStringLiteral("77"));
    ASSERT_TRUE(insertRow(row));
    const auto state = [] { return UnitOfWork().Transactions()->getAll({}).at(0).getoperationStatus(); };

    // The first tables give the acquirer two days: the row is kept.
    PaymentFacade &facade = initialisedFacade();
    auto worker = facade.pendingTransactionsWorker();
    for (int i = 0; i < 1000 && counting->lookups == 0; ++i)
        QThread::msleep(10);
    worker->stop();
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_GE(counting->lookups, 1);
    EXPECT_EQ(state(), OperationStatus::PENDING_CONFIRMATION);

    // A later init brings tables without grace: the worker's next pass gives the row up.
    script.init = [] {
        InitOperationResponse result = cannedInitResult();
        result.emvTablesResponse.emvTables.front().acquirerRestrictions.pendingResolutionDays = 0;
        return result;
    };
    ASSERT_TRUE(facade.init(initRequest()).success);
    EXPECT_EQ(facade.pendingTransactionsWorker(), worker);
    worker->start();
    for (int i = 0; i < 1000 && state() != OperationStatus::PROCESSED; ++i)
        QThread::msleep(10);
    EXPECT_EQ(state(), OperationStatus::PROCESSED);
}

// A QR-code sale whose cancellation waits for its outcome is handed, by the worker the first
// initialisation makes, to the QR-code settlement the facade was given before; the card gateway,
// which knows nothing of QR-code charges, is never asked about it.
TEST_F(PaymentFacadeTest, TheWorkerLeavesAQRCodeRowToTheQRCodeSettlementNeverToTheCardGateway)
{
    auto counting = std::make_shared<LookupCountingGateway>();
    gateway = counting;
    gateway->setSleeper([](int) {});
    Entities::Transaction row;
    row.setentryMode(EntryType::QR_CODE);
    row.setchargeNsu(QStringLiteral("000000321"));
    row.settransactionId(QStringLiteral("qr-charge"));
    row.setchargeStatus(ChargeStatus::AUTHORIZED);
    row.setcancelationSent(true);
    ASSERT_TRUE(insertRow(row));

    makeFacade();
    std::atomic<int> settled{0};
    facade->setQRCodeSettlement([&settled](const Entities::Transaction &stored, UnitOfWork &unitOfWork) {
        ++settled;
        EXPECT_EQ(stored.gettransactionId(), QStringLiteral("qr-charge"));
        return unitOfWork.Transactions()->update({{QStringLiteral("cancelationSent"), false}},
                                                 {QStringLiteral("WHERE id=?"), {stored.getId()}});
    });
    script.connectDevice = device;
    ASSERT_TRUE(facade->init(initRequest()).success);
    auto worker = facade->pendingTransactionsWorker();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled > 0; }, 30000));
    worker->stop();
    ASSERT_TRUE(worker->wait(30000));
    EXPECT_EQ(settled.load(), 1);
    EXPECT_EQ(counting->lookups.load(), 0);
    EXPECT_FALSE(UnitOfWork().Transactions()->getAll({}).at(0).getcancelationSent());
}

} // namespace
