// Whole sales through the pay operation and the real HTTPS gateway client against the loopback
// server: a chip sale with a PIN on the scripted PIN pad under the real device, its card fields
// encrypted under the card key; a chip card that refuses the approved charge (the reversal is owed in the database
// before it is sent, and settled when it is answered), and a charge whose answer is lost (found
// by the lookup, or left owing its reversal when the lookup is lost too).

#include "DeviceTestSupport.h"
#include "PayChainTestSupport.h"
#include "PayTestFixture.h"
#include "TestRsaKeyPair.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

using namespace tarvex;
using namespace tarvex::test;
using nlohmann::json;

namespace {

const QString kChargeId = QStringLiteral("9a8b7c6d-0000-4a8b-b6f0-2c5e8d9a1f30");
const QString kAuthorizationPath = QStringLiteral("/v1/charge/authorization");
const QString kLookupPath = QStringLiteral("/v1/charge");
// Built from kChargeId, which must stay declared above it: namespace-scope objects in one file are
// initialised in order of declaration.
const QString kReversalPath = QStringLiteral("/v1/charge/reversal/") + kChargeId;

// The gateway client, noting what the database holds when a reversal is about to leave.
class WatchedGateway : public TarvexGateway
{
public:
    using TarvexGateway::TarvexGateway;

    // The hook runs before the real request is made, so it sees the database as a crash at that
    // point would leave it. It is optional, and calling an empty std::function would throw, hence
    // the check.
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        if (beforeReversal)
            beforeReversal();
        return TarvexGateway::chargeReversal(request);
    }

    std::function<void()> beforeReversal;
};

// Serialises a typed response, so the scripted body follows the same data contract that the client
// reads. The card number is masked in it, as 411111******1111.
QByteArray approvedChargeJson()
{
    GatewayDataContracts::ChargeResponse answer = chargeAnswer(kChargeId, true);
    answer.charge->transactions.card.cardNumber = QStringLiteral("411111******1111");
    return QByteArray::fromStdString(json(answer).dump());
}

// Each test scripts the server's answers, runs one or more sales through pay() and then compares
// three views: the recorded requests, the database rows and the callbacks collected in the vectors
// below. The vectors grow with every sale of a test, so tests that loop over cases clear the ones
// they check.
class PayEndToEndTest : public GatewayTest<WatchedGateway>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GatewayTest::SetUp());
        // A hanging answer is given up after 400 ms, which keeps the lost-answer tests short.
        gateway->setRequestTimeout(400);
        // Without a card key the card fields leave as they were read, which the reversal test
        // relies on. The PIN pad test puts a key back for its own sale.
        f.tables.cardEncryptionKey.clear();
        device->setEmvTables(f.tables);
        device->loadAids(f.tables);
    }

    // Runs one complete sale synchronously; when it returns, the rows, requests and callbacks can
    // be checked. The request is built from f.tables at the time of the call, so a test must
    // change the tables or hostOrderId beforehand.
    LibDataContracts::PayResponse pay(const Models::CardData &card, quint64 amount = 1000,
                                      PayOperationTypeEnum::CODE operationType = PayOperationTypeEnum::AUTHORIZATION)
    {
        device->setCard(card);
        LibDataContracts::PayRequest sale;
        sale.operationType = operationType;
        sale.paymentType = PaymentType::CREDIT;
        sale.amount = amount;
        sale.merchantChargeId = hostOrderId;
        PayOperationRequest request(sale, f.tables, f.merchant);
        PayOperation operation(
            device_ ? device_ : device, host, gateway, f.tms, *unitOfWork,
            [this](TransactionStatus::CODE status, const QString &text) { statuses.emplace_back(status, text); },
            [this](bool approved) { approvals.push_back(approved); });
        // Pauses are noted and not waited for, so the five seconds before a lookup cost no test
        // time but can still be checked.
        operation.setSleepFunction([this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
        return operation.process(request);
    }

    // Both entry types carry the same two tracks of the test card. Only a chip card names its
    // application: EMV gives A0000000031010, a magnetic stripe leaves the aid empty.
    static Models::CardData card(EntryType::CODE entry)
    {
        Models::CardData c;
        const QString pan = QString::fromLatin1(TestCards::visa);
        c.cardEntryType = entry;
        c.track1 = TestCards::track1(pan);
        c.track2 = TestCards::track2(pan);
        c.aid = entry == EntryType::EMV ? QStringLiteral("A0000000031010") : QString();
        return c;
    }

    std::vector<Entities::Transaction> rows() const { return unitOfWork->Transactions()->getAll(); }
    // Reads the table again on each call, so the result is the row as stored now and not an
    // earlier copy. An unknown id gives nullopt, which callers must rule out before dereferencing.
    std::optional<Entities::Transaction> rowById(quint64 id) const
    {
        for (const Entities::Transaction &row : rows())
            if (row.getId() == id)
                return row;
        return std::nullopt;
    }
    // Keeps the order of the errors, so back() on the result is the last one reported.
    static std::vector<int> codes(const LibDataContracts::PayResponse &answer)
    {
        std::vector<int> result;
        for (const Models::Error &e : answer.errors)
            result.push_back(e.errorCode);
        return result;
    }
    // Returns a null value unless exactly one authorisation was sent. Calling at() on null throws,
    // so a missing or repeated charge fails the test that reads the body.
    json authorizationBody() const
    {
        const QList<RecordedRequest> sent = requestsTo(kAuthorizationPath);
        return sent.size() == 1 ? bodyOf(sent.front()) : json();
    }

    PayFixture f;
    QString hostOrderId;
    // Empty by default. Once set, it wins over device for the following sales of the test.
    std::shared_ptr<IPaymentDevice> device_;
    std::shared_ptr<ChainDevice> device = std::make_shared<ChainDevice>();
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
    std::vector<std::pair<TransactionStatus::CODE, QString>> statuses;
    std::vector<bool> approvals;
    std::vector<std::chrono::milliseconds> pauses;
};

// The server approves the charge and accepts its reversal, but the chip's finish refuses the card
// in between. The hook takes the row just before the reversal leaves, and the checks after the
// sale read the row once the answer has been applied.
TEST_F(PayEndToEndTest, CardRefusingTheApprovedChargeIsReversed)
{
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::json(200, approvedChargeJson()), "POST");
    GatewayDataContracts::Charge reversedCharge = *chargeAnswer(kChargeId, true).charge;
    // The released charge is described consistently: canceled in the answer, CANCELED as its
    // status and isCanceled on its transaction.
    reversedCharge.chargeStatus = ChargeStatus::CANCELED;
    reversedCharge.transactions.isCanceled = true;
    const QByteArray reversed = QByteArray::fromStdString(
        json{{"success", true}, {"canceled", true}, {"charge", json(reversedCharge)}}.dump());
    server.setAnswer(kReversalPath, ScriptedAnswer::json(200, reversed), "PUT");
    FinishChipResponse refusal;
    refusal.approved = false;
    // Queued before the sale, since the device hands out this refusal when the pay operation
    // finishes the chip.
    device->queueFinishChip(refusal);
    // Stays empty if no reversal is attempted, and the assertion after the sale catches that
    // before the value is dereferenced.
    std::optional<Entities::Transaction> whenReversing;
    gateway->beforeReversal = [&] { whenReversing = rows().front(); };
    LogCapture log;

    const LibDataContracts::PayResponse answer = pay(card(EntryType::EMV));

    ASSERT_TRUE(whenReversing);
    EXPECT_EQ(whenReversing->getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(whenReversing->gettransactionId(), kChargeId);
    ASSERT_EQ(requestsTo(kReversalPath).size(), 1);
    const json body = bodyOf(requestsTo(kReversalPath).front());
    // The reason tells the two kinds of reversal apart: a card's refusal sends FncDenial, while a
    // charge whose answer was lost is later reversed with TefTimeout.
    EXPECT_EQ(body.at("reversionReason"), "FncDenial");
    EXPECT_EQ(body.at("pan"), TestCards::visa); // no card key: as read, over verified TLS

    // One row in total: the reversal updates the row of the sale and does not add a second one.
    ASSERT_EQ(rows().size(), 1u);
    const Entities::Transaction row = rows().front();
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
    // The row carries the reversal's outcome.
    EXPECT_EQ(row.getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(row.getisCanceled());
    EXPECT_EQ(row.gettransactionId(), kChargeId);
    EXPECT_FALSE(row.getmerchantTransactionId().isEmpty());
    EXPECT_EQ(row.getamount(), 1000u);
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(codes(answer), std::vector<int>{-1962});
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    // The sale reports several statuses, so the reversal message is searched for by its status and
    // not by its position.
    const auto reverting = std::find_if(statuses.begin(), statuses.end(), [](const auto &s) {
        return s.first == TransactionStatus::PROCESSING_REVERSION;
    });
    ASSERT_NE(reverting, statuses.end());
    EXPECT_EQ(reverting->second, QStringLiteral("TRANSAÇÃO NEGADA PELO CARTÃO. REVERTENDO TRANSAÇÃO"));
    // The reversal body carries the full card number, so this sale would show it if requests were
    // logged as sent.
    EXPECT_FALSE(log.contains(QString::fromLatin1(TestCards::visa)));
    EXPECT_FALSE(log.contains(TestCards::track2(TestCards::visa)));
}

// The card refuses the approved charge and the pay chain's own reversal does not release the
// money: refused with the charge still authorised, answered with nothing readable, or lost. The
// row keeps owing the reversal under its charge id, and the worker's next pass sends it again.
TEST_F(PayEndToEndTest, CardRefusalWhoseReversalIsRefusedOrLostStaysOwed)
{
    GatewayDataContracts::Charge stillAuthorized = *chargeAnswer(kChargeId, true).charge;
    stillAuthorized.merchantChargeId.clear();
    const QByteArray refusedBody = QByteArray::fromStdString(
        json{{"success", false},
             {"canceled", false},
             {"charge", json(stillAuthorized)},
             {"errors", json::array({{{"errorCode", 51}, {"message", "Estorno negado"}}})}}
            .dump());
    struct Case
    {
        const char *name;
        ScriptedAnswer reversal;
    };
    // None of the five answers says that the money was released. Three of them still come with
    // HTTP status 200, so the status code alone must not settle the row.
    const Case cases[] = {
        {"refused, the charge still authorised", ScriptedAnswer::json(200, refusedBody)},
        {"empty answer", ScriptedAnswer::json(200, QByteArray())},
        {"unreadable answer", ScriptedAnswer::json(200, R"({"success": "yes"})")},
        {"bad gateway without a body", ScriptedAnswer::json(502, QByteArray())},
        {"no answer at all", ScriptedAnswer::hang()},
    };
    GatewayDataContracts::Charge reversedCharge = *chargeAnswer(kChargeId, true).charge;
    reversedCharge.chargeStatus = ChargeStatus::CANCELED;
    reversedCharge.transactions.isCanceled = true;
    const QByteArray released = QByteArray::fromStdString(
        json{{"success", true}, {"canceled", true}, {"charge", json(reversedCharge)}}.dump());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and rows of the previous case are dropped, so the exact counts below hold for
        // each case by itself.
        server.reset();
        unitOfWork->Transactions()->deleteAll({});
        server.setAnswer(kAuthorizationPath, ScriptedAnswer::json(200, approvedChargeJson()), "POST");
        // Only the first reversal gets the case's answer; a successful one is set further down for
        // the worker's attempt.
        server.queueAnswer(kReversalPath, c.reversal, "PUT");
        FinishChipResponse refusal;
        refusal.approved = false;
        device->queueFinishChip(refusal);

        const LibDataContracts::PayResponse answer = pay(card(EntryType::EMV));

        EXPECT_EQ(codes(answer), std::vector<int>{-1962});
        ASSERT_EQ(requestsTo(kReversalPath).size(), 1);
        ASSERT_EQ(rows().size(), 1u);
        const Entities::Transaction owed = rows().front();
        EXPECT_EQ(owed.getoperationStatus(), OperationStatus::PENDING_REVERSAL);
        EXPECT_EQ(owed.gettransactionId(), kChargeId);
        EXPECT_FALSE(owed.getmerchantTransactionId().isEmpty());
        // A failed attempt must not mark the charge as canceled while the gateway may still hold
        // the money.
        EXPECT_NE(owed.getchargeStatus(), int(ChargeStatus::CANCELED));

        // The worker finds the charge still authorised and reverses it again; released, the row settles.
        GatewayDataContracts::ChargeResponse lookedUp = chargeAnswer(kChargeId, true);
        // The id belongs to the stored row and is known only after the sale, so the lookup answer
        // is completed here and could not be scripted before pay().
        lookedUp.charge->transactions.merchantTransactionId = owed.getmerchantTransactionId();
        server.setAnswer(kLookupPath, ScriptedAnswer::json(200, QByteArray::fromStdString(json(lookedUp).dump())),
                         "GET");
        server.setAnswer(kReversalPath, ScriptedAnswer::json(200, released), "PUT");
        PendingTransactionsWorker worker(*gateway, *unitOfWork, f.tables);
        // The list of pending rows is loaded first, and processPendingTransactions() then works
        // through it. The sale has ended by now, so its owed reversal is in the list.
        worker.updatePendingTransactionsList();
        worker.processPendingTransactions();

        // Two in total: the pay chain's own attempt, which failed, and the worker's, which
        // succeeded.
        EXPECT_EQ(requestsTo(kReversalPath).size(), 2);
        const Entities::Transaction settled = *rowById(owed.getId());
        EXPECT_EQ(settled.getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(settled.getchargeStatus(), ChargeStatus::CANCELED);
        // The same row is settled under the same merchant transaction id, so the history of the
        // sale stays in one place.
        EXPECT_EQ(settled.getmerchantTransactionId(), owed.getmerchantTransactionId());
        // The fixture's vectors outlive the loop pass and would otherwise mix the callbacks of
        // several cases.
        approvals.clear();
        statuses.clear();
    }
}

TEST_F(PayEndToEndTest, LostChargeAnswerFoundByTheLookup)
{
    // The charge request reaches the server, but its answer never comes. After the client's 400 ms
    // timeout the sale has to ask the lookup whether the charge exists.
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    server.setAnswer(kLookupPath, ScriptedAnswer::json(200, approvedChargeJson()), "GET");

    const LibDataContracts::PayResponse answer = pay(card(EntryType::MAGNETIC_STRIPE));

    ASSERT_EQ(requestsTo(kLookupPath).size(), 1);
    const QString merchantTransactionId =
        QString::fromStdString(authorizationBody().at("charge").at("transactions").at(0).at("merchantTransactionId").get<std::string>());
    // The lookup must ask for the very id that was sent in the charge body, since the charge id
    // was lost with the answer.
    EXPECT_EQ(requestsTo(kLookupPath).front().query.queryItemValue(QStringLiteral("merchantTransactionId")),
              merchantTransactionId);
    // Exactly one pause of 5000 ms comes before the lookup. It was recorded by the replaced sleep
    // function and not waited for.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    // isApproved is optional, so its presence is asserted before its value is read.
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    EXPECT_TRUE(codes(answer).empty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().gettransactionId(), kChargeId);
    EXPECT_EQ(rows().front().getmerchantTransactionId(), merchantTransactionId);
    // A charge found by the lookup ends like one answered directly: the row is settled with the
    // charge id, the host hears the approval and one receipt is produced.
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(approvals, std::vector<bool>{true});
    EXPECT_EQ(host->receipts().size(), 1u);
}

// With both answers lost nobody knows whether the card was charged. The host is told that the sale
// failed, and the row keeps the reversal owed in case the charge does exist.
TEST_F(PayEndToEndTest, LostChargeAndLostLookupLeaveTheReversalOwed)
{
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    server.setAnswer(kLookupPath, ScriptedAnswer::hang(), "GET");

    const LibDataContracts::PayResponse answer = pay(card(EntryType::MAGNETIC_STRIPE));

    EXPECT_EQ(requestsTo(kLookupPath).size(), 1);
    ASSERT_FALSE(codes(answer).empty());
    // Other errors may come before it, so only the last code is compared.
    EXPECT_EQ(codes(answer).back(), -1957);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(rows().front().getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    EXPECT_TRUE(requestsTo(kReversalPath).isEmpty()); // the pending-transactions worker settles it
}

// The PIN pad as the chip's finish finds it, noting what the database holds at that moment: what
// a process that died there would leave behind.
class FinishWatchingDevice : public ChainDevice
{
public:
    // The snapshot is taken before the scripted result or exception, so it shows what was stored
    // when the chip's finish began.
    FinishChipResponse finishChip(const FinishChipRequest &request) override
    {
        if (duringFinish)
            duringFinish();
        return ChainDevice::finishChip(request);
    }
    std::function<void()> duringFinish;
};

// A new charge whose answer (and its lookup) was lost owes its reversal before the chip is told:
// whether the card is pulled or the PIN pad is lost at the chip's finish, the row is already
// PENDING_REVERSAL, never PENDING, and stays so.
TEST_F(PayEndToEndTest, LostAnswerOwesTheReversalBeforeTheChipsFinish)
{
    struct FinishCase
    {
        const char *name;
        std::optional<AbecsResult> thrown; // else the finish answers with a failed result
        // Read only when thrown is empty, so the ST_OK in the first two cases has no effect.
        AbecsResult::CODE answered;
    };
    const FinishCase finishes[] = {
        {"card pulled", AbecsResult(AbecsResult::ST_NOCARD), AbecsResult::ST_OK},
        {"PIN pad lost", AbecsResult(AbecsResult::ST_NOTOPEN), AbecsResult::ST_OK},
        {"card error answered", std::nullopt, AbecsResult::ST_ERRCARD},
    };
    // Both ways of starting a new charge are covered: two operations with three finishes each make
    // six passes.
    const std::pair<PayOperationTypeEnum::CODE, QString> operations[] = {
        {PayOperationTypeEnum::AUTHORIZATION, kAuthorizationPath},
        {PayOperationTypeEnum::PRE_AUTHORIZATION, QStringLiteral("/v1/charge/preauthorization")},
    };
    for (const auto &[operation, path] : operations) {
        for (const FinishCase &c : finishes) {
            SCOPED_TRACE(path.toStdString() + ": " + c.name);
            server.reset();
            unitOfWork->Transactions()->deleteAll({});
            server.setAnswer(path, ScriptedAnswer::hang(), "POST");
            // The lookup succeeds but names no charge. That does not prove that none will appear
            // later, so the reversal still has to be owed.
            server.setAnswer(kLookupPath, ScriptedAnswer::json(200, R"({"success":true})"), "GET");
            // A new device for each pass, so no queued answer or exception is left from the one
            // before. It needs the tables and AIDs that SetUp gave to the original device.
            auto watching = std::make_shared<FinishWatchingDevice>();
            watching->setEmvTables(f.tables);
            watching->loadAids(f.tables);
            if (c.thrown) {
                watching->finishChipThrows = *c.thrown;
            } else {
                FinishChipResponse failed;
                failed.result = AbecsResult(c.answered);
                watching->queueFinishChip(failed);
            }
            std::vector<Entities::Transaction> whenFinishing;
            // The callback refers to a variable that lives for this pass only; the next pass
            // installs another device before it runs a sale.
            watching->duringFinish = [&] { whenFinishing = rows(); };
            device = watching;

            const LibDataContracts::PayResponse answer = pay(card(EntryType::EMV), 1000, operation);

            EXPECT_FALSE(codes(answer).empty());
            EXPECT_EQ(requestsTo(path).size(), 1);
            // An empty snapshot would mean that the finish was never reached or that no row had
            // been stored, so the size is asserted before front().
            ASSERT_EQ(whenFinishing.size(), 1u);
            EXPECT_EQ(whenFinishing.front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
            ASSERT_EQ(rows().size(), 1u);
            EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
            // The equal ids show that the finish left the same row in place and did not replace
            // it.
            EXPECT_EQ(rows().front().getmerchantTransactionId(), whenFinishing.front().getmerchantTransactionId());
            EXPECT_TRUE(requestsTo(kReversalPath).isEmpty()); // the pending-transactions worker settles it
            approvals.clear();
            statuses.clear();
        }
    }
}

// The lookup names the charge by the row's merchant transaction id, which differs from the
// host's order id whenever the host sends one.
TEST_F(PayEndToEndTest, LostChargeAnswerOfASaleWithAHostOrderIdIsFoundByTheRowsId)
{
    // pay() passes this on as the sale's merchantChargeId. The row must store it there and still
    // have a merchant transaction id of its own.
    hostOrderId = QStringLiteral("PEDIDO-4711");
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    server.setAnswer(kLookupPath, ScriptedAnswer::json(200, approvedChargeJson()), "GET");

    const LibDataContracts::PayResponse answer = pay(card(EntryType::MAGNETIC_STRIPE));

    ASSERT_EQ(rows().size(), 1u);
    const Entities::Transaction row = rows().front();
    EXPECT_EQ(row.getmerchantChargeId(), hostOrderId);
    EXPECT_NE(row.getmerchantTransactionId(), hostOrderId);
    ASSERT_EQ(requestsTo(kLookupPath).size(), 1);
    EXPECT_EQ(requestsTo(kLookupPath).front().query.queryItemValue(QStringLiteral("merchantTransactionId")),
              row.getmerchantTransactionId());
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    EXPECT_TRUE(codes(answer).empty());
    EXPECT_EQ(row.gettransactionId(), kChargeId);
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
}

// A gateway that books the charge after the client gave up and after the payment's own lookup:
// the host hears the sale failed, so the charge must be reversed once it shows, never kept or
// confirmed.
TEST_F(PayEndToEndTest, ChargeBookedAfterTheLookupIsReversedAndNeverConfirmed)
{
    const QString laterChargeId = QStringLiteral("5e6f7a8b-1111-4a8b-b6f0-2c5e8d9a1f30");
    GatewayDataContracts::ChargeResponse booked = chargeAnswer(kChargeId, true);
    // A charge that needs completion would wait for confirmation if it were kept. The confirmation
    // loop at the end would then pick it up, which makes a wrongly kept charge visible.
    booked.charge->transactions.needCompletion = true;
    booked.charge->transactions.card.cardNumber = QStringLiteral("411111******1111");
    GatewayDataContracts::ChargeResponse reversed = chargeAnswer(kChargeId, true);
    reversed.charge->chargeStatus = ChargeStatus::CANCELED;
    GatewayDataContracts::ChargeResponse later = chargeAnswer(laterChargeId, true);
    // The later sale gets its own NSU, because ConfirmOperation is given a row's NSU to find what
    // it should confirm.
    later.charge->nsu = QStringLiteral("000000777");
    later.charge->transactions.needCompletion = true;

    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    // The two lookups get different answers in turn: this one, used by the sale itself, shows no
    // charge, and the one queued later shows it authorised.
    server.queueAnswer(kLookupPath, ScriptedAnswer::json(200, R"({"success":true})"), "GET");
    server.setAnswer(kReversalPath,
                     ScriptedAnswer::json(200, QByteArray::fromStdString(
                                                   json{{"success", true}, {"canceled", true},
                                                        {"charge", json(*reversed.charge)}}
                                                       .dump())),
                     "PUT");

    const LibDataContracts::PayResponse failed = pay(card(EntryType::MAGNETIC_STRIPE));

    ASSERT_FALSE(codes(failed).empty());
    EXPECT_EQ(codes(failed).back(), -1957);
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    ASSERT_EQ(rows().size(), 1u);
    // A second sale adds another row further down, so from then on the failed one is found by its
    // id and not by front().
    const quint64 failedId = rows().front().getId();
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);

    // One settling pass: the charge now shows authorised (under the sale's merchant transaction
    // id, as the gateway's lookup answers it) and is reversed, once.
    booked.charge->transactions.merchantTransactionId = rows().front().getmerchantTransactionId();
    server.queueAnswer(kLookupPath, ScriptedAnswer::json(200, QByteArray::fromStdString(json(booked).dump())), "GET");
    PendingTransactionsWorker worker(*gateway, *unitOfWork, f.tables);
    worker.updatePendingTransactionsList();
    worker.processPendingTransactions();

    // Two lookups, the sale's and the worker's, but one reversal: the sale itself sent none
    // because its lookup showed no charge.
    ASSERT_EQ(requestsTo(kLookupPath).size(), 2);
    ASSERT_EQ(requestsTo(kReversalPath).size(), 1);
    EXPECT_EQ(bodyOf(requestsTo(kReversalPath).front()).at("reversionReason"), "TefTimeout");
    std::optional<Entities::Transaction> settled = rowById(failedId);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(settled->getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_EQ(settled->gettransactionId(), kChargeId);

    // A later sale awaiting its confirmation, then every row awaiting one is confirmed, as the
    // sale screen does: only the later charge is.
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::json(200, QByteArray::fromStdString(json(later).dump())),
                     "POST");
    server.setAnswer(QStringLiteral("/v1/charge/confirmation/") + laterChargeId,
                     ScriptedAnswer::json(200, R"({"success":true,"confirmed":true})"), "PUT");
    const LibDataContracts::PayResponse approved = pay(card(EntryType::MAGNETIC_STRIPE));
    ASSERT_TRUE(approved.isApproved);
    EXPECT_TRUE(*approved.isApproved);
    // The matching rows are read into a vector before the loop starts, so a status changed by a
    // confirmation does not disturb the iteration.
    for (const Entities::Transaction &row :
         unitOfWork->Transactions()->getByOperationStatus({OperationStatus::PENDING_CONFIRMATION}))
        ConfirmOperation(gateway, *unitOfWork).process(row.getchargeNsu());

    // Requests are collected by the common path prefix and not by the later charge's full path, so
    // a confirmation of the reversed charge would be counted too.
    const QList<RecordedRequest> confirmations = [&] {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests())
            if (request.path.startsWith(QStringLiteral("/v1/charge/confirmation/")))
                found.push_back(request);
        return found;
    }();
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations.front().path, QStringLiteral("/v1/charge/confirmation/") + laterChargeId);
    EXPECT_EQ(rowById(failedId)->getoperationStatus(), OperationStatus::PROCESSED);
    // The count is still one after the second sale and the confirmations, so the settled row was
    // not reversed again.
    EXPECT_EQ(requestsTo(kReversalPath).size(), 1);
}

// ---- Chip sale on the scripted PIN pad under the real device ---------------------------------

using devicetest::alpha;
using devicetest::fixedReply;
using devicetest::numeric;

// The PIN pad's card. The number recurs at the start of track 2, where the 3012 after the
// separator is the expiry, December 2030; chipCardReply() repeats it as 301231. Change these
// values together.
const QByteArray kPeerPan = "4111111111111111";
const QByteArray kPeerTrack2 = "4111111111111111=30122011000000000";
// 9F06 (the AID), 9F27, 9F36 and 5F34 (the PAN sequence number).
const QByteArray kPeerEmv = "9F0607A00000000310109F2701809F360200A15F340101";

// The reply is read by position: text is padded to its fixed width, and track 2 and the card
// number are each preceded by a two-digit length. Track 2 has 34 characters here, placed in a
// field of 37. A field of the wrong width would shift all that follow.
QByteArray chipCardReply()
{
    const QByteArray body = QByteArray("03") + "0" + "01" + "08" + "01" + "00" + alpha("", 76)
                          + numeric(kPeerTrack2.size(), 2) + alpha(kPeerTrack2, 37) + "000" + alpha("", 104)
                          + numeric(kPeerPan.size(), 2) + alpha(kPeerPan, 19) + "01" + alpha("VISA CREDITO", 16)
                          + "201" + alpha("TESTE/CARTAO", 26) + "301231" + QByteArray(39, '0') + "076" + "000";
    return fixedReply("GCR", "000", body);
}

// Answers the command with an online request and an entered PIN. The length before the tags counts
// bytes, not hex digits: kPeerEmv has 46 digits, so 23 is written in three digits.
QByteArray goOnlineWithPinReply()
{
    return fixedReply("GOC", "000",
                      QByteArray("2") + "0" "0" "0" "0" "1" "0123456789ABCDEF" "FFFF9876543210E00001"
                          + numeric(kPeerEmv.size() / 2, 3) + kPeerEmv + "000");
}

// The card's final approval after the gateway's answer. Tag 9F27 goes from 80, the request to go
// online, to 40, and the counter in 9F36 from 00A1 to 00A2. The 18 hex digits give a length of 9
// bytes.
QByteArray cardApprovesReply()
{
    const QByteArray emv = "9F2701409F360200A2";
    return fixedReply("FNC", "000", QByteArray("0") + numeric(emv.size() / 2, 3) + emv + "00" + "000");
}

// Builds a map of 100 positions with a single one set. The index counts from zero and must stay
// below 100; 16 sets the seventeenth character.
QByteArray keyMapReply(int index)
{
    QByteArray map(100, '0');
    map[index] = '1';
    return fixedReply("GEN", "000", "100" + map);
}

TEST_F(PayEndToEndTest, ChipSaleWithPinOnThePinPadEncryptedForTheGateway)
{
    // The sale gets only the public half of the pair. The test keeps the private half to decrypt
    // what the server recorded.
    const TestRsaKeyPair keys;
    f.tables.cardEncryptionKey = QString::fromUtf8(keys.publicPem());
    for (TmsDataContracts::AcquirerEmvTable &table : f.tables.emvTables) {
        // Numbering starts again for each acquirer's table, so its first AID becomes record 1 and
        // its second record 2. Together with the acquirer index this tells the records apart.
        quint16 record = 0;
        for (TmsDataContracts::Aid &aid : table.aids)
            aid.tableRecords = {{table.acquirerIndex, ++record}};
    }
    devicetest::PinpadRig rig;
    // Replies are chosen by the three-letter command code, except for GIN, where the parameter is
    // matched too. Other commands get no scripted reply from here.
    rig.peer.setResponder([](const QByteArray &command) -> std::optional<tarvex::test::AbecsPeer::Actions> {
        const QByteArray code = command.left(3);
        if (command.startsWith("GIN00200"))
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(devicetest::identityReply("000", "PPC930", "SN777"))};
        if (code == "GEN")
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(keyMapReply(16))};
        if (code == "GCR")
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(chipCardReply())};
        if (code == "GOC")
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(goOnlineWithPinReply())};
        if (code == "FNC")
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(cardApprovesReply())};
        return std::nullopt;
    });
    // The responder is installed before this, so commands sent while the device opens are already
    // answered by it.
    rig.open();
    // The rig owns the device on the stack, so the shared pointer gets a deleter that does
    // nothing. It does not extend the device's life: device_ must not be used once the test body
    // has ended.
    device_ = std::shared_ptr<IPaymentDevice>(&rig.device, [](IPaymentDevice *) {});
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::json(200, approvedChargeJson()), "POST");
    LogCapture log;

    // The card data is empty because the card comes from the PIN pad's GCR reply.
    const LibDataContracts::PayResponse answer = pay(Models::CardData(), 4200);

    EXPECT_TRUE(codes(answer).empty()) << (answer.errors.empty() ? "" : answer.errors.front().message.toStdString());
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    const QList<QByteArray> sentCodes = rig.codes();
    for (const char *command : {"GCR", "GOC", "FNC"})
        EXPECT_EQ(sentCodes.count(command), 1) << command;

    // The recorded body: the card fields travel encrypted and decrypt back to the card.
    const json transaction = authorizationBody().at("charge").at("transactions").at(0);
    const json card = transaction.at("card");
    // Decrypting proves that the encrypted fields hold the digits the PIN pad returned, which a
    // check for mere difference from the plain text would not.
    EXPECT_EQ(keys.decryptHex(QString::fromStdString(card.at("cardNumber").get<std::string>())), kPeerPan);
    EXPECT_EQ(keys.decryptHex(QString::fromStdString(card.at("track2").get<std::string>())), kPeerTrack2);
    EXPECT_FALSE(card.at("emvTags").get<std::string>().empty());
    EXPECT_TRUE(card.value("encryptedData", json()).empty());
    // The PIN block goes to the gateway exactly as the GOC reply delivered it.
    EXPECT_EQ(card.at("pinBlock"), "0123456789ABCDEF");
    EXPECT_EQ(transaction.at("amount"), 4200);

    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(rows().front().gettransactionId(), kChargeId);
    EXPECT_EQ(rows().front().getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(approvals, std::vector<bool>{true});
    EXPECT_EQ(host->receipts().size(), 1u);
    // Neither the card data nor the PIN block, nor the twenty digits that follow it in the GOC
    // reply, may appear in the log, although all of them passed through this sale.
    for (const QString &secret : {QString::fromLatin1(kPeerPan), QString::fromLatin1(kPeerTrack2),
                                  QStringLiteral("0123456789ABCDEF"), QStringLiteral("FFFF9876543210E00001")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.all().toStdString();
}

} // namespace
