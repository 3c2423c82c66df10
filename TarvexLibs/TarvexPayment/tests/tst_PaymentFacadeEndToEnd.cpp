// A terminal's day through the facade with the library's own operations over the PIN-pad,
// gateway and terminal-management simulators and a private data folder: initialisation, a sale
// that awaits confirmation, its confirmation, its cancellation with the same card, and the shift
// closing (twice).

#include "CancelChainFixtures.h"
#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Entities/Statistics.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Keeps a copy of each statistics request and then lets the simulator answer it, so that the test
// can count the pushes and read their totals. The test below is one sequence in which each step
// needs the state left by the one before: the sale stores a row, that row's NSU drives the
// confirmation and the cancellation, and the closing reports on all of it. What the gateway
// answers is switched between the steps.
class CountingTms : public TmsSimulator
{
public:
    TmsDataContracts::StatisticsResponse pushStatistics(const TmsDataContracts::StatisticsRequest &request) override
    {
        // Recorded before the simulator is called, so a push counts whatever the answer turns out
        // to be.
        pushed.push_back(request);
        return TmsSimulator::pushStatistics(request);
    }
    std::vector<TmsDataContracts::StatisticsRequest> pushed;
};

class PaymentFacadeEndToEnd : public facadetest::FacadeTestBase
{
protected:
    void SetUp() override
    {
        // The assertion leaves this function if the base set-up failed fatally, so nothing below
        // runs on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        // The same object stays reachable as countingTms, because the recorded requests cannot be
        // read through the simulator's own type.
        tms = countingTms;
        device->setCard(facadetest::stripeCard());
    }

    // The charge the gateway answers: approved, awaiting confirmation.
    void gatewayNeedsCompletion()
    {
        // Starts from the simulator's default answer, so only the fields set below differ from an
        // ordinary charge. The answer stays in force until the test sets another one before the
        // cancellation.
        GatewayDataContracts::ChargeResponse answer = gateway->getDefaultChargeResponse();
        answer.charge->transactions.needCompletion = true;
        answer.charge->transactions.isCapture = false;
        // Of today, as a real charge: the settlement worker, which may look the charge up while
        // the test runs, then finds it within its confirmation period.
        answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        gateway->setChargeResponse(answer);
    }

    std::shared_ptr<CountingTms> countingTms = std::make_shared<CountingTms>();
};

TEST_F(PaymentFacadeEndToEnd, InitPayConfirmCancelAndClose)
{
    facadetest::Script script;
    script.connectDevice = device;
    facade = std::make_unique<PaymentFacade>(parameters(),
                                             std::make_shared<facadetest::ConnectOnlyFactory>(parameters(), script));
    facade->setSleeper([](int) {});

    // The spies are connected before init, as signals emitted earlier would be missed. They live
    // through the whole test, so later counts include those of the earlier steps.
    QSignalSpy initialised(facade.get(), &PaymentFacade::initOperationResponseChanged);
    QSignalSpy statuses(facade.get(), &PaymentFacade::paymentStatusChanged);
    QSignalSpy approvals(facade.get(), &PaymentFacade::paymentApprovalStatusChanged);
    QSignalSpy finished(facade.get(), &PaymentFacade::paymentFinished);
    QSignalSpy cancelStatuses(facade.get(), &PaymentFacade::cancelationStatusChanged);

    // ---- init ----
    const LibDataContracts::InitResponse init = facade->init(facadetest::initRequest());
    // The check for an empty list comes first because the message must not index errors[0] when a
    // failure brings no error entry.
    ASSERT_TRUE(init.success) << (init.errors.empty() ? 0 : init.errors[0].errorCode) << " "
                              << (init.errors.empty() ? QString() : init.errors[0].description).toStdString();
    EXPECT_EQ(initialised.count(), 1);
    const auto worker = facade->pendingTransactionsWorker();
    const auto statistics = facade->statisticsWorker();
    // Fatal checks, since the statistics worker is dereferenced just below and a null pointer
    // would end the whole test program.
    ASSERT_TRUE(worker);
    ASSERT_TRUE(statistics);
    statistics->setSleeper([](int) {});

    // ---- pay ----
    gatewayNeedsCompletion();
    LibDataContracts::PayRequest sale;
    sale.amount = 1000;
    sale.paymentType = PaymentType::CREDIT;
    sale.installmentNumber = 1;
    const LibDataContracts::PayResponse paid = facade->pay(sale);
    ASSERT_TRUE(paid.success) << (paid.errors.empty() ? 0 : paid.errors[0].errorCode) << " "
                              << (paid.errors.empty() ? QString() : paid.errors[0].description).toStdString();
    ASSERT_TRUE(paid.charge);
    EXPECT_EQ(paid.status, TransactionStatus::FINISHED);
    EXPECT_EQ(finished.count(), 1);
    // Only a lower bound: the sale must report at least two statuses, while the finished signal
    // above must come exactly once.
    EXPECT_GT(statuses.count(), 1);
    EXPECT_GE(approvals.count(), 1);
    // Still one, and the worker is still the same object: the sale ran on the existing
    // initialisation and did not start another.
    EXPECT_EQ(initialised.count(), 1);
    EXPECT_EQ(facade->pendingTransactionsWorker(), worker);

    std::vector<Entities::Transaction> rows = unitOfWork->Transactions()->getAll({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    // The NSU is taken from the stored row and names the sale in both the confirmation and the
    // cancellation.
    const QString nsu = rows[0].getchargeNsu();

    // ---- confirm ----
    const LibDataContracts::ConfirmResponse confirmed = facade->confirm(nsu);
    EXPECT_TRUE(confirmed.success) << (confirmed.errors.empty() ? 0 : confirmed.errors[0].errorCode);
    // Read afresh, because rows is a snapshot taken before the confirmation and would still show
    // the old status.
    EXPECT_EQ(unitOfWork->Transactions()->getAll({})[0].getoperationStatus(), OperationStatus::PROCESSED);

    // ---- cancel with the same card ----
    // The gateway now holds the sale confirmed, read from this card.
    GatewayDataContracts::ChargeResponse confirmedCharge = gateway->getDefaultChargeResponse();
    confirmedCharge.charge->transactions.needCompletion = false;
    // Copied from the sale's own response, so that the charge held by the gateway and the card
    // still set on the device agree without a literal number here.
    confirmedCharge.charge->transactions.card.cardNumber = paid.charge->cardNumber;
    confirmedCharge.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    gateway->setChargeResponse(confirmedCharge);
    LibDataContracts::CancelRequest cancelRequest;
    cancelRequest.nsu = nsu;
    const LibDataContracts::CancelResponse cancelled = facade->cancel(cancelRequest);
    EXPECT_TRUE(cancelled.success) << (cancelled.errors.empty() ? 0 : cancelled.errors[0].errorCode) << " "
                                   << (cancelled.errors.empty() ? QString() : cancelled.errors[0].description).toStdString();
    EXPECT_TRUE(cancelled.canceled);
    EXPECT_EQ(cancelled.status, TransactionStatus::FINISHED);
    EXPECT_GT(cancelStatuses.count(), 0);

    // ---- closing: statistics pushed, the processed sale reported, the instant stored ----
    const LibDataContracts::ReportResponse closed = facade->closing();
    EXPECT_TRUE(closed.success) << (closed.errors.empty() ? 0 : closed.errors[0].errorCode);
    // Must be fatal, since front() on an empty vector is undefined. The reference taken next
    // points into that vector, and a further push could invalidate it, so it is read before the
    // second closing.
    ASSERT_EQ(countingTms->pushed.size(), 1u);
    const TmsDataContracts::StatisticsRequest &pushed = countingTms->pushed.front();
    // One sale that was confirmed and then cancelled gives 1 initiated, 1 completed and 1
    // cancelation: cancelling adds to its own total and does not take the sale out of the
    // completed ones.
    EXPECT_EQ(pushed.totalTransactionsInitiated, 1u);
    EXPECT_EQ(pushed.totalTransactionsCompleted, 1u);
    EXPECT_EQ(pushed.totalCancelations, 1u);
    EXPECT_EQ(closed.charges.size(), 1u);
    // The report names the closing before it, not itself: the first has none to name even though
    // its own instant is now stored, and the second one below has.
    EXPECT_FALSE(closed.lastClosingDateTime);
    EXPECT_FALSE(unitOfWork->configRepository()->value(QStringLiteral("lastClosingDateTime")).isEmpty());
    EXPECT_EQ(closed.serialNumber, device->getTerminalInfo().serialNumber);
    // The collected statistics are gone after the push, in line with the second closing sending
    // nothing more.
    EXPECT_TRUE(unitOfWork->Statistics()->getAcquirers().empty());

    // ---- a second closing reports nothing new ----
    const LibDataContracts::ReportResponse again = facade->closing();
    EXPECT_TRUE(again.success);
    EXPECT_TRUE(again.charges.empty());
    EXPECT_TRUE(again.lastClosingDateTime);
    EXPECT_EQ(countingTms->pushed.size(), 1u);
    // Neither the confirmation, the cancellation nor the closings emit the payment's finished
    // signal again.
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
