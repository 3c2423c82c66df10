// Conversions between the gateway's charge, the stored row and the public summary; the public
// cancellation answer; the summarised report.

#include "PaymentStateFixture.h"

#include "TarvexPayment/Controller/Core/Mapping.h"

#include "TarvexCommon/EmvTags/EmvTags.h"


#include <gtest/gtest.h>

using namespace tarvex;
using test::PaymentState;

namespace {

// Builds an answer in which neighbouring fields differ, so that swapped ones show up: three
// separate times, and separate identifiers for the charge, the merchant's charge, the merchant's
// transaction and the host. The cancellation time is filled although isCanceled is not set, which
// lets tests check that the flag is not worked out from the time.
GatewayDataContracts::Charge gatewayCharge()
{
    GatewayDataContracts::Charge charge;
    charge.id = QStringLiteral("ch-9");
    charge.merchantChargeId = QStringLiteral("mc-9");
    charge.origin = QStringLiteral("CAIXA-02");
    charge.nsu = QStringLiteral("000000077");
    charge.chargeStatus = ChargeStatus::AUTHORIZED;
    // A reference, so the assignments below land in the charge that is returned; a copy would lose
    // them.
    GatewayDataContracts::TransactionResult &t = charge.transactions;
    t.isApproved = true;
    t.needCompletion = true;
    t.paymentType = PaymentType::CREDIT;
    t.installmentType = InstallmentType::ISSUER;
    t.installmentNumber = 4;
    t.amount = 9900;
    t.isCapture = true;
    t.merchantTransactionId = QStringLiteral("mt-9");
    t.acquirer = AcquirerEnum::PAGSEGURO;
    t.creationDateTime = QStringLiteral("2024-03-01T12:00:00.000Z");
    t.captureDateTime = QStringLiteral("2024-03-01T12:00:05.000Z");
    t.canceledDateTime = QStringLiteral("2024-03-02T09:00:00.000Z");
    t.transactionId = QStringLiteral("host-9");
    t.authorizationCode = QStringLiteral("AUT1");
    t.authorizationResponseCode = QStringLiteral("00");
    t.merchantReceipt = {QStringLiteral("LINHA 1"), QStringLiteral("LINHA 2")};
    t.cardholderReceipt = {QStringLiteral("CLIENTE")};
    t.card.cardNumber = QStringLiteral("545301******0019");
    t.card.aid = QStringLiteral("A0000000041010");
    t.card.entryMode = EntryType::CONTACTLESS_EMV;
    t.card.cardholderName = QStringLiteral("MARIA");
    t.card.brand = CardBrandEnum::MASTERCARD;
    // Held by shared pointer, which a later test uses to check that the public answer carries this
    // very object.
    t.card.balance = std::make_shared<int>(10);
    return charge;
}

// Follows a full charge into an empty row. The last argument is false here, and both receipts are
// written; the next test passes true and finds the stored ones kept.
TEST(TransactionMapping, GatewayChargeToRow)
{
    const GatewayDataContracts::Charge charge = gatewayCharge();
    Entities::Transaction row;
    // Set beforehand to a recognisable value so that the check at the end can tell "left alone"
    // from "written with a default".
    row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    Mapping::toTransactionEntity(charge, row, false);

    EXPECT_EQ(row.getchargeNsu(), QStringLiteral("000000077"));
    EXPECT_EQ(row.getentryMode(), EntryType::CONTACTLESS_EMV);
    EXPECT_EQ(row.getchargeStatus(), ChargeStatus::AUTHORIZED);
    EXPECT_EQ(row.getaid(), QStringLiteral("A0000000041010"));
    EXPECT_EQ(row.getbrand(), CardBrandEnum::MASTERCARD);
    EXPECT_EQ(row.getpaymentType(), PaymentType::CREDIT);
    EXPECT_EQ(row.getinstallmentNumber(), 4);
    EXPECT_EQ(row.getinstallmentType(), InstallmentType::ISSUER);
    EXPECT_EQ(row.getamount(), 9900u);
    // The row stores the acquirer as a word, not as the enum value. Reading it back depends on the
    // exact spelling, so a change here must match the conversion in the other direction.
    EXPECT_EQ(row.getacquirerName(), QStringLiteral("PagSeguro"));
    EXPECT_EQ(row.getmerchantChargeId(), QStringLiteral("mc-9"));
    EXPECT_TRUE(row.getisApproved());
    // Stays false although the charge carries a cancellation time: the flag is copied from the
    // gateway's own flag.
    EXPECT_FALSE(row.getisCanceled());
    EXPECT_TRUE(row.getneedCompletion());
    EXPECT_TRUE(row.getisCaptured());
    // The names cross over here. The row's transactionId is the charge's id, ch-9, whereas the
    // charge's own transactionId, host-9, goes to hostNsu.
    EXPECT_EQ(row.gettransactionId(), QStringLiteral("ch-9"));
    EXPECT_EQ(row.getmerchantTransactionId(), QStringLiteral("mt-9"));
    EXPECT_EQ(row.getcreationDateTime(), QStringLiteral("2024-03-01T12:00:00.000Z"));
    EXPECT_EQ(row.getcaptureDateTime(), QStringLiteral("2024-03-01T12:00:05.000Z"));
    EXPECT_EQ(row.getcancelationDateTime(), QStringLiteral("2024-03-02T09:00:00.000Z"));
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("545301******0019"));
    // The lines of a receipt become one text joined by line feeds, with none at the end.
    EXPECT_EQ(row.getmerchantReceipt(), QStringLiteral("LINHA 1\nLINHA 2"));
    EXPECT_EQ(row.getcardholderReceipt(), QStringLiteral("CLIENTE"));
    EXPECT_EQ(row.gethostNsu(), QStringLiteral("host-9"));
    EXPECT_EQ(row.getauthorizationCode(), QStringLiteral("AUT1"));
    EXPECT_EQ(row.getauthorizationResponseCode(), QStringLiteral("00"));
    // Not the converter's fields.
    EXPECT_EQ(row.getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_EQ(row.getcurrency(), 986);
}

// Runs two conversions on one row, the second relying on what the first left there, so their order
// must not change.
TEST(TransactionMapping, RowDetailsOfPreAuthorisationsReceiptsAndCardNumbers)
{
    GatewayDataContracts::Charge charge = gatewayCharge();
    // With pre-authorisations present, the row takes its creation time from them instead of from
    // the charge. Here it is the second entry, both last and latest, written in UTC with
    // milliseconds: 09:30:15 and 250 ms becomes 09:30:15.250Z.
    charge.transactions.preAuthorizations = {
        {100, QDateTime(QDate(2024, 3, 3), QTime(8, 0), Qt::UTC)},
        {200, QDateTime(QDate(2024, 3, 4), QTime(9, 30, 15, 250), Qt::UTC)},
    };
    // A gateway that sent the number in clear still leaves only its mask in the row.
    charge.transactions.card.cardNumber = QString::fromLatin1(test::kPan);
    Entities::Transaction row;
    // The row has receipts before the call, and the true argument must keep them, although the
    // charge brings its own "LINHA 1" and "CLIENTE".
    row.setmerchantReceipt(QStringLiteral("STORED"));
    row.setcardholderReceipt(QStringLiteral("STORED TOO"));
    Mapping::toTransactionEntity(charge, row, true);
    EXPECT_EQ(row.getcreationDateTime(), QStringLiteral("2024-03-04T09:30:15.250Z"));
    EXPECT_EQ(row.getmerchantReceipt(), QStringLiteral("STORED"));
    EXPECT_EQ(row.getcardholderReceipt(), QStringLiteral("STORED TOO"));
    // The mask keeps the first six and last four digits and puts asterisks between them. A number
    // that arrives already masked passes unchanged, as the first test shows.
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("411111******1234"));

    // An answer that leaves the authorisation out keeps the row's.
    GatewayDataContracts::Charge bare = gatewayCharge();
    // Emptied on purpose: an empty value in a later answer means "not sent" and must not erase
    // host-9, AUT1 and 00, which the earlier call put in this row.
    bare.transactions.transactionId.clear();
    bare.transactions.authorizationCode.clear();
    bare.transactions.authorizationResponseCode.clear();
    Mapping::toTransactionEntity(bare, row, true);
    EXPECT_EQ(row.gethostNsu(), QStringLiteral("host-9"));
    EXPECT_EQ(row.getauthorizationCode(), QStringLiteral("AUT1"));
    EXPECT_EQ(row.getauthorizationResponseCode(), QStringLiteral("00"));
}

// Converts a payment state directly, in three situations: without a gateway charge, with one, and
// with no candidate left. In the first the row is filled from the selection and the request, and
// the EMV data is filtered before it is stored.
TEST(TransactionMapping, PaymentToRowStoresNoCardSecret)
{
    PaymentState state;
    state.data.finishChipResponse = std::make_unique<FinishChipResponse>();
    state.data.finishChipResponse->issuerScriptResults = QStringLiteral("0100000000");
    // Seven tags go in. Those for track 2, card number, cardholder name, expiry date and track 1
    // data identify the card and must be dropped; the cryptogram in 9F26 and the verification
    // results in 95 may stay.
    EmvTags tags;
    tags.add(EmvTags::TAG_9F26, QStringLiteral("1122334455667788"));
    tags.add(EmvTags::TAG_57, QStringLiteral("4111111111111234D30122011234567890"));
    tags.add(EmvTags::TAG_5A, QStringLiteral("4111111111111234"));
    tags.add(EmvTags::TAG_5F20, QStringLiteral("4A4F414F"));
    tags.add(EmvTags::TAG_5F24, QStringLiteral("301231"));
    tags.add(EmvTags::TAG_9F1F, QStringLiteral("3132"));
    tags.add(EmvTags::TAG_95, QStringLiteral("0000008000"));
    state.data.finishChipResponse->filteredEmvData = tags;

    Entities::Transaction row;
    Mapping::toTransactionEntity(state.data, row);
    EXPECT_EQ(row.getaid(), QStringLiteral("A0000000031010"));
    EXPECT_EQ(row.getbrand(), CardBrandEnum::VISA);
    EXPECT_EQ(row.getpaymentType(), PaymentType::CREDIT);
    EXPECT_EQ(row.getinstallmentNumber(), 3);
    EXPECT_EQ(row.getinstallmentType(), InstallmentType::MERCHANT);
    EXPECT_EQ(row.getamount(), 1000u);
    EXPECT_EQ(row.getcurrency(), 986);
    EXPECT_EQ(row.getacquirerName(), QStringLiteral("Stone"));
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("411111******1234"));
    EXPECT_EQ(row.getissuerScriptsResult(), QStringLiteral("0100000000"));
    // Reads as tag, length in bytes, value: 9F26, 08, 1122334455667788, then 95, 05, 0000008000.
    // The blank in the literal is taken out before comparing, and none of the other five tags may
    // appear.
    EXPECT_EQ(row.getemvData2ndGenerate(), QStringLiteral("9F26081122334455667788950500000080 00").remove(QLatin1Char(' ')));

    // Every text column of the row: no card number, track, PIN block or KSN.
    for (const QVariant &value : row.getColumns()) {
        // Goes through the row's columns as a list instead of calling getters, so a column later
        // added to that list is checked without touching this test.
        const QString text = value.toString();
        EXPECT_FALSE(text.contains(QLatin1String(test::kPan))) << text.toStdString();
        // This is the part of the track right after the card number, so the check also catches a
        // track stored with its number masked or cut off.
        EXPECT_FALSE(text.contains(QLatin1String("D3012201"))) << text.toStdString();
        // QString finds an empty text inside every text, so this check and the next need the
        // fixture to supply a PIN block and a KSN that are not empty.
        EXPECT_FALSE(text.contains(state.data.pinBlock)) << text.toStdString();
        EXPECT_FALSE(text.contains(state.data.ksn)) << text.toStdString();
    }

    // With the gateway's charge, its fields win.
    state.data.charge = std::make_shared<GatewayDataContracts::Charge>(gatewayCharge());
    // Converts into the same row again, so the values from the selection, such as "Stone" and
    // 1000, must be replaced by the charge's "PagSeguro" and 9900.
    Mapping::toTransactionEntity(state.data, row);
    EXPECT_EQ(row.getacquirerName(), QStringLiteral("PagSeguro"));
    EXPECT_EQ(row.getmaskedPan(), QStringLiteral("545301******0019"));
    EXPECT_EQ(row.getamount(), 9900u);
    EXPECT_EQ(row.getcurrency(), 986);

    // A payment that failed before the card was known leaves the acquirer alone.
    PaymentState early;
    // An empty list is what an early failure looks like. The accessors of the pay state throw in
    // that case, so the conversion has to look at the list before asking for the acquirer, or
    // recording the failure would itself fail.
    early.data.candidates.clear();
    Entities::Transaction earlyRow;
    earlyRow.setacquirerName(QStringLiteral("Stone"));
    Mapping::toTransactionEntity(early.data, earlyRow);
    EXPECT_EQ(earlyRow.getacquirerName(), QStringLiteral("Stone"));
}

// Builds the row through the gateway conversion, then overrides a few fields, so the test covers
// the way a charge travels from the gateway through the row to the public lists.
TEST(TransactionMapping, RowToPublicSummary)
{
    Entities::Transaction row;
    Mapping::toTransactionEntity(gatewayCharge(), row, false);
    row.setoperationStatus(OperationStatus::PROCESSED);
    // Differs from the 986 seen in rows whose currency no test sets, so the summary must really
    // have copied it.
    row.setcurrency(840);
    // The blank line in the middle must survive the split, giving three lines, because it is part
    // of the printed layout. The empty receipt below must give an empty list, whereas a plain
    // split of an empty text gives a list with one empty line.
    row.setmerchantReceipt(QStringLiteral("A\n\nB"));
    row.setcardholderReceipt(QString());

    LibDataContracts::PaymentResultCharge summary;
    Mapping::toPaymentResultCharge(row, summary);
    EXPECT_EQ(summary.aid, QStringLiteral("A0000000041010"));
    EXPECT_EQ(summary.brand, CardBrandEnum::MASTERCARD);
    EXPECT_EQ(summary.operationStatus, OperationStatus::PROCESSED);
    EXPECT_TRUE(summary.isApproved);
    EXPECT_FALSE(summary.isCanceled);
    EXPECT_TRUE(summary.isCaptured);
    EXPECT_EQ(summary.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(summary.installmentType, InstallmentType::ISSUER);
    EXPECT_EQ(summary.installmentNumber, 4);
    EXPECT_EQ(summary.amount, 9900u);
    EXPECT_EQ(summary.currency, 840);
    EXPECT_EQ(summary.nsu, QStringLiteral("000000077"));
    EXPECT_EQ(summary.transactionId, QStringLiteral("ch-9"));
    EXPECT_EQ(summary.cardNumber, QStringLiteral("545301******0019"));
    EXPECT_EQ(summary.acquirerName, AcquirerEnum::PAGSEGURO);
    EXPECT_EQ(summary.merchantReceipt, QStringList({"A", "", "B"}));
    EXPECT_TRUE(summary.cardholderReceipt.isEmpty());
    EXPECT_EQ(summary.merchantChargeId, QStringLiteral("mc-9"));
    EXPECT_EQ(summary.merchantTransactionId, QStringLiteral("mt-9"));
    EXPECT_EQ(summary.chargeStatus, ChargeStatus::AUTHORIZED);
    EXPECT_EQ(summary.hostNsu, QStringLiteral("host-9"));
    EXPECT_EQ(summary.authorizationCode, QStringLiteral("AUT1"));
    EXPECT_EQ(summary.authorizationResponseCode, QStringLiteral("00"));
    EXPECT_EQ(summary.creationDateTime, QStringLiteral("2024-03-01T12:00:00.000Z")) << "the lists show the stored time";
    EXPECT_TRUE(summary.cardHolderName.isEmpty()) << "a row never keeps the cardholder's name";

    // Row and summary are reused, and the summary still holds PAGSEGURO from above. An unknown
    // word must therefore be written as UNDEFINED; skipping it would leave the old acquirer in
    // place.
    for (const char *word : {"", "stone", "Acquirer X"}) {
        SCOPED_TRACE(word);
        row.setacquirerName(QString::fromLatin1(word));
        Mapping::toPaymentResultCharge(row, summary);
        EXPECT_EQ(summary.acquirerName, AcquirerEnum::UNDEFINED);
    }
}

// This path goes straight from the gateway to the public answer, without a row. It therefore
// carries the cardholder name and balance, which the row summary lacks, but leaves hostNsu,
// operationStatus and currency at their defaults.
TEST(TransactionMapping, GatewayCancelAnswerToPublicAnswer)
{
    GatewayDataContracts::CancelResponse gateway;
    gateway.success = true;
    gateway.canceled = true;
    gateway.errors.push_back(Models::Error(7, QStringLiteral("warning")));
    gateway.charge = std::make_shared<GatewayDataContracts::Charge>(gatewayCharge());
    // The shared sample leaves this flag unset, so it is switched on here to see it arrive in the
    // answer.
    gateway.charge->transactions.isCanceled = true;

    LibDataContracts::CancelResponse answer;
    // Set in advance to differ from the charge's PAGSEGURO. The conversion must leave the acquirer
    // of the answer as it is and write the charge's acquirer only inside the converted charge.
    answer.acquirer = AcquirerEnum::STONE;
    Mapping::toCancelResponse(gateway, answer);
    EXPECT_TRUE(answer.success);
    EXPECT_TRUE(answer.canceled);
    ASSERT_EQ(answer.errors.size(), 1u);
    EXPECT_EQ(answer.acquirer, AcquirerEnum::STONE);
    ASSERT_TRUE(answer.charge);
    const LibDataContracts::PaymentResultCharge &c = *answer.charge;
    EXPECT_EQ(c.cardHolderName, QStringLiteral("MARIA"));
    EXPECT_EQ(c.cardNumber, QStringLiteral("545301******0019"));
    EXPECT_TRUE(c.isCanceled);
    EXPECT_TRUE(c.isCaptured);
    EXPECT_EQ(c.cancelationDateTime, QStringLiteral("2024-03-02T09:00:00.000Z"));
    EXPECT_EQ(c.acquirerName, AcquirerEnum::PAGSEGURO);
    EXPECT_EQ(c.transactionId, QStringLiteral("ch-9"));
    EXPECT_EQ(c.nsu, QStringLiteral("000000077"));
    EXPECT_EQ(c.origin, QStringLiteral("CAIXA-02"));
    EXPECT_EQ(c.merchantTransactionId, QStringLiteral("mt-9"));
    EXPECT_EQ(c.merchantReceipt, QStringList({"LINHA 1", "LINHA 2"}));
    // Compares pointers, not amounts: another object also holding 10 would fail.
    EXPECT_EQ(c.balance, gateway.charge->transactions.card.balance);
    EXPECT_TRUE(c.hostNsu.isEmpty());
    EXPECT_EQ(c.operationStatus, OperationStatus::UNDEFINED);
    EXPECT_EQ(c.currency, 986);

    // No charge in the answer: the public answer keeps its own.
    GatewayDataContracts::CancelResponse refused;
    // The answer still holds success, canceled and one error from the first call. These are
    // overwritten by the refusal, down to an empty error list, while the charge is left alone
    // because there is nothing to replace it with.
    Mapping::toCancelResponse(refused, answer);
    EXPECT_FALSE(answer.canceled);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.errors.empty());
    EXPECT_TRUE(answer.charge);
}

// Fills both times whatever the status, so the report has to pick by status and cannot go by which
// time is present.
LibDataContracts::PaymentResultCharge reportCharge(CardBrandEnum::CODE brand, PaymentType::CODE type,
                                                   ChargeStatus::CODE status, quint64 amount)
{
    LibDataContracts::PaymentResultCharge charge;
    charge.brand = brand;
    charge.paymentType = type;
    charge.chargeStatus = status;
    charge.amount = amount;
    charge.installmentNumber = 1;
    // Has no zone marker, unlike the cancellation time. It must be read as UTC, so that 14:00
    // stays 14:00 wherever the test runs.
    charge.creationDateTime = QStringLiteral("2024-05-10T14:00:00.000");
    charge.cancelationDateTime = QStringLiteral("2024-05-11T09:15:00.000Z");
    return charge;
}

// Four charges with four statuses and four amounts, so a sum placed under the wrong status is
// visible. The 700 of the pending charge enters none of the three totals.
TEST(TransactionMapping, SummarisedReport)
{
    LibDataContracts::ReportResponse report;
    report.success = true;
    report.serialNumber = QStringLiteral("SN-1");
    report.merchantId = QStringLiteral("12345678000190");
    report.fantasyName = QStringLiteral("Padaria");
    report.charges = {
        reportCharge(CardBrandEnum::VISA, PaymentType::CREDIT, ChargeStatus::AUTHORIZED, 1000),
        reportCharge(CardBrandEnum::VISA, PaymentType::CREDIT, ChargeStatus::CANCELED, 500),
        reportCharge(CardBrandEnum::ELO, PaymentType::DEBIT, ChargeStatus::PENDING, 700),
        reportCharge(CardBrandEnum::VISA, PaymentType::DEBIT, ChargeStatus::PRE_AUTHORIZED, 300),
    };

    LibDataContracts::SummarizedReportResponse summary;
    Mapping::toSummarizedReportResponse(report, summary);
    EXPECT_TRUE(summary.success);
    EXPECT_EQ(summary.serialNumber, QStringLiteral("SN-1"));
    EXPECT_EQ(summary.merchantId, QStringLiteral("12345678000190"));
    EXPECT_EQ(summary.fantasyName, QStringLiteral("Padaria"));
    EXPECT_EQ(summary.authorizedAmount, 1000u);
    EXPECT_EQ(summary.authorizedCount, 1u);
    EXPECT_EQ(summary.canceledAmount, 500u);
    EXPECT_EQ(summary.canceledCount, 1u);
    EXPECT_EQ(summary.preAuthorizedAmount, 300u);
    EXPECT_EQ(summary.preAuthorizedCount, 1u);

    // In (brand, payment type) order; the pending charge has an entry with nothing counted.
    ASSERT_EQ(summary.paymentStatistics.size(), 3);
    // The four charges form three pairs of brand and payment type, since two are Visa credit. The
    // result is sorted, not in order of arrival: Visa debit comes before Elo debit although its
    // charge was listed after it.
    const auto &visaCredit = summary.paymentStatistics.at(0);
    EXPECT_EQ(visaCredit.brand, CardBrandEnum::VISA);
    EXPECT_EQ(visaCredit.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(visaCredit.authorizedCount, 1u);
    EXPECT_EQ(visaCredit.canceledCount, 1u);
    EXPECT_EQ(visaCredit.authorizedAmount, 1000u);
    EXPECT_EQ(visaCredit.canceledAmount, 500u);
    const auto &visaDebit = summary.paymentStatistics.at(1);
    EXPECT_EQ(visaDebit.paymentType, PaymentType::DEBIT);
    EXPECT_EQ(visaDebit.preAuthorizedCount, 1u);
    const auto &eloDebit = summary.paymentStatistics.at(2);
    EXPECT_EQ(eloDebit.brand, CardBrandEnum::ELO);
    // The counts are unsigned, so a small sum of zero means that all three are zero.
    EXPECT_EQ(eloDebit.authorizedCount + eloDebit.preAuthorizedCount + eloDebit.canceledCount, 0u);

    // Three payments under Visa, none under Elo; times in UTC, the cancellation at its own time.
    EXPECT_EQ(summary.summaryByBrand.count(CardBrandEnum::VISA), 3);
    // Elo's one charge is pending, so the brand gets no payment here even though it has an entry
    // in the statistics above.
    EXPECT_EQ(summary.summaryByBrand.count(CardBrandEnum::ELO), 0);
    QList<QDateTime> times;
    for (const LibDataContracts::SummarizedPayment &payment : summary.summaryByBrand.values(CardBrandEnum::VISA)) {
        // Checked separately because comparing two QDateTime values compares the instant and would
        // accept the same moment given in local time.
        EXPECT_EQ(payment.dateTime.timeSpec(), Qt::UTC);
        // A cancelled payment is dated 09:15 on the 11th, its cancellation; the authorised and
        // pre-authorised ones keep their creation, 14:00 on the 10th.
        if (payment.chargeStatus == ChargeStatus::CANCELED)
            EXPECT_EQ(payment.dateTime, QDateTime(QDate(2024, 5, 11), QTime(9, 15), Qt::UTC));
        else
            EXPECT_EQ(payment.dateTime, QDateTime(QDate(2024, 5, 10), QTime(14, 0), Qt::UTC));
    }
}

} // namespace
