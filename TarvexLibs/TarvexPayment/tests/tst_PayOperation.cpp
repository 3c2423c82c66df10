// The pay operation over the whole chain on the device simulator: request validation, the
// restarts after card-reading errors and their cap, errors of any kind in the answer, the
// statuses with their texts, an abort from another thread, and whole sales on the simulators
// with the stored row and what the host was told, among them captures and increments the gateway
// refuses.

#include "PayChainTestSupport.h"
#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexTms/TmsSimulator.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The gateway simulator that, like a gateway, answers later lookups with the charge it booked,
// and counts the charge requests it was sent.
class BookingGatewaySimulator : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        ++charges;
        GatewayDataContracts::ChargeResponse answer = GatewaySimulator::chargeAuthorization(request);
        if (answer.charge)
            setChargeResponse(answer);
        return answer;
    }
    std::atomic<int> charges{0};
};

// A device whose chosen commands fail in scripted ways, to raise errors from inside the chain.
class ScriptedFailureDevice : public ChainDevice
{
public:
    // Run before the command; may throw.
    std::deque<std::function<void()>> beforeGoOnChip;
    std::deque<std::function<void()>> beforeTerminalInfo;
    std::function<void()> duringCardRead;
    std::function<void()> duringCardEvent;

    GoOnChipResponse goOnChip(const GoOnChipRequest &request) override
    {
        runNext(beforeGoOnChip);
        return ChainDevice::goOnChip(request);
    }
    GetTerminalInfoResponse getTerminalInfo() override
    {
        runNext(beforeTerminalInfo);
        return ChainDevice::getTerminalInfo();
    }
    GetCardResponse getCard(const GetCardRequest &request) override
    {
        if (duringCardRead)
            std::exchange(duringCardRead, {})();
        return ChainDevice::getCard(request);
    }
    CheckEventResponse checkEvent(const CheckEventRequest &request) override
    {
        if (duringCardEvent)
            std::exchange(duringCardEvent, {})();
        return ChainDevice::checkEvent(request);
    }

private:
    static void runNext(std::deque<std::function<void()>> &queue)
    {
        if (queue.empty())
            return;
        std::function<void()> next = std::move(queue.front());
        queue.pop_front();
        next();
    }
};

// The stateful gateway simulator that counts the reversals it is sent.
class ReversalCountingGateway : public StatefulGatewaySimulator
{
public:
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        ++reversals;
        return StatefulGatewaySimulator::chargeReversal(request);
    }
    std::atomic<int> reversals{0};
};

// The stateful gateway simulator that runs `onReversal` as each reversal reaches it, before making
// it: what a crash at that moment would leave stored.
class ReversalWatchingGateway : public StatefulGatewaySimulator
{
public:
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        if (onReversal)
            onReversal();
        return StatefulGatewaySimulator::chargeReversal(request);
    }
    std::function<void()> onReversal;
};

// The gateway whose issuer declines every increment: the answer carries the pre-authorisation as
// it stands, with the issuer's reason, and nothing is added to it.
class DecliningIncrementGateway : public ReversalCountingGateway
{
public:
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        GatewayDataContracts::ChargeResponse answer = getChargeById(request.charge.chargeId);
        answer.success = false;
        answer.statusCode = kRefused;
        answer.errors.emplace_back(kRefused, QStringLiteral("Transação negada pelo emissor"));
        return answer;
    }
};

// The gateway that never gets the first reversal sent to it (the link drops it); later ones it makes.
class FirstReversalLostGateway : public StatefulGatewaySimulator
{
public:
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        if (std::exchange(m_lose, false))
            throw std::runtime_error("the reversal never reached the gateway");
        return StatefulGatewaySimulator::chargeReversal(request);
    }

private:
    bool m_lose = true;
};

LibDataContracts::PayRequest creditSale(quint64 amount = 1000)
{
    LibDataContracts::PayRequest pay;
    pay.paymentType = PaymentType::CREDIT;
    pay.amount = amount;
    pay.installmentType = InstallmentType::NONE;
    return pay;
}

Models::CardData testCard(EntryType::CODE entry, const QString &aid = {})
{
    Models::CardData card;
    const QString pan = QString::fromLatin1(TestCards::visa);
    card.cardEntryType = entry;
    card.track1 = TestCards::track1(pan);
    card.track2 = TestCards::track2(pan);
    card.aid = aid;
    return card;
}

class PayOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f.tables.cardEncryptionKey.clear();
        device->setEmvTables(f.tables);
        device->loadAids(f.tables);
        simulator->setSleeper([](int) {});
    }

    std::unique_ptr<PayOperation> operation(std::shared_ptr<IGateway> gatewayToUse = {})
    {
        auto op = std::make_unique<PayOperation>(
            device, host, gatewayToUse ? gatewayToUse : simulator, f.tms, unitOfWork,
            [this](TransactionStatus::CODE status, const QString &text) {
                std::lock_guard lock(m_mutex);
                statuses.emplace_back(status, text);
            },
            [this](bool approved) { approvals.push_back(approved); });
        op->setSleepFunction([](std::chrono::milliseconds) {});
        return op;
    }

    std::unique_ptr<PayOperationRequest> request(const LibDataContracts::PayRequest &pay = creditSale())
    {
        return std::make_unique<PayOperationRequest>(pay, f.tables, f.merchant);
    }

    std::vector<int> codes(const LibDataContracts::PayResponse &answer) const
    {
        std::vector<int> result;
        for (const Models::Error &e : answer.errors)
            result.push_back(e.errorCode);
        return result;
    }
    std::vector<Entities::Transaction> rows() const { return unitOfWork.Transactions()->getAll(); }
    int displaysOf(const QString &text) const { return int(device->displayTexts().count(text)); }

    // A card of the test AID by chip, or by stripe.
    static Models::CardData cardBy(EntryType::CODE entry)
    {
        return testCard(entry, entry == EntryType::EMV ? QStringLiteral("A0000000031010") : QString());
    }
    // A pre-authorisation of 40070 on `gateway` by a card read that way, approved: its NSU.
    QString preAuthorize(const std::shared_ptr<IGateway> &gateway, EntryType::CODE entry)
    {
        device->setCard(cardBy(entry));
        LibDataContracts::PayRequest preAuthorization = creditSale(40070);
        preAuthorization.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
        const LibDataContracts::PayResponse held = operation(gateway)->process(*request(preAuthorization));
        EXPECT_TRUE(held.isApproved && *held.isApproved && held.charge) << "the pre-authorisation";
        return held.charge ? held.charge->nsu : QString();
    }
    // Its capture or increment of `amount` by the same kind of card; `readyTheCard` runs once the
    // card is in (to script how its end goes).
    LibDataContracts::PayResponse continuePreAuthorization(const std::shared_ptr<IGateway> &gateway,
                                                           EntryType::CODE entry, PayOperationTypeEnum::CODE kind,
                                                           quint64 amount, const QString &nsu,
                                                           const std::function<void()> &readyTheCard = {})
    {
        device->setCard(cardBy(entry));
        if (readyTheCard)
            readyTheCard();
        LibDataContracts::PayRequest continued = creditSale(amount);
        continued.operationType = kind;
        continued.originalNsu = nsu;
        return operation(gateway)->process(*request(continued));
    }

    TemporaryProgramData programData;
    UnitOfWork unitOfWork;
    PayFixture f;
    std::shared_ptr<ScriptedFailureDevice> device = std::make_shared<ScriptedFailureDevice>();
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
    std::shared_ptr<GatewaySimulator> simulator = std::make_shared<GatewaySimulator>();
    std::vector<std::pair<TransactionStatus::CODE, QString>> statuses;
    std::vector<bool> approvals;

private:
    std::mutex m_mutex;
};

TEST_F(PayOperationTest, ValidationRules)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE type;
        InstallmentType::CODE installments;
        quint8 number;
        PayOperationTypeEnum::CODE operation;
        const char *nsu;
        int code;
        const char *text;
    };
    const QString none;
    const Case cases[] = {
        {"debit, 3 installments, type none", PaymentType::DEBIT, InstallmentType::NONE, 3,
         PayOperationTypeEnum::AUTHORIZATION, "", -1976, "Transaction has installments, but installment type not defined."},
        {"debit, installments undefined", PaymentType::DEBIT, InstallmentType::UNDEFINED, 3,
         PayOperationTypeEnum::AUTHORIZATION, "", 0, ""},
        {"debit with installments", PaymentType::DEBIT, InstallmentType::MERCHANT, 3,
         PayOperationTypeEnum::AUTHORIZATION, "", -1974, "Only credit transactions shall have installments."},
        {"debit pre-authorisation", PaymentType::DEBIT, InstallmentType::NONE, 0,
         PayOperationTypeEnum::PRE_AUTHORIZATION, "", -1980, "Pre authorization shall be of type credit."},
        {"debit with an NSU", PaymentType::DEBIT, InstallmentType::NONE, 0, PayOperationTypeEnum::AUTHORIZATION, "12",
         -1980, "ID da transação não deveria estar presente"},
        {"credit, merchant, 1", PaymentType::CREDIT, InstallmentType::MERCHANT, 1, PayOperationTypeEnum::AUTHORIZATION,
         "", -1972, "Installment type defined, but installment number smaller than expected."},
        {"credit, merchant, 2", PaymentType::CREDIT, InstallmentType::MERCHANT, 2, PayOperationTypeEnum::AUTHORIZATION,
         "", 0, ""},
        {"credit with an NSU", PaymentType::CREDIT, InstallmentType::NONE, 0, PayOperationTypeEnum::AUTHORIZATION, "12",
         -1980, "ID da transação não deveria estar presente"},
        {"pre-authorisation by the issuer", PaymentType::CREDIT, InstallmentType::ISSUER, 3,
         PayOperationTypeEnum::PRE_AUTHORIZATION, "", -1980, "Pre authorization installment type can't be of type issuer"},
        {"pre-authorisation, merchant, 1", PaymentType::CREDIT, InstallmentType::MERCHANT, 1,
         PayOperationTypeEnum::PRE_AUTHORIZATION, "", -1972,
         "Installment type defined, but installment number smaller than expected."},
        {"pre-authorisation with an NSU", PaymentType::CREDIT, InstallmentType::NONE, 0,
         PayOperationTypeEnum::PRE_AUTHORIZATION, "12", -1980, "ID da transação não deveria estar presente"},
        {"capture without an NSU", PaymentType::CREDIT, InstallmentType::NONE, 0,
         PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, "", -1980, "ID da transação anterior está ausente"},
        {"incremental without an NSU", PaymentType::CREDIT, InstallmentType::NONE, 0,
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, "", -1980, "ID da transação anterior está ausente"},
        {"capture", PaymentType::CREDIT, InstallmentType::NONE, 0, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, "12",
         0, ""},
    };
    const std::unique_ptr<PayOperation> op = operation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LibDataContracts::PayRequest pay;
        pay.paymentType = c.type;
        pay.installmentType = c.installments;
        pay.installmentNumber = c.number;
        pay.operationType = c.operation;
        pay.originalNsu = QString::fromUtf8(c.nsu);
        const std::unique_ptr<PayOperationRequest> r = request(pay);
        const std::optional<Exception> error = thrown<Exception>([&] { EXPECT_TRUE(op->validateOperation(*r)); });
        EXPECT_EQ(error ? error->code : 0, c.code);
        if (error)
            EXPECT_EQ(error->description(), QString::fromUtf8(c.text));
    }
    // An invalid request never reaches the chain.
    LibDataContracts::PayRequest bad = creditSale();
    bad.originalNsu = QStringLiteral("12");
    const std::unique_ptr<PayOperationRequest> r = request(bad);
    EXPECT_EQ(thrownCode([&] { op->process(*r); }), -1980);
    EXPECT_TRUE(device->commands.isEmpty());
}

TEST_F(PayOperationTest, SwipeReadErrorsRestartThenFallBackToTyping)
{
    f.table().acquirerRestrictions.fallbackCounter = 2;
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    device->queueCardRead(AbecsResult::ST_MCDATAERR);
    device->queueCardRead(AbecsResult::ST_MCDATAERR);
    const std::unique_ptr<PayOperationRequest> r = request();
    const LibDataContracts::PayResponse answer = operation()->process(*r);

    const QString text = AbecsResult(AbecsResult::ST_MCDATAERR).displayMessage();
    const auto shown = std::count_if(device->displays.begin(), device->displays.end(), [&](const auto &d) {
        return d.text == text && d.waitMs == 2000;
    });
    EXPECT_GE(shown, 2);
    EXPECT_EQ(answer.magneticStripeAttempts, 2);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const auto &s) { return s.first == TransactionStatus::STARTING_TRANSACTION; }),
              3);
    // The third attempt asks for the card to be typed, or ends with the read error where the
    // product does not allow it.
    EXPECT_TRUE(codes(answer) == std::vector<int>{41} || device->count("GCD") > 0) << codes(answer).size();
}

TEST_F(PayOperationTest, RestartsAreCappedAndTheNextErrorIsRecorded)
{
    const AbecsResult readError(AbecsResult::ST_MCDATAERR);
    for (int i = 0; i < 5; ++i)
        device->beforeTerminalInfo.push_back([readError] { throw readError; });
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation()->process(*r);

    EXPECT_EQ(codes(answer), std::vector<int>{41});
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(displaysOf(readError.displayMessage()), PayOperation::kMaxRestarts + 1); // three restarts, then the result
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const auto &s) { return s.first == TransactionStatus::STARTING_TRANSACTION; }),
              PayOperation::kMaxRestarts + 1);
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_EQ(device->beforeTerminalInfo.size(), 1u);
}

TEST_F(PayOperationTest, CardRefusalsRestartAndChipRemovalIsAsked)
{
    device->setCard(testCard(EntryType::EMV, QStringLiteral("A0000000031010")));
    const Exception chipNotAllowed(Exception::CODE(-1982));
    device->beforeGoOnChip.push_back([chipNotAllowed] { throw chipNotAllowed; });
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation()->process(*r);

    EXPECT_TRUE(codes(answer).empty());
    EXPECT_EQ(device->count("GOC"), 1); // the first one threw before it went out
    EXPECT_EQ(device->removals.first(), chipNotAllowed.displayMessage());
    EXPECT_EQ(approvals, std::vector<bool>{true});

    // The contactless demand for the chip turns contactless off for the next attempt.
    device->removals.clear();
    device->getCardRequests.clear();
    device->beforeGoOnChip.push_back([] { throw Exception(Exception::CODE(-1954)); });
    const std::unique_ptr<PayOperationRequest> again = request();
    ASSERT_TRUE(again->allowContactless);
    operation()->process(*again);
    EXPECT_FALSE(again->allowContactless);
    ASSERT_EQ(device->getCardRequests.size(), 2u);
    EXPECT_FALSE(device->getCardRequests.back().contactless);
    EXPECT_TRUE(device->removals.isEmpty() || device->removals.size() == 1); // the end's removal only
}

TEST_F(PayOperationTest, OtherFailuresBecomeErrorsAndTheFinalisationRunsAlone)
{
    device->setCard(testCard(EntryType::EMV, QStringLiteral("A0000000031010")));
    device->beforeGoOnChip.push_back([] { throw std::runtime_error("driver failure"); });
    const std::unique_ptr<PayOperationRequest> r = request();
    LogCapture log;

    const LibDataContracts::PayResponse answer = operation()->process(*r);

    EXPECT_EQ(codes(answer), std::vector<int>{-2000});
    EXPECT_TRUE(log.contains(QStringLiteral("driver failure")));
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_EQ(device->displays.back().text, Exception(Exception::CODE(-2000)).displayMessage());
    EXPECT_EQ(statuses.back().first, TransactionStatus::FINISHING_TRANSACTION);
    EXPECT_TRUE(rows().empty());
}

TEST_F(PayOperationTest, UnreadableCardKeySendsNothing)
{
    f.tables.cardEncryptionKey = QStringLiteral("-----BEGIN PUBLIC KEY-----\nbroken\n-----END PUBLIC KEY-----\n");
    auto scripted = std::make_shared<ScriptedGateway>();
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation(scripted)->process(*r);

    EXPECT_EQ(codes(answer), std::vector<int>{-2000});
    EXPECT_TRUE(scripted->calls.isEmpty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(PayOperationTest, StatusesCarryTheirTexts)
{
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    const std::unique_ptr<PayOperationRequest> r = request();
    const std::unique_ptr<PayOperation> op = operation();
    EXPECT_EQ(op->status(), TransactionStatus::UNDEFINED);
    op->process(*r);

    const std::map<TransactionStatus::CODE, QString> expected = {
        {TransactionStatus::STARTING_TRANSACTION, "INICIANDO TRANSAÇÃO"},
        {TransactionStatus::CHECK_CARD_EVENT, "AGUARDANDO CARTÃO"},
        {TransactionStatus::PROCESSING_ONLINE, "PROCESSANDO TRANSAÇÃO"},
        {TransactionStatus::FINISHING_TRANSACTION, "PROCESSANDO..."},
    };
    for (const auto &[status, text] : expected) {
        const auto found = std::find_if(statuses.begin(), statuses.end(), [&](const auto &s) { return s.first == status; });
        ASSERT_NE(found, statuses.end()) << int(status);
        EXPECT_EQ(found->second, text);
    }
    EXPECT_EQ(op->status(), TransactionStatus::FINISHING_TRANSACTION);
    EXPECT_EQ(PayOperation::statusText(TransactionStatus::GETTING_PIN), QStringLiteral("AGUARDANDO INSERÇÃO DO PIN"));
    EXPECT_EQ(PayOperation::statusText(TransactionStatus::PROCESSING_REVERSION),
              QStringLiteral("TRANSAÇÃO NEGADA PELO CARTÃO. REVERTENDO TRANSAÇÃO"));
    EXPECT_EQ(PayOperation::statusText(TransactionStatus::WAITING_REMOVE_CARD),
              QStringLiteral("AGUARDANDO REMOÇÃO DO CARTÃO"));
    EXPECT_EQ(PayOperation::statusText(TransactionStatus::FINISHED), QStringLiteral("TRANSAÇÃO FINALIZADA"));
    EXPECT_EQ(PayOperation::statusText(TransactionStatus::CHARGING_TABLES), QStringLiteral("ATUALIZANDO TABELAS"));

    // Without callbacks the status is still kept.
    PayOperation quiet(device, host, simulator, f.tms, unitOfWork, {}, {});
    quiet.setStatus(TransactionStatus::GETTING_PIN);
    EXPECT_EQ(quiet.status(), TransactionStatus::GETTING_PIN);
}

TEST_F(PayOperationTest, AbortFromAnotherThreadOnlyWhileWaitingForTheCardOrPin)
{
    // Undefined counts as before the card; the abort is kept, and the payment it is for ends
    // before its first step.
    const std::unique_ptr<PayOperation> early = operation();
    EXPECT_TRUE(early->abortPay());
    EXPECT_EQ(device->aborts, 1);
    const std::unique_ptr<PayOperationRequest> earlyRequest = request();
    EXPECT_EQ(codes(early->process(*earlyRequest)), std::vector<int>{13});
    EXPECT_EQ(device->count(QStringLiteral("GCR")), 0);

    const std::unique_ptr<PayOperation> op = operation();
    std::optional<bool> whileWaiting;
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    device->duringCardRead = [&] {
        std::thread other([&] { whileWaiting = op->abortPay(); });
        other.join();
    };
    // The PIN pad answers the abort as a cancelled wait.
    device->queueCardRead(AbecsResult::ST_CANCEL);
    const std::unique_ptr<PayOperationRequest> r = request();
    const LibDataContracts::PayResponse answer = op->process(*r);
    ASSERT_TRUE(whileWaiting);
    EXPECT_TRUE(*whileWaiting);
    EXPECT_EQ(device->aborts, 2);
    EXPECT_EQ(codes(answer), std::vector<int>{13});

    op->setStatus(TransactionStatus::PROCESSING_ONLINE);
    bool online = true;
    std::thread([&] { online = op->abortPay(); }).join();
    EXPECT_FALSE(online);
    EXPECT_EQ(device->aborts, 2);
}

// The abort comes while the PIN pad waits for the card (the card event) or asks for the chip's
// PIN, and is accepted; the PIN pad's answer crosses it and restarts the payment: a bad stripe
// read, or the card refused for its entry mode. The abort stays kept across the restart: the next
// attempt ends cancelled before it asks for the card again, and no charge request leaves.
TEST_F(PayOperationTest, AnAbortKeptBeforeARestartEndsTheNextAttempt)
{
    enum class Crossing { BadStripeReadOnTheCardEvent, ChipRefusedWhileItsPinIsAsked };
    struct Case
    {
        const char *name;
        Crossing crossing;
    };
    const Case cases[] = {
        {"a bad stripe read on the card event", Crossing::BadStripeReadOnTheCardEvent},
        {"the chip refused while its PIN is asked", Crossing::ChipRefusedWhileItsPinIsAsked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture tables;
        if (c.crossing == Crossing::BadStripeReadOnTheCardEvent) {
            // A special AID makes the payment wait for the card event before it reads the card.
            TmsDataContracts::Aid &aid = tables.table().aids.front();
            aid.t1_APPTYPE = QStringLiteral("11");
            aid.isSpecialAid = true;
        }
        tables.tables.cardEncryptionKey.clear();
        device = std::make_shared<ScriptedFailureDevice>();
        device->setEmvTables(tables.tables);
        device->loadAids(tables.tables);
        auto gateway = std::make_shared<BookingGatewaySimulator>();
        gateway->setSleeper([](int) {});
        statuses.clear();
        approvals.clear();
        const std::unique_ptr<PayOperation> op = operation(gateway);

        std::optional<bool> accepted;
        const auto abortFromAnotherThread = [&] { std::thread([&] { accepted = op->abortPay(); }).join(); };
        if (c.crossing == Crossing::BadStripeReadOnTheCardEvent) {
            device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
            device->duringCardEvent = abortFromAnotherThread;
            CheckEventResponse badRead;
            badRead.result = AbecsResult(AbecsResult::ST_MCDATAERR);
            device->addCheckEventResponse(badRead);
        } else {
            device->setCard(testCard(EntryType::EMV, QStringLiteral("A0000000031010")));
            device->beforeGoOnChip.push_back([&] {
                abortFromAnotherThread();
                throw Exception(Exception::CODE(-1982));
            });
        }
        const std::unique_ptr<PayOperationRequest> r = std::make_unique<PayOperationRequest>(creditSale(), tables.tables,
                                                                                             tables.merchant);
        const LibDataContracts::PayResponse answer = op->process(*r);

        ASSERT_TRUE(accepted.has_value()) << "the PIN pad never got there";
        EXPECT_TRUE(*accepted);
        EXPECT_EQ(codes(answer), std::vector<int>{13});
        EXPECT_FALSE(answer.isApproved && *answer.isApproved);
        EXPECT_EQ(gateway->charges, 0) << "a charge request left after the abort was accepted";
        EXPECT_TRUE(rows().empty());
        // The payment did restart, and the next attempt never asked for the card.
        EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                                [](const auto &s) { return s.first == TransactionStatus::STARTING_TRANSACTION; }),
                  1);
        EXPECT_EQ(device->count("CKE") + device->count("GCR"), 1);
        EXPECT_EQ(approvals, std::vector<bool>{false});
    }
}

TEST_F(PayOperationTest, PulledChipCardAfterTheApprovalGivesNoApprovalAndOwesTheReversal)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    scripted->authorization.answer(chargeAnswer(QStringLiteral("charge-1"), true));
    scripted->reversal.fail(std::runtime_error("gateway down"));
    device->setCard(testCard(EntryType::EMV, QStringLiteral("A0000000031010")));
    device->finishChipThrows = AbecsResult(AbecsResult::ST_NOTOPEN);
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation(scripted)->process(*r);

    EXPECT_EQ(codes(answer), std::vector<int>{15});
    ASSERT_TRUE(answer.isApproved);
    EXPECT_FALSE(*answer.isApproved);
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    EXPECT_EQ(scripted->calls, (QStringList{"authorization", "reversal"}));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(rows().front().gettransactionId(), QStringLiteral("charge-1"));
}

TEST_F(PayOperationTest, GatewayReasonsComeBeforeTheCommunicationError)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    GatewayDataContracts::ChargeResponse refused;
    refused.errors.emplace_back(422, QStringLiteral("Cartão bloqueado"));
    scripted->authorization.answer(refused);
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation(scripted)->process(*r);

    EXPECT_EQ(codes(answer), (std::vector<int>{422, -1957}));
    // The PIN pad shows the first reason, the gateway's.
    EXPECT_EQ(device->displays.back().text, pinpad(QStringLiteral("Cartão bloqueado")));
    // Answered as failed: a charge the gateway books after all is reversed, never kept.
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
}

// A host callback that fails after the approval changes nothing: the finalisation runs once,
// the approval is told once, and answer, row and gateway agree on the approved charge.
TEST_F(PayOperationTest, HostCallbackFailingAfterTheApprovalKeepsTheApprovedAnswer)
{
    struct Case
    {
        const char *name;
        bool printerFails;
        bool approvalCallbackFails;
    };
    const Case cases[] = {
        {"receipt printing throws", true, false},
        {"approval callback throws", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unitOfWork.Transactions()->deleteAll({});
        approvals.clear();
        host = std::make_shared<HostRecorder>();
        host->printerFails = c.printerFails;
        auto scripted = std::make_shared<ScriptedGateway>();
        scripted->authorization.answer(chargeAnswer(QStringLiteral("charge-1"), true));
        device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
        const std::unique_ptr<PayOperationRequest> r = request();
        PayOperation op(device, host, scripted, f.tms, unitOfWork, {}, [&](bool approved) {
            approvals.push_back(approved);
            if (c.approvalCallbackFails)
                throw std::runtime_error("host window closed");
        });
        op.setSleepFunction([](std::chrono::milliseconds) {});
        LogCapture log;

        const LibDataContracts::PayResponse answer = op.process(*r);

        EXPECT_TRUE(answer.success);
        EXPECT_TRUE(codes(answer).empty());
        ASSERT_TRUE(answer.isApproved);
        EXPECT_TRUE(*answer.isApproved);
        EXPECT_EQ(approvals, std::vector<bool>{true});
        EXPECT_EQ(host->receipts().size(), 1u);
        EXPECT_EQ(scripted->calls, QStringList{QStringLiteral("authorization")});
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(rows().front().gettransactionId(), QStringLiteral("charge-1"));
        EXPECT_FALSE(log.lines(QtCriticalMsg).filter(QStringLiteral("The host's")).isEmpty());
    }
}

// ---- Whole sales on the simulators ------------------------------------------------------------

TEST_F(PayOperationTest, SwipedSaleWithPinApprovedOnTheGatewaySimulator)
{
    f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.requirePin = PIN_ALWAYS;
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    device->queuePin(QStringLiteral("0123456789ABCDEF"), QStringLiteral("FFFF9876543210E00001"));
    simulator->setChargeId(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const std::unique_ptr<PayOperationRequest> r = request(creditSale(2500));
    LogCapture log;

    const LibDataContracts::PayResponse answer = operation()->process(*r);

    EXPECT_TRUE(answer.success);
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    ASSERT_TRUE(answer.charge);
    EXPECT_EQ(answer.charge->cardNumber, QStringLiteral("411111******1111"));
    EXPECT_EQ(device->count("GPN"), 1);
    ASSERT_EQ(rows().size(), 1u);
    const Entities::Transaction row = rows().front();
    // The simulator's charges ask for completion: the sale waits for its confirmation.
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_EQ(row.getamount(), 2500u);
    EXPECT_EQ(row.gettransactionId(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    EXPECT_FALSE(row.getchargeNsu().isEmpty());
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(approvals, std::vector<bool>{true});
    ASSERT_EQ(host->receipts().size(), 1u);
    EXPECT_FALSE(host->receipts().front().merchant.isEmpty());
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(),
                           [](const auto &s) { return s.first == TransactionStatus::GETTING_PIN; }),
              statuses.end());
    for (const QString &secret : {QString::fromLatin1(TestCards::visa), QStringLiteral("0123456789ABCDEF"),
                                  QStringLiteral("FFFF9876543210E00001"), TestCards::track2(TestCards::visa)})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

// Over the simulators with the terminal-management simulator's card key the gateway simulator
// echoes the encrypted card block where a gateway puts the masked card number: receipts, row and
// answer show the card read, so that its cancellation by card read finds the same card.
TEST_F(PayOperationTest, StripeSaleAndItsCancellationWithTheCardKeyShowTheCardRead)
{
    f.tables = TmsSimulator().getTables({});
    ASSERT_FALSE(f.tables.cardEncryptionKey.isEmpty());
    auto booking = std::make_shared<BookingGatewaySimulator>();
    booking->setSleeper([](int) {});
    GatewayDataContracts::ChargeResponse canned = booking->getDefaultChargeResponse();
    canned.charge->transactions.needCompletion = false;
    canned.charge->transactions.merchantReceipt = {QStringLiteral("VIA LOJISTA $PAN")};
    canned.charge->transactions.cardholderReceipt = {QStringLiteral("VIA CLIENTE $PAN")};
    booking->setChargeResponse(canned);
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse paid = operation(booking)->process(*r);

    ASSERT_TRUE(paid.success) << (paid.errors.empty() ? "" : paid.errors.front().message.toStdString());
    const QString masked = QStringLiteral("411111******1111");
    ASSERT_TRUE(paid.charge);
    EXPECT_EQ(paid.charge->cardNumber, masked);
    ASSERT_EQ(host->receipts().size(), 1u);
    EXPECT_TRUE(host->receipts().front().merchant.join(' ').contains(QStringLiteral("VIA LOJISTA ") + masked));
    EXPECT_TRUE(host->receipts().front().cardholder.join(' ').contains(QStringLiteral("VIA CLIENTE ") + masked));
    ASSERT_EQ(rows().size(), 1u);
    const Entities::Transaction sold = rows().front();
    EXPECT_EQ(sold.getmaskedPan(), masked);
    EXPECT_EQ(sold.getoperationStatus(), OperationStatus::PROCESSED);

    auto cancelHost = std::make_shared<HostRecorder>();
    device->setCard(testCard(EntryType::MAGNETIC_STRIPE));
    CancelOperation cancellation(device, cancelHost, booking, unitOfWork, f.tables, f.merchant, {});
    LibDataContracts::CancelRequest cancel;
    cancel.nsu = sold.getchargeNsu().right(9);
    cancel.cvv = QStringLiteral("123");

    const LibDataContracts::CancelResponse cancelled = cancellation.process(cancel);

    ASSERT_TRUE(cancelled.success) << (cancelled.errors.empty() ? "" : cancelled.errors.front().message.toStdString());
    ASSERT_TRUE(cancelled.charge);
    EXPECT_EQ(cancelled.charge->cardNumber, masked);
    ASSERT_EQ(cancelHost->receipts().size(), 1u);
    for (const QString &line : cancelHost->receipts().front().merchant + cancelHost->receipts().front().cardholder)
        EXPECT_LE(line.size(), 38) << line.toStdString();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getmaskedPan(), masked);
    EXPECT_TRUE(rows().front().getisCanceled());
}

TEST_F(PayOperationTest, ChipSaleDeclinedOnTheGatewaySimulator)
{
    device->setCard(testCard(EntryType::EMV, QStringLiteral("A0000000031010")));
    simulator->setChargeShouldSucceed(false);
    const std::unique_ptr<PayOperationRequest> r = request();

    const LibDataContracts::PayResponse answer = operation()->process(*r);

    ASSERT_TRUE(answer.isApproved);
    EXPECT_FALSE(*answer.isApproved);
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    ASSERT_EQ(rows().size(), 1u);
    // The simulator's failed charge is an empty answer: nothing says that no charge was booked,
    // so its reversal is owed.
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(device->count("GOC"), 1);
    EXPECT_EQ(device->count("FNC"), 1);
    EXPECT_EQ(device->count("RMC"), 1);
}

// A chip card that does not complete a capture or an increment (it refuses at its second GENERATE
// AC, or is pulled out before the end) owes the charge back, and that charge is the
// pre-authorisation's: its reversal releases the whole pre-authorisation. The gateway then holds it
// cancelled, and the answer, the PIN pad, the row and the lists say so; nothing is told approved or
// printed. The row owes the reversal and keeps the operation's end before the reversal leaves, in
// the one write: a crash while the reversal is on its way keeps both.
TEST_F(PayOperationTest, ChipCardNotCompletingACaptureOrAnIncrementTellsThePreAuthorisationUndone)
{
    FinishChipResponse refused;
    refused.approved = false;
    FinishChipResponse pulled;
    pulled.result = AbecsResult(AbecsResult::ST_NOCARD);
    struct Case
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        quint64 amount;
        std::function<void()> card;
    };
    const Case cases[] = {
        {"whole capture, the card refuses", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 40070,
         [&] { device->queueFinishChip(refused); }},
        {"partial capture, the card refuses", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 30000,
         [&] { device->queueFinishChip(refused); }},
        {"increment, the card refuses", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         [&] { device->queueFinishChip(refused); }},
        {"partial capture, the card pulled out", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 30000,
         [&] { device->queueFinishChip(pulled); }},
        {"increment, the card pulled out", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         [&] { device->queueFinishChip(pulled); }},
        {"increment, the link lost with the card", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOTOPEN); }},
        {"capture, the card pulled out as the PIN pad reports it", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         30000, [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOCARD); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        approvals.clear();
        auto gateway = std::make_shared<ReversalWatchingGateway>();
        const QString nsu = preAuthorize(gateway, EntryType::EMV);
        ASSERT_FALSE(nsu.isEmpty());
        const std::size_t receiptsBefore = host->receipts().size();
        std::vector<Entities::Transaction> storedAsTheReversalLeft;
        gateway->onReversal = [&] { storedAsTheReversalLeft = rows(); };

        const LibDataContracts::PayResponse answer =
            continuePreAuthorization(gateway, EntryType::EMV, c.operation, c.amount, nsu, c.card);

        // Stored as the reversal left: owed, with the operation's end, and nothing of it held.
        ASSERT_EQ(storedAsTheReversalLeft.size(), 1u);
        const Entities::Transaction &owing = storedAsTheReversalLeft.front();
        EXPECT_EQ(owing.getoperationStatus(), OperationStatus::PENDING_REVERSAL);
        EXPECT_EQ(owing.getincrementAmount(), 0u);
        const std::optional<Mapping::FailedContinuation> keptEnd = Mapping::failedContinuationOf(owing);
        ASSERT_TRUE(keptEnd.has_value()) << "the reversal went before the end was kept";
        EXPECT_EQ(keptEnd->amount, c.amount);
        ASSERT_EQ(keptEnd->errors.size(), 1u);
        EXPECT_EQ(keptEnd->errors.front().errorCode, FinishChipTransactionHandler::kPreAuthorizationUndone);
        EXPECT_TRUE(keptEnd->operatorMessage.startsWith(QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA")));

        // What the gateway holds: the pre-authorisation released whole.
        const GatewayDataContracts::ChargeResponse atGateway = gateway->getChargeById(nsu);
        ASSERT_TRUE(atGateway.charge);
        EXPECT_EQ(atGateway.charge->chargeStatus, ChargeStatus::CANCELED);

        // What the point of sale is told agrees with it.
        ASSERT_TRUE(answer.isApproved);
        EXPECT_FALSE(*answer.isApproved);
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(codes(answer), std::vector<int>{FinishChipTransactionHandler::kPreAuthorizationUndone});
        ASSERT_FALSE(answer.errors.empty());
        EXPECT_EQ(answer.errors.front().message, pinpad(QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA")));
        EXPECT_TRUE(answer.errors.front().description.contains(QStringLiteral("pré-autorização foi desfeita")));
        EXPECT_TRUE(answer.operatorMessage.startsWith(QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA")));
        ASSERT_TRUE(answer.charge);
        EXPECT_TRUE(answer.charge->isCanceled);
        EXPECT_EQ(answer.charge->nsu, nsu);
        EXPECT_EQ(answer.charge->transactionId, atGateway.charge->id);
        EXPECT_EQ(answer.charge->chargeStatus, ChargeStatus::CANCELED);
        EXPECT_EQ(answer.charge->amount, atGateway.charge->transactions.amount);
        // The undo's time as every end tells its times: local, with the offset.
        EXPECT_EQ(answer.charge->cancelationDateTime,
                  Mapping::toLocalIsoTime(atGateway.charge->transactions.canceledDateTime));
        EXPECT_FALSE(answer.charge->cancelationDateTime.isEmpty());
        EXPECT_EQ(answer.charge->operationStatus, OperationStatus::PROCESSED);
        EXPECT_TRUE(answer.charge->merchantReceipt.isEmpty());
        EXPECT_TRUE(answer.charge->cardholderReceipt.isEmpty());
        EXPECT_EQ(approvals.back(), false);
        EXPECT_EQ(host->receipts().size(), receiptsBefore);
        EXPECT_EQ(device->displays.back().text, pinpad(QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA")));

        // The row and the lists show it cancelled, settled.
        ASSERT_EQ(rows().size(), 1u);
        const Entities::Transaction row = rows().front();
        EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(row.getchargeStatus(), ChargeStatus::CANCELED);
        EXPECT_EQ(row.getincrementAmount(), 0u);
        EXPECT_EQ(row.getfailedEnd(), owing.getfailedEnd()) << "one end, however the payment's last write goes";
        LibDataContracts::PaymentResultCharge listed;
        Mapping::toPaymentResultCharge(row, listed);
        EXPECT_TRUE(listed.isCanceled);
        EXPECT_EQ(listed.nsu, nsu);
        EXPECT_EQ(listed.amount, atGateway.charge->transactions.amount);
    }
}

// A capture or an increment the gateway did not make (the issuer declined the increment, or the
// pre-authorisation had ended there) is answered with the pre-authorisation's charge as it stands,
// approved long before. A chip card that then does not complete it, refusing at its end or failing
// there by an exception (the PIN pad's link lost, the card pulled out as the PIN pad reports it),
// owes nothing back: no reversal goes, the gateway keeps the pre-authorisation as it holds it, and
// the point of sale is not told it undone.
TEST_F(PayOperationTest, ChipCardNotCompletingACaptureOrAnIncrementTheGatewayRefusedLeavesThePreAuthorisation)
{
    using Refusal = StatefulGatewaySimulator::CaptureAndIncrementRefusal;
    FinishChipResponse refused;
    refused.approved = false;
    struct Case
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        quint64 amount;
        // None: the issuer declines through DecliningIncrementGateway.
        Refusal refusal;
        std::function<void()> card;
        ChargeStatus::CODE held;
    };
    const Case cases[] = {
        {"increment the issuer declined, the card refuses", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         Refusal::None, [&] { device->queueFinishChip(refused); }, ChargeStatus::PRE_AUTHORIZED},
        {"increment the issuer declined, the link lost with the card",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500, Refusal::IncrementDeclined,
         [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOTOPEN); }, ChargeStatus::PRE_AUTHORIZED},
        {"increment the issuer declined, the card pulled out", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         1500, Refusal::IncrementDeclined, [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOCARD); },
         ChargeStatus::PRE_AUTHORIZED},
        {"capture refused, the pre-authorisation ended, the link lost with the card",
         PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 38000, Refusal::PreAuthorizationEnded,
         [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOTOPEN); }, ChargeStatus::CANCELED},
        {"capture refused, the pre-authorisation ended, the card pulled out",
         PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 38000, Refusal::PreAuthorizationEnded,
         [&] { device->finishChipThrows = AbecsResult(AbecsResult::ST_NOCARD); }, ChargeStatus::CANCELED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        const std::shared_ptr<ReversalCountingGateway> gateway = c.refusal == Refusal::None
                                                                     ? std::make_shared<DecliningIncrementGateway>()
                                                                     : std::make_shared<ReversalCountingGateway>();
        const QString nsu = preAuthorize(gateway, EntryType::EMV);
        ASSERT_FALSE(nsu.isEmpty());
        gateway->setCaptureAndIncrementRefusal(c.refusal);
        approvals.clear();
        const std::size_t receiptsBefore = host->receipts().size();

        const LibDataContracts::PayResponse answer =
            continuePreAuthorization(gateway, EntryType::EMV, c.operation, c.amount, nsu, c.card);

        EXPECT_EQ(gateway->reversals.load(), 0);
        const GatewayDataContracts::ChargeResponse atGateway = gateway->getChargeById(nsu);
        ASSERT_TRUE(atGateway.charge);
        EXPECT_EQ(atGateway.charge->chargeStatus, c.held);
        EXPECT_EQ(atGateway.charge->transactions.amount, 40070u);
        ASSERT_TRUE(answer.isApproved);
        EXPECT_FALSE(*answer.isApproved);
        EXPECT_EQ(approvals, std::vector<bool>{false});
        EXPECT_EQ(host->receipts().size(), receiptsBefore);
        const std::vector<int> told = codes(answer);
        EXPECT_EQ(std::count(told.begin(), told.end(), FinishChipTransactionHandler::kPreAuthorizationUndone), 0);
        if (answer.charge)
            EXPECT_EQ(answer.charge->isCanceled, c.held == ChargeStatus::CANCELED);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows().front().getchargeStatus(), int(c.held));
        EXPECT_EQ(rows().front().getamount(), 40070u);
        EXPECT_NE(rows().front().getoperationStatus(), int(OperationStatus::PENDING_REVERSAL));
    }
}

// The card refuses the end of a capture and the reversal it calls for is lost: the gateway still
// holds the capture, the terminal owes its reversal. The point of sale is told the pre-authorisation
// undone all the same, without a cancellation time, and the settlement's pass releases it at the
// gateway; the row then shows it cancelled.
TEST_F(PayOperationTest, PreAuthorisationUndoneByTheCardWhoseReversalIsLostIsReleasedByTheSettlement)
{
    auto gateway = std::make_shared<FirstReversalLostGateway>();
    const QString nsu = preAuthorize(gateway, EntryType::EMV);
    ASSERT_FALSE(nsu.isEmpty());

    FinishChipResponse refused;
    refused.approved = false;
    const LibDataContracts::PayResponse answer =
        continuePreAuthorization(gateway, EntryType::EMV, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 30000, nsu,
                                 [&] { device->queueFinishChip(refused); });

    EXPECT_EQ(gateway->getChargeById(nsu).charge->chargeStatus, ChargeStatus::AUTHORIZED);
    ASSERT_TRUE(answer.isApproved);
    EXPECT_FALSE(*answer.isApproved);
    EXPECT_EQ(codes(answer), std::vector<int>{FinishChipTransactionHandler::kPreAuthorizationUndone});
    ASSERT_TRUE(answer.charge);
    EXPECT_TRUE(answer.charge->isCanceled);
    EXPECT_EQ(answer.charge->nsu, nsu);
    EXPECT_TRUE(answer.charge->cancelationDateTime.isEmpty());
    EXPECT_EQ(answer.charge->operationStatus, OperationStatus::PENDING_REVERSAL);
    EXPECT_TRUE(answer.charge->merchantReceipt.isEmpty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);

    PendingTransactionsWorker worker(*gateway, unitOfWork, f.tables);
    worker.updatePendingTransactionsList();
    worker.processPendingTransactions();

    EXPECT_EQ(gateway->getChargeById(nsu).charge->chargeStatus, ChargeStatus::CANCELED);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(rows().front().getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(rows().front().getisCanceled());
}

// A pre-authorisation of 40070 on the stateful gateway simulator, then its capture of 38000 or an
// increment of 1500 that the gateway refuses with the pre-authorisation's charge in its answer: the
// pre-authorisation ended there meanwhile (the charge cancelled), or the issuer declines the increment
// (the charge as it was). By stripe and by chip: not approved, with the gateway's error (the
// terminal's words under the gateway's status when its refusal carries none), nothing printed and
// no receipt in the answer; the row holds the pre-authorisation as the gateway does, and the newest
// charge as a reprint takes it carries no receipt of the terminal's making.
TEST_F(PayOperationTest, CaptureOrIncrementTheGatewayRefusesIsNotApproved)
{
    using Refusal = StatefulGatewaySimulator::CaptureAndIncrementRefusal;
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        quint64 amount;
        Refusal refusal;
        QString error;
        ChargeStatus::CODE held;
    } cases[] = {
        {"capture, the pre-authorisation ended", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 38000,
         Refusal::PreAuthorizationEnded, QStringLiteral("Charge is not pre-authorized"), ChargeStatus::CANCELED},
        {"increment, the pre-authorisation ended", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         Refusal::PreAuthorizationEnded, QStringLiteral("Charge is not pre-authorized"), ChargeStatus::CANCELED},
        {"increment declined by the issuer", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500,
         Refusal::IncrementDeclined, QString::fromUtf8(StatefulGatewaySimulator::kIncrementDeclinedText),
         ChargeStatus::PRE_AUTHORIZED},
        {"capture, the pre-authorisation ended, refused without words", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         38000, Refusal::PreAuthorizationEndedWithoutWords, QStringLiteral("CAPTURA NÃO REALIZADA"),
         ChargeStatus::CANCELED},
        {"increment, the pre-authorisation ended, refused without words",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500, Refusal::PreAuthorizationEndedWithoutWords,
         QStringLiteral("INCREMENTO NÃO REALIZADO"), ChargeStatus::CANCELED},
    };
    for (const auto &c : cases) {
        for (const EntryType::CODE entry : {EntryType::MAGNETIC_STRIPE, EntryType::EMV}) {
            SCOPED_TRACE(std::string(c.name) + (entry == EntryType::EMV ? ", chip" : ", stripe"));
            ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
            const auto gateway = std::make_shared<StatefulGatewaySimulator>(1000);
            const QString nsu = preAuthorize(gateway, entry);
            ASSERT_FALSE(nsu.isEmpty());

            gateway->setCaptureAndIncrementRefusal(c.refusal);
            host = std::make_shared<HostRecorder>();
            approvals.clear();
            const LibDataContracts::PayResponse told = continuePreAuthorization(gateway, entry, c.operation, c.amount, nsu);

            ASSERT_TRUE(told.isApproved);
            EXPECT_FALSE(*told.isApproved);
            EXPECT_FALSE(told.success);
            EXPECT_FALSE(told.errors.empty());
            if (!told.errors.empty()) {
                EXPECT_EQ(told.errors.front().errorCode, StatefulGatewaySimulator::kRefused);
                EXPECT_EQ(told.errors.front().message, c.error);
            }
            EXPECT_EQ(approvals, std::vector<bool>{false});
            EXPECT_TRUE(host->receipts().empty());
            if (told.charge) {
                EXPECT_FALSE(told.charge->isApproved);
                EXPECT_TRUE(told.charge->merchantReceipt.isEmpty());
                EXPECT_TRUE(told.charge->cardholderReceipt.isEmpty());
            }

            const GatewayDataContracts::ChargeResponse atTheGateway = gateway->getChargeById(nsu);
            ASSERT_TRUE(atTheGateway.charge);
            EXPECT_EQ(atTheGateway.charge->chargeStatus, c.held);
            EXPECT_EQ(atTheGateway.charge->transactions.amount, 40070u);
            ASSERT_EQ(rows().size(), 1u);
            const Entities::Transaction row = rows().front();
            EXPECT_EQ(row.getchargeStatus(), int(c.held));
            EXPECT_EQ(row.getisCanceled(), c.held == ChargeStatus::CANCELED);
            EXPECT_EQ(row.getamount(), 40070u);
            EXPECT_EQ(row.getincrementAmount(), 0u);
            EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);

            // The reprint hands out the newest charge's receipts as the list gives them.
            const std::vector<Entities::Transaction> newest = unitOfWork.Transactions()->getPaginated(1, 1, {}, {});
            ASSERT_EQ(newest.size(), 1u);
            LibDataContracts::PaymentResultCharge reprinted;
            Mapping::toPaymentResultCharge(newest.front(), reprinted);
            EXPECT_FALSE(madeByTheTerminal(reprinted.merchantReceipt))
                << reprinted.merchantReceipt.join(u'\n').toStdString();
            EXPECT_FALSE(madeByTheTerminal(reprinted.cardholderReceipt))
                << reprinted.cardholderReceipt.join(u'\n').toStdString();
        }
    }
}

} // namespace
