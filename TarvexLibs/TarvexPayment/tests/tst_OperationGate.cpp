// One operation at a time on the one PIN pad: while a payment, a cancellation or an operation a
// front end has accepted holds the facade's gate, every other payment, cancellation and PIN-pad
// service is refused at once with -1994, touching neither the PIN pad nor the rows; and an abort
// during a card read that keeps failing ends the sale.

#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/OperationGate.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tarvex;
using namespace facadetest;

namespace {

constexpr int kRefused = -1994;

// The charge lookup of a cancellation waits until the test lets it go on.
class HoldingLookupGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        inLookup.open();
        release.waitOpen(20000);
        return GatewaySimulator::getChargeById(chargeId);
    }
    Gate inLookup;
    Gate release;
};

// Every attempt another front end can make while an operation runs, each giving the code it was
// answered with (0: it went through).
struct Attempt
{
    const char *name;
    std::function<int(PaymentFacade &)> run;
};

int codeOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return error.code;
    }
    return 0;
}

std::vector<Attempt> attempts()
{
    return {
        {"pay",
         [](PaymentFacade &facade) {
             LibDataContracts::PayRequest request;
             request.amount = 500;
             request.paymentType = PaymentType::CREDIT;
             const LibDataContracts::PayResponse answer = facade.pay(request);
             EXPECT_FALSE(answer.success);
             EXPECT_TRUE(answer.isApproved && !*answer.isApproved);
             return answer.errors.empty() ? 0 : answer.errors.front().errorCode;
         }},
        {"cancel",
         [](PaymentFacade &facade) {
             LibDataContracts::CancelRequest request;
             request.nsu = QStringLiteral("777");
             const LibDataContracts::CancelResponse answer = facade.cancel(request);
             return answer.errors.empty() ? 0 : answer.errors.front().errorCode;
         }},
        {"display", [](PaymentFacade &facade) { return codeOf([&] { facade.display(QStringLiteral("OUTRO")); }); }},
        {"removeCard", [](PaymentFacade &facade) { return codeOf([&] { facade.removeCard(QString()); }); }},
        {"getClearData",
         [](PaymentFacade &facade) {
             return codeOf([&] { facade.getClearData(GetClearDataMessageIndex::CPF, std::nullopt, std::nullopt); });
         }},
        {"getMenuSelection",
         [](PaymentFacade &facade) {
             return codeOf([&] { facade.getMenuSelection(QStringLiteral("MENU"), {QStringLiteral("A")}, 10); });
         }},
        {"checkEvent",
         [](PaymentFacade &facade) {
             LibDataContracts::CheckEventRequest request;
             request.onIcc = true;
             return codeOf([&] { facade.checkEvent(request); });
         }},
    };
}

std::size_t rowCount(UnitOfWork &unitOfWork)
{
    return unitOfWork.Transactions()->getAll({}).size();
}

class OperationGateTest : public FacadeTestBase
{
protected:
    // Runs every attempt while the operation holds the gate: each refused, and the PIN pad, the
    // rows, the scripted payments and the end signal untouched.
    void expectAllRefused(PaymentFacade &facade)
    {
        QSignalSpy finished(&facade, &PaymentFacade::paymentFinished);
        QSignalSpy cancelStatuses(&facade, &PaymentFacade::cancelationStatusChanged);
        const QStringList commandsBefore = device->commands;
        const std::size_t rowsBefore = rowCount(*unitOfWork);
        const int payOperationsBefore = script.payOperations;
        for (const Attempt &attempt : attempts()) {
            SCOPED_TRACE(attempt.name);
            EXPECT_TRUE(facade.paymentInProgress());
            EXPECT_EQ(attempt.run(facade), kRefused);
        }
        EXPECT_EQ(device->commands, commandsBefore);
        EXPECT_EQ(rowCount(*unitOfWork), rowsBefore);
        EXPECT_EQ(script.payOperations, payOperationsBefore);
        // The refused payment's answer is not the end of the running one.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(cancelStatuses.count(), 0);
    }
};

TEST_F(OperationGateTest, EverythingIsRefusedWhileAPaymentRuns)
{
    PaymentFacade &facade = initialisedFacade();
    EXPECT_FALSE(facade.paymentInProgress());
    Gate paying;
    Gate release;
    script.pay = [&](PayOperation &operation, const PayOperationRequest &) {
        operation.setStatus(TransactionStatus::CHECK_CARD_EVENT);
        paying.open();
        EXPECT_TRUE(release.waitOpen());
        LibDataContracts::PayResponse answer;
        answer.errors.push_back(Models::Error(Exception(Exception::CODE(-1990))));
        return answer;
    };
    std::future<LibDataContracts::PayResponse> payment = std::async(std::launch::async, [&] { return facade.pay({}); });
    ASSERT_TRUE(paying.waitOpen());

    expectAllRefused(facade);

    release.open();
    EXPECT_EQ(payment.get().errors.front().errorCode, -1990);
    // The gate is free again.
    EXPECT_FALSE(facade.paymentInProgress());
    EXPECT_EQ(codeOf([&] { facade.display(QStringLiteral("LIVRE")); }), 0);
}

TEST_F(OperationGateTest, EverythingIsRefusedWhileACancellationRuns)
{
    auto holding = std::make_shared<HoldingLookupGateway>();
    holding->setSleeper([](int) {});
    gateway = holding;
    PaymentFacade &facade = initialisedFacade();
    std::future<LibDataContracts::CancelResponse> cancellation = std::async(std::launch::async, [&] {
        LibDataContracts::CancelRequest request;
        request.nsu = QStringLiteral("123");
        return facade.cancel(request);
    });
    ASSERT_TRUE(holding->inLookup.waitOpen());

    expectAllRefused(facade);

    holding->release.open();
    const LibDataContracts::CancelResponse answer = cancellation.get();
    for (const Models::Error &error : answer.errors)
        EXPECT_NE(error.errorCode, kRefused);
    EXPECT_FALSE(facade.paymentInProgress());
}

// A front end holds the gate from the moment it accepts an operation (the operator still choosing
// on screen) until its answer; the facade's calls made under that ticket pass, others do not.
TEST_F(OperationGateTest, TicketOfAnAcceptedOperation)
{
    PaymentFacade &facade = initialisedFacade();
    OperationGate::TicketPtr ticket = facade.beginOperation();
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(facade.beginOperation());
    expectAllRefused(facade);

    // The worker thread the front end hands the operation to works under the ticket.
    script.pay = [](PayOperation &, const PayOperationRequest &) {
        LibDataContracts::PayResponse answer;
        answer.isApproved = std::make_shared<bool>(true);
        return answer;
    };
    std::thread worker([&, ticket] {
        const OperationGate::Scope scope(ticket);
        EXPECT_EQ(facade.beginOperation(), ticket);
        EXPECT_EQ(codeOf([&] { facade.display(QStringLiteral("VENDA")); }), 0);
        EXPECT_TRUE(facade.pay({}).errors.empty());
    });
    worker.join();
    EXPECT_EQ(script.payOperations, 1);
    // Still held: the front end has not answered yet.
    EXPECT_TRUE(facade.paymentInProgress());
    EXPECT_FALSE(facade.beginOperation());

    ticket.reset();
    EXPECT_FALSE(facade.paymentInProgress());
    EXPECT_TRUE(facade.beginOperation());
}

// A chip reader that fails at once while the card is read: the abort comes while the PIN pad asks
// for the card to be removed, after a failed read (a status past the PIN's). The sale ends at its
// next read or prompt and abortPay answers true once it has.
class FailingChipReader : public AbortableDevice
{
public:
    GetCardResponse getCard(const GetCardRequest &request) override
    {
        RecordingPaymentDevice::getCard(request);
        GetCardResponse response;
        // Bounded here too, so that a read loop without an end shows as a count, not a hang.
        response.result = AbecsResult(++reads > 100 ? AbecsResult::ST_CANCEL : AbecsResult::ST_ERRCARD);
        return response;
    }
    AbecsResult removeCard(const QString &prompt) override
    {
        const AbecsResult result = AbortableDevice::removeCard(prompt);
        if (++removals_ == 2) {
            inRemoval.open();
            abortRequested.waitOpen(20000);
        }
        return result;
    }
    std::atomic<int> reads{0};
    std::atomic<int> removals_{0};
    Gate inRemoval;
};

TEST_F(OperationGateTest, AbortDuringAFailingCardReadEndsTheSale)
{
    auto reader = std::make_shared<FailingChipReader>();
    Models::CardData chip = stripeCard();
    chip.cardEntryType = EntryType::EMV;
    reader->setCard(chip);
    device = reader;
    script.connectDevice = device;
    facade = std::make_unique<PaymentFacade>(parameters(), std::make_shared<ConnectOnlyFactory>(parameters(), script));
    facade->setSleeper([](int) {});
    ASSERT_TRUE(facade->init(initRequest()).success);

    std::future<LibDataContracts::PayResponse> payment = std::async(std::launch::async, [&] {
        LibDataContracts::PayRequest sale;
        sale.amount = 1000;
        sale.paymentType = PaymentType::CREDIT;
        sale.installmentNumber = 1;
        return facade->pay(sale);
    });
    ASSERT_TRUE(reader->inRemoval.waitOpen());
    EXPECT_TRUE(facade->abortPay());
    const LibDataContracts::PayResponse answer = payment.get();
    EXPECT_FALSE(answer.success);
    ASSERT_FALSE(answer.errors.empty());
    EXPECT_EQ(answer.errors.back().errorCode, int(AbecsResult::ST_CANCEL));
    EXPECT_EQ(reader->reads, 2);
    EXPECT_TRUE(unitOfWork->Transactions()->getAll({}).empty());
}

} // namespace
