// The undo of a sale awaiting confirmation over the real HTTPS gateway client and the loopback
// server, when the gateway's answer to the reversal carries no charge: an empty or unreadable
// body, or a bad gateway without one. The client reports these as errors, not exceptions; the
// reversal is owed all the same, so the sale can no longer be confirmed and the pending-transactions
// worker sends the reversal again.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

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
        GatewayTest::SetUp();
        gateway->setRequestTimeout(400);
        device->setCard(stripeCard());
    }

    LibDataContracts::CancelResponse undo(const QString &nsu)
    {
        CancelOperation operation(device, callbacks, gateway, *unitOfWork, tables, merchant, {});
        return operation.process(cancelRequest(nsu, true));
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

} // namespace
