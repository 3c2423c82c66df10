// Request fields to pay requests, and the library's answers to answer fields.

#include "ZevoroFields.h"

#include "TarvexZevoro/Zevoro/ZevoroMapper.h"

#include "TarvexCommon/Errors/Exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;
using tarvex::zevoro::ZevoroMap;
using tarvex::zevoro::ZevoroMapper;
using zevorotest::fields;
using zevorotest::only;

namespace {

// One row of the table below: a request and the pay request it must turn into. The columns after
// the request are the expected results, so a row has to spell out the values a field does not set
// as well, such as ASK_USER, 0 installments and currency 986 when only an amount is sent.
struct PayCase
{
    const char *name;
    ZevoroMap request;
    // The digits of field 003 as a whole number, with no decimal point and no scaling: "1000"
    // gives 1000.
    quint64 amount;
    PaymentType::CODE paymentType;
    InstallmentType::CODE installmentType;
    int installments;
    // ISO 4217 numeric code: 986 is the real, 840 the dollar, 978 the euro. Field 004 carries a
    // short index instead, and an absent or unknown index ends as 986.
    int currency;
    PayOperationTypeEnum::CODE operation;
    // Field 025 filled with zeros on the left to nine digits, so "123" becomes "000000123". It
    // stays empty for an operation that does not refer to an earlier one.
    QString originalNsu;
    bool manualEntry;
};

TEST(ZevoroMapperPayRequest, FieldsToPayRequest)
{
    using PT = PaymentType;
    using IT = InstallmentType;
    using OT = PayOperationTypeEnum;
    // Most rows set one field so that a failure points at one rule; rows with more show which
    // field wins. 731 = 2 with 017 = 0 must come out as CREDIT with MERCHANT, so 017 overrides the
    // type that 731 asked for. Values 1 to 3 of 801 give CREDIT even without 731. An unknown 731
    // falls back to asking the user, whereas an unknown 801 refuses the sale in the next test.
    const PayCase cases[] = {
        {"amount only", fields({{3, "1000"}}), 1000, PT::ASK_USER, IT::UNDEFINED, 0, 986, OT::AUTHORIZATION, "", false},
        {"017 turns a debit into a credit sale", fields({{731, "2"}, {17, "0"}}), 0, PT::CREDIT, IT::MERCHANT, 0, 986,
         OT::AUTHORIZATION, "", false},
        {"017 = 1 issuer", fields({{17, "1"}}), 0, PT::CREDIT, IT::ISSUER, 0, 986, OT::AUTHORIZATION, "", false},
        {"credit, merchant, three", fields({{731, "1"}, {732, "3"}, {18, "3"}}), 0, PT::CREDIT, IT::MERCHANT, 3, 986,
         OT::AUTHORIZATION, "", false},
        {"credit without installment type", fields({{731, "1"}}), 0, PT::CREDIT, IT::UNDEFINED, 0, 986,
         OT::AUTHORIZATION, "", false},
        {"voucher", fields({{731, "3"}}), 0, PT::VOUCHER, IT::UNDEFINED, 0, 986, OT::AUTHORIZATION, "", false},
        {"unknown 731 leaves ask-user", fields({{731, "9"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986, OT::AUTHORIZATION,
         "", false},
        {"incremental takes 025 padded", fields({{801, "2"}, {25, "123"}}), 0, PT::CREDIT, IT::UNDEFINED, 0, 986,
         OT::INCREMENTAL_PRE_AUTHORIZATION, "000000123", false},
        {"capture takes 025", fields({{801, "3"}, {25, "987654321"}}), 0, PT::CREDIT, IT::UNDEFINED, 0, 986,
         OT::PRE_AUTHORIZATION_CAPTURE, "987654321", false},
        {"authorisation ignores 025", fields({{801, "0"}, {25, "123"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986,
         OT::AUTHORIZATION, "", false},
        {"pre-authorisation is credit", fields({{801, "1"}}), 0, PT::CREDIT, IT::UNDEFINED, 0, 986,
         OT::PRE_AUTHORIZATION, "", false},
        {"dollar", fields({{4, "1"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 840, OT::AUTHORIZATION, "", false},
        {"euro", fields({{4, "2"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 978, OT::AUTHORIZATION, "", false},
        {"other currency is real", fields({{4, "7"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986, OT::AUTHORIZATION, "", false},
        {"typed entry only for exactly 1", fields({{802, "1"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986,
         OT::AUTHORIZATION, "", true},
        {"802 = 11 is not typed", fields({{802, "11"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986, OT::AUTHORIZATION, "",
         false},
        {"amount 0 is asked on the screens", fields({{3, "0"}}), 0, PT::ASK_USER, IT::UNDEFINED, 0, 986,
         OT::AUTHORIZATION, "", false},
        {"amount with spaces and leading zeros", fields({{3, " 001500 "}}), 1500, PT::ASK_USER, IT::UNDEFINED, 0, 986,
         OT::AUTHORIZATION, "", false},
        {"255 installments", fields({{18, "255"}}), 0, PT::ASK_USER, IT::UNDEFINED, 255, 986, OT::AUTHORIZATION, "",
         false},
    };
    for (const auto &c : cases) {
        const auto pay = ZevoroMapper::toPayRequest(c.request);
        EXPECT_EQ(pay.amount, c.amount) << c.name;
        EXPECT_EQ(pay.paymentType, c.paymentType) << c.name;
        EXPECT_EQ(pay.installmentType, c.installmentType) << c.name;
        EXPECT_EQ(pay.installmentNumber, c.installments) << c.name;
        EXPECT_EQ(pay.currency, c.currency) << c.name;
        EXPECT_EQ(pay.operationType, c.operation) << c.name;
        EXPECT_EQ(pay.originalNsu, c.originalNsu) << c.name;
        EXPECT_EQ(pay.manualEntry, c.manualEntry) << c.name;
        // An empty map means no refusal. Checking it for each row keeps the two functions in step:
        // a value that toPayRequest converts here must not be turned away by checkPayRequest.
        EXPECT_TRUE(ZevoroMapper::checkPayRequest(c.request).isEmpty()) << c.name;
    }
    // Kept outside the table because PayCase has no column for the boarding amount, which comes
    // from field 728.
    const auto boarding = ZevoroMapper::toPayRequest(fields({{728, "250"}}));
    EXPECT_EQ(boarding.boardingAmount, 250u);
}

TEST(ZevoroMapperPayRequest, ValuesThatWouldWrapRefuseTheSale)
{
    // Each row breaks one field. Signs, separators, exponents and currency marks are refused in
    // 003, as is a number too long for 64 bits. The others guard against narrowing: cut to eight
    // bits, 256 installments would read as 0, and 801 = 258 would read as 2, a valid operation.
    // 025 is limited to nine digits, so ten are refused and not shortened.
    const struct
    {
        ZevoroMap request;
        // The field number as the message shows it, with its three digits, so field 3 is expected
        // as "003".
        const char *field;
    } cases[] = {
        {fields({{3, "abc"}}), "003"},
        {fields({{3, "-500"}}), "003"},
        {fields({{3, "10.00"}}), "003"},
        {fields({{3, "12,50"}}), "003"},
        {fields({{3, "1e3"}}), "003"},
        {fields({{3, "R$ 10,00"}}), "003"},
        {fields({{3, "+500"}}), "003"},
        {fields({{3, "99999999999999999999999"}}), "003"},
        {fields({{18, "256"}}), "018"},
        {fields({{18, "-1"}}), "018"},
        {fields({{801, "4"}}), "801"},
        {fields({{801, "-1"}}), "801"},
        {fields({{801, "258"}}), "801"},
        {fields({{801, "2"}, {25, "12a"}}), "025"},
        {fields({{801, "3"}, {25, "1234567890"}}), "025"},
    };
    for (const auto &c : cases) {
        // The refusal is already a set of answer fields: 009 = 1 for failure and 030 with the text
        // that names the field.
        const ZevoroMap refusal = ZevoroMapper::checkPayRequest(c.request);
        EXPECT_EQ(refusal.value(9), QStringList{"1"}) << c.field;
        EXPECT_EQ(refusal.value(30), QStringList{QStringLiteral("CAMPO %1 INVÁLIDO").arg(c.field)}) << c.field;
    }
}

// Builds the charge that the answer tests share. Only the payment type, installment type and
// installment number vary; the expected answers below rely on the fixed values, so changing one
// here means changing them too. The number is narrowed to eight bits, so keep it within 0 to 255.
LibDataContracts::PaymentResultCharge charge(PaymentType::CODE type, InstallmentType::CODE installments, int number)
{
    LibDataContracts::PaymentResultCharge c;
    c.paymentType = type;
    c.installmentType = installments;
    c.installmentNumber = quint8(number);
    c.amount = 1500;
    c.acquirerName = AcquirerEnum::SIMULATOR;
    c.brand = CardBrandEnum::VISA;
    c.nsu = QStringLiteral("000000042");
    c.authorizationCode = QStringLiteral("A1B2C3");
    // In a sale answer this status gives 729 = 2; the debit case switches it to PROCESSED and
    // expects 729 = 1.
    c.operationStatus = OperationStatus::PENDING_CONFIRMATION;
    // Split by the mapper into day, month, year for 022 (04032026) and hour, minute, second for
    // 023 (050607).
    c.creationDateTime = QStringLiteral("2026-03-04T05:06:07.000");
    c.merchantTransactionId = QStringLiteral("mtx-1");
    c.merchantReceipt = {QStringLiteral("VIA LOJA")};
    c.cardholderReceipt = {QStringLiteral("VIA CLIENTE")};
    return c;
}

// Wraps a copy of the charge, so a test can go on using its own. Approval is recorded twice, in
// the charge and in the response, and both are set here.
LibDataContracts::PayResponse approved(const LibDataContracts::PaymentResultCharge &c)
{
    LibDataContracts::PayResponse response;
    response.success = true;
    response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>(c);
    response.charge->isApproved = true;
    response.isApproved = std::make_shared<bool>(true);
    return response;
}

// The fields of a card sale request that its answer repeats unchanged, even when the sale is
// refused.
const ZevoroMap kEchoed = fields({{2, "doc"}, {4, "0"}, {701, "pdv"}, {716, "emp"}, {735, "Loja"}, {736, "1.0"}});

TEST(ZevoroMapperAnswers, CardSaleAnswers)
{
    // The request holds values that disagree with the charge, such as 011 = "xx". They show that a
    // finished sale is described from its charge and not copied from what was asked.
    ZevoroMap request = kEchoed;
    zevoro::merge(request, fields({{0, "CRT"}, {3, "1500"}, {11, "xx"}, {17, "1"}, {731, "1"}}));

    const ZevoroMap credit =
        ZevoroMapper::fromPaymentResult(approved(charge(PaymentType::CREDIT, InstallmentType::MERCHANT, 3)), request);
    // Only the listed fields are compared, so the receipt fields are left to their own test.
    // Credit with merchant installments gives 011 = 11, and the installment count 3 appears in
    // 018.
    EXPECT_EQ(only(credit, {2, 3, 4, 9, 10, 11, 12, 13, 18, 22, 23, 27, 40, 701, 716, 729, 731, 732, 735, 736}),
              fields({{2, "doc"}, {3, "1500"}, {4, "0"}, {9, "0"}, {10, "SIMULATOR"}, {11, "11"}, {12, "000000042"},
                      {13, "A1B2C3"}, {18, "3"}, {22, "04032026"}, {23, "050607"}, {27, "mtx-1"}, {40, "Visa"},
                      {701, "pdv"}, {716, "emp"}, {729, "2"}, {731, "1"}, {732, "3"}, {735, "Loja"}, {736, "1.0"}}));
    EXPECT_FALSE(credit.contains(30));

    // A debit charge without installments must leave out 018 and 732, and a date that cannot be
    // read must leave out 022 and 023 instead of sending empty or made-up values.
    auto debitCharge = charge(PaymentType::DEBIT, InstallmentType::NONE, 1);
    debitCharge.operationStatus = OperationStatus::PROCESSED;
    debitCharge.creationDateTime = QStringLiteral("not a date");
    const ZevoroMap debit = ZevoroMapper::fromPaymentResult(approved(debitCharge), request);
    EXPECT_EQ(only(debit, {11, 729, 731}), fields({{11, "20"}, {729, "1"}, {731, "2"}}));
    for (int absent : {18, 732, 22, 23})
        EXPECT_FALSE(debit.contains(absent)) << absent;

    // 011 depends on the payment type and, for credit, on the installment type; 731 depends on the
    // payment type alone. Undefined installments expect an empty 011, so the request's "xx" must
    // not show through. PIX expects 731 = 0 although the request says 1.
    const struct
    {
        PaymentType::CODE type;
        InstallmentType::CODE installments;
        const char *code011;
        const char *code731;
    } types[] = {
        {PaymentType::CREDIT, InstallmentType::NONE, "10", "1"}, {PaymentType::CREDIT, InstallmentType::ISSUER, "12", "1"},
        {PaymentType::CREDIT, InstallmentType::UNDEFINED, "", "1"}, {PaymentType::VOUCHER, InstallmentType::NONE, "60", "3"},
        {PaymentType::PIX, InstallmentType::NONE, "30", "0"},
    };
    for (const auto &t : types) {
        const ZevoroMap answer = ZevoroMapper::fromPaymentResult(approved(charge(t.type, t.installments, 1)), request);
        EXPECT_EQ(zevoro::firstValue(answer, 11), QString::fromLatin1(t.code011)) << t.type << " " << t.installments;
        EXPECT_EQ(zevoro::firstValue(answer, 731), QString::fromLatin1(t.code731)) << t.type;
    }
}

TEST(ZevoroMapperAnswers, RefusedAndChargelessSales)
{
    ZevoroMap request = kEchoed;
    zevoro::merge(request, fields({{3, "1500"}, {11, "10"}, {17, "1"}, {18, "2"}, {731, "1"}, {732, "2"}}));

    // Refused, but with a charge. The whole map is compared, so the answer may hold the repeated
    // fields and the error text only: an amount or payment type copied from the request would fail
    // here.
    LibDataContracts::PayResponse declined;
    declined.charge = std::make_shared<LibDataContracts::PaymentResultCharge>(
        charge(PaymentType::CREDIT, InstallmentType::NONE, 1));
    declined.isApproved = std::make_shared<bool>(false);
    declined.errors.push_back(Models::Error(51, QStringLiteral("SALDO INSUFICIENTE")));
    ZevoroMap expected = kEchoed;
    expected.insert(30, {QStringLiteral("SALDO INSUFICIENTE")});
    EXPECT_EQ(ZevoroMapper::fromPaymentResult(declined, request), expected);

    // With no error to quote and a null approval flag, the sale still counts as refused and gets
    // the fixed text.
    declined.errors.clear();
    declined.isApproved.reset();
    EXPECT_EQ(zevoro::firstValue(ZevoroMapper::fromPaymentResult(declined, request), 30), "PAGAMENTO NEGADO");

    // Without a charge and without errors, the sale fields of the request are handed back as they
    // came. Once there is an error, 030 carries its text and 003 disappears, which the last
    // comparison checks by asking for both.
    LibDataContracts::PayResponse noCharge;
    ZevoroMap copied = kEchoed;
    zevoro::merge(copied, only(request, {3, 11, 17, 18, 731, 732}));
    EXPECT_EQ(ZevoroMapper::fromPaymentResult(noCharge, request), copied);
    noCharge.errors.push_back(Models::Error(13, QStringLiteral("CANCELADA")));
    EXPECT_EQ(only(ZevoroMapper::fromPaymentResult(noCharge, request), {30, 3}), fields({{30, "CANCELADA"}}));
}

TEST(ZevoroMapperAnswers, QrCodeSaleAnswers)
{
    const ZevoroMap request = fields({{3, "700"}, {731, "1"}, {2, "doc"}});
    QRCodeDataContracts::QRCodeResponse response;
    // An empty response, with neither charge nor errors, gives the request back unchanged.
    EXPECT_EQ(ZevoroMapper::fromQRCodePaymentResult(response, request), request);
    // Ended before its charge existed (aborted on the customer's document page): the point of
    // sale reads why, as for a card sale.
    QRCodeDataContracts::QRCodeResponse aborted;
    aborted.errors.push_back(Models::Error(13, QStringLiteral("CANCELADA")));
    EXPECT_EQ(ZevoroMapper::fromQRCodePaymentResult(aborted, request), fields({{2, "doc"}, {30, "CANCELADA"}}));
    // Refused by the gateway: its error, as read from its answer, has a message and no
    // description; the library's own error for the missing charge follows it.
    QRCodeDataContracts::QRCodeResponse refused;
    refused.errors.push_back(nlohmann::json::parse(R"({"errorCode": 31, "message": "Esquema inválido"})").get<Models::Error>());
    // Adds a second error after the gateway's. 030 must still show the first one's message, so the
    // order of the list matters.
    const Exception noCharge(Exception::CODE(-1957));
    refused.errors.push_back(Models::Error(noCharge.code, noCharge.displayMessage()));
    EXPECT_EQ(ZevoroMapper::fromQRCodePaymentResult(refused, request), fields({{2, "doc"}, {30, "Esquema inválido"}}));

    response.charge = std::make_shared<QRCodeGatewayDataContracts::Charge>();
    response.charge->nsu = QStringLiteral("000000777");
    // A reference into the response's own charge: the changes below alter what the mapper sees
    // without building the response again.
    auto &transaction = response.charge->transaction;
    transaction.amount = 700;
    transaction.acquirerCode = AcquirerEnum::PAGSEGURO;
    transaction.paymentType = PaymentType::PIX;
    transaction.creationDateTime = QStringLiteral("2026-12-01T23:59:58.000");
    // The charge exists but nothing has marked it approved yet, so this is a refusal with the
    // fixed text, and the request's 003 and 731 are dropped.
    EXPECT_EQ(ZevoroMapper::fromQRCodePaymentResult(response, request),
              fields({{2, "doc"}, {30, "PAGAMENTO NEGADO"}}));

    transaction.isApproved = true;
    transaction.cardholderReceipt = {QStringLiteral("PIX")};
    // Once approved, the type comes from the charge: 731 is 0 for PIX although the request said 1.
    // No authorization code was set, and 013 is expected as "0".
    const ZevoroMap paid = ZevoroMapper::fromQRCodePaymentResult(response, request);
    EXPECT_EQ(only(paid, {3, 9, 10, 11, 12, 13, 22, 23, 731, 732}),
              fields({{3, "700"}, {9, "0"}, {10, "PAGSEG"}, {11, "30"}, {12, "000000777"}, {13, "0"}, {22, "01122026"},
                      {23, "235958"}, {731, "0"}, {732, "0"}}));
    EXPECT_EQ(paid.value(713), QStringList{"\"PIX\""});
}

TEST(ZevoroMapperAnswers, CancellationAndReportAnswers)
{
    const ZevoroMap request = fields({{2, "doc"}, {12, "42"}, {22, "01012026"}, {23, "101010"}});
    // A default response is not cancelled, so it counts as refused: 009 = 1 with the fixed text,
    // and 012, 022 and 023 of the request are not repeated. An error in the list replaces the
    // fixed text.
    LibDataContracts::CancelResponse refused;
    EXPECT_EQ(ZevoroMapper::fromCancelationResult(refused, request),
              fields({{2, "doc"}, {9, "1"}, {30, "CANCELAMENTO NEGADO"}}));
    refused.errors.push_back(Models::Error(-2992, QStringLiteral("NSU não encontrado")));
    EXPECT_EQ(zevoro::firstValue(ZevoroMapper::fromCancelationResult(refused, request), 30), "NSU não encontrado");

    LibDataContracts::CancelResponse cancelled;
    cancelled.canceled = true;
    auto c = charge(PaymentType::CREDIT, InstallmentType::NONE, 1);
    cancelled.charge = std::make_shared<LibDataContracts::PaymentResultCharge>(c);
    const ZevoroMap answer = ZevoroMapper::fromCancelationResult(cancelled, request);
    // Two dates meet here: 022 and 023 keep the request's values, while the charge's own date and
    // time go joined into 026. The number is the charge's 000000042, not the request's "42", in
    // both 012 and 025. 729 is 1 although the charge is still pending confirmation, unlike in a
    // sale answer.
    EXPECT_EQ(only(answer, {3, 9, 10, 11, 12, 22, 23, 25, 26, 27, 30, 729, 731}),
              fields({{3, "1500"}, {9, "0"}, {10, "SIMULATOR"}, {11, "10"}, {12, "000000042"}, {22, "01012026"},
                      {23, "101010"}, {25, "000000042"}, {26, "04032026050607"}, {27, "mtx-1"},
                      {30, "CANCELAMENTO APROVADO"}, {729, "1"}, {731, "1"}}));

    LibDataContracts::ReportResponse report;
    // A report answer starts from nothing: not even 002, which the other answers repeat, is taken
    // from the request.
    EXPECT_EQ(ZevoroMapper::fromReportResult(report, request), fields({{9, "0"}}));
    report.errors.push_back(Models::Error(-1959, QStringLiteral("ERRO DE CONEXÃO   COM SERVIDOR")));
    EXPECT_EQ(ZevoroMapper::fromReportResult(report, request),
              fields({{9, "1"}, {30, "ERRO DE CONEXÃO   COM SERVIDOR"}}));
}

TEST(ZevoroMapperAnswers, ReceiptsWithAndWithoutTheReprintMark)
{
    // The lengths differ, 10 and 12, so that swapped receipts or counts would show up.
    QStringList cardholder, merchant;
    for (int i = 0; i < 10; ++i)
        cardholder << QStringLiteral("C%1").arg(i);
    for (int i = 0; i < 12; ++i)
        merchant << QStringLiteral("M%1").arg(i);
    cardholder[1] = QString();

    // Starts with a 029 already present to prove that it is replaced; appending would give 27
    // lines instead of 26.
    ZevoroMap answer = fields({{29, "old"}});
    ZevoroMapper::setReceipts(merchant, cardholder, answer, false);
    // 028 counts the lines of the joined receipt in 029: 10 for the cardholder, 4 blank ones
    // between and 12 for the merchant make 26. That puts the first merchant line at index 14. Each
    // line is sent inside double quotes.
    EXPECT_EQ(only(answer, {28, 712, 714, 737}), fields({{28, "26"}, {712, "10"}, {714, "12"}, {737, "3"}}));
    const QStringList all = answer.value(29);
    ASSERT_EQ(all.size(), 26);
    EXPECT_EQ(all[0], "\"C0\"");
    EXPECT_EQ(all[1], "\"\"") << "an empty line is still written";
    EXPECT_EQ(all.mid(10, 4), QStringList(4, QStringLiteral("\"\"")));
    EXPECT_EQ(all[14], "\"M0\"");
    EXPECT_EQ(answer.value(715).size(), 12);

    ZevoroMap reprint;
    ZevoroMapper::setReceipts(merchant, cardholder, reprint, true);
    // The mark is centred in 38 columns: 13 spaces, 11 letters, 14 spaces.
    const QString mark = QStringLiteral("\"") + QString(13, ' ') + QStringLiteral("REIMPRESSAO") + QString(14, ' ')
                         + QStringLiteral("\"");
    // The mark adds one line to each receipt: 11 + 4 + 13 = 28. It goes in after the fourth line,
    // at index 4.
    EXPECT_EQ(only(reprint, {28, 712, 714}), fields({{28, "28"}, {712, "11"}, {714, "13"}}));
    EXPECT_EQ(reprint.value(713)[4], mark);
    EXPECT_EQ(reprint.value(715)[4], mark);

    // A receipt with fewer than four lines gets the mark at its end, and an empty one consists of
    // the mark alone.
    ZevoroMap shortReceipt;
    ZevoroMapper::setReceipts({QStringLiteral("M")}, {}, shortReceipt, true);
    EXPECT_EQ(shortReceipt.value(715), (QStringList{"\"M\"", mark}));
    EXPECT_EQ(shortReceipt.value(713), QStringList{mark});

    // setTransactionType writes just 011 and 017. It gives 011 = 10 for this issuer sale, where a
    // sale answer gives 12, so one cannot stand in for the other.
    ZevoroMap type;
    ZevoroMapper::setTransactionType(charge(PaymentType::CREDIT, InstallmentType::ISSUER, 2), type);
    EXPECT_EQ(type, fields({{11, "10"}, {17, "2"}}));
}

} // namespace
