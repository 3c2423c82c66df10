// A sale's life after the payment, over the gateway and PIN-pad simulators: the sale's row is
// stored as the pay chain stores an approved sale that awaits confirmation, then the sale is
// confirmed and cancelled with the same card; and a cancellation whose answer was lost is tried
// again after the gateway had cancelled the charge.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/FinalizeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The gateway simulator whose cancellations can lose their answer: the charge is cancelled, but
// the terminal gets a time-out instead of the answer.
class LossyGatewaySimulator : public GatewaySimulator
{
public:
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override
    {
        ++cancellations;
        GatewayDataContracts::CancelResponse answer = GatewaySimulator::chargeCancel(request);
        if (loseAnswer)
            throw Exception(Exception::CODE(-1983), QStringLiteral("No answer within 120000 ms"));
        return answer;
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        ++lookups;
        return GatewaySimulator::getChargeById(chargeId);
    }

    bool loseAnswer = false;
    int cancellations = 0;
    int lookups = 0;
};

class CancelEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.isValid());
        gateway->setSleeper([](int) {});
        device->setCard(stripeCard());
    }

    // The approved sale as the pay chain leaves it: stored, awaiting confirmation.
    quint64 storeApprovedSale()
    {
        Entities::Transaction row = saleRow(kSaleNsu, OperationStatus::PENDING_CONFIRMATION);
        row.setneedCompletion(true);
        row.setisCaptured(false);
        return db.store(row);
    }

    // What the gateway now holds for the sale.
    void gatewayHolds(const GatewayDataContracts::Charge &charge)
    {
        gateway->setChargeResponse(chargeAnswer(charge));
    }

    LibDataContracts::CancelResponse cancel(const QString &nsu)
    {
        CancelOperation operation(device, callbacks, gateway, *db.unitOfWork, tables, merchant, {});
        return operation.process(cancelRequest(nsu));
    }

    TemporaryTransactionDatabase db;
    std::shared_ptr<LossyGatewaySimulator> gateway = std::make_shared<LossyGatewaySimulator>();
    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    std::shared_ptr<ReceiptCallbacks> callbacks = std::make_shared<ReceiptCallbacks>();
    TmsDataContracts::EmvTablesResponse tables = cancelTables();
    TmsDataContracts::Merchant merchant;
};

TEST_F(CancelEndToEndTest, SaleConfirmedThenCancelledWithTheSameCard)
{
    const quint64 id = storeApprovedSale();

    const LibDataContracts::ConfirmResponse confirmed = ConfirmOperation(gateway, *db.unitOfWork).process("123");

    ASSERT_TRUE(confirmed.success);
    EXPECT_EQ(confirmed.acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_EQ(db.byId(id)->getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_TRUE(db.byId(id)->getisCaptured());

    gatewayHolds(saleCharge());
    const LibDataContracts::CancelResponse cancelled = cancel(QStringLiteral("123"));

    EXPECT_TRUE(cancelled.success);
    EXPECT_TRUE(cancelled.canceled);
    EXPECT_TRUE(cancelled.errors.empty());
    EXPECT_EQ(cancelled.acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_EQ(cancelled.entryType, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(gateway->cancellations, 1);

    // Printed once, merchant copy and cardholder copy, with the masked card number.
    ASSERT_EQ(callbacks->printed.size(), 1u);
    const auto &[merchantLines, cardholderLines] = callbacks->printed.front();
    EXPECT_TRUE(merchantLines.join('\n').contains(QStringLiteral("545301******0018")));
    EXPECT_FALSE(cardholderLines.isEmpty());
    ASSERT_TRUE(cancelled.charge);
    EXPECT_EQ(cancelled.charge->merchantReceipt, merchantLines);
    EXPECT_EQ(cancelled.charge->cardholderReceipt, cardholderLines);

    // The one row of the sale, settled as cancelled and holding the printed receipts.
    const std::vector<Entities::Transaction> rows = db.all();
    ASSERT_EQ(rows.size(), 1u);
    const Entities::Transaction &row = rows.front();
    EXPECT_EQ(row.getId(), id);
    EXPECT_EQ(row.getchargeNsu(), kSaleNsu);
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(row.getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(row.getisCanceled());
    EXPECT_FALSE(row.getcancelationDateTime().isEmpty());
    EXPECT_EQ(row.getmerchantReceipt(), merchantLines.join('\n'));
    EXPECT_EQ(row.getcardholderReceipt(), cardholderLines.join('\n'));
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("545301******0018"));

    const QString approved = pinpad(FinalizeCancelationHandler::approvedText());
    EXPECT_EQ(device->displayTexts().last(), approved);
    EXPECT_EQ(device->removals, QStringList{approved});
}

TEST_F(CancelEndToEndTest, RetryAfterALostAnswerFindsTheChargeCancelledAndStoresIt)
{
    const quint64 id = storeApprovedSale();
    ASSERT_TRUE(ConfirmOperation(gateway, *db.unitOfWork).process("123").success);
    gatewayHolds(saleCharge());

    // The gateway cancels, but its answer is lost.
    gateway->loseAnswer = true;
    const LibDataContracts::CancelResponse lost = cancel(QStringLiteral("123"));

    ASSERT_EQ(lost.errors.size(), 1u);
    EXPECT_EQ(lost.errors[0].errorCode, -1983);
    EXPECT_FALSE(lost.success);
    EXPECT_FALSE(db.byId(id)->getisCanceled());
    EXPECT_TRUE(callbacks->printed.empty());

    // Tried again: the gateway holds the charge cancelled.
    GatewayDataContracts::Charge cancelledCharge = *cancelledAnswer().charge;
    gatewayHolds(cancelledCharge);
    gateway->loseAnswer = false;
    const LibDataContracts::CancelResponse retried = cancel(QStringLiteral("123"));

    ASSERT_EQ(retried.errors.size(), 1u);
    EXPECT_EQ(retried.errors[0].errorCode, -1950);
    EXPECT_EQ(retried.errors[0].description, QStringLiteral("Transação '000000123' já cancelada"));
    EXPECT_FALSE(retried.success);
    EXPECT_EQ(gateway->cancellations, 1);
    EXPECT_TRUE(callbacks->printed.empty());
    EXPECT_EQ(device->displayTexts().last(), pinpad(QStringLiteral("  TRANSAÇÃO JÁ     CANCELADA")));
    const std::vector<Entities::Transaction> rows = db.all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getId(), id);
    EXPECT_EQ(rows[0].getoperationStatus(), OperationStatus::PROCESSED);
    EXPECT_EQ(rows[0].getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_TRUE(rows[0].getisCanceled());
    EXPECT_EQ(rows[0].getcancelationDateTime(),
              TransactionRepository::storedTime(cancelledCharge.transactions.canceledDateTime));

    // Once stored as cancelled, the gateway is not asked again.
    const int lookups = gateway->lookups;
    EXPECT_EQ(cancel(QStringLiteral("000000123")).errors.at(0).errorCode, -1950);
    EXPECT_EQ(gateway->lookups, lookups);
}

} // namespace
