// A payment, the background settlement and a re-initialisation overlapping: a payment while a
// settlement pass is held inside a gateway lookup, initialisations and table refreshes while the
// worker cycles, and many payment cycles with the abort and progress queries of another thread.
// Also built under AddressSanitizer and UndefinedBehaviorSanitizer, where a worker reading freed
// tables or a torn operation slot would fail the test.

#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace tarvex;
using namespace facadetest;

namespace {

std::size_t rowCount()
{
    return UnitOfWork().Transactions()->getAll({}).size();
}

class PaymentFacadeConcurrency : public FacadeTestBase
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        gateway = holding;
        holding->setSleeper([](int) {});
        // A charge of today: the settled row stays within its confirmation period, so the worker
        // keeps cycling over it.
        GatewayDataContracts::ChargeResponse answer = holding->getDefaultChargeResponse();
        answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        holding->setChargeResponse(answer);
        device->setCard(stripeCard());
    }
    void TearDown() override
    {
        holding->hold = false;
        holding->release.open();
        FacadeTestBase::TearDown();
    }

    std::shared_ptr<HoldingGateway> holding = std::make_shared<HoldingGateway>();
};

TEST_F(PaymentFacadeConcurrency, PaymentWhileAPassIsHeldInALookup)
{
    storePendingRow(QStringLiteral("900"));
    holding->hold = true;

    script.connectDevice = device;
    facade = std::make_unique<PaymentFacade>(parameters(), std::make_shared<ConnectOnlyFactory>(parameters(), script));
    facade->setSleeper([](int) {});
    PaymentFacade::Timings timings;
    timings.workerPassWaitMs = 50; // the pass is held far longer: the payment goes on beside it
    facade->setTimings(timings);
    QSignalSpy finished(facade.get(), &PaymentFacade::paymentFinished);

    ASSERT_TRUE(facade->init(initRequest()).success);
    ASSERT_TRUE(holding->inLookup.waitOpen());

    LibDataContracts::PayRequest sale;
    sale.amount = 1000;
    sale.paymentType = PaymentType::CREDIT;
    sale.installmentNumber = 1;
    const LibDataContracts::PayResponse paid = facade->pay(sale);
    EXPECT_TRUE(paid.success) << (paid.errors.empty() ? 0 : paid.errors[0].errorCode);
    EXPECT_EQ(finished.count(), 1);

    // The held pass goes on and settles; the restart after the payment took.
    holding->release.open();
    auto worker = facade->pendingTransactionsWorker();
    ASSERT_TRUE(worker);
    EXPECT_TRUE(worker->isProcessing());

    // Nothing lost: the old row and the sale's row.
    EXPECT_EQ(rowCount(), 2u);
    // Destroying the facade ends the worker without waiting out its pause.
    facade.reset();
    EXPECT_EQ(rowCount(), 2u);
}

TEST_F(PaymentFacadeConcurrency, InitsAndTableRefreshesWhileTheWorkerCycles)
{
    storePendingRow(QStringLiteral("901"));
    PaymentFacade &facade = initialisedFacade();
    auto worker = facade.pendingTransactionsWorker();
    ASSERT_TRUE(worker);
    // Cycle without a pause, so that every pass meets the tables being replaced.
    worker->setWaitTime(0);
    worker->stop();
    ASSERT_TRUE(worker->wait(10000));
    worker->start();

    for (int i = 0; i < 30; ++i) {
        script.init = [i] {
            InitOperationResponse result = cannedInitResult();
            result.emvTablesResponse.emvTables.front().acquirerRestrictions.pendingResolutionDays = quint8(10 + i);
            return result;
        };
        ASSERT_TRUE(facade.init(initRequest()).success);
        facade.updateEmvTables();
    }
    EXPECT_GT(holding->lookups, 0);
    EXPECT_EQ(facade.pendingTransactionsWorker(), worker);

    worker->stop();
    EXPECT_TRUE(worker->wait(10000)) << "the worker is stuck";
    EXPECT_EQ(rowCount(), 1u);
}

TEST_F(PaymentFacadeConcurrency, ManyPaymentCyclesWithQueriesFromAnotherThread)
{
    storePendingRow(QStringLiteral("902"));
    PaymentFacade &facade = initialisedFacade();
    script.pay = [](PayOperation &operation, const PayOperationRequest &) {
        operation.setStatus(TransactionStatus::PROCESSING_ONLINE);
        LibDataContracts::PayResponse answer;
        answer.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        return answer;
    };
    int finishes = 0;
    QObject::connect(&facade, &PaymentFacade::paymentFinished, &facade, [&] { ++finishes; }, Qt::DirectConnection);

    // Another thread looks at the running payment and tries to abort it; a payment past the PIN
    // refuses, so the abort never blocks.
    std::atomic<bool> done{false};
    std::atomic<int> seenRunning{0};
    std::thread observer([&] {
        while (!done) {
            if (facade.paymentInProgress())
                ++seenRunning;
            facade.abortPay();
            facade.abortDeviceOperation();
        }
    });

    constexpr int kCycles = 100;
    for (int i = 0; i < kCycles; ++i) {
        const LibDataContracts::PayResponse paid = facade.pay({});
        ASSERT_EQ(paid.status, TransactionStatus::FINISHED);
    }
    done = true;
    observer.join();

    EXPECT_EQ(finishes, kCycles);
    EXPECT_FALSE(facade.paymentInProgress());
    auto worker = facade.pendingTransactionsWorker();
    EXPECT_TRUE(worker->isProcessing()) << "the restart after the last payment was lost";
    worker->stop();
    EXPECT_TRUE(worker->wait(10000)) << "the worker is stuck";
    EXPECT_EQ(rowCount(), 1u);
}

// A table refresh (after a confirmation or a payment asked for one) while payments read the
// stored tables and a settings screen reads the stored results: the refresh must replace the
// stored result, never change the tables a reader holds. Each refresh changes the number of
// tables, so a change in place would free what a reader walks (caught under the sanitizers).
TEST_F(PaymentFacadeConcurrency, TableRefreshesRacingPaymentsAndSettingsReads)
{
    PaymentFacade &facade = initialisedFacade();
    facade.pendingTransactionsWorker()->stop();
    std::atomic<int> loads{0};
    script.tableLoad = [&loads] {
        TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
        for (int extra = loads++ % 3; extra > 0; --extra)
            tables.emvTables.push_back(tables.emvTables.front());
        return tables;
    };
    const auto walk = [](const TmsDataContracts::EmvTablesResponse &tables) {
        qsizetype seen = 0;
        for (const TmsDataContracts::AcquirerEmvTable &table : tables.emvTables)
            for (const TmsDataContracts::Product &product : table.products)
                seen += product.label.size() + 1;
        return seen;
    };
    script.pay = [&walk](PayOperation &, const PayOperationRequest &request) {
        qsizetype seen = 0;
        for (int round = 0; round < 20; ++round)
            seen += walk(request.emvTables);
        LibDataContracts::PayResponse answer;
        if (seen == 0)
            answer.errors.emplace_back(-1, QStringLiteral("no tables seen"));
        return answer;
    };

    std::atomic<bool> done{false};
    std::thread refresher([&] {
        while (!done)
            facade.updateEmvTables();
    });
    std::atomic<qsizetype> settingsSeen{0};
    std::thread settings([&] {
        while (!done) {
            if (std::shared_ptr<InitOperationResponse> stored = facade.getInitOperationResponse())
                settingsSeen += walk(stored->emvTablesResponse);
            if (std::shared_ptr<LibDataContracts::InitResponse> init = facade.getInitResponse())
                settingsSeen += qsizetype(init->availableBrands.size());
        }
    });

    for (int i = 0; i < 60; ++i) {
        const LibDataContracts::PayResponse paid = facade.pay({});
        EXPECT_TRUE(paid.success);
    }
    done = true;
    refresher.join();
    settings.join();

    EXPECT_GT(loads.load(), 0);
    EXPECT_GT(settingsSeen.load(), 0);
    // The refreshed tables are the ones stored.
    const int lastExtra = (loads.load() - 1) % 3;
    EXPECT_EQ(facade.getInitOperationResponse()->emvTablesResponse.emvTables.size(),
              TmsSimulator().getTables({}).emvTables.size() + std::size_t(lastExtra));
}

TEST_F(PaymentFacadeConcurrency, StopRightAfterStart)
{
    PaymentFacade &facade = initialisedFacade();
    auto worker = facade.pendingTransactionsWorker();
    for (int i = 0; i < 100; ++i) {
        storePendingRow(QStringLiteral("9%1").arg(i));
        worker->start();
        worker->stop();
    }
    EXPECT_TRUE(worker->wait(10000)) << "a stop right after a start was lost";
    EXPECT_FALSE(worker->isProcessing());
}

} // namespace
