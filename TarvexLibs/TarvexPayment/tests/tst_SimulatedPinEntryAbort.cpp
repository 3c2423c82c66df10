// The simulated PIN pad's PIN entry gives way to an abort as a real PIN pad's does over the link:
// at its next wait step, the PIN command answering with the aborted command's status 13. Through
// the facade with the library's own operations over the simulated PIN pad and gateway: the abort of
// a sale whose cardholder is typing the PIN is answered, the entry stops where it was, and the sale
// ends unapproved without a charge request.

#include "FacadeTestSupport.h"
#include "TestCards.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

using namespace tarvex;
using namespace facadetest;

namespace {

constexpr int kAborted = int(AbecsResult::ST_CANCEL);

// The cardholder's side of the simulated PIN entry: the prompt and each digit typed.
class PinEntryCallbacks : public CallbacksDummy
{
public:
    std::optional<int> pinData(const QString &text, int digits) override
    {
        std::lock_guard lock(m_mutex);
        if (text.isEmpty())
            m_digits += digits;
        else
            ++m_prompts;
        return 0;
    }
    int digits() const
    {
        std::lock_guard lock(m_mutex);
        return m_digits;
    }
    int prompts() const
    {
        std::lock_guard lock(m_mutex);
        return m_prompts;
    }

private:
    mutable std::mutex m_mutex;
    int m_digits = 0;
    int m_prompts = 0;
};

// The simulated PIN pad, keeping the status its PIN commands answered with, and telling when an
// abort has reached it.
class PinStatusDevice : public AbortableDevice
{
public:
    void requestAbort() override
    {
        AbortableDevice::requestAbort();
        abortDelivered.open();
    }
    GetPinResponse getPin(const GetPinRequest &request) override
    {
        GetPinResponse reply = AbortableDevice::getPin(request);
        pinReplies.push_back(reply.result.code);
        return reply;
    }
    GoOnChipResponse goOnChip(const GoOnChipRequest &request) override
    {
        GoOnChipResponse reply = AbortableDevice::goOnChip(request);
        pinReplies.push_back(reply.result.code);
        return reply;
    }
    std::vector<int> pinReplies;
    Gate abortDelivered;
};

class SimulatedPinEntryAbort : public FacadeTestBase
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FacadeTestBase::SetUp());
        gateway = watched;
        watched->setSleeper([](int) {});
        pinPad->setCallbacks(cardholder);
        device = pinPad;
    }

    std::shared_ptr<PinStatusDevice> pinPad = std::make_shared<PinStatusDevice>();
    std::shared_ptr<PinEntryCallbacks> cardholder = std::make_shared<PinEntryCallbacks>();
    std::shared_ptr<HoldingGateway> watched = std::make_shared<HoldingGateway>();
};

// The abort comes while the cardholder is at the PIN prompt, in the entry's first pause: the pause
// ends as it would have, and the entry ends there, typing no digit, whether the PIN is asked by
// the PIN command of a stripe card or by the chip's go-on-chip.
TEST_F(SimulatedPinEntryAbort, AbortEndsTheEntryAtItsNextPauseAndTheSaleWithoutACharge)
{
    struct Case
    {
        const char *name;
        Models::CardData card;
        PaymentType::CODE paymentType;
        QString command;
    };
    const Case cases[] = {
        // The simulated terminal's debit card asks for its PIN.
        {"stripe", PaymentDeviceSimulator::testCard(PaymentType::DEBIT), PaymentType::DEBIT, QStringLiteral("GPN")},
        {"chip", test::TestCards::visaRead(EntryType::EMV), PaymentType::CREDIT, QStringLiteral("GOC")},
    };
    PaymentFacade &facade = initialisedLibraryFacade();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pinPad->setCard(c.card);
        pinPad->pinReplies.clear();
        pinPad->abortDelivered.reset();
        const int digitsBefore = cardholder->digits();
        const int promptsBefore = cardholder->prompts();
        const int chargesBefore = watched->charges;

        int pauses = 0;
        std::future<bool> abort;
        pinPad->setSleepFunction([&](std::chrono::milliseconds) {
            if (++pauses > 1)
                return;
            abort = std::async(std::launch::async, [&] { return facade.abortPay(); });
            // The pause ends once the abort has reached the PIN pad.
            EXPECT_TRUE(pinPad->abortDelivered.waitOpen());
        });

        LibDataContracts::PayRequest request;
        request.amount = 1000;
        request.paymentType = c.paymentType;
        request.installmentNumber = 1;
        const LibDataContracts::PayResponse paid = facade.pay(request);
        pinPad->setSleepFunction([](std::chrono::milliseconds) {});
        ASSERT_TRUE(abort.valid()) << "the sale never reached the PIN entry";
        ASSERT_EQ(abort.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(abort.get());

        // The entry ended at the pause the abort came in: the cardholder typed nothing more.
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(cardholder->prompts() - promptsBefore, 1);
        EXPECT_EQ(cardholder->digits() - digitsBefore, 0);
        EXPECT_EQ(pinPad->count(c.command), 1);
        EXPECT_EQ(pinPad->pinReplies, std::vector<int>{kAborted});

        EXPECT_EQ(watched->charges, chargesBefore) << "the abort was answered as done, yet a charge request left";
        EXPECT_FALSE(paid.success);
        EXPECT_FALSE(paid.isApproved && *paid.isApproved);
        ASSERT_EQ(paid.errors.size(), 1u);
        EXPECT_EQ(paid.errors[0].errorCode, kAborted);
        EXPECT_FALSE(facade.paymentInProgress());
    }

    // The next sale's PIN entry runs whole: the abort was used up by the one it ended.
    pinPad->setCard(PaymentDeviceSimulator::testCard(PaymentType::DEBIT));
    const int digitsBefore = cardholder->digits();
    LibDataContracts::PayRequest next;
    next.amount = 1000;
    next.paymentType = PaymentType::DEBIT;
    next.installmentNumber = 1;
    const LibDataContracts::PayResponse paid = facade.pay(next);
    EXPECT_TRUE(paid.success) << (paid.errors.empty() ? 0 : paid.errors[0].errorCode);
    EXPECT_EQ(cardholder->digits() - digitsBefore, 4);
}

} // namespace
