// The undo of a sale awaiting confirmation over the real HTTPS gateway client and the loopback
// server, when the gateway's answer to the reversal carries no charge: an empty or unreadable
// body, or a bad gateway without one. The client reports these as errors, not exceptions; the
// reversal is owed all the same, so the sale can no longer be confirmed and the pending-transactions
// worker sends the reversal again. And a cancellation or undo whose lookup answers a charge that
// is not the stored sale's: nothing is cancelled and the row stays as it was.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexPersistence/Model/Repositories/RepositoryCore.h"
#include "TestSupport/LogCapture.h"

using namespace tarvex;
using namespace tarvex::test;
using nlohmann::json;

namespace {

// The cancel chain looks the sale up by its NSU.
const QString kChargePath = QStringLiteral("/v1/charge/") + kSaleNsu;
const QString kReversalPath = QStringLiteral("/v1/charge/reversal/") + kSaleChargeId;

class UndoEndToEndTest : public GatewayTest<TarvexGateway>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GatewayTest::SetUp());
        gateway->setRequestTimeout(400);
        device->setCard(stripeCard());
    }

    LibDataContracts::CancelResponse undo(const QString &nsu) { return cancel(nsu, true); }
    LibDataContracts::CancelResponse cancel(const QString &nsu, bool reversal)
    {
        CancelOperation operation(device, callbacks, gateway, *unitOfWork, tables, merchant, {});
        return operation.process(cancelRequest(nsu, reversal));
    }
    Entities::Transaction stored(quint64 id) const
    {
        return unitOfWork->Transactions()->getAll({QStringLiteral("WHERE id=?"), {id}}).at(0);
    }

    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    std::shared_ptr<ReceiptCallbacks> callbacks = std::make_shared<ReceiptCallbacks>();
    TmsDataContracts::EmvTablesResponse tables = cancelTables();
    TmsDataContracts::Merchant merchant;
};

TEST_F(UndoEndToEndTest, UndoAnsweredWithoutAChargeIsOwedAndCannotBeConfirmed)
{
    struct Case
    {
        const char *name;
        ScriptedAnswer reversal;
        int error; // the client's error for the answer
    };
    const Case cases[] = {
        {"empty answer", ScriptedAnswer::json(200, QByteArray()), -1957},
        {"unreadable answer", ScriptedAnswer::json(200, R"({"success": "yes"})"), -1953},
        {"bad gateway without a body", ScriptedAnswer::json(502, QByteArray()), 0},
        {"gateway time-out without a body", ScriptedAnswer::json(504, QByteArray()), 0},
    };
    GatewayDataContracts::Charge waiting = saleCharge();
    waiting.transactions.needCompletion = true;
    const QByteArray lookedUp = QByteArray::fromStdString(json(chargeAnswer(waiting)).dump());
    const QByteArray released = QByteArray::fromStdString(
        json{{"success", true}, {"canceled", true}, {"charge", json(*cancelledAnswer().charge)}}.dump());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        unitOfWork->Transactions()->deleteAll({});
        Entities::Transaction sale = saleRow(kSaleNsu, OperationStatus::PENDING_CONFIRMATION);
        sale.setneedCompletion(true);
        const quint64 id = unitOfWork->Transactions()->insert(sale).id;
        server.setAnswer(kChargePath, ScriptedAnswer::json(200, lookedUp), "GET");
        server.queueAnswer(kReversalPath, c.reversal, "PUT");

        const LibDataContracts::CancelResponse answer = undo(QStringLiteral("123"));

        EXPECT_FALSE(answer.success);
        EXPECT_FALSE(answer.canceled);
        if (c.error != 0) {
            ASSERT_FALSE(answer.errors.empty());
            EXPECT_EQ(answer.errors.front().errorCode, c.error);
        }
        ASSERT_EQ(requestsTo(kReversalPath).size(), 1);
        const Entities::Transaction owed = stored(id);
        EXPECT_EQ(owed.getoperationStatus(), OperationStatus::PENDING_REVERSAL);
        EXPECT_EQ(owed.gettransactionId(), kSaleChargeId);

        // What the host asked to undo is never confirmed afterwards.
        const auto refused = thrownException([&] { ConfirmOperation(gateway, *unitOfWork).process("123"); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->first, -1968);
        EXPECT_TRUE(requestsTo(QStringLiteral("/v1/charge/confirmation/") + kSaleChargeId).isEmpty());

        // The worker finds the charge still held and reverses it; released, the row settles.
        server.setAnswer(QStringLiteral("/v1/charge"), ScriptedAnswer::json(200, lookedUp), "GET");
        server.setAnswer(kReversalPath, ScriptedAnswer::json(200, released), "PUT");
        PendingTransactionsWorker worker(*gateway, *unitOfWork, tables);
        worker.updatePendingTransactionsList();
        worker.processPendingTransactions();

        EXPECT_EQ(requestsTo(kReversalPath).size(), 2);
        EXPECT_EQ(stored(id).getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(stored(id).getchargeStatus(), ChargeStatus::CANCELED);
    }
}

// The lookup by NSU answers a charge that is not the stored sale's: another charge, also one
// without a charge id, for another merchant transaction, of another amount and card. Neither a
// cancellation nor an undo goes further than the lookup: the answer is "not found" and the row
// keeps what it had. A row without a charge id is known by its merchant transaction id only.
TEST_F(UndoEndToEndTest, LookedUpChargeThatIsNotTheRowsChangesNothing)
{
    struct Case
    {
        const char *name;
        bool rowHasChargeId;
        QString answeredChargeId;
    };
    const Case cases[] = {
        {"row with a charge id, answered charge without one", true, QString()},
        {"row without a charge id, answered charge without one", false, QString()},
        {"row with a charge id, answered charge of another id", true,
         QStringLiteral("0ther000-0000-4000-8000-000000000000")},
    };
    for (const bool reversal : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(reversal ? "undo, " : "cancellation, ") + c.name);
            server.reset();
            unitOfWork->Transactions()->deleteAll({});
            Entities::Transaction sale =
                saleRow(kSaleNsu, reversal ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PROCESSED);
            sale.setneedCompletion(reversal);
            if (!c.rowHasChargeId)
                sale.settransactionId(QString());
            const quint64 id = unitOfWork->Transactions()->insert(sale).id;
            const Entities::Transaction before = stored(id);

            GatewayDataContracts::Charge other = saleCharge();
            other.id = c.answeredChargeId;
            other.merchantChargeId = QStringLiteral("CANNED");
            other.transactions.merchantTransactionId = QStringLiteral("2");
            other.transactions.amount = 1500;
            other.transactions.card.cardNumber = QStringLiteral("411111******1111");
            server.setAnswer(kChargePath, ScriptedAnswer::json(200, QByteArray::fromStdString(json(chargeAnswer(other)).dump())),
                             "GET");
            const QByteArray released = QByteArray::fromStdString(
                json{{"success", true}, {"canceled", true}, {"charge", json(*cancelledAnswer().charge)}}.dump());
            server.setAnswer(QStringLiteral("/v1/charge/cancelation/") + kSaleChargeId, ScriptedAnswer::json(200, released), "PUT");
            server.setAnswer(kReversalPath, ScriptedAnswer::json(200, released), "PUT");
            tarvex::test::LogCapture log;

            const LibDataContracts::CancelResponse answer = cancel(QStringLiteral("123"), reversal);

            EXPECT_FALSE(answer.success);
            EXPECT_FALSE(answer.canceled);
            EXPECT_EQ(errorCodes(answer), std::vector<int>{-1987});
            QStringList sent;
            for (const RecordedRequest &request : server.requests())
                sent << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
            EXPECT_EQ(sent, QStringList{QStringLiteral("GET ") + kChargePath});
            const Entities::Transaction after = stored(id);
            EXPECT_EQ(after.getamount(), 1000);
            EXPECT_EQ(after.getmaskedPan(), QStringLiteral("545301******0018"));
            EXPECT_EQ(after.getoperationStatus(), before.getoperationStatus());
            EXPECT_EQ(RepositoryCore::writtenColumns(after), RepositoryCore::writtenColumns(before));
            EXPECT_EQ(unitOfWork->Transactions()->getAll({}).size(), 1u);
            EXPECT_FALSE(log.lines(QtCriticalMsg).filter(QStringLiteral("not the row's own")).isEmpty());
        }
    }
}

} // namespace
