// A QR charge copied onto a row of the local transactions table.

#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarvex;
using QRCodeGatewayDataContracts::Charge;
using QRCodePayment::Mapping;

namespace {

// Fixture that gives each test a fresh approved PIX charge and a default row. A test may preload
// the row or alter the charge, then runs the mapping and reads the row back. GoogleTest builds a
// new fixture object for each test, so such changes do not leak into the next one.
class QRCodeMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        charge.nsu = QStringLiteral("123");
        charge.id = QStringLiteral("abc");
        charge.merchantChargeId = QStringLiteral("mc-1");
        charge.chargeStatus = ChargeStatus::AUTHORIZED;
        charge.transaction.amount = 1500;
        charge.transaction.paymentType = PaymentType::PIX;
        charge.transaction.acquirerCode = AcquirerEnum::VEVUVOZI;
        charge.transaction.isApproved = true;
        charge.transaction.merchantReceipt = {QStringLiteral("A"), QStringLiteral("B")};
        charge.transaction.creationDateTime = QStringLiteral("2026-03-10T10:00:00");
    }

    Charge charge;
    Entities::Transaction row;
};

TEST_F(QRCodeMappingTest, CopiesTheChargeOntoTheRow)
{
    // The row starts with a status the mapping must overwrite, read back as -1 below, and with
    // four columns it must leave alone. A mapping that replaced the whole row with a new one would
    // fail on those four.
    row.setoperationStatus(OperationStatus::PROCESSED);
    row.setId(41);
    row.setcurrency(986);
    row.setmaskedPan(QStringLiteral("545301******0019"));
    row.setinstallmentNumber(3);

    Mapping::toTransactionEntity(charge, row);

    EXPECT_EQ(row.getchargeNsu(), QStringLiteral("123"));
    EXPECT_EQ(row.gettransactionId(), QStringLiteral("abc"));
    EXPECT_EQ(row.getmerchantChargeId(), QStringLiteral("mc-1"));
    // Enums are stored as integers, so the literals 1 and 8 pin the stored values: renumbering
    // AUTHORIZED or PIX fails here.
    EXPECT_EQ(row.getchargeStatus(), 1);
    EXPECT_EQ(row.getamount(), 1500u);
    EXPECT_EQ(row.getpaymentType(), 8);
    EXPECT_EQ(row.getacquirerName(), QStringLiteral("Vevuvozi"));
    EXPECT_TRUE(row.getisApproved());
    EXPECT_FALSE(row.getisCanceled());
    // The receipt's list of lines goes into one column, joined by a line break.
    EXPECT_EQ(row.getmerchantReceipt(), QStringLiteral("A\nB"));
    EXPECT_EQ(row.getcardholderReceipt(), QString());
    // The gateway's local time, kept with the offset in force as it came.
    EXPECT_EQ(row.getcreationDateTime(), TransactionRepository::storedTime(QStringLiteral("2026-03-10T10:00:00")));
    // The text has no offset, so it counts as local time. Comparing instants holds in whatever
    // zone the test runs.
    EXPECT_EQ(TransactionRepository::instantOf(row.getcreationDateTime()),
              QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(row.getentryMode(), 6);
    EXPECT_EQ(row.getoperationStatus(), -1);
    // Columns the charge does not have keep what the row held.
    EXPECT_EQ(row.getId(), 41u);
    EXPECT_EQ(row.getcurrency(), 986);
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("545301******0019"));
    EXPECT_EQ(row.getinstallmentNumber(), 3);
}

TEST_F(QRCodeMappingTest, AcquirerWithoutAWordGivesAnEmptyName)
{
    for (const int acquirer : {int(AcquirerEnum::UNDEFINED), 42}) {
        // Refilled on each pass, so an empty name proves the mapping cleared the column and did
        // not just skip it.
        row.setacquirerName(QStringLiteral("Stone"));
        charge.transaction.acquirerCode = static_cast<AcquirerEnum::CODE>(acquirer);
        EXPECT_NO_THROW(Mapping::toTransactionEntity(charge, row));
        EXPECT_EQ(row.getacquirerName(), QString()) << acquirer;
    }
}

} // namespace
