// The rule every owed reversal is settled by (the pay chain's own reversal, the undo of a sale,
// the settlement worker): the charge in the reversal's answer settles the row only when it shows
// the money released; any other status of the row's own charge leaves the reversal owed, and so
// does an answer without a charge or with a charge that is not the row's.

#include "TarvexPayment/Controller/Core/OwedReversalRule.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Repositories/RepositoryCore.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvex;

namespace {

const QString kChargeId = QStringLiteral("charge-owed");

Entities::Transaction owingRow()
{
    Entities::Transaction row;
    row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
    row.settransactionId(kChargeId);
    row.setmerchantTransactionId(QStringLiteral("mtid-owed"));
    row.setchargeNsu(QStringLiteral("000000321"));
    row.setchargeStatus(ChargeStatus::AUTHORIZED);
    row.setamount(1500);
    row.setmaskedPan(QStringLiteral("545301******0018"));
    row.setmerchantReceipt(QStringLiteral("VIA ESTABELECIMENTO"));
    return row;
}

// The reversal's answer: the row's own charge (its id only, as a reversal answers) in `status`.
std::shared_ptr<GatewayDataContracts::Charge> answered(ChargeStatus::CODE status, const QString &id = kChargeId)
{
    auto charge = std::make_shared<GatewayDataContracts::Charge>();
    charge->id = id;
    charge->chargeStatus = status;
    charge->transactions.amount = 1500;
    charge->transactions.isCanceled = true; // the answer's flags say nothing: the status does
    return charge;
}

struct StatusCase
{
    ChargeStatus::CODE status;
    OwedReversalRule::Step step;
    bool settles;
};

const StatusCase kStatuses[] = {
    {ChargeStatus::CANCELED, OwedReversalRule::Step::Settled, true},
    {ChargeStatus::NOT_AUTHORIZED, OwedReversalRule::Step::Settled, true},
    {ChargeStatus::AUTHORIZED, OwedReversalRule::Step::Reverse, false},
    {ChargeStatus::PRE_AUTHORIZED, OwedReversalRule::Step::Reverse, false},
    {ChargeStatus::PARTIAL, OwedReversalRule::Step::Reverse, false},
    {ChargeStatus::PENDING, OwedReversalRule::Step::Wait, false},
    {ChargeStatus::UNDEFINED, OwedReversalRule::Step::Wait, false},
};

TEST(OwedReversalRule, OnlyTheRowsChargeShowingTheMoneyReleasedSettlesIt)
{
    for (const StatusCase &c : kStatuses) {
        SCOPED_TRACE(QMetaEnum::fromType<ChargeStatus::CODE>().valueToKey(c.status));
        EXPECT_EQ(OwedReversalRule::stepFor(c.status), c.step);

        Entities::Transaction row = owingRow();
        EXPECT_EQ(OwedReversalRule::applyReversalAnswer(row, answered(c.status)), c.settles);
        EXPECT_EQ(row.getoperationStatus(),
                  int(c.settles ? OperationStatus::PROCESSED : OperationStatus::PENDING_REVERSAL));
        // The row's own charge is copied whatever it shows; the identifiers the answer leaves
        // out stay, so that the next lookup and reversal still find it.
        EXPECT_EQ(row.getchargeStatus(), int(c.status));
        EXPECT_EQ(row.gettransactionId(), kChargeId);
        EXPECT_EQ(row.getmerchantTransactionId(), QStringLiteral("mtid-owed"));
        EXPECT_EQ(row.getchargeNsu(), QStringLiteral("000000321"));
        EXPECT_EQ(row.getmerchantReceipt(), QStringLiteral("VIA ESTABELECIMENTO"));
    }
}

// An answer without a charge, or with another charge (even one that shows money released),
// settles nothing and writes nothing over the row but the owed state.
TEST(OwedReversalRule, AnswerWithoutTheRowsChargeLeavesItOwed)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<GatewayDataContracts::Charge> charge;
        bool rowHasChargeId = true;
    };
    std::shared_ptr<GatewayDataContracts::Charge> elsewhere = answered(ChargeStatus::CANCELED, QString());
    elsewhere->transactions.merchantTransactionId = QStringLiteral("mtid-other");
    const Case cases[] = {
        {"no charge", nullptr},
        {"another charge, cancelled", answered(ChargeStatus::CANCELED, QStringLiteral("charge-other"))},
        {"a cancelled charge without an id", answered(ChargeStatus::CANCELED, QString())},
        // A row whose charge id never came is known by its merchant transaction id.
        {"row without a charge id, a cancelled charge without one for another merchant transaction", elsewhere, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Entities::Transaction before = owingRow();
        if (!c.rowHasChargeId)
            before.settransactionId(QString());
        Entities::Transaction row = before;
        EXPECT_FALSE(OwedReversalRule::applyReversalAnswer(row, c.charge));
        EXPECT_EQ(RepositoryCore::writtenColumns(row), RepositoryCore::writtenColumns(before));
    }
}

} // namespace
