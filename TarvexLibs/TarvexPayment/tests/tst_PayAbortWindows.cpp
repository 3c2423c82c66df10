// An abort answered as done never leaves a charge. Through the facade, with the library's own
// operations over the simulated PIN pad and gateway: an abort that reaches a sale before its pay
// operation runs (while the sale waits for a settlement pass, while the front end that accepted it
// still holds the gate, or in the instant between its ticket and its stored operation) ends it
// before any PIN-pad or gateway work; an abort whose PIN-pad reply crosses it on the line ends the
// sale at its next step; once the charge request has left, the abort is refused and the sale ends
// as the gateway answers, also when the sale has ended and its front end still holds the gate. A
// declined contactless charge the issuer wants read by the chip does not stand: the attempt with
// the chip has its own abort window.

#include "FacadeTestSupport.h"
#include "TestSupport/QtPrinters.h"

#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tarvex;
using namespace facadetest;

namespace {

constexpr int kCancelled = int(AbecsResult::ST_CANCEL);

LibDataContracts::PayRequest sale(PaymentType::CODE paymentType = PaymentType::CREDIT)
{
    LibDataContracts::PayRequest request;
    request.amount = 1000;
    request.paymentType = paymentType;
    request.installmentNumber = 1;
    return request;
}

// Waits for a condition another thread makes true; false when it stayed false for 10 s.
bool becomesTrue(const std::function<bool()> &condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The library's own operations; the sale holds between taking the gate's ticket and storing its
// pay operation (it stores it as soon as it has it) until the test lets it go.
class HeldPaymentFactory : public ConnectOnlyFactory
{
public:
    using ConnectOnlyFactory::ConnectOnlyFactory;
    std::shared_ptr<PayOperation> createPayOperation(PayStatusCallback status, ApprovalCallback approval) const override
    {
        storing.open();
        mayStore.waitOpen();
        return ConnectOnlyFactory::createPayOperation(std::move(status), std::move(approval));
    }
    mutable Gate storing;
    mutable Gate mayStore;
};

// A Mastercard credit card of the simulator's products, read by its chip or tapped.
Models::CardData mastercard(EntryType::CODE entry)
{
    Models::CardData card;
    card.cardEntryType = entry;
    card.pan = QString::fromLatin1(test::TestCards::mastercard);
    card.track1 = test::TestCards::track1(card.pan);
    card.track2 = test::TestCards::track2(card.pan, QStringLiteral("3012"), QStringLiteral("201"));
    card.aid = QStringLiteral("A0000000041010");
    return card;
}

// The simulated PIN pad over which the cardholder taps a Mastercard and, once the tap's charge is
// declined for the chip, inserts it: the chip read then waits for the card, as the PIN pad does,
// until the test inserts it or an abort ends the wait (status 13, as the PIN pad answers an abort).
class TapThenInsertDevice : public HookedDevice
{
public:
    TapThenInsertDevice() { setCard(mastercard(EntryType::CONTACTLESS_EMV)); }

    // The tap's charge is being declined; the sale thread calls it.
    void askForTheChip()
    {
        setCard(mastercard(EntryType::EMV));
        m_waitForTheCard = true;
    }
    void insertCard()
    {
        m_inserted = true;
        m_waitEnds.open();
    }

    GetCardResponse getCard(const GetCardRequest &request) override
    {
        if (m_waitForTheCard) {
            waitingForTheCard.open();
            m_waitEnds.waitOpen();
            if (!m_inserted) {
                GetCardResponse cancelled;
                cancelled.result = AbecsResult(AbecsResult::ST_CANCEL);
                return cancelled;
            }
        }
        return HookedDevice::getCard(request);
    }
    AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override
    {
        if (onDisplay)
            onDisplay(text);
        return HookedDevice::display(text, waitMs, status, asset);
    }
    void requestAbort() override
    {
        HookedDevice::requestAbort();
        m_waitEnds.open();
    }

    Gate waitingForTheCard;
    std::function<void(const QString &text)> onDisplay;

private:
    std::atomic<bool> m_waitForTheCard{false};
    std::atomic<bool> m_inserted{false};
    Gate m_waitEnds;
};

class PayAbortWindows : public FacadeTestBase
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        gateway = watched;
        watched->setSleeper([](int) {});
        // A charge of today: a stored row awaiting confirmation stays so, and the settlement
        // worker keeps cycling over it.
        GatewayDataContracts::ChargeResponse answer = watched->getDefaultChargeResponse();
        answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        watched->setChargeResponse(answer);
        hooked->setCard(stripeCard());
        device = hooked;
    }
    void TearDown() override
    {
        watched->hold = false;
        watched->release.open();
        FacadeTestBase::TearDown();
    }

    int cardReads() const { return hooked->count(QStringLiteral("GCR")) + hooked->count(QStringLiteral("CKE")); }

    // The one thing an abort must never do: answer that the sale was aborted while the sale goes
    // on to a charge.
    void expectTruthful(bool abortAccepted, const LibDataContracts::PayResponse &paid)
    {
        if (abortAccepted) {
            EXPECT_EQ(watched->charges, 0) << "the abort was answered as done, yet a charge request left";
            EXPECT_FALSE(paid.success);
            EXPECT_FALSE(paid.isApproved && *paid.isApproved);
            ASSERT_FALSE(paid.errors.empty());
            EXPECT_EQ(paid.errors.back().errorCode, kCancelled);
        } else {
            EXPECT_EQ(watched->charges, 1);
        }
    }

    std::shared_ptr<HookedDevice> hooked = std::make_shared<HookedDevice>();
    std::shared_ptr<HoldingGateway> watched = std::make_shared<HoldingGateway>();
};

// The sale has taken the gate and waits for a settlement pass held in a gateway lookup; the abort
// comes then. It is answered without waiting for the pass, and the sale never reaches the PIN pad
// or the gateway. The lookup is held until the sale has ended: a wait that ignored the abort could
// only end with the pass, and the abort would go unanswered.
TEST_F(PayAbortWindows, AbortWhileTheSaleWaitsForASettlementPass)
{
    storePendingRow(QStringLiteral("900"));
    watched->hold = true;
    // Far longer than the test: nothing may wait it out.
    PaymentFacade &facade = initialisedLibraryFacade(60000);
    ASSERT_TRUE(watched->inLookup.waitOpen());
    const std::shared_ptr<PendingTransactionsWorker> worker = facade.pendingTransactionsWorker();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->isProcessing());

    std::atomic<bool> finished{false};
    const QMetaObject::Connection watch = QObject::connect(
        &facade, &PaymentFacade::paymentFinished, &facade, [&] { finished = true; }, Qt::DirectConnection);
    const int readsBefore = cardReads();
    std::future<LibDataContracts::PayResponse> payment =
        std::async(std::launch::async, [&] { return facade.pay(sale()); });
    // Parked in the wait: the sale stores its operation before it asks the pass to stop.
    ASSERT_TRUE(becomesTrue([&] { return !worker->isProcessing(); }));

    std::future<bool> abort = std::async(std::launch::async, [&] { return facade.abortPay(); });
    const bool answered = abort.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the abort waits for the settlement pass";
    // Answered once the sale has ended, with the pass still held.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(watched->release.isOpen());
    watched->release.open();
    const bool accepted = abort.get();
    const LibDataContracts::PayResponse paid = payment.get();
    QObject::disconnect(watch);

    EXPECT_TRUE(accepted);
    expectTruthful(accepted, paid);
    EXPECT_EQ(cardReads(), readsBefore);
    EXPECT_FALSE(facade.paymentInProgress());
}

// The abort comes in the instant between the sale taking the gate's ticket and storing its pay
// operation, and the sale goes on in the middle of the abort, between the abort's look at the
// payment (none yet) and its mark on the ticket. The look and the mark are one step against the
// store: the sale stores its operation only after the mark, sees it, and ends before any PIN-pad
// or gateway work. Were the mark to come after the sale had looked at its ticket, the abort would
// answer "aborted" while the sale charged the card.
TEST_F(PayAbortWindows, AbortBetweenTheSalesTicketAndItsStoredOperation)
{
    auto held = std::make_shared<HeldPaymentFactory>(parameters(), script);
    PaymentFacade &facade = initialisedLibraryFacade(5000, held);

    Gate started;
    Gate storeWaits;
    const QMetaObject::Connection watch = QObject::connect(
        &facade, &PaymentFacade::paymentStatusChanged, &facade, [&] { started.open(); }, Qt::DirectConnection);
    std::atomic<bool> saleMoved{false};
    PaymentSlot::Seams seams;
    seams.betweenLookAndMark = [&] {
        held->mayStore.open();
        // Either the sale stores its operation and starts, or its store waits for this abort.
        saleMoved = becomesTrue([&] { return started.isOpen() || storeWaits.isOpen(); });
    };
    seams.storeWaits = [&] { storeWaits.open(); };
    facade.setAbortSeams(std::move(seams));

    const int readsBefore = cardReads();
    std::future<LibDataContracts::PayResponse> payment =
        std::async(std::launch::async, [&] { return facade.pay(sale()); });
    ASSERT_TRUE(held->storing.waitOpen());

    const bool accepted = facade.abortPay();
    const LibDataContracts::PayResponse paid = payment.get();
    QObject::disconnect(watch);

    EXPECT_TRUE(saleMoved) << "the sale neither started nor waited for the abort";
    EXPECT_TRUE(accepted);
    expectTruthful(accepted, paid);
    EXPECT_EQ(cardReads(), readsBefore);
    EXPECT_FALSE(facade.paymentInProgress());
}

// A front end accepted a sale (it holds the gate's ticket) and the abort comes before it hands the
// sale to the facade: the abort is kept with the ticket, and the sale it then starts under that
// ticket ends at once. The next sale, under a ticket of its own, runs.
TEST_F(PayAbortWindows, AbortOfAnAcceptedSaleBeforeItsPaymentStarts)
{
    PaymentFacade &facade = initialisedLibraryFacade();
    OperationGate::TicketPtr ticket = facade.beginOperation();
    ASSERT_TRUE(ticket);

    const bool accepted = facade.abortPay();
    // The PIN-pad command that may be running is interrupted, once.
    EXPECT_EQ(hooked->aborts, 1);

    const int readsBefore = cardReads();
    LibDataContracts::PayResponse paid;
    std::thread worker([&, ticket] {
        const OperationGate::Scope scope(ticket);
        paid = facade.pay(sale());
    });
    worker.join();
    ticket.reset();

    EXPECT_TRUE(accepted);
    expectTruthful(accepted, paid);
    EXPECT_EQ(cardReads(), readsBefore);

    const LibDataContracts::PayResponse next = facade.pay(sale());
    EXPECT_TRUE(next.success) << (next.errors.empty() ? 0 : next.errors[0].errorCode);
    EXPECT_EQ(watched->charges, 1);
}

// A front end accepted a sale, handed it to the facade, and the card library has ended it; the
// front end has not yet answered and still holds the gate's ticket when the abort comes. Nothing
// is left to stop: the abort answers as the sale ended, false for an approved sale (its charge
// stands) and true for a declined one (nothing to withdraw), and the sale's answer is unchanged.
// The next sale, under a ticket of its own, still takes an abort that comes before it starts.
TEST_F(PayAbortWindows, AbortAfterTheSaleEndedWhileItsFrontEndStillHoldsTheTicket)
{
    GatewayDataContracts::ChargeResponse approved = watched->getDefaultChargeResponse();
    approved.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    GatewayDataContracts::ChargeResponse declined = watched->getDefaultChargeResponse();
    declined.charge->transactions.isApproved = false;
    declined.charge->transactions.needCompletion = false;
    declined.charge->transactions.authorizationResponseCode = QStringLiteral("51");
    declined.charge->chargeStatus = ChargeStatus::NOT_AUTHORIZED;
    struct Case
    {
        const char *name;
        bool approved;
    };
    PaymentFacade &facade = initialisedLibraryFacade();
    for (const Case c : {Case{"approved", true}, Case{"declined", false}}) {
        SCOPED_TRACE(c.name);
        watched->setChargeResponse(c.approved ? approved : declined);
        watched->charges = 0;
        OperationGate::TicketPtr ticket = facade.beginOperation();
        ASSERT_TRUE(ticket);
        LibDataContracts::PayResponse paid;
        std::thread frontEnd([&, ticket] {
            const OperationGate::Scope scope(ticket);
            paid = facade.pay(sale());
        });
        frontEnd.join();
        ASSERT_EQ(watched->charges, 1);
        ASSERT_EQ(paid.isApproved && *paid.isApproved, c.approved);
        ASSERT_TRUE(facade.paymentInProgress()) << "the front end holds the ticket until it has answered";

        const bool accepted = facade.abortPay();
        ticket.reset();

        EXPECT_EQ(accepted, !c.approved) << "an approved sale stands: the abort cannot have stopped it";
        EXPECT_EQ(paid.isApproved && *paid.isApproved, c.approved);
        EXPECT_FALSE(facade.paymentInProgress());
    }

    watched->setChargeResponse(approved);
    watched->charges = 0;
    OperationGate::TicketPtr ticket = facade.beginOperation();
    ASSERT_TRUE(ticket);
    const bool accepted = facade.abortPay();
    LibDataContracts::PayResponse paid;
    std::thread frontEnd([&, ticket] {
        const OperationGate::Scope scope(ticket);
        paid = facade.pay(sale());
    });
    frontEnd.join();
    ticket.reset();
    EXPECT_TRUE(accepted);
    expectTruthful(accepted, paid);
}

// The abort comes from another thread while the PIN pad's reply is already on its way: the
// simulated PIN pad, like the real link, drops an abort that finds no command running, so the
// reply is a good one. An abort accepted there ends the sale at its next step, without a charge;
// one that comes while the charge request is out is refused, and the sale ends as the gateway
// answers.
TEST_F(PayAbortWindows, AbortCrossedByTheReply)
{
    struct Case
    {
        const char *name;
        QString at;
        PaymentType::CODE paymentType;
        bool accepted;
    };
    const Case cases[] = {
        {"card read", QStringLiteral("GCR"), PaymentType::CREDIT, true},
        // The simulated terminal's debit card asks for its PIN.
        {"PIN entry", QStringLiteral("GPN"), PaymentType::DEBIT, true},
        {"charge request", QStringLiteral("charge"), PaymentType::CREDIT, false},
    };
    PaymentFacade &facade = initialisedLibraryFacade();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hooked->setCard(PaymentDeviceSimulator::testCard(c.paymentType));
        watched->charges = 0;
        std::future<bool> abort;
        bool crossed = false;
        const auto crossHere = [&](const QString &where) {
            if (where != c.at || crossed)
                return;
            crossed = true;
            abort = std::async(std::launch::async, [&] { return facade.abortPay(); });
            if (c.accepted) {
                // The abort reached the PIN pad after its reply had left.
                EXPECT_TRUE(hooked->abortRequested.waitOpen());
            } else {
                // Refused at once, while the charge request is still out.
                ASSERT_EQ(abort.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            }
        };
        hooked->beforeReply = crossHere;
        watched->duringCharge = [&] { crossHere(QStringLiteral("charge")); };

        const LibDataContracts::PayResponse paid = facade.pay(sale(c.paymentType));
        hooked->beforeReply = nullptr;
        watched->duringCharge = nullptr;
        ASSERT_TRUE(crossed) << "the sale never reached " << c.at.toStdString();
        const bool accepted = abort.get();

        EXPECT_EQ(accepted, c.accepted);
        expectTruthful(accepted, paid);
        if (!accepted) {
            EXPECT_TRUE(paid.success);
            EXPECT_TRUE(paid.isApproved && *paid.isApproved);
        }
        hooked->abortRequested.reset();
    }
}

// The cardholder taps a Mastercard, the gateway declines the charge with 65 (the issuer wants the
// chip), the PIN pad shows so, and the sale starts again for the inserted card; the gateway
// approves the next charge. The declined charge does not stand, so the attempt with the chip has
// its own abort window: an abort while the message is shown, or while the PIN pad waits for the
// card, is accepted and ends the sale without a second charge request. An abort refused would
// leave the sale waiting for the card; the cardholder then inserts it.
TEST_F(PayAbortWindows, AbortOfTheChipAttemptAfterAContactlessDecline)
{
    enum class AbortAt { Nowhere, WhileTheDeclineIsShown, WhileTheChipReadWaitsForTheCard };
    struct Case
    {
        const char *name;
        AbortAt at;
    };
    const Case cases[] = {
        {"no abort: the chip pays", AbortAt::Nowhere},
        {"abort while the decline is shown", AbortAt::WhileTheDeclineIsShown},
        {"abort while the chip read waits for the card", AbortAt::WhileTheChipReadWaitsForTheCard},
    };
    GatewayDataContracts::ChargeResponse approved = watched->getDefaultChargeResponse();
    approved.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    GatewayDataContracts::ChargeResponse declined = watched->getDefaultChargeResponse();
    declined.charge->transactions.isApproved = false;
    declined.charge->transactions.needCompletion = false;
    declined.charge->transactions.authorizationResponseCode = QStringLiteral("65");
    const QString useTheChip = Exception(Exception::CODE(-1954)).displayMessage();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto pinPad = std::make_shared<TapThenInsertDevice>();
        device = pinPad;
        PaymentFacade &facade = initialisedLibraryFacade();
        watched->setChargeResponse(declined);
        watched->charges = 0;
        watched->duringCharge = [&] {
            if (watched->charges == 1)
                pinPad->askForTheChip();
            else
                watched->setChargeResponse(approved);
        };
        if (c.at == AbortAt::Nowhere)
            pinPad->insertCard();

        std::future<bool> abort;
        const auto abortNow = [&] {
            abort = std::async(std::launch::async, [&] { return facade.abortPay(); });
            // Accepted (the PIN pad is told) or answered (refused).
            EXPECT_TRUE(becomesTrue([&] {
                return pinPad->abortRequested.isOpen()
                       || abort.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
            // A refused abort leaves the sale waiting: the cardholder inserts the card.
            if (!pinPad->abortRequested.isOpen())
                pinPad->insertCard();
        };
        if (c.at == AbortAt::WhileTheDeclineIsShown) {
            pinPad->onDisplay = [&](const QString &text) {
                if (text == useTheChip && !abort.valid())
                    abortNow();
            };
        }

        std::future<LibDataContracts::PayResponse> payment =
            std::async(std::launch::async, [&] { return facade.pay(sale()); });
        if (c.at == AbortAt::WhileTheChipReadWaitsForTheCard) {
            EXPECT_TRUE(pinPad->waitingForTheCard.waitOpen()) << "the sale never asked for the chip";
            abortNow();
        }
        const LibDataContracts::PayResponse paid = payment.get();
        watched->duringCharge = nullptr;
        pinPad->onDisplay = nullptr;

        // The tap came first and was declined for the chip.
        ASSERT_GE(pinPad->getCardRequests.size(), 1u);
        EXPECT_TRUE(pinPad->getCardRequests.front().contactless);
        EXPECT_EQ(pinPad->displayTexts().count(useTheChip), 1);
        if (c.at == AbortAt::Nowhere) {
            EXPECT_TRUE(paid.success) << (paid.errors.empty() ? 0 : paid.errors.front().errorCode);
            EXPECT_TRUE(paid.isApproved && *paid.isApproved);
            EXPECT_EQ(watched->charges, 2);
            ASSERT_EQ(pinPad->getCardRequests.size(), 2u);
            EXPECT_FALSE(pinPad->getCardRequests.back().contactless);
        } else {
            ASSERT_TRUE(abort.valid());
            const bool accepted = abort.get();
            EXPECT_TRUE(accepted);
            EXPECT_EQ(watched->charges, 1) << "a second charge request left after the abort";
            EXPECT_FALSE(paid.success);
            EXPECT_FALSE(paid.isApproved && *paid.isApproved);
            EXPECT_EQ(paid.errors.empty() ? 0 : paid.errors.back().errorCode, kCancelled);
            // Aborted while the decline was shown: the card is not asked for again.
            if (c.at == AbortAt::WhileTheDeclineIsShown)
                EXPECT_EQ(pinPad->getCardRequests.size(), 1u);
        }
        EXPECT_FALSE(facade.paymentInProgress());
    }
}

} // namespace
