// The settlement thread under churn: started and stopped in quick succession, handed new tables
// while it runs, destroyed while it works, with rows written beside it. Run under AddressSanitizer
// and UndefinedBehaviorSanitizer as well. Nothing may hang, crash or lose a row.

#include "StoredTransactionRows.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Json/JsonWordTable.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Runs a settlement worker on its own thread against a temporary database while the test starts,
// stops, reconfigures and destroys it. The gateway stub keeps rows unfinished, so its look-up
// counter shows whether the worker still makes progress. Gateway and database are declared before
// the worker, so they outlive it. kEndBound, in milliseconds, caps the waits for the thread's end
// and for progress, which turns a hang into a failed check.
constexpr unsigned long kEndBound = 20000;

// Answers every look-up at once with an approved charge that still needs its confirmation, so the
// rows stay unfinished and the worker keeps cycling. Safe to call from any thread.
class BusyGateway : public IGateway
{
public:
    // Raised on the worker's thread and read by the test while that thread runs, so it has to be
    // atomic.
    std::atomic<int> lookups{0};

    bool checkLink(int) const override { return true; }
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &) override
    {
        return {};
    }
    GatewayDataContracts::DeniedAdviceResponse chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &) override
    {
        return {};
    }
    GatewayDataContracts::ChargeResponse chargePreAuthorization(const GatewayDataContracts::ChargeRequest &) override
    {
        return {};
    }
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &) override
    {
        return {};
    }
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &) override { return {}; }
    GatewayDataContracts::ChargeResponse chargeReferral(const GatewayDataContracts::ChargeRequest &) override { return {}; }
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &) override { return {}; }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &) override
    {
        return {};
    }
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &) override
    {
        return {};
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &) override { return {}; }
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &id) override
    {
        ++lookups;
        // Gives up the time slice in the middle of a look-up, which makes it likelier that a stop,
        // a new table or a destruction lands here.
        std::this_thread::yield();
        GatewayDataContracts::ChargeResponse answer;
        answer.success = true;
        answer.charge = std::make_shared<GatewayDataContracts::Charge>();
        answer.charge->id = QStringLiteral("charge-") + id;
        answer.charge->transactions.merchantTransactionId = id;
        answer.charge->chargeStatus = ChargeStatus::AUTHORIZED;
        answer.charge->transactions.needCompletion = true;
        answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        return answer;
    }
};

// Builds a successful answer with a single acquirer, so the day count is the one thing that
// differs between two calls.
TmsDataContracts::EmvTablesResponse tables(quint8 days)
{
    TmsDataContracts::AcquirerEmvTable stone;
    stone.acquirer = AcquirerEnum::STONE;
    stone.acquirerRestrictions.pendingResolutionDays = days;
    TmsDataContracts::EmvTablesResponse response;
    response.success = true;
    response.emvTables = {stone};
    return response;
}

Entities::Transaction unfinishedRow(int n)
{
    Entities::Transaction row;
    row.setoperationStatus(OperationStatus::PENDING);
    // The id comes from n, so callers must use separate number ranges to keep the rows distinct.
    row.setmerchantTransactionId(QStringLiteral("stress-%1").arg(n));
    // Uses the word table's text for the same acquirer that tables() configures, so row and table
    // refer to one acquirer.
    row.setacquirerName(Json::wordText(Json::acquirerWords(), AcquirerEnum::STONE));
    row.setcreationDateTime(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    return row;
}

TEST(PendingWorkerStress, StartStopChurnWithTablesAndRowsChangingBesideIt)
{
    TemporaryTransactionDatabase database;
    ASSERT_TRUE(database.isValid());
    // Two rows exist before the first start, so there is work to look up even if the payments
    // thread has written nothing yet.
    for (int n = 0; n < 2; ++n) {
        Entities::Transaction row = unfinishedRow(n);
        ASSERT_NE(database.store(row), 0u);
    }

    BusyGateway gateway;
    PendingTransactionsWorker worker(gateway, *database.unitOfWork, tables(2));
    worker.setWaitTime(1);

    std::atomic<bool> done{false};
    std::thread tablesFeeder([&]() {
        quint8 days = 0;
        while (!done) {
            // The sum stays within 1 to 5: days 1 gives 2, days 4 gives 5, days 5 gives 1. When
            // the quint8 wraps from 255 to 0 the result is 1 both times, so it never leaves the
            // range.
            worker.setEmvTables(tables(++days % 5 + 1));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::atomic<int> written{0};
    std::thread payments([&]() {
        // Rows stored by "payments" beside the worker, on their own database connection.
        UnitOfWork unitOfWork;
        // Numbers 100 to 107 stay clear of rows 0 and 1. The loop may end early, so the final
        // check relies on the inserts counted, not on eight.
        for (int n = 100; !done && n < 108; ++n) {
            Entities::Transaction row = unfinishedRow(n);
            if (unitOfWork.Transactions()->insert(row))
                ++written;
        }
        // The connection name is derived from the calling thread, so the close must run inside
        // this thread and not after the join.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    });

    // A fixed seed repeats the same choices on every run, although the thread timing still varies.
    std::mt19937 random(20261214);
    for (int round = 0; round < 200; ++round) {
        worker.start();
        // About half the rounds stop right after the start, possibly before the thread has begun
        // its work; the others let it run for up to 499 microseconds.
        if (random() % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        worker.stop();
        // About one round in twenty waits for the end. The others go straight to the next start(),
        // which may find the previous run still ending.
        if (random() % 20 == 0)
            ASSERT_TRUE(worker.wait(kEndBound)) << "round " << round;
    }
    worker.start();
    // The worker still settles after all that churn.
    const int before = gateway.lookups;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndBound);
    // Progress means ten look-ups beyond the count just read; the deadline ends the loop if the
    // worker is stuck.
    while (gateway.lookups < before + 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(gateway.lookups, before + 10);
    // Releases both helper loops. The joins must come before the worker goes out of scope, since
    // the feeder calls into it, and before written is read for the final count.
    done = true;
    tablesFeeder.join();
    payments.join();
    worker.stop();
    ASSERT_TRUE(worker.wait(kEndBound));
    EXPECT_FALSE(worker.isProcessing());

    // No row was lost: every one is still there, none deleted by a pass.
    EXPECT_EQ(int(database.all().size()), 2 + written);
}

TEST(PendingWorkerStress, DestroyedWhileWorkingOrJustStarted)
{
    TemporaryTransactionDatabase database;
    ASSERT_TRUE(database.isValid());
    Entities::Transaction row = unfinishedRow(1);
    database.store(row);

    BusyGateway gateway;
    // Even rounds destroy the worker straight after its start, odd ones after 10 to 990
    // microseconds, so destruction meets different stages of the work.
    for (int round = 0; round < 100; ++round) {
        auto worker = std::make_unique<PendingTransactionsWorker>(gateway, *database.unitOfWork, tables(1));
        worker->setWaitTime(0);
        worker->start();
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        // No stop() or wait() comes first, so ending the thread is left to the destructor. The
        // gateway and database stay in use by the next round's worker.
        worker.reset();
    }
    EXPECT_EQ(database.all().size(), 1u);
}

} // namespace
