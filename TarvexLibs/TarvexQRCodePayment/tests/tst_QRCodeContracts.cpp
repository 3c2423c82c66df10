// The JSON of the QR contracts: the charge request the gateway receives, the charge every QR
// route answers with, and the envelopes around them. Documents are compared as parsed JSON.

#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"
#include "TarvexQRCodePayment/Model/DataContracts/ChargeRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include "TestSupport/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string>

using namespace tarvex;
using namespace tarvex::QRCodeDataContracts;
using namespace tarvex::QRCodeGatewayDataContracts;
using nlohmann::json;

namespace {

// Names the two nlohmann exception classes a reader may end in. Any other exception is not
// translated and makes the running test fail with it.
enum class Fails { No, OutOfRange, TypeError };

// Runs the from_json overload found for T on an object the caller already owns, instead of
// document.get<T>(), so a test can preset members and see which ones the reader leaves alone.
// After a throw the object may be partly filled, so only the returned outcome is meaningful then.
template <typename T>
Fails readOutcome(const json &document, T &value)
{
    try {
        // The call is unqualified so that argument-dependent lookup picks the overload from T's
        // own namespace when the template is instantiated.
        from_json(document, value);
    } catch (const json::out_of_range &) {
        // A required key that is absent ends here, and so does a number the reader refuses, such
        // as a fraction or a negative amount. A value of the wrong JSON type is a type_error
        // instead.
        return Fails::OutOfRange;
    } catch (const json::type_error &) {
        return Fails::TypeError;
    }
    return Fails::No;
}

// ---- ChargeRequest ------------------------------------------------------------------------------

struct RequestWriteCase
{
    const char *name;
    // Changes a freshly built request. An empty body therefore shows what the defaults look like
    // when written.
    std::function<void(ChargeRequest &)> fill;
    // Parsed before the comparison, so the key order and spacing of this text do not matter, while
    // the order inside arrays does.
    const char *expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct.
// It makes a failing case show its name, where gtest would otherwise dump the bytes of the object.
void PrintTo(const RequestWriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRChargeRequestWriter : public ::testing::TestWithParam<RequestWriteCase>
{
};

// Equality of JSON objects covers the whole key set, so a key that is missing from the output and
// a key that was added to it both fail. A new member in the writer needs a new key in each
// expected document below.
TEST_P(QRChargeRequestWriter, WritesEveryKey)
{
    ChargeRequest request;
    GetParam().fill(request);
    EXPECT_EQ(json(request), json::parse(GetParam().expected));
}

// The last argument turns each case name into the test name suffix. gtest accepts only letters,
// digits and underscores there and requires the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, QRChargeRequestWriter,
    ::testing::Values(
        // Empty texts are null, the empty metadata an empty array, UNDEFINED acquirer and
        // installment type null.
        RequestWriteCase{"NewRequest", [](ChargeRequest &) {},
                         R"({"acquirerCode": null, "amount": 0, "installmentNumber": 0, "installmentType": null,
                             "merchantChargeId": null, "metadata": [], "origin": null, "paymentType": "Undefined",
                             "scheme": null, "source": "Pinpad", "sourceSoftwareVersion": null})"},
        RequestWriteCase{"Filled",
                         [](ChargeRequest &r) {
                             r.merchantChargeId = QStringLiteral("mc-7");
                             r.sourceSoftwareVersion = QStringLiteral("1.5.10;TefStation");
                             r.origin = QStringLiteral("caixa 2");
                             r.paymentType = PaymentType::PIX;
                             r.acquirer = AcquirerEnum::VEVUVOZI;
                             r.source = DeviceType::SmartPos;
                             // This is 2^32, one more than 32 bits can hold. A cut to quint32
                             // anywhere on the way would write 0.
                             r.amount = 4294967296ULL;
                             r.scheme = QStringLiteral("pix");
                             // "zeta" is put in first but "customerData" is expected first: the
                             // entries are written in key order, not in insertion order. The null
                             // QString shows that an empty value becomes null and its entry is
                             // still written.
                             r.metadata = {{QStringLiteral("zeta"), QString()},
                                           {QStringLiteral("customerData"), QStringLiteral("12345678909")}};
                             r.installmentNumber = 1;
                             r.installmentType = InstallmentType::NONE;
                         },
                         R"({"acquirerCode": "Vevuvozi", "amount": 4294967296, "installmentNumber": 1,
                             "installmentType": "None", "merchantChargeId": "mc-7",
                             "metadata": [{"key": "customerData", "value": "12345678909"}, {"key": "zeta", "value": null}],
                             "origin": "caixa 2", "paymentType": "Pix", "scheme": "pix", "source": "SmartPos",
                             "sourceSoftwareVersion": "1.5.10;TefStation"})"},
        // ASK_USER has null as its first word; values without a word take the table's first.
        RequestWriteCase{"AskUserAndUnknownValues",
                         [](ChargeRequest &r) {
                             // Not the same as the default: an untouched request writes
                             // "Undefined" for its payment type, while ASK_USER writes null.
                             r.paymentType = PaymentType::ASK_USER;
                             // A number outside the enumeration, as a cast could produce. It is
                             // written as null, just like UNDEFINED, so the two cannot be told
                             // apart in the output.
                             r.acquirer = static_cast<AcquirerEnum::CODE>(42);
                             r.installmentType = static_cast<InstallmentType::CODE>(9);
                             // 2^64 - 1 comes out digit for digit only if it stays an unsigned
                             // integer. As a signed number it would be -1, and as a double it
                             // would be rounded to 2^64.
                             r.amount = std::numeric_limits<quint64>::max();
                         },
                         R"({"acquirerCode": null, "amount": 18446744073709551615, "installmentNumber": 0,
                             "installmentType": null, "merchantChargeId": null, "metadata": [], "origin": null,
                             "paymentType": null, "scheme": null, "source": "Pinpad", "sourceSoftwareVersion": null})"}),
    [](const auto &info) { return std::string(info.param.name); });

// The default member values are also the expected results for keys that a document leaves out, so
// a case lists only what differs from them. In failing cases they are not looked at.
struct RequestReadCase
{
    const char *name;
    const char *document;
    Fails fails;
    quint64 amount = 0;
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    // A missing payment type is expected as ASK_USER although a new ChargeRequest holds UNDEFINED,
    // so the reader has to set this member even when the key is absent.
    PaymentType::CODE paymentType = PaymentType::ASK_USER;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    // One byte, so 255 is the largest value that fits. The case with 256 must be refused, because
    // a plain cast would turn it into 0.
    quint8 installmentNumber = 0;
    QString origin;
};

void PrintTo(const RequestReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRChargeRequestReader : public ::testing::TestWithParam<RequestReadCase>
{
};

// Presets two members that the reader must leave alone, reads the document over them, and compares
// the remaining members with the case only when the read succeeded.
TEST_P(QRChargeRequestReader, ReadsWhatTheCallerSupplies)
{
    const RequestReadCase &c = GetParam();
    ChargeRequest request;
    // Members the reader does not read keep what they held.
    request.merchantChargeId = QStringLiteral("kept");
    // Pos differs from the Pinpad of a new request, so a reader that reset the source to its
    // default would be noticed.
    request.source = DeviceType::Pos;
    ASSERT_EQ(readOutcome(json::parse(c.document), request), c.fails);
    // A refused document may leave the request half read, so its members are not compared.
    if (c.fails != Fails::No)
        return;
    EXPECT_EQ(request.amount, c.amount);
    EXPECT_EQ(request.acquirer, c.acquirer);
    EXPECT_EQ(request.paymentType, c.paymentType);
    EXPECT_EQ(request.installmentType, c.installmentType);
    EXPECT_EQ(request.installmentNumber, c.installmentNumber);
    // QString compares null and empty as equal, so the case with a null origin matches the
    // default-constructed expectation either way.
    EXPECT_EQ(request.origin, c.origin);
    EXPECT_EQ(request.merchantChargeId, QStringLiteral("kept"));
    EXPECT_EQ(request.source, DeviceType::Pos);
}

// Only "amount" is required. An absent or empty payment type gives ASK_USER, while a value not in
// the table, such as the number 8, gives UNDEFINED. 12.0 is accepted as 12 because nothing is
// lost, but 12.9 is refused. 1.9e19 lies above the 64-bit limit of about 1.845e19, and -1 is
// refused rather than wrapped to 18446744073709551615. A null origin reads as empty text, whereas
// the number 5 is a type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, QRChargeRequestReader,
    ::testing::Values(
        RequestReadCase{"OnlyAmount", R"({"amount": 1500})", Fails::No, 1500},
        RequestReadCase{"Filled",
                        R"({"amount": 10, "acquirer": "Vevuvozi", "paymentType": "Pix", "installmentType": "None",
                            "installmentNumber": 3, "origin": "caixa"})",
                        Fails::No, 10, AcquirerEnum::VEVUVOZI, PaymentType::PIX, InstallmentType::NONE, 3,
                        QStringLiteral("caixa")},
        // The writer's key is not the reader's: a written request loses its acquirer.
        RequestReadCase{"AcquirerCodeKeyIsNotRead", R"({"amount": 1, "acquirerCode": "Vevuvozi"})", Fails::No, 1},
        RequestReadCase{"NullAndEmptyPaymentTypeAskTheUser", R"({"amount": 1, "paymentType": ""})", Fails::No, 1},
        RequestReadCase{"UnknownWordsGiveTheFirstEntry",
                        R"({"amount": 1, "acquirer": "Nope", "paymentType": 8, "origin": null})", Fails::No, 1,
                        AcquirerEnum::UNDEFINED, PaymentType::UNDEFINED},
        // One rule for numbers from outside: a fraction is refused, never cut into another amount.
        RequestReadCase{"FractionRefused", R"({"amount": 12.9})", Fails::OutOfRange},
        RequestReadCase{"WholeFloatAccepted", R"({"amount": 12.0})", Fails::No, 12},
        RequestReadCase{"InstallmentFractionRefused", R"({"amount": 1, "installmentNumber": 2.5})", Fails::OutOfRange},
        RequestReadCase{"AmountAboveRangeRefused", R"({"amount": 1.9e19})", Fails::OutOfRange},
        RequestReadCase{"AmountMissing", R"({"acquirer": "Stone"})", Fails::OutOfRange},
        RequestReadCase{"AmountText", R"({"amount": "10"})", Fails::TypeError},
        RequestReadCase{"AmountNull", R"({"amount": null})", Fails::TypeError},
        RequestReadCase{"NegativeAmountRefused", R"({"amount": -1})", Fails::OutOfRange},
        RequestReadCase{"InstallmentNumberAboveOneByte", R"({"amount": 1, "installmentNumber": 256})",
                        Fails::OutOfRange},
        RequestReadCase{"OriginNotText", R"({"amount": 1, "origin": 5})", Fails::TypeError},
        RequestReadCase{"NotAnObject", R"([1500])", Fails::TypeError}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Charge and TransactionResult -----------------------------------------------------------------

TEST(QRChargeWriter, WritesEveryKeyWithOneTransaction)
{
    Charge charge;
    charge.id = QStringLiteral("c-1");
    charge.nsu = QStringLiteral("000000123");
    charge.source = DeviceType::Simulated;
    charge.chargeStatus = ChargeStatus::PENDING;
    charge.transaction.acquirerCode = AcquirerEnum::PICPAY;
    // 2^31, one above the largest signed 32-bit value. Passing through an int would turn it
    // negative.
    charge.transaction.amount = 2147483648ULL;
    charge.transaction.transactionStatus = TransactionResult::PendingPayment;
    // The null line in the middle must be written as null and keep its place, so the receipt still
    // has three lines.
    charge.transaction.merchantReceipt = {QStringLiteral("A"), QString(), QStringLiteral("C")};
    // The charge holds a single transaction, but the document carries it as an array with one
    // element. Unset texts are written as null and an empty receipt as an empty array, so no key
    // is left out.
    EXPECT_EQ(json(charge), json::parse(R"({
        "chargeStatus": "Pending", "id": "c-1", "merchantChargeId": null, "nsu": "000000123", "origin": null,
        "source": "Simulated", "sourceSoftwareVersion": null,
        "transactions": [{"acquirerCode": "PicPay", "amount": 2147483648, "cardholderReceipt": [],
                          "creationDateTime": null, "isApproved": false, "isCanceled": false,
                          "merchantReceipt": ["A", null, "C"], "paymentType": "Undefined", "qrCode": null,
                          "transactionId": null, "transactionStatus": "PendingPayment"}]})"));
}

// Checks the numeric value of each status together with its word, so renumbering the enumeration
// fails here even if the words stay the same.
TEST(QRChargeWriter, TransactionStatusWords)
{
    const std::pair<int, const char *> words[] = {{0, "Undefined"}, {2, "Captured"},       {3, "Denied"},
                                                  {4, "Pending"},   {5, "Canceled"},       {6, "PendingCancel"},
                                                  {7, "PendingPayment"}, {8, "Paid"},      {9, "ErrorCreation"},
                                                  {10, "Expired"},  {12, "Timeout"},
                                                  // No word: the first entry's.
                                                  {1, "Undefined"}, {11, "Undefined"}};
    for (const auto &[value, word] : words) {
        EXPECT_EQ(json(static_cast<TransactionResult::CODE>(value)), json(word)) << value;
        // Values 1 and 11 are written as "Undefined", which reads back as 0, so the way back is
        // checked only for values that have their own word.
        if (value != 1 && value != 11)
            EXPECT_EQ(json(word).get<TransactionResult::CODE>(), value) << word;
    }
}

struct ChargeReadCase
{
    const char *name;
    const char *document;
    Fails fails;
    // Runs only after a successful read. Cases that expect a failure pass noCheck.
    std::function<void(const Charge &)> check;
};

void PrintTo(const ChargeReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRChargeReader : public ::testing::TestWithParam<ChargeReadCase>
{
};

// Compares the outcome first and hands the charge to the case's own check only if the read was
// meant to succeed and did.
TEST_P(QRChargeReader, ReadsTheAnswer)
{
    const ChargeReadCase &c = GetParam();
    Charge charge;
    ASSERT_EQ(readOutcome(json::parse(c.document), charge), c.fails);
    if (c.fails == Fails::No)
        c.check(charge);
}

// A callable that does nothing, used to fill the check member of failing cases. An empty
// std::function would throw if it were ever called.
const auto noCheck = [](const Charge &) {};

// The key "id" must be present but may be null. An absent source and an unknown one differ: the
// first gives Simulated, the second Pinpad. Each transaction is read even though only the first is
// kept, so an unreadable second one fails the charge. An empty array leaves the default
// transaction, while null in its place is a type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, QRChargeReader,
    ::testing::Values(
        ChargeReadCase{"OnlyId", R"({"id": "c-1"})", Fails::No,
                       [](const Charge &c) {
                           EXPECT_EQ(c.id, QStringLiteral("c-1"));
                           // Without "source" the charge came from the simulated device.
                           EXPECT_EQ(c.source, DeviceType::Simulated);
                           EXPECT_EQ(c.chargeStatus, ChargeStatus::UNDEFINED);
                           EXPECT_EQ(c.transaction.amount, 0u);
                           EXPECT_EQ(c.transaction.transactionStatus, TransactionResult::Undefined);
                       }},
        ChargeReadCase{"NullIdIsEmpty", R"({"id": null, "source": "SmartPos", "chargeStatus": "Authorized"})",
                       Fails::No,
                       [](const Charge &c) {
                           EXPECT_TRUE(c.id.isEmpty());
                           EXPECT_EQ(c.source, DeviceType::SmartPos);
                           EXPECT_EQ(c.chargeStatus, ChargeStatus::AUTHORIZED);
                       }},
        ChargeReadCase{"UnknownSourceIsPinpad", R"({"id": "c", "source": "Kiosk"})", Fails::No,
                       [](const Charge &c) { EXPECT_EQ(c.source, DeviceType::Pinpad); }},
        ChargeReadCase{"IdMissing", R"({"nsu": "1"})", Fails::OutOfRange, noCheck},
        ChargeReadCase{"EmptyTransactionsKeepTheDefault", R"({"id": "c", "transactions": []})", Fails::No,
                       [](const Charge &c) { EXPECT_EQ(c.transaction.acquirerCode, AcquirerEnum::UNDEFINED); }},
        ChargeReadCase{"FirstTransactionKept",
                       R"({"id": "c", "transactions": [{"amount": 1, "acquirerCode": "Vevuvozi"}, {"amount": 2}]})",
                       Fails::No,
                       [](const Charge &c) {
                           EXPECT_EQ(c.transaction.amount, 1u);
                           EXPECT_EQ(c.transaction.acquirerCode, AcquirerEnum::VEVUVOZI);
                       }},
        ChargeReadCase{"UnreadableLaterTransaction", R"({"id": "c", "transactions": [{"amount": 1}, {"amount": "x"}]})",
                       Fails::TypeError, noCheck},
        ChargeReadCase{"NullTransactions", R"({"id": "c", "transactions": null})", Fails::TypeError, noCheck},
        ChargeReadCase{"StatusWordAndNumber",
                       R"({"id": "c", "transactions": [{"transactionStatus": "Paid"}]})", Fails::No,
                       [](const Charge &c) { EXPECT_EQ(c.transaction.transactionStatus, TransactionResult::Paid); }},
        ChargeReadCase{"StatusAsNumberIsUndefined", R"({"id": "c", "transactions": [{"transactionStatus": 8}]})",
                       Fails::No,
                       [](const Charge &c) {
                           // 8 is the numeric value of Paid, yet statuses are recognised only by
                           // their word, so the number falls back to Undefined.
                           EXPECT_EQ(c.transaction.transactionStatus, TransactionResult::Undefined);
                       }},
        // Amounts are unsigned 64-bit: no 32-bit cut, no wrap of a negative number.
        ChargeReadCase{"AmountAbove32Bits", R"({"id": "c", "transactions": [{"amount": 2147483648}]})", Fails::No,
                       [](const Charge &c) { EXPECT_EQ(c.transaction.amount, 2147483648ULL); }},
        ChargeReadCase{"LargestAmount", R"({"id": "c", "transactions": [{"amount": 18446744073709551615}]})",
                       Fails::No,
                       [](const Charge &c) {
                           // The case after this one gives -1500, which a conversion to unsigned
                           // would turn into 18446744073709550116. It has to be refused instead.
                           EXPECT_EQ(c.transaction.amount, std::numeric_limits<quint64>::max());
                       }},
        ChargeReadCase{"NegativeAmountRefused", R"({"id": "c", "transactions": [{"amount": -1500}]})",
                       Fails::OutOfRange, noCheck},
        ChargeReadCase{"NegativeFractionRefused", R"({"id": "c", "transactions": [{"amount": -2.5}]})",
                       Fails::OutOfRange, noCheck},
        ChargeReadCase{"ReceiptWithNullLine",
                       R"({"id": "c", "transactions": [{"merchantReceipt": ["A", null, "C"]}]})", Fails::No,
                       [](const Charge &c) {
                           EXPECT_EQ(c.transaction.merchantReceipt,
                                     QStringList({QStringLiteral("A"), QString(), QStringLiteral("C")}));
                       }},
        ChargeReadCase{"NullReceipt", R"({"id": "c", "transactions": [{"merchantReceipt": null}]})",
                       Fails::TypeError, noCheck},
        ChargeReadCase{"FlagNotBoolean", R"({"id": "c", "transactions": [{"isApproved": "yes"}]})", Fails::TypeError,
                       noCheck},
        ChargeReadCase{"TransactionNotObject", R"({"id": "c", "transactions": [7]})", Fails::TypeError, noCheck},
        ChargeReadCase{"NotAnObject", R"("c-1")", Fails::TypeError, noCheck}),
    [](const auto &info) { return std::string(info.param.name); });

// Sets the members to values other than their defaults, so a key that is written but not read back
// falls to its default and shows up as a difference.
TEST(QRChargeRoundTrip, KeepsEveryFieldWithAmountsBeyond32Bits)
{
    for (const quint64 amount : {quint64(2147483648ULL), std::numeric_limits<quint64>::max()}) {
        Charge charge;
        charge.merchantChargeId = QStringLiteral("mc");
        charge.nsu = QStringLiteral("000000001");
        charge.id = QStringLiteral("c-9");
        charge.sourceSoftwareVersion = QStringLiteral("1.5.10;TefStation");
        charge.source = DeviceType::MobilePos;
        charge.origin = QStringLiteral("loja");
        charge.chargeStatus = ChargeStatus::NOT_AUTHORIZED;
        // A reference into the charge, so the assignments below fill the transaction that is
        // written.
        TransactionResult &t = charge.transaction;
        t.acquirerCode = AcquirerEnum::MERCADOPAGO;
        t.creationDateTime = QStringLiteral("2026-03-10T10:00:00");
        t.transactionId = QStringLiteral("t-1");
        t.paymentType = PaymentType::WALLET;
        t.amount = amount;
        t.transactionStatus = TransactionResult::Denied;
        t.qrCode = QStringLiteral("000201");
        // Approved and canceled are both set because false is the default. A flag lost on the way
        // could not be seen otherwise.
        t.isApproved = true;
        t.isCanceled = true;
        t.merchantReceipt = {QStringLiteral("M1"), QStringLiteral("M2")};
        t.cardholderReceipt = {QStringLiteral("C1")};

        const Charge back = json(charge).get<Charge>();
        // Comparing the written forms covers the fields without needing an equality operator on
        // Charge. The checks after it look at the members directly.
        EXPECT_EQ(json(back), json(charge)) << amount;
        EXPECT_EQ(back.transaction.amount, amount);
        EXPECT_EQ(back.source, DeviceType::MobilePos);
        EXPECT_EQ(back.transaction.acquirerCode, AcquirerEnum::MERCADOPAGO);
    }
}

// ---- Library envelopes ----------------------------------------------------------------------------

TEST(QRCodeResponseJson, ReadsTheEnvelopeAndTheCharge)
{
    // No key of the envelope is required. This document has only "success", and the next two leave
    // it out.
    const QRCodeResponse minimal = json::parse(R"({"success": true})").get<QRCodeResponse>();
    EXPECT_TRUE(minimal.success);
    EXPECT_TRUE(minimal.errors.empty());
    EXPECT_TRUE(minimal.traceKey.isEmpty());
    EXPECT_EQ(minimal.charge, nullptr);

    // A null charge gives the same null pointer as an absent one. An error entry with only its
    // code is accepted too, and its texts stay empty.
    const QRCodeResponse nullCharge =
        json::parse(R"({"charge": null, "traceKey": "tk", "errors": [{"errorCode": 7}]})").get<QRCodeResponse>();
    EXPECT_EQ(nullCharge.charge, nullptr);
    EXPECT_EQ(nullCharge.traceKey, QStringLiteral("tk"));
    // Must stop the test on a mismatch, since the lines below index the first element.
    ASSERT_EQ(nullCharge.errors.size(), 1u);
    EXPECT_EQ(nullCharge.errors[0].errorCode, 7);
    EXPECT_TRUE(nullCharge.errors[0].message.isEmpty());
    EXPECT_TRUE(nullCharge.errors[0].description.isEmpty());

    const QRCodeResponse withCharge =
        json::parse(R"({"charge": {"id": "c-1", "chargeStatus": "Pending"}})").get<QRCodeResponse>();
    // Must stop the test on a null pointer, since the next line dereferences it.
    ASSERT_NE(withCharge.charge, nullptr);
    EXPECT_EQ(withCharge.charge->chargeStatus, ChargeStatus::PENDING);

    // Shared by the three refused documents. Only the outcome counts, so what an earlier read left
    // in it does not matter.
    QRCodeResponse failed;
    // A charge needs its id; a failing charge fails the whole answer.
    EXPECT_EQ(readOutcome(json::parse(R"({"charge": {}})"), failed), Fails::OutOfRange);
    EXPECT_EQ(readOutcome(json::parse(R"({"success": "yes"})"), failed), Fails::TypeError);
    EXPECT_EQ(readOutcome(json::parse(R"([])"), failed), Fails::TypeError);
}

TEST(QRCodeResponseJson, WritesTheChargeOnlyWhenThereIsOne)
{
    QRCodeResponse response;
    response.traceKey = QStringLiteral("not written");
    response.statusCode = 200;
    // The trace key and the status code are set but do not appear, although the reader does take
    // "traceKey" from an answer. Without a charge its key is absent, not null, while "errors" is
    // written even when empty.
    EXPECT_EQ(json(response), json::parse(R"({"success": false, "errors": []})"));

    response.success = true;
    response.errors.emplace_back(-1957, QString());
    response.charge = std::make_shared<Charge>();
    response.charge->id = QStringLiteral("c-1");
    const json written = json(response);
    EXPECT_EQ(written["errors"], json::parse(R"([{"errorCode": -1957, "message": null, "description": null}])"));
    EXPECT_EQ(written["charge"]["id"], "c-1");
    // Exactly "success", "errors" and "charge", which shows that the trace key set above is still
    // left out.
    EXPECT_EQ(written.size(), 3u);
}

TEST(QRCodePayRequestJson, IsTheChargeRequestUnderOneKey)
{
    QRCodePayRequest request;
    request.amount = 900;
    request.acquirer = AcquirerEnum::STONE;
    const json written = json(request);
    ASSERT_EQ(written.size(), 1u);
    // The cast selects the writer of the base class. Without it the right-hand side would be the
    // whole envelope, with its own "charge" key.
    EXPECT_EQ(written["charge"], json(static_cast<const ChargeRequest &>(request)));
    EXPECT_EQ(written["charge"]["acquirerCode"], "Stone");
}

TEST(QRCodePayRequestJson, FromACardPayRequest)
{
    // The expected software version is the application version, a semicolon and the application
    // name, so both must be set before the conversion. They are process-wide and stay set for
    // tests that run later.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5.10"));
    QCoreApplication::setApplicationName(QStringLiteral("TefStation"));
    LibDataContracts::PayRequest pay;
    pay.amount = 1000;
    pay.paymentType = PaymentType::PIX;
    pay.installmentNumber = 1;
    pay.installmentType = InstallmentType::NONE;
    pay.merchantChargeId = QStringLiteral("mc-1");
    pay.origin = QStringLiteral("caixa");
    pay.originalNsu = QStringLiteral("dropped");

    const QRCodePayRequest request = QRCodePayRequest::fromPayRequest(pay);
    EXPECT_EQ(request.amount, 1000u);
    EXPECT_EQ(request.paymentType, PaymentType::PIX);
    EXPECT_EQ(request.installmentNumber, 1);
    EXPECT_EQ(request.installmentType, InstallmentType::NONE);
    EXPECT_EQ(request.merchantChargeId, QStringLiteral("mc-1"));
    EXPECT_EQ(request.origin, QStringLiteral("caixa"));
    EXPECT_EQ(request.sourceSoftwareVersion, QStringLiteral("1.5.10;TefStation"));
    // Nothing set on the card request supplies the metadata, the scheme or the acquirer, so they
    // must come out empty or undefined.
    EXPECT_TRUE(request.metadata.isEmpty());
    EXPECT_TRUE(request.scheme.isEmpty());
    EXPECT_EQ(request.acquirer, AcquirerEnum::UNDEFINED);
}

// Zeros are added on the left up to nine digits, so "123" gets six of them and "123456789" stays
// as it is. Ten digits are refused, not shortened. Empty text, letters, a leading space and a sign
// give nullopt. So do Arabic-Indic and full-width digits, which QChar::isDigit would accept: only
// 0 to 9 count.
TEST(QRCodeCancelRequestNsu, OnlyOneToNineDigitsArePadded)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("123"), QStringLiteral("000000123")},
        {QStringLiteral("7"), QStringLiteral("000000007")},
        {QStringLiteral("123456789"), QStringLiteral("123456789")},
        {QStringLiteral("000000123"), QStringLiteral("000000123")},
        {QString(), std::nullopt},
        {QStringLiteral("1234567890"), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral(" 123"), std::nullopt},
        {QStringLiteral("-12"), std::nullopt},
        {QStringLiteral("1' OR '1'='1"), std::nullopt},
        {QString::fromUtf8("١٢٣"), std::nullopt},
        {QString::fromUtf8("１２３"), std::nullopt},
    };
    for (const auto &[nsu, padded] : cases) {
        // The text is streamed so that a failure names the input, as the loop has no case names of
        // its own.
        EXPECT_EQ(QRCodeCancelRequest::paddedNsu(nsu), padded) << nsu.toStdString();
        // The same rule as every other NSU from outside.
        EXPECT_EQ(QRCodeCancelRequest::paddedNsu(nsu), NsuText::padded(nsu)) << nsu.toStdString();
    }
}

} // namespace
