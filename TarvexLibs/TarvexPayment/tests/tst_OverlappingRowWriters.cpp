// Two operations on one sale at once, through the facade over the simulated PIN pad and the
// simulated gateway that keeps its charges: a confirmation, a cancellation or an undo held by the
// test (in its gateway round trip, at the host's print prompt, or in the moment it lets the sale
// go) while another front end confirms, undoes or cancels the same sale. One of the two decides,
// whichever took the sale first; the other is refused as one that came after it, waiting for the
// first only while that one holds the sale, and what each caller is told matches the gateway's
// charge and the row, also after the next settlement pass.

#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace tarvex;

namespace {

// The gateway simulator, whose answer to one chosen call can be held until the test lets it go
// (a slow network between the gateway and the terminal): a confirmation or a look-up once the
// gateway has acted on it, a reversal still on its way to the gateway. Its reversals can be lost:
// on the way there, or after the gateway made them, on the way back; the terminal then gets an
// answer without a charge. The same hold serves two moments outside the gateway that the fixture
// reports to it (holdIf): the host's print prompt and an operation letting its sale go.
class AnswerHoldingGateway : public StatefulGatewaySimulator
{
public:
    enum class Call {
        None,
        // A confirmation, once the gateway confirmed the charge.
        Confirmation,
        // A look-up of a charge by its NSU (a cancellation's first step).
        Lookup,
        // A reversal, before it reaches the gateway.
        ReversalOnItsWay,
        // The host asking whether to print the cardholder's copy, which waits for the operator.
        PrintPrompt,
        // An operation letting its sale go (the sale locks' hook), right after the sale is free.
        SaleLetGo,
    };
    enum class Loss {
        None,
        // The reversal never reaches the gateway.
        OnItsWay,
        // The gateway reverses the charge; its answer never comes back.
        Answer,
    };

    using StatefulGatewaySimulator::StatefulGatewaySimulator;

    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override
    {
        GatewayDataContracts::ConfirmationResponse answer = StatefulGatewaySimulator::chargeConfirmation(request);
        holdIf(Call::Confirmation);
        return answer;
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        GatewayDataContracts::ChargeResponse answer = StatefulGatewaySimulator::getChargeById(chargeId);
        holdIf(Call::Lookup);
        return answer;
    }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        holdIf(Call::ReversalOnItsWay);
        const Loss loss = loseReversals;
        if (loss == Loss::None)
            return StatefulGatewaySimulator::chargeReversal(request);
        if (loss == Loss::Answer)
            StatefulGatewaySimulator::chargeReversal(request);
        // As the gateway client reads an empty answer: an error, no charge.
        GatewayDataContracts::CancelResponse lost;
        lost.errors.emplace_back(-1957, QStringLiteral("empty answer"));
        return lost;
    }

    // The charge as the gateway holds it, read without any hold.
    ChargeStatus::CODE chargeStatusOf(const QString &nsu)
    {
        const GatewayDataContracts::ChargeResponse answer = StatefulGatewaySimulator::getChargeById(nsu);
        return answer.charge ? answer.charge->chargeStatus : ChargeStatus::UNDEFINED;
    }

    void holdNext(Call call)
    {
        const std::lock_guard lock(m_mutex);
        m_held = call;
    }
    // Waits until the chosen call is held; false when it never came (a broken test, not a slow one).
    bool waitHolding()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_holding; });
    }
    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = Call::None;
            m_holding = false;
        }
        m_changed.notify_all();
    }

    std::atomic<Loss> loseReversals{Loss::None};

    // Holds the calling thread until the test lets it go, when `call` is the one chosen.
    void holdIf(Call call)
    {
        std::unique_lock lock(m_mutex);
        if (m_held != call)
            return;
        m_held = Call::None;
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Call m_held = Call::None;
    bool m_holding = false;
};

// The host of the screens, as far as a cancellation's receipts go: it asks the operator whether to
// print the cardholder's copy and returns only once the operator has answered (here: once the
// test lets the held prompt go).
class PromptingHost : public CallbacksDummy
{
public:
    explicit PromptingHost(std::shared_ptr<AnswerHoldingGateway> holds) : m_holds(std::move(holds)) {}
    bool deviceCanPrint() override { return true; }
    void printReceipt(const QStringList &, const QStringList &) override
    {
        m_holds->holdIf(AnswerHoldingGateway::Call::PrintPrompt);
    }

private:
    std::shared_ptr<AnswerHoldingGateway> m_holds;
};

// What a caller was told: whether its operation went through, and the code of its refusal.
struct Told
{
    bool through = false;
    int code = 0;
};

// A state as its name, for the failure messages.
template <typename Enum>
std::string key(int value)
{
    const char *name = QMetaEnum::fromType<Enum>().valueToKey(value);
    return name ? name : std::to_string(value);
}

class OverlappingRowWritersTest : public facadetest::FacadeTestBase
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        callbacks = host;
        SaleLocks::setLetGoHook(
            [holds = simulator](const QString &) { holds->holdIf(AnswerHoldingGateway::Call::SaleLetGo); });
        device->setCard(facadetest::stripeCard());
        FacadeParameters withSimulator = parameters();
        withSimulator.gateway = simulator;
        script.connectDevice = device;
        auto factory = std::make_shared<facadetest::ConnectOnlyFactory>(withSimulator, script);
        facade = std::make_unique<PaymentFacade>(withSimulator, std::move(factory));
        facade->setSleeper([](int) {});
        facade->setExpiryScheduler([](std::function<void()>) {});
        const LibDataContracts::InitResponse init = facade->init(facadetest::initRequest());
        ASSERT_TRUE(init.success) << (init.errors.empty() ? 0 : init.errors[0].errorCode);
    }
    void TearDown() override
    {
        SaleLocks::setLetGoHook({});
        simulator->letGo();
        FacadeTestBase::TearDown();
    }

    // A sale of its own, awaiting its confirmation (confirmed when asked), with the settlement pass
    // that follows every payment ended, so that only the case's operations write the row.
    QString sell(bool confirmed)
    {
        LibDataContracts::PayRequest sale;
        sale.amount = 1000;
        sale.paymentType = PaymentType::CREDIT;
        sale.installmentNumber = 1;
        const LibDataContracts::PayResponse paid = facade->pay(sale);
        EXPECT_TRUE(paid.success && paid.charge) << (paid.errors.empty() ? 0 : paid.errors[0].errorCode);
        if (!paid.charge)
            return {};
        if (const std::shared_ptr<PendingTransactionsWorker> worker = facade->pendingTransactionsWorker()) {
            worker->stop();
            worker->wait();
        }
        if (confirmed)
            EXPECT_TRUE(facade->confirm(paid.charge->nsu).success);
        return paid.charge->nsu;
    }

    // A sale (see sell) whose reversals are then lost as `loss` says.
    QString sellLosingReversals(bool confirmed, AnswerHoldingGateway::Loss loss)
    {
        const QString nsu = sell(confirmed);
        simulator->loseReversals = loss;
        return nsu;
    }

    std::optional<Entities::Transaction> row(const QString &nsu) const
    {
        return unitOfWork->Transactions()->getLast({QStringLiteral("WHERE chargeNsu=?"), {nsu}});
    }

    LibDataContracts::CancelResponse cancel(const QString &nsu, bool reversal,
                                            std::shared_ptr<Entities::Transaction> readBefore = {})
    {
        LibDataContracts::CancelRequest request;
        request.nsu = nsu;
        request.isReversal = reversal;
        request.transaction = std::move(readBefore);
        return facade->cancel(request);
    }

    Told confirm(const QString &nsu)
    {
        const LibDataContracts::ConfirmResponse answer = facade->confirm(nsu);
        return {answer.confirmed && answer.success, answer.errors.empty() ? 0 : answer.errors.front().errorCode};
    }
    Told undoOrCancel(const QString &nsu, bool reversal, std::shared_ptr<Entities::Transaction> readBefore = {})
    {
        const LibDataContracts::CancelResponse answer = cancel(nsu, reversal, std::move(readBefore));
        return {answer.canceled, answer.errors.empty() ? 0 : answer.errors.front().errorCode};
    }

    // The next settlement pass, as the terminal runs it after an operation left the row unfinished.
    void settle()
    {
        PendingTransactionsWorker worker(*simulator, *unitOfWork, TmsDataContracts::EmvTablesResponse{});
        worker.updatePendingTransactionsList();
        worker.processPendingTransactions();
    }

    // Runs `held` on a thread of its own until it is held at the chosen call, then `other` on
    // another; the held call is let go once `other` has ended or waits for the sale (given up after
    // a few seconds: then `other` neither ended nor waited for the sale, a fault of its own).
    // `otherWaited` tells whether `other` waited for the sale instead of being answered while the
    // first was held. False when the held call never came.
    bool crossing(const QString &nsu, AnswerHoldingGateway::Call call, const std::function<void()> &held,
                  const std::function<void()> &other, bool *otherWaited = nullptr)
    {
        const auto onItsOwnThread = [](const std::function<void()> &work, std::atomic<bool> *ended) {
            return std::thread([work, ended] {
                work();
                DatabaseAccessManager::instance().closeConnection(
                    DatabaseAccessManager::connectionNameForCurrentThread());
                if (ended)
                    *ended = true;
            });
        };
        simulator->holdNext(call);
        std::thread heldThread = onItsOwnThread(held, nullptr);
        const bool holding = simulator->waitHolding();
        std::thread otherThread;
        if (holding) {
            std::atomic<bool> otherEnded{false};
            otherThread = onItsOwnThread(other, &otherEnded);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!otherEnded && SaleLocks::claims(nsu) < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (otherWaited)
                *otherWaited = !otherEnded;
            simulator->letGo();
            otherThread.join();
        }
        simulator->letGo();
        heldThread.join();
        return holding;
    }

    std::shared_ptr<AnswerHoldingGateway> simulator = std::make_shared<AnswerHoldingGateway>(4100);
    std::shared_ptr<PromptingHost> host = std::make_shared<PromptingHost>(simulator);
};

// Each case: the sale as it stands first, the operation held where the case says (or, without a
// hold, that starts from a row its front end read before the other operation), the other operation
// on the same sale meanwhile, whether that one waits for the held one (only while the held one
// holds the sale: its gateway round trip and the write of its outcome, never an operator's answer),
// what each is told, the gateway's charge, and the row after the next settlement pass.
TEST_F(OverlappingRowWritersTest, OneOfTwoOperationsOnASaleDecidesAndTheOtherIsToldSo)
{
    using Call = AnswerHoldingGateway::Call;
    using Loss = AnswerHoldingGateway::Loss;
    using Act = std::function<Told(const QString &nsu, std::shared_ptr<Entities::Transaction> readBefore)>;
    const Act confirmIt = [this](const QString &nsu, auto) { return confirm(nsu); };
    const Act undo = [this](const QString &nsu, auto readBefore) { return undoOrCancel(nsu, true, readBefore); };
    const Act cancelWithCard = [this](const QString &nsu, auto readBefore) {
        return undoOrCancel(nsu, false, readBefore);
    };
    struct Stands
    {
        OperationStatus::CODE operationStatus;
        ChargeStatus::CODE chargeStatus;
        bool canceled;
    };
    const Stands undone{OperationStatus::PROCESSED, ChargeStatus::CANCELED, true};
    const Stands confirmedSale{OperationStatus::PROCESSED, ChargeStatus::AUTHORIZED, false};
    const Told through{true, 0};
    const Told notConfirmable{false, -1968};
    const Told alreadyConfirmed{false, -1949};
    const struct
    {
        const char *name;
        bool confirmedFirst;
        Call held;
        Loss loss;
        Act waiting;
        Act other;
        bool otherWaits;
        Told waitingTold;
        Told otherTold;
        Stands stands;
    } cases[] = {
        // The confirmation took the sale first: an undo after it is refused, a cancellation with
        // the card cancels the confirmed sale.
        {"a confirmation at the gateway; the sale undone on the screens meanwhile", false, Call::Confirmation,
         Loss::None, confirmIt, undo, true, through, alreadyConfirmed, confirmedSale},
        {"a confirmation at the gateway; the undo's reversal meanwhile lost after the gateway made it", false,
         Call::Confirmation, Loss::Answer, confirmIt, undo, true, through, alreadyConfirmed, confirmedSale},
        {"a confirmation at the gateway; the sale cancelled with its card meanwhile", false, Call::Confirmation,
         Loss::None, confirmIt, cancelWithCard, true, through, through, undone},
        // The undo took the sale first: the confirmation that crosses its reversal is refused.
        {"an undo whose reversal is on its way; a confirmation of the sale meanwhile", false, Call::ReversalOnItsWay,
         Loss::None, undo, confirmIt, true, through, notConfirmable, undone},
        // The undo has let its sale go: its outcome is on the row before, so a confirmation that
        // takes the sale at once is refused without reaching the gateway.
        {"an undo letting its sale go; a confirmation of the sale in that moment", false, Call::SaleLetGo, Loss::None,
         undo, confirmIt, false, through, notConfirmable, undone},
        // The cancellation's outcome is written and its sale let go before the host asks the
        // operator about the receipt: a confirmation meanwhile is answered at once.
        {"a cancellation with the card at the host's print prompt; a confirmation of the sale meanwhile", true,
         Call::PrintPrompt, Loss::None, cancelWithCard, confirmIt, false, through, notConfirmable, undone},
        // The confirmation went through while the other looked the sale up: it is refused.
        {"a cancellation of the unconfirmed sale looking it up; the sale confirmed meanwhile", false, Call::Lookup,
         Loss::None, cancelWithCard, confirmIt, false, {false, -1941}, through, confirmedSale},
        {"an undo looking the sale up; the sale confirmed meanwhile", false, Call::Lookup, Loss::None, undo, confirmIt,
         false, alreadyConfirmed, through, confirmedSale},
        {"an undo looking the sale up, its reversal then lost on its way; the sale confirmed meanwhile", false,
         Call::Lookup, Loss::OnItsWay, undo, confirmIt, false, alreadyConfirmed, through, confirmedSale},
        {"an undo looking the sale up, its reversal then lost after the gateway made it; the sale confirmed "
         "meanwhile",
         false, Call::Lookup, Loss::Answer, undo, confirmIt, false, alreadyConfirmed, through, confirmedSale},
        // No hold: the front end read the row to show it, and the operator says go after the other
        // operation ended.
        {"a cancellation on the screens from the row they showed; the sale cancelled elsewhere meanwhile", true,
         Call::None, Loss::None, cancelWithCard, cancelWithCard, false, {false, -1950}, through, undone},
        {"an undo from the row read before; the sale confirmed meanwhile", false, Call::None, Loss::None, undo,
         confirmIt, false, alreadyConfirmed, through, confirmedSale},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString nsu = sellLosingReversals(c.confirmedFirst, c.loss);
        ASSERT_FALSE(nsu.isEmpty());
        Told waitingTold;
        Told otherTold;

        if (c.held == Call::None) {
            // As the screens read it to show the sale before the operator says go.
            const std::optional<Entities::Transaction> shown = facade->getChargeByNsu(nsu);
            ASSERT_TRUE(shown.has_value());
            otherTold = c.other(nsu, nullptr);
            waitingTold = c.waiting(nsu, std::make_shared<Entities::Transaction>(*shown));
        } else {
            bool otherWaited = false;
            const bool holding = crossing(
                nsu, c.held, [&] { waitingTold = c.waiting(nsu, nullptr); },
                [&] { otherTold = c.other(nsu, nullptr); }, &otherWaited);
            ASSERT_TRUE(holding) << "the held operation never came where it is held";
            EXPECT_EQ(otherWaited, c.otherWaits)
                << (c.otherWaits ? "the other operation was answered while the held one held the sale"
                                 : "the other operation waited for the held one instead of being answered");
        }
        simulator->loseReversals = Loss::None;
        EXPECT_EQ(waitingTold.through, c.waitingTold.through) << "the held operation was told so";
        EXPECT_EQ(waitingTold.code, c.waitingTold.code) << "the held operation's refusal";
        EXPECT_EQ(otherTold.through, c.otherTold.through) << "the other operation was told so";
        EXPECT_EQ(otherTold.code, c.otherTold.code) << "the other operation's refusal";

        settle();
        EXPECT_EQ(key<ChargeStatus::CODE>(simulator->chargeStatusOf(nsu)), key<ChargeStatus::CODE>(c.stands.chargeStatus))
            << "the gateway's charge";
        const std::optional<Entities::Transaction> after = row(nsu);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(key<OperationStatus::CODE>(after->getoperationStatus()),
                  key<OperationStatus::CODE>(c.stands.operationStatus));
        EXPECT_EQ(key<ChargeStatus::CODE>(after->getchargeStatus()), key<ChargeStatus::CODE>(c.stands.chargeStatus));
        EXPECT_EQ(after->getisCanceled(), c.stands.canceled);
    }
}

// An operation held at its look-up while a writer outside the sale's operations changes a column
// its write is conditioned on (the charge's status, as a row written back from an older read
// leaves it): the outcome that still applies goes on the row as read again after the refused
// write, not lost against the row as first read.
TEST_F(OverlappingRowWritersTest, AnOutcomeThatStillAppliesIsWrittenOnTheRowAsReadAgain)
{
    using Loss = AnswerHoldingGateway::Loss;
    const struct
    {
        const char *name;
        bool confirmedFirst;
        bool reversal;
        Loss loss;
        OperationStatus::CODE written;
        bool canceled;
    } cases[] = {
        {"a cancellation the gateway made", true, false, Loss::None, OperationStatus::PROCESSED, true},
        {"an undo whose reversal is owed", false, true, Loss::OnItsWay, OperationStatus::PENDING_REVERSAL, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString nsu = sellLosingReversals(c.confirmedFirst, c.loss);
        ASSERT_FALSE(nsu.isEmpty());
        Told told;
        const bool holding = crossing(
            nsu, AnswerHoldingGateway::Call::Lookup, [&] { told = undoOrCancel(nsu, c.reversal); },
            [&] {
                const std::optional<Entities::Transaction> read = row(nsu);
                ASSERT_TRUE(read.has_value());
                ASSERT_TRUE(unitOfWork->Transactions()->update({{QStringLiteral("chargeStatus"), ChargeStatus::PENDING}},
                                                               {QStringLiteral("WHERE id=?"), {read->getId()}}));
            });
        simulator->loseReversals = Loss::None;
        ASSERT_TRUE(holding) << "the look-up never reached the gateway";
        EXPECT_EQ(told.through, c.canceled);

        const std::optional<Entities::Transaction> after = row(nsu);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(key<OperationStatus::CODE>(after->getoperationStatus()), key<OperationStatus::CODE>(c.written));
        EXPECT_EQ(after->getisCanceled(), c.canceled);
    }
}

} // namespace
