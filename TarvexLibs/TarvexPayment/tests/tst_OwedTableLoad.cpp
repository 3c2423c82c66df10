// A confirmation or a shift closing whose answer asks for new EMV tables never drives the PIN pad
// under another operation: while a sale (or a front end's accepted operation) holds the PIN pad
// it is answered at once and sends the PIN pad nothing; the tables are loaded by the sale before
// it lets the PIN pad go, or by the next sale before it asks for the card. A confirmation made by
// the operation that holds the PIN pad loads them at once, without waiting on itself. Through the
// facade with the library's own operations over the simulated PIN pad, gateway and
// terminal-management service.

#include "FacadeTestSupport.h"
#include "TestSupport/QtPrinters.h"

#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Controller/Core/StatisticsWorker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tarvex;
using namespace facadetest;

namespace {

LibDataContracts::PayRequest sale()
{
    LibDataContracts::PayRequest request;
    request.amount = 1000;
    request.paymentType = PaymentType::CREDIT;
    request.installmentNumber = 1;
    return request;
}

// The commands sent, less the identity reads: the real PIN pad keeps its identity from its first
// read and answers later ones without a command.
QStringList sentCommands(const HookedDevice &device)
{
    QStringList sent = device.commands;
    sent.removeAll(QStringLiteral("GIN"));
    return sent;
}

class OwedTableLoad : public FacadeTestBase
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        gateway = watched;
        watched->setSleeper([](int) {});
        // The settlement worker's lookups get no charge, so it leaves the stored rows as they are
        // for the confirmations; the sales' charges await confirmation.
        watched->setGetChargeShouldSucceed(false);
        GatewayDataContracts::ChargeResponse answer = watched->getDefaultChargeResponse();
        answer.charge->transactions.needCompletion = true;
        answer.charge->transactions.isCapture = false;
        watched->setChargeResponse(answer);
        hooked->setCard(stripeCard());
        device = hooked;
    }

    // A sale held at its card read while `during` runs; then the sale ends. Checks that `during`
    // sent the PIN pad nothing and changed no tables, and that the sale loaded them before it let
    // the PIN pad go.
    void whileASaleHoldsThePinPad(PaymentFacade &facade, const std::function<void()> &during)
    {
        QSignalSpy tablesChanged(&facade, &PaymentFacade::initOperationResponseChanged);
        Gate held;
        Gate release;
        hooked->beforeReply = [&](const QString &command) {
            if (command == QStringLiteral("GCR") && !held.isOpen()) {
                held.open();
                release.waitOpen(20000);
            }
        };
        std::future<LibDataContracts::PayResponse> payment =
            std::async(std::launch::async, [&] { return facade.pay(sale()); });
        ASSERT_TRUE(held.waitOpen());
        const QStringList before = sentCommands(*hooked);

        during();

        EXPECT_EQ(sentCommands(*hooked), before) << "the PIN pad was driven under the sale";
        EXPECT_EQ(tablesChanged.count(), 0);
        release.open();
        const LibDataContracts::PayResponse paid = payment.get();
        hooked->beforeReply = nullptr;
        EXPECT_TRUE(paid.success) << (paid.errors.empty() ? 0 : paid.errors[0].errorCode);

        // Loaded by the sale, after its own PIN-pad work and before its end.
        const QStringList after = sentCommands(*hooked).mid(before.size());
        EXPECT_TRUE(after.contains(QStringLiteral("GTS"))) << after.join(u' ').toStdString();
        EXPECT_GT(after.indexOf(QStringLiteral("GTS")), 0);
        EXPECT_EQ(tablesChanged.count(), 1);
        EXPECT_FALSE(facade.paymentInProgress());
    }

    std::shared_ptr<HookedDevice> hooked = std::make_shared<HookedDevice>();
    std::shared_ptr<HoldingGateway> watched = std::make_shared<HoldingGateway>();
};

TEST_F(OwedTableLoad, ConfirmationWhileASaleHoldsThePinPad)
{
    storePendingRow(QStringLiteral("901"), QStringLiteral("000000901"));
    PaymentFacade &facade = initialisedLibraryFacade();
    watched->askTables = true;

    whileASaleHoldsThePinPad(facade, [&] {
        const LibDataContracts::ConfirmResponse confirmed = facade.confirm(QStringLiteral("901"));
        EXPECT_TRUE(confirmed.success) << (confirmed.errors.empty() ? 0 : confirmed.errors[0].errorCode);
        EXPECT_TRUE(confirmed.needEmvTableUpdate);
        // The sale's own charge asks for nothing.
        watched->askTables = false;
    });
}

TEST_F(OwedTableLoad, ClosingWhileASaleHoldsThePinPad)
{
    TmsDataContracts::StatisticsResponse asksTables;
    asksTables.success = true;
    asksTables.needEmvTableUpdate = true;
    tms->addPushStatisticsResponse(asksTables);
    PaymentFacade &facade = initialisedLibraryFacade();
    facade.statisticsWorker()->setSleeper([](int) {});
    LibDataContracts::PayResponse counted;
    counted.acquirer = AcquirerEnum::SIMULATOR;
    facade.statisticsWorker()->updateDatabase(counted);

    whileASaleHoldsThePinPad(facade, [&] {
        const LibDataContracts::ReportResponse closed = facade.closing();
        EXPECT_TRUE(closed.success) << (closed.errors.empty() ? 0 : closed.errors[0].errorCode);
    });
}

// A front end holds the PIN pad for an operation it accepted; a confirmation from elsewhere asks
// for tables. They are loaded by the next sale before it asks for the card. A confirmation made
// under the holder's own ticket loads them at once.
TEST_F(OwedTableLoad, OwedLoadRunsBeforeTheNextSaleAndTheHolderLoadsAtOnce)
{
    storePendingRow(QStringLiteral("902"), QStringLiteral("000000902"));
    storePendingRow(QStringLiteral("903"), QStringLiteral("000000903"));
    PaymentFacade &facade = initialisedLibraryFacade();
    QSignalSpy tablesChanged(&facade, &PaymentFacade::initOperationResponseChanged);
    watched->askTables = true;

    OperationGate::TicketPtr ticket = facade.beginOperation();
    ASSERT_TRUE(ticket);
    const QStringList before = sentCommands(*hooked);
    EXPECT_TRUE(facade.confirm(QStringLiteral("902")).success);
    EXPECT_EQ(sentCommands(*hooked), before);
    EXPECT_EQ(tablesChanged.count(), 0);
    ticket.reset();

    watched->askTables = false;
    EXPECT_TRUE(facade.pay(sale()).success);
    const QStringList bySale = sentCommands(*hooked).mid(before.size());
    ASSERT_TRUE(bySale.contains(QStringLiteral("GTS"))) << bySale.join(u' ').toStdString();
    ASSERT_TRUE(bySale.contains(QStringLiteral("GCR"))) << bySale.join(u' ').toStdString();
    EXPECT_LT(bySale.indexOf(QStringLiteral("GTS")), bySale.indexOf(QStringLiteral("GCR")));
    EXPECT_EQ(bySale.count(QStringLiteral("GTS")), 1);
    EXPECT_EQ(tablesChanged.count(), 1);

    // The holder's own thread, inside its ticket's scope: no wait on itself, the load now.
    watched->askTables = true;
    ticket = facade.beginOperation();
    ASSERT_TRUE(ticket);
    const int loadsBefore = hooked->count(QStringLiteral("GTS"));
    std::thread worker([&, ticket] {
        const OperationGate::Scope scope(ticket);
        EXPECT_TRUE(facade.confirm(QStringLiteral("903")).success);
    });
    worker.join();
    EXPECT_EQ(hooked->count(QStringLiteral("GTS")), loadsBefore + 1);
    EXPECT_EQ(tablesChanged.count(), 2);
    EXPECT_TRUE(facade.paymentInProgress());
    ticket.reset();
    EXPECT_FALSE(facade.paymentInProgress());
}

} // namespace
