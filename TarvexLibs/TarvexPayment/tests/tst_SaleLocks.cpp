// The sale holds that keep operations on one sale one at a time: each operation runs on its own
// thread, as the front ends' and the settlement pass's work does, and holds its sale until the test
// lets it go. Whoever comes while the sale is held waits, however the holders before it came and
// went, and the count of claims tells every holder and waiter.

#include "TarvexPayment/Controller/Core/SaleLocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarvex;

namespace {

using namespace std::chrono_literals;

// Long enough for a thread that could take the sale to have taken it.
constexpr auto kBlockedFor = 100ms;
// Bound on what must happen soon (a thread starting to wait, a waiter taking the sale).
constexpr auto kBound = 5s;

// One operation on a sale, on its own thread: it asks to hold the sale, holds it once it has it,
// and lets it go when the test says so.
class Operation
{
public:
    explicit Operation(QString nsu)
        : m_thread([this, nsu = std::move(nsu)] {
              std::unique_ptr<SaleLocks::Hold> hold = SaleLocks::hold(nsu);
              set(State::Holding);
              {
                  std::unique_lock lock(m_mutex);
                  m_changed.wait(lock, [this] { return m_letGo; });
              }
              hold.reset();
              set(State::Done);
          })
    {
    }
    ~Operation()
    {
        letGo();
        m_thread.join();
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
    }
    // Whether it holds the sale within `bound`.
    bool holdsWithin(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_state == State::Holding; });
    }
    bool doneWithin(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_state == State::Done; });
    }

private:
    enum class State { Asking, Holding, Done };
    void set(State state)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_state = state;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Asking;
    bool m_letGo = false;
    std::thread m_thread;
};

bool claimsReach(const QString &nsu, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (SaleLocks::claims(nsu) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return SaleLocks::claims(nsu) >= count;
}

// An operation that came while the sale is held has asked for it (it is counted) and does not
// hold it.
void expectWaiting(Operation &operation, const QString &nsu, int claims)
{
    EXPECT_TRUE(claimsReach(nsu, claims)) << "claims " << SaleLocks::claims(nsu);
    EXPECT_FALSE(operation.holdsWithin(kBlockedFor)) << "took the sale while another held it";
    EXPECT_EQ(SaleLocks::claims(nsu), claims);
}

// The settlement pass tries the sale, finds it held and leaves it: it holds nothing and the
// holders and waiters are counted as before.
void expectSettlementLeaves(const QString &nsu, int claims)
{
    EXPECT_FALSE(SaleLocks::tryHold(nsu) != nullptr) << "the settlement pass took a held sale";
    EXPECT_EQ(SaleLocks::claims(nsu), claims);
}

// The operations on a sale started by a test; all are let go at its end, first, so that one still
// waiting for the sale ends too.
class SaleLocksTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const std::unique_ptr<Operation> &operation : m_operations)
            operation->letGo();
        m_operations.clear();
    }
    Operation &start(const QString &nsu)
    {
        return *m_operations.emplace_back(std::make_unique<Operation>(nsu));
    }
    static void end(Operation &operation)
    {
        operation.letGo();
        ASSERT_TRUE(operation.doneWithin(kBound));
    }

private:
    std::vector<std::unique_ptr<Operation>> m_operations;
};

} // namespace

// A confirmation holds the sale, an undo waits for it, the settlement pass tries it and leaves it;
// when the confirmation lets go, the undo holds it, and a cancellation arriving then waits for the
// undo, as does one arriving while the cancellation holds it alone after the settlement pass tried
// it again. A front end may name the sale by its NSU's digits without the zeros.
TEST_F(SaleLocksTest, WhoeverComesWhileTheSaleIsHeldWaitsAndEveryClaimIsCounted)
{
    const QString nsu = QStringLiteral("000000321");
    ASSERT_EQ(SaleLocks::claims(nsu), 0);

    Operation &confirmation = start(nsu);
    ASSERT_TRUE(confirmation.holdsWithin(kBound));
    EXPECT_EQ(SaleLocks::claims(nsu), 1);

    Operation &undo = start(nsu);
    expectWaiting(undo, nsu, 2);
    expectSettlementLeaves(nsu, 2);

    ASSERT_NO_FATAL_FAILURE(end(confirmation));
    ASSERT_TRUE(undo.holdsWithin(kBound));
    EXPECT_EQ(SaleLocks::claims(nsu), 1);

    Operation &cancellation = start(QStringLiteral("321"));
    expectWaiting(cancellation, nsu, 2);

    ASSERT_NO_FATAL_FAILURE(end(undo));
    ASSERT_TRUE(cancellation.holdsWithin(kBound));
    EXPECT_EQ(SaleLocks::claims(nsu), 1);
    expectSettlementLeaves(nsu, 1);

    Operation &another = start(nsu);
    expectWaiting(another, nsu, 2);

    ASSERT_NO_FATAL_FAILURE(end(cancellation));
    ASSERT_TRUE(another.holdsWithin(kBound));
    EXPECT_EQ(SaleLocks::claims(nsu), 1);
    ASSERT_NO_FATAL_FAILURE(end(another));

    // Nobody holds it: the settlement pass takes it, and nothing is left claimed after it.
    EXPECT_EQ(SaleLocks::claims(nsu), 0);
    std::unique_ptr<SaleLocks::Hold> settlement = SaleLocks::tryHold(nsu);
    EXPECT_NE(settlement, nullptr);
    EXPECT_EQ(SaleLocks::claims(QStringLiteral("321")), 1);
    settlement.reset();
    EXPECT_EQ(SaleLocks::claims(nsu), 0);
}
