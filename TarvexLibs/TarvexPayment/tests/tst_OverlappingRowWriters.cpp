// Two operations on one sale's row at once, through the facade over the simulated PIN pad and the
// simulated gateway that keeps its charges: a confirmation or a cancellation whose gateway answer
// is on its way (held by the test) while another front end undoes, cancels or confirms the same
// sale. Whatever the other operation wrote meanwhile stands once the held one writes its outcome,
// and the held one answers that it did not go through.

#include "FacadeTestSupport.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace tarvex;

namespace {

// The gateway simulator, whose answer to one chosen call can be held once the gateway has acted
// on it (a slow network between the gateway and the terminal), until the test lets it go; and
// whose reversals can be lost on the way, so that the terminal gets an answer without a charge.
class AnswerHoldingGateway : public StatefulGatewaySimulator
{
public:
    enum class Call {
        None,
        // A confirmation, once the gateway confirmed the charge.
        Confirmation,
        // A look-up of a charge by its NSU (a cancellation's first step).
        Lookup,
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
        if (!loseReversals)
            return StatefulGatewaySimulator::chargeReversal(request);
        // As the gateway client reads an empty answer: an error, no charge.
        GatewayDataContracts::CancelResponse lost;
        lost.errors.emplace_back(-1957, QStringLiteral("empty answer"));
        return lost;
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

    std::atomic<bool> loseReversals{false};

private:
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

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Call m_held = Call::None;
    bool m_holding = false;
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

    std::shared_ptr<AnswerHoldingGateway> simulator = std::make_shared<AnswerHoldingGateway>(4100);
};

// Each case: the sale as it stands first, the operation whose gateway answer is held (or, without
// a hold, that starts from a row its front end read before the other operation), the other
// operation, and the row that operation leaves, which must stand.
TEST_F(OverlappingRowWritersTest, WhatAnotherOperationWroteWhileOneWaitedForTheGatewayStands)
{
    using Call = AnswerHoldingGateway::Call;
    // An operation; true when it went through (confirmed, undone, cancelled).
    using Act = std::function<bool(const QString &nsu)>;
    // What the operation waiting for the gateway does, given the row its front end read before.
    using Waiting = std::function<bool(const QString &nsu, std::shared_ptr<Entities::Transaction> readBefore)>;
    const Act confirm = [this](const QString &nsu) { return facade->confirm(nsu).confirmed; };
    const Act undo = [this](const QString &nsu) { return cancel(nsu, true).canceled; };
    const Act cancelWithCard = [this](const QString &nsu) { return cancel(nsu, false).canceled; };
    const auto alone = [](Act act) { return [act](const QString &nsu, auto) { return act(nsu); }; };
    // A cancellation (or an undo) of the row the front end read before.
    const auto fromRowReadBefore = [this](bool reversal) {
        return [this, reversal](const QString &nsu, std::shared_ptr<Entities::Transaction> readBefore) {
            return cancel(nsu, reversal, std::move(readBefore)).canceled;
        };
    };
    struct Stands
    {
        OperationStatus::CODE operationStatus;
        ChargeStatus::CODE chargeStatus;
        bool canceled;
    };
    const Stands undone{OperationStatus::PROCESSED, ChargeStatus::CANCELED, true};
    const Stands confirmedSale{OperationStatus::PROCESSED, ChargeStatus::AUTHORIZED, false};
    const struct
    {
        const char *name;
        bool confirmedFirst;
        Call held;
        bool reversalLost;
        Waiting waiting;
        Act other;
        Stands stands;
    } cases[] = {
        {"a confirmation at the gateway; the sale undone on the screens meanwhile", false, Call::Confirmation, false,
         alone(confirm), undo, undone},
        {"a confirmation at the gateway; the sale cancelled with its card meanwhile", false, Call::Confirmation, false,
         alone(confirm), cancelWithCard, undone},
        {"a cancellation of the unconfirmed sale looking it up; the sale confirmed meanwhile", false, Call::Lookup,
         false, alone(cancelWithCard), confirm, confirmedSale},
        {"an undo looking the sale up, its reversal then lost; the sale confirmed meanwhile", false, Call::Lookup, true,
         alone(undo), confirm, confirmedSale},
        // No hold: the front end read the row to show it, and the operator says go after the other
        // operation ended.
        {"a cancellation on the screens from the row they showed; the sale cancelled elsewhere meanwhile", true,
         Call::None, false, fromRowReadBefore(false), cancelWithCard, undone},
        {"an undo from the row read before; the sale confirmed meanwhile", false, Call::None, false,
         fromRowReadBefore(true), confirm, confirmedSale},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString nsu = sell(c.confirmedFirst);
        ASSERT_FALSE(nsu.isEmpty());
        simulator->loseReversals = c.reversalLost;
        bool heldWentThrough = false;

        if (c.held == Call::None) {
            // As the screens read it to show the sale before the operator says go.
            const std::optional<Entities::Transaction> shown = facade->getChargeByNsu(nsu);
            ASSERT_TRUE(shown.has_value());
            EXPECT_TRUE(c.other(nsu)) << "the other operation did not go through";
            heldWentThrough = c.waiting(nsu, std::make_shared<Entities::Transaction>(*shown));
        } else {
            simulator->holdNext(c.held);
            std::thread waiting([&] {
                heldWentThrough = c.waiting(nsu, nullptr);
                DatabaseAccessManager::instance().closeConnection(
                    DatabaseAccessManager::connectionNameForCurrentThread());
            });
            const bool holding = simulator->waitHolding();
            if (holding)
                EXPECT_TRUE(c.other(nsu)) << "the other operation did not go through";
            simulator->letGo();
            waiting.join();
            ASSERT_TRUE(holding) << "the held operation never reached the gateway";
        }
        simulator->loseReversals = false;
        EXPECT_FALSE(heldWentThrough) << "the operation that waited answered that it went through";

        const std::optional<Entities::Transaction> after = row(nsu);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(key<OperationStatus::CODE>(after->getoperationStatus()),
                  key<OperationStatus::CODE>(c.stands.operationStatus));
        EXPECT_EQ(key<ChargeStatus::CODE>(after->getchargeStatus()), key<ChargeStatus::CODE>(c.stands.chargeStatus));
        EXPECT_EQ(after->getisCanceled(), c.stands.canceled);
    }
}

} // namespace
