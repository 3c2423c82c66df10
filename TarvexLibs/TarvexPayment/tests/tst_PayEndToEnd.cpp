// Whole sales through the pay operation and the real HTTPS gateway client against the loopback
// server: a chip card that refuses the approved charge (the reversal is owed in the database
// before it is sent, and settled when it is answered), and a charge whose answer is lost (found
// by the lookup, or left owing its reversal when the lookup is lost too).

#include "PayChainTestSupport.h"
#include "PayTestFixture.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

using namespace tarvex;
using namespace tarvex::test;
using nlohmann::json;

namespace {

const QString kChargeId = QStringLiteral("9a8b7c6d-0000-4a8b-b6f0-2c5e8d9a1f30");
const QString kAuthorizationPath = QStringLiteral("/v1/charge/authorization");
const QString kLookupPath = QStringLiteral("/v1/charge");
const QString kReversalPath = QStringLiteral("/v1/charge/reversal/") + kChargeId;

// The gateway client, noting what the database holds when a reversal is about to leave.
class WatchedGateway : public TarvexGateway
{
public:
    using TarvexGateway::TarvexGateway;

    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        if (beforeReversal)
            beforeReversal();
        return TarvexGateway::chargeReversal(request);
    }

    std::function<void()> beforeReversal;
};

QByteArray approvedChargeJson()
{
    GatewayDataContracts::ChargeResponse answer = chargeAnswer(kChargeId, true);
    answer.charge->transactions.card.cardNumber = QStringLiteral("411111******1111");
    return QByteArray::fromStdString(json(answer).dump());
}

class PayEndToEndTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        DatabaseNetworkTest::SetUp();
        qputenv("GPRS_API_GATEWAY_URL", server.url().toString().toUtf8());
        tokens = std::make_shared<HttpTokenManager>(*unitOfWork);
        tokens->setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        gateway = std::make_shared<WatchedGateway>(tokens);
        gateway->setRequestTimeout(400);
        f.tables.cardEncryptionKey.clear();
        device->setEmvTables(f.tables);
        device->loadAids(f.tables);
    }

    void TearDown() override
    {
        gateway.reset();
        tokens.reset();
        qunsetenv("GPRS_API_GATEWAY_URL");
        DatabaseNetworkTest::TearDown();
    }

    LibDataContracts::PayResponse pay(const Models::CardData &card, quint64 amount = 1000)
    {
        device->setCard(card);
        LibDataContracts::PayRequest sale;
        sale.paymentType = PaymentType::CREDIT;
        sale.amount = amount;
        PayOperationRequest request(sale, f.tables, f.merchant);
        PayOperation operation(
            device, host, gateway, f.tms, *unitOfWork,
            [this](TransactionStatus::CODE status, const QString &text) { statuses.emplace_back(status, text); },
            [this](bool approved) { approvals.push_back(approved); });
        operation.setSleepFunction([this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
        return operation.process(request);
    }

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
    static std::vector<int> codes(const LibDataContracts::PayResponse &answer)
    {
        std::vector<int> result;
        for (const Models::Error &e : answer.errors)
            result.push_back(e.errorCode);
        return result;
    }
    json authorizationBody() const
    {
        const QList<RecordedRequest> sent = requestsTo(kAuthorizationPath);
        return sent.size() == 1 ? bodyOf(sent.front()) : json();
    }

    PayFixture f;
    std::shared_ptr<ChainDevice> device = std::make_shared<ChainDevice>();
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
    std::shared_ptr<HttpTokenManager> tokens;
    std::shared_ptr<WatchedGateway> gateway;
    std::vector<std::pair<TransactionStatus::CODE, QString>> statuses;
    std::vector<bool> approvals;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(PayEndToEndTest, CardRefusingTheApprovedChargeIsReversed)
{
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::json(200, approvedChargeJson()), "POST");
    const QByteArray reversed = QByteArray::fromStdString(
        json{{"success", true}, {"canceled", true}, {"charge", json(*chargeAnswer(kChargeId, false).charge)}}.dump());
    server.setAnswer(kReversalPath, ScriptedAnswer::json(200, reversed), "PUT");
    FinishChipResponse refusal;
    refusal.approved = false;
    device->queueFinishChip(refusal);
    std::optional<Entities::Transaction> whenReversing;
    gateway->beforeReversal = [&] { whenReversing = rows().front(); };
    LogCapture log;

    const LibDataContracts::PayResponse answer = pay(card(EntryType::EMV));

    ASSERT_TRUE(whenReversing);
    EXPECT_EQ(whenReversing->getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(whenReversing->gettransactionId(), kChargeId);
    ASSERT_EQ(requestsTo(kReversalPath).size(), 1);
    const json body = bodyOf(requestsTo(kReversalPath).front());
    EXPECT_EQ(body.at("reversionReason"), "FncDenial");
    EXPECT_EQ(body.at("pan"), TestCards::visa); // no card key: as read, over verified TLS

    ASSERT_EQ(rows().size(), 1u);
    const Entities::Transaction row = rows().front();
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(row.gettransactionId(), kChargeId);
    EXPECT_EQ(row.getamount(), 1000u);
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(codes(answer), std::vector<int>{-1962});
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    const auto reverting = std::find_if(statuses.begin(), statuses.end(), [](const auto &s) {
        return s.first == TransactionStatus::PROCESSING_REVERSION;
    });
    ASSERT_NE(reverting, statuses.end());
    EXPECT_EQ(reverting->second, QStringLiteral("TRANSAÇÃO NEGADA PELO CARTÃO. REVERTENDO TRANSAÇÃO"));
    EXPECT_FALSE(log.contains(QString::fromLatin1(TestCards::visa)));
    EXPECT_FALSE(log.contains(TestCards::track2(TestCards::visa)));
}

TEST_F(PayEndToEndTest, LostChargeAnswerFoundByTheLookup)
{
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    server.setAnswer(kLookupPath, ScriptedAnswer::json(200, approvedChargeJson()), "GET");

    const LibDataContracts::PayResponse answer = pay(card(EntryType::MAGNETIC_STRIPE));

    ASSERT_EQ(requestsTo(kLookupPath).size(), 1);
    const QString merchantTransactionId =
        QString::fromStdString(authorizationBody().at("charge").at("transactions").at(0).at("merchantTransactionId").get<std::string>());
    EXPECT_EQ(requestsTo(kLookupPath).front().query.queryItemValue(QStringLiteral("merchantTransactionId")),
              merchantTransactionId);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    ASSERT_TRUE(answer.isApproved);
    EXPECT_TRUE(*answer.isApproved);
    EXPECT_TRUE(codes(answer).empty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().gettransactionId(), kChargeId);
    EXPECT_EQ(rows().front().getmerchantTransactionId(), merchantTransactionId);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(approvals, std::vector<bool>{true});
    EXPECT_EQ(host->receipts().size(), 1u);
}

TEST_F(PayEndToEndTest, LostChargeAndLostLookupLeaveTheReversalOwed)
{
    server.setAnswer(kAuthorizationPath, ScriptedAnswer::hang(), "POST");
    server.setAnswer(kLookupPath, ScriptedAnswer::hang(), "GET");

    const LibDataContracts::PayResponse answer = pay(card(EntryType::MAGNETIC_STRIPE));

    EXPECT_EQ(requestsTo(kLookupPath).size(), 1);
    ASSERT_FALSE(codes(answer).empty());
    EXPECT_EQ(codes(answer).back(), -1957);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    EXPECT_EQ(rows().front().getmaskedPan(), QStringLiteral("411111******1111"));
    EXPECT_EQ(approvals, std::vector<bool>{false});
    EXPECT_TRUE(host->receipts().empty());
    EXPECT_TRUE(requestsTo(kReversalPath).isEmpty()); // the pending-transactions worker settles it
}

} // namespace
