// Reading the gateway's answers (charge, cancel, confirmation, denial advice) and writing the
// charge answer the way the gateway test double keeps it.

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tarvex;
using namespace tarvex::GatewayDataContracts;
using nlohmann::json;

namespace {

// A transaction with only its required key, inside a charge with only its required keys.
json chargeWith(const json &transaction)
{
    // The braces give an object because each element is a pair starting with text. json::array is
    // spelled out so that the one transaction is wrapped in an array whatever its content.
    return json{{"id", "ch-1"}, {"chargeStatus", "Authorized"}, {"transactions", json::array({transaction})}};
}

// The usual starting point for rows about a transaction: the envelope and charge around it are
// valid, so a failed read can be blamed on the transaction passed in. Rows about the envelope or
// the charge itself spell out their document instead.
json answerWith(const json &transaction)
{
    return json{{"success", true}, {"charge", chargeWith(transaction)}};
}

// Coarser than the card reader's outcomes: these tests ask whether an answer can be read, not
// which exception refuses it.
enum class Outcome { Reads, Fails };

// Tries to read a document as T. The result is handed over only after the whole document has been
// read, so on failure the caller's object is unchanged. Leave out the pointer when just the
// outcome matters.
template<typename T>
Outcome outcomeOf(const json &document, T *read = nullptr)
{
    try {
        T value = document.get<T>();
        if (read)
            *read = std::move(value);
        return Outcome::Reads;
    } catch (const json::exception &) {
        // json::exception is the base of the library's own errors, so a missing key, a wrong type
        // and a refused number all end here.
        return Outcome::Fails;
    }
}

// One row of the table: a document, whether it reads, and what to check if it does. Rows that must
// fail pass nullptr, which leaves the function empty.
struct ReaderCase
{
    const char *name;
    json document;
    Outcome outcome;
    // Checked on the answer when it reads.
    std::function<void(const ChargeResponse &)> check;
};

// GoogleTest finds this by argument type and uses it to print a parameter. Without it a failing
// row would be shown as raw bytes; it has to stay in the same namespace as ReaderCase.
void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChargeResponseReader : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(ChargeResponseReader, ReadsOrFails)
{
    const ReaderCase &c = GetParam();
    ChargeResponse response;
    // A wrong outcome ends the test here, with the document in the message, so that a check is not
    // run on a response that was not filled.
    ASSERT_EQ(outcomeOf<ChargeResponse>(c.document, &response), c.outcome) << c.document.dump();
    // Calling an empty std::function throws, hence the second condition.
    if (c.outcome == Outcome::Reads && c.check)
        c.check(response);
}

// Shortcut for rows whose document has a charge; the pointer is followed without a test. Despite
// its plural name the member is one result, not a list. The reference is valid as long as the
// response is.
const TransactionResult &transactionOf(const ChargeResponse &r)
{
    return r.charge->transactions;
}

// The rows explore three different questions for a key: what happens when it is absent, when it is
// null and when it has the wrong type. The answers differ by field, so do not assume that absent
// and null behave alike when changing the reader.
const std::vector<ReaderCase> kReaderCases = {
    {"NoCharge", json::parse(R"({"success": true, "traceKey": "t1"})"), Outcome::Reads,
     [](const ChargeResponse &r) {
         // An answer without a charge is valid. The pointer then stays null, and flags that were
         // not sent read as false.
         EXPECT_TRUE(r.success);
         EXPECT_EQ(r.traceKey, QStringLiteral("t1"));
         EXPECT_EQ(r.charge, nullptr);
         EXPECT_FALSE(r.incremented);
         EXPECT_FALSE(r.captured);
     }},
    {"NullCharge", json::parse(R"({"charge": null, "incremented": true, "captured": true})"), Outcome::Reads,
     [](const ChargeResponse &r) {
         // A null charge is the same as none, and the flags beside it are still read.
         EXPECT_EQ(r.charge, nullptr);
         EXPECT_TRUE(r.incremented);
         EXPECT_TRUE(r.captured);
     }},
    {"EmptyChargeLacksId", json::parse(R"({"charge": {}})"), Outcome::Fails, nullptr},
    {"ChargeLacksStatus", json::parse(R"({"charge": {"id": "x"}})"), Outcome::Fails, nullptr},
    {"NullIdAndUnknownStatus", json::parse(R"({"charge": {"id": null, "chargeStatus": "Approved"}})"), Outcome::Reads,
     [](const ChargeResponse &r) {
         // "id" has to be there but may be null, which gives empty text. "Approved" is not a known
         // charge status, and it reads as UNDEFINED where a missing status makes the read fail.
         ASSERT_NE(r.charge, nullptr);
         EXPECT_TRUE(r.charge->id.isEmpty());
         EXPECT_EQ(r.charge->chargeStatus, ChargeStatus::UNDEFINED);
         // No transactions: a default transaction result.
         EXPECT_FALSE(r.charge->transactions.isApproved);
         EXPECT_TRUE(r.charge->transactions.merchantTransactionId.isEmpty());
     }},
    {"EmptyTransactions", json::parse(R"({"charge": {"id": "x", "chargeStatus": "Canceled", "transactions": []}})"),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // An empty array leaves the default transaction result, just as a missing key does. Null
         // in its place is refused, as the next row shows.
         EXPECT_EQ(r.charge->chargeStatus, ChargeStatus::CANCELED);
         EXPECT_FALSE(r.charge->transactions.isApproved);
     }},
    {"NullTransactions", json::parse(R"({"charge": {"id": "x", "chargeStatus": "Canceled", "transactions": null}})"),
     Outcome::Fails, nullptr},
    {"TwoTransactionsKeepTheFirst",
     json::parse(R"({"charge": {"id": "x", "chargeStatus": "Authorized", "transactions": [
        {"paymentType": "Debit", "merchantTransactionId": "first"},
        {"paymentType": "Credit", "merchantTransactionId": "second"}]}})"),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // The model has room for one transaction, so the second array element is dropped without
         // an error. The order the gateway sends them in decides which one is kept.
         EXPECT_EQ(transactionOf(r).merchantTransactionId, QStringLiteral("first"));
         EXPECT_EQ(transactionOf(r).paymentType, PaymentType::DEBIT);
     }},
    {"TransactionWithoutPaymentType", answerWith(json::object()), Outcome::Fails, nullptr},
    {"NullPaymentTypeIsAskUser", answerWith(json{{"paymentType", nullptr}}), Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).paymentType, PaymentType::ASK_USER); }},
    {"UnknownPaymentType", answerWith(json{{"paymentType", "Cash"}}), Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).paymentType, PaymentType::UNDEFINED); }},
    {"AbsentInstallmentTypeIsNone", answerWith(json{{"paymentType", "Credit"}}), Outcome::Reads,
     [](const ChargeResponse &r) {
         // A payment type is the one thing a transaction must have. An absent installment type
         // becomes NONE, whereas an explicit null becomes UNDEFINED, so the reader has to tell the
         // two apart.
         const TransactionResult &t = transactionOf(r);
         EXPECT_EQ(t.installmentType, InstallmentType::NONE);
         EXPECT_EQ(t.transactionStatus, TransactionResult::Undefined);
         EXPECT_EQ(t.acquirer, AcquirerEnum::UNDEFINED);
         EXPECT_TRUE(t.cardholderReceipt.isEmpty());
         // Without a "card" key the transaction keeps a default card. This differs from a card
         // that is present but lacks "entryMode", which fails the read.
         EXPECT_TRUE(t.card.cardNumber.isEmpty());
     }},
    {"NullInstallmentTypeIsUndefined", answerWith(json{{"paymentType", "Credit"}, {"installmentType", nullptr}}),
     Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).installmentType, InstallmentType::UNDEFINED); }},
    {"IssuerInstallments", answerWith(json{{"paymentType", "Credit"}, {"installmentType", "Issuer"}}), Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).installmentType, InstallmentType::ISSUER); }},
    {"NullApprovalFails", answerWith(json{{"paymentType", "Credit"}, {"isApproved", nullptr}}), Outcome::Fails,
     nullptr},
    {"NullDescriptorIsEmpty", answerWith(json{{"paymentType", "Credit"}, {"softDescriptor", nullptr}}),
     Outcome::Reads, [](const ChargeResponse &r) { EXPECT_TRUE(transactionOf(r).softDescriptor.isEmpty()); }},
    {"TextApprovalFails", answerWith(json{{"paymentType", "Credit"}, {"isApproved", "true"}}), Outcome::Fails,
     nullptr},
    {"NullReceiptFails", answerWith(json{{"paymentType", "Credit"}, {"merchantReceipt", nullptr}}), Outcome::Fails,
     nullptr},
    {"ReceiptWithNullLine", answerWith(json{{"paymentType", "Credit"}, {"merchantReceipt", {"A", nullptr, "C"}}}),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // A null line is kept as an empty one, so three lines stay three and the receipt's blank
         // lines survive. Null for the whole receipt is refused.
         EXPECT_EQ(transactionOf(r).merchantReceipt, QStringList({"A", "", "C"}));
     }},
    {"IncrementsSortedNullsSkipped",
     answerWith(json::parse(R"({"paymentType": "Credit", "preAuthorizations": [
        {"amount": 100, "dateTimeUtc": "2021-04-01T10:00:00.000Z"}, null,
        {"amount": 200, "dateTimeUtc": "2021-04-01T08:00:00.000Z"}]})")),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // Three entries are sent: the null one is dropped and the other two are sorted by time.
         // The 08:00 entry of 200 therefore comes before the 10:00 entry of 100, the reverse of
         // the order sent.
         const auto &increments = transactionOf(r).preAuthorizations;
         ASSERT_EQ(increments.size(), 2);
         EXPECT_EQ(increments[0].amount, 200u);
         EXPECT_EQ(increments[0].dateTimeUtc.time().hour(), 8);
         EXPECT_EQ(increments[1].amount, 100u);
         // The Z suffix has to be honoured. Reading the text as local time would shift the instant
         // on a machine outside UTC.
         EXPECT_EQ(increments[0].dateTimeUtc.timeSpec(), Qt::UTC);
     }},
    {"IncrementWithoutAmountFails",
     answerWith(json::parse(R"({"paymentType": "Credit", "preAuthorizations": [{"dateTimeUtc": null}]})")),
     Outcome::Fails, nullptr},
    {"IncrementWithNullTimeIsInvalid",
     answerWith(json::parse(R"({"paymentType": "Credit", "preAuthorizations": [{"amount": 1.0, "dateTimeUtc": null}]})")),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // A null time does not fail the read but gives an invalid QDateTime, so users of the list
         // must check isValid(). The amount is required, and 1.0 is accepted as 1.
         ASSERT_EQ(transactionOf(r).preAuthorizations.size(), 1);
         EXPECT_FALSE(transactionOf(r).preAuthorizations[0].dateTimeUtc.isValid());
         EXPECT_EQ(transactionOf(r).preAuthorizations[0].amount, 1u);
     }},
    {"LargeAmount", answerWith(json{{"paymentType", "Credit"}, {"amount", 5000000000ULL}}), Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).amount, 5000000000ULL); }},
    {"TransactionStatusWords", answerWith(json{{"paymentType", "Credit"}, {"transactionStatus", "PendingReferral"}}),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         EXPECT_EQ(transactionOf(r).transactionStatus, TransactionResult::PendingReferral);
     }},
    {"UnknownTransactionStatus", answerWith(json{{"paymentType", "Credit"}, {"transactionStatus", "Approved"}}),
     Outcome::Reads,
     [](const ChargeResponse &r) { EXPECT_EQ(transactionOf(r).transactionStatus, TransactionResult::Undefined); }},
    {"CardOfTheTransaction",
     answerWith(json::parse(R"({"paymentType": "Debit", "card": {"cardNumber": "545301******0019",
        "entryMode": "Emv", "brand": "MasterCard"}})")),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         EXPECT_EQ(transactionOf(r).card.cardNumber, QStringLiteral("545301******0019"));
         EXPECT_EQ(transactionOf(r).card.brand, CardBrandEnum::MASTERCARD);
     }},
    {"CardWithoutEntryModeFails", answerWith(json::parse(R"({"paymentType": "Debit", "card": {"cardNumber": "1"}})")),
     Outcome::Fails, nullptr},
    {"ReferralInputs",
     answerWith(json::parse(R"({"paymentType": "Credit", "needEmvTableUpdate": true, "referral": [
        {"key": "cpf", "description": "CPF", "type": "Document", "maxSize": 11}, null]})")),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // "referral" in an answer is a list of inputs to ask for, and null entries are skipped as
         // they are for the increments. maxSize is optional, so it is compared with an optional.
         const TransactionResult &t = transactionOf(r);
         EXPECT_TRUE(t.needEmvTableUpdate);
         ASSERT_EQ(t.referral.size(), 1);
         EXPECT_EQ(t.referral[0].key, QStringLiteral("cpf"));
         EXPECT_EQ(t.referral[0].maxSize, std::optional<quint8>(11));
     }},
    // Numbers are taken only when their field holds them exactly: never wrapped or cut down.
    {"WholeFloatsAndNullBalanceRead",
     answerWith(json::parse(R"({"paymentType": "Credit", "amount": 1500.0, "installmentNumber": 255,
        "card": {"cardNumber": "1", "entryMode": "Emv", "balance": null, "expirationMonth": 12.0}})")),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // Whole numbers written as floats are accepted, and 255 is the largest value a byte
         // holds. The refused rows below would look plausible if they were cut down instead: 256
         // would wrap to 0, a length of 260 to 4, and a balance of 4294968796 to 1500 in 32 bits.
         EXPECT_EQ(transactionOf(r).amount, 1500u);
         EXPECT_EQ(transactionOf(r).installmentNumber, 255);
         EXPECT_EQ(transactionOf(r).card.balance, nullptr);
         EXPECT_EQ(transactionOf(r).card.expirationMonth, 12);
     }},
    {"AmountWithFractionFails", answerWith(json{{"paymentType", "Credit"}, {"amount", 10.5}}), Outcome::Fails, nullptr},
    {"NegativeAmountFails", answerWith(json{{"paymentType", "Credit"}, {"amount", -1}}), Outcome::Fails, nullptr},
    {"InstallmentNumberOverAByteFails", answerWith(json{{"paymentType", "Credit"}, {"installmentNumber", 256}}),
     Outcome::Fails, nullptr},
    {"IncrementAmountWithFractionFails",
     answerWith(json::parse(R"({"paymentType": "Credit", "preAuthorizations": [{"amount": 1.5, "dateTimeUtc": null}]})")),
     Outcome::Fails, nullptr},
    {"CardBalanceTooWideFails",
     answerWith(json::parse(R"({"paymentType": "Credit", "card": {"cardNumber": "1", "entryMode": "Emv",
        "balance": 4294968796}})")),
     Outcome::Fails, nullptr},
    {"CardExpiryWithFractionFails",
     answerWith(json::parse(R"({"paymentType": "Credit", "card": {"cardNumber": "1", "entryMode": "Emv",
        "expirationYear": 30.5}})")),
     Outcome::Fails, nullptr},
    {"CardMaxCvvLengthOverAByteFails",
     answerWith(json::parse(R"({"paymentType": "Credit", "card": {"cardNumber": "1", "entryMode": "Emv",
        "maxCvvLength": 260}})")),
     Outcome::Fails, nullptr},
    {"SuccessAsTextFails", json::parse(R"({"success": "true"})"), Outcome::Fails, nullptr},
    {"BodyNotAnObject", json::parse(R"([1, 2])"), Outcome::Fails, nullptr},
    {"EnvelopeErrors", json::parse(R"({"success": false, "errors": [{"errorCode": 51, "message": "Saldo"}, {"message": "x"}]})"),
     Outcome::Reads,
     [](const ChargeResponse &r) {
         // The members of an error are optional: the second one has no code, which reads as 0, and
         // no description, which reads as empty.
         ASSERT_EQ(r.errors.size(), 2u);
         EXPECT_EQ(r.errors[0].errorCode, 51);
         EXPECT_EQ(r.errors[0].message, QStringLiteral("Saldo"));
         EXPECT_EQ(r.errors[1].errorCode, 0);
         EXPECT_TRUE(r.errors[1].description.isEmpty());
     }},
};

// Takes the test names from the rows, so these have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, ChargeResponseReader, ::testing::ValuesIn(kReaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChargeResponseReaderValues, FullTransaction)
{
    // Sends distinct values for the members that the table above covers thinly or not at all. The
    // failure fields are filled on an approved transaction, which shows that the reader copies
    // them without weighing one against another.
    const json document = json::parse(R"({"success": true, "traceKey": "abc", "errors": [], "incremented": true,
      "charge": {"id": "ch-9", "merchantChargeId": "mc", "origin": "POS", "nsu": "000000123",
        "chargeStatus": "PreAuthorized", "transactions": [{
          "isApproved": true, "needCompletion": true, "paymentType": "Credit", "installmentNumber": 3,
          "installmentType": "Merchant", "softDescriptor": "TX*LOJA", "amount": 1500, "isCapture": true,
          "isCanceled": false, "transactionStatus": "PreAuthorized", "merchantTransactionId": "77",
          "acquirer": "Stone", "errorCode": "51", "errorMessage": "e", "pinpadErrorMessage": "p",
          "creationDateTime": "2021-04-01T10:00:00-03:00", "canceledDateTime": null,
          "captureDateTime": "x", "authorizationResponseCode": "00", "authorizationCode": "A1",
          "merchantReceipt": ["M"], "cardholderReceipt": ["C1", "C2"], "deviceId": "D",
          "tarvexTraceNumber": "T", "issuerTraceNumber": "I", "transactionId": "tx-1"}]}})");

    // Read directly, without outcomeOf, so that the library's own message about the offending key
    // is reported if this throws.
    const ChargeResponse r = document.get<ChargeResponse>();
    ASSERT_NE(r.charge, nullptr);
    EXPECT_TRUE(r.incremented);
    // The number is text in the document and in the model. As an integer, "000000123" would lose
    // its leading zeros.
    EXPECT_EQ(r.charge->nsu, QStringLiteral("000000123"));
    EXPECT_EQ(r.charge->chargeStatus, ChargeStatus::PRE_AUTHORIZED);
    const TransactionResult &t = r.charge->transactions;
    EXPECT_TRUE(t.isApproved);
    EXPECT_TRUE(t.needCompletion);
    EXPECT_EQ(t.installmentNumber, 3);
    EXPECT_EQ(t.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(t.amount, 1500u);
    // The same word appears as the status of the charge and of the transaction. They are separate
    // enums, so both are checked.
    EXPECT_EQ(t.transactionStatus, TransactionResult::PreAuthorized);
    EXPECT_EQ(t.acquirer, AcquirerEnum::STONE);
    // Text here, unlike the numeric errorCode of the envelope's errors.
    EXPECT_EQ(t.errorCode, QStringLiteral("51"));
    // Times are kept as sent.
    EXPECT_EQ(t.creationDateTime, QStringLiteral("2021-04-01T10:00:00-03:00"));
    // Not a time at all, and still accepted: these fields are copied as text and not parsed,
    // unlike the times of the increments.
    EXPECT_EQ(t.captureDateTime, QStringLiteral("x"));
    EXPECT_EQ(t.cardholderReceipt, QStringList({"C1", "C2"}));
    EXPECT_EQ(t.transactionId, QStringLiteral("tx-1"));
}

// ---- Writer (the gateway test double keeps its answers as JSON) -----------------------------

TEST(ChargeResponseWriter, EmptyAnswerHasOnlyTheEnvelope)
{
    // Even an empty answer writes "errors" as an empty array and "success" as false. The trace key
    // is set to show that the writer drops it, and the null charge and false flags are left out.
    ChargeResponse response;
    response.traceKey = QStringLiteral("not written");
    EXPECT_EQ(json(response), json::parse(R"({"errors": [], "success": false})"));
}

// Writes an answer, checks the document, then reads it back. The writer and reader do not mirror
// each other fully, and the fields set here mark where they differ.
TEST(ChargeResponseWriter, WrittenAndReadBack)
{
    ChargeResponse response;
    response.success = true;
    response.captured = true;
    // Built from a code and one text, yet the text is expected twice in the document, as "message"
    // and as "description".
    response.errors.push_back(Models::Error(7, QStringLiteral("m")));
    response.charge = std::make_shared<Charge>();
    response.charge->id = QStringLiteral("ch-1");
    response.charge->chargeStatus = ChargeStatus::NOT_AUTHORIZED;
    TransactionResult &t = response.charge->transactions;
    t.paymentType = PaymentType::DEBIT;
    t.amount = 5000000000ULL;
    // A number with no status of its own: it must come out as "Undefined" and not break the
    // writer.
    t.transactionStatus = static_cast<TransactionResult::CODE>(42);
    // The empty line is written as null and read back as empty text, so the list survives the
    // round trip although the JSON differs.
    t.merchantReceipt = QStringList({"a", "", "c"});
    // This flag and the two referral inputs below are set so that the test can show they are not
    // written. After reading back, the flag is false and the list is empty again.
    t.needEmvTableUpdate = true;
    t.referral.append(TmsDataContracts::UserInputRequest{});
    t.referral.append(TmsDataContracts::UserInputRequest{});
    // Noon UTC is written with milliseconds and a Z, "2021-04-01T12:00:00.000Z", and has to read
    // back as the same instant.
    t.preAuthorizations.append(IncrementalPreAuthorizationResult{10, QDateTime(QDate(2021, 4, 1), QTime(12, 0), Qt::UTC)});

    const json written = response;
    EXPECT_EQ(written["errors"], json::parse(R"([{"errorCode": 7, "message": "m", "description": "m"}])"));
    // A false flag is left out, while "captured", set to true above, is written.
    EXPECT_FALSE(written.contains("incremented"));
    EXPECT_EQ(written["captured"], true);
    const json &transaction = written["charge"]["transactions"].at(0);
    EXPECT_EQ(written["charge"]["transactions"].size(), 1u);
    EXPECT_EQ(transaction["softDescriptor"], nullptr);
    EXPECT_EQ(transaction["transactionStatus"], "Undefined");
    EXPECT_EQ(transaction["merchantReceipt"], json::parse(R"(["a", null, "c"])"));
    EXPECT_EQ(transaction["preAuthorizations"], json::parse(R"([{"amount": 10, "dateTimeUtc": "2021-04-01T12:00:00.000Z"}])"));
    EXPECT_FALSE(transaction.contains("needEmvTableUpdate"));
    EXPECT_FALSE(transaction.contains("referral"));
    // The untouched card is still written as a block with null members. Both keys the card reader
    // insists on are therefore present, which the reading back below depends on.
    EXPECT_EQ(transaction["card"]["cardNumber"], nullptr);

    const ChargeResponse back = written.get<ChargeResponse>();
    ASSERT_NE(back.charge, nullptr);
    EXPECT_TRUE(back.captured);
    EXPECT_EQ(back.charge->transactions.amount, 5000000000ULL);
    EXPECT_EQ(back.charge->transactions.merchantReceipt, QStringList({"a", "", "c"}));
    EXPECT_FALSE(back.charge->transactions.needEmvTableUpdate);
    EXPECT_TRUE(back.charge->transactions.referral.isEmpty());
    ASSERT_EQ(back.charge->transactions.preAuthorizations.size(), 1);
    EXPECT_EQ(back.charge->transactions.preAuthorizations[0].dateTimeUtc,
              QDateTime(QDate(2021, 4, 1), QTime(12, 0), Qt::UTC));
}

TEST(ChargeResponseWriter, EmptyIncrementListWritesNoKey)
{
    // An empty list of increments leaves its key out, in contrast to the envelope's "errors",
    // which is written even when empty.
    Charge charge;
    EXPECT_FALSE(json(charge)["transactions"][0].contains("preAuthorizations"));
}

// ---- Cancel, confirmation and denial-advice answers -----------------------------------------

TEST(CancelResponseReader, Table)
{
    // Reused for the three reads below. outcomeOf replaces the whole object, so nothing from an
    // earlier document may show through.
    CancelResponse r;
    ASSERT_EQ(outcomeOf<CancelResponse>(json::parse(R"({"success": true, "canceled": true})"), &r), Outcome::Reads);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.canceled);
    EXPECT_EQ(r.charge, nullptr);

    ASSERT_EQ(outcomeOf<CancelResponse>(json::parse(R"({"success": true, "charge": null})"), &r), Outcome::Reads);
    // The object held true from the read before; a missing "canceled" has to bring it back to
    // false.
    EXPECT_FALSE(r.canceled);
    EXPECT_EQ(r.charge, nullptr);

    // Neither "success" nor "transactions" is sent: an id and a status are enough for the charge.
    ASSERT_EQ(outcomeOf<CancelResponse>(
                  json::parse(R"({"canceled": true, "charge": {"id": "c", "chargeStatus": "Canceled"}})"), &r),
              Outcome::Reads);
    ASSERT_NE(r.charge, nullptr);
    EXPECT_EQ(r.charge->chargeStatus, ChargeStatus::CANCELED);

    // Optional does not mean lenient. A text where a boolean belongs, or a number where the charge
    // object belongs, is refused.
    EXPECT_EQ(outcomeOf<CancelResponse>(json::parse(R"({"canceled": "yes"})")), Outcome::Fails);
    EXPECT_EQ(outcomeOf<CancelResponse>(json::parse(R"({"charge": 5})")), Outcome::Fails);
}

TEST(ConfirmationResponseReader, ReadsOnlyConfirmedAndCharge)
{
    ConfirmationResponse r;
    ASSERT_EQ(outcomeOf<ConfirmationResponse>(
                  json::parse(R"({"success": true, "traceKey": "t", "errors": [{"errorCode": 1}], "confirmed": true})"),
                  &r),
              Outcome::Reads);
    // Just these two members are taken from the document. The envelope it carries is ignored, so
    // success stays false although true was sent, and code that handles a confirmation must look
    // at "confirmed" instead.
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.charge, nullptr);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.traceKey.isEmpty());
    EXPECT_TRUE(r.errors.empty());

    ASSERT_EQ(outcomeOf<ConfirmationResponse>(json::parse(R"({"confirmed": false, "charge": null})"), &r),
              Outcome::Reads);
    EXPECT_FALSE(r.confirmed);
    EXPECT_EQ(r.charge, nullptr);

    ASSERT_EQ(outcomeOf<ConfirmationResponse>(
                  json::parse(R"({"confirmed": true, "charge": {"id": "c", "chargeStatus": "Authorized"}})"), &r),
              Outcome::Reads);
    ASSERT_NE(r.charge, nullptr);
    EXPECT_EQ(r.charge->id, QStringLiteral("c"));

    // "confirmed" is required here, whereas a cancel answer may omit "canceled". It also has to be
    // a real boolean: 1 is not accepted as true.
    EXPECT_EQ(outcomeOf<ConfirmationResponse>(json::parse(R"({"success": true})")), Outcome::Fails);
    EXPECT_EQ(outcomeOf<ConfirmationResponse>(json::parse(R"({"confirmed": 1})")), Outcome::Fails);
}

TEST(DeniedAdviceResponseJson, EnvelopeOnly)
{
    // The charge is deliberately malformed. This reader takes the envelope and does not look at
    // "charge", whereas the cancel reader fails on the same value.
    const auto r = json::parse(R"({"success": true, "errors": [], "traceKey": "k", "charge": 5})").get<DeniedAdviceResponse>();
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.traceKey, QStringLiteral("k"));

    DeniedAdviceResponse written;
    written.traceKey = QStringLiteral("k");
    // An error with null text must write null for both the message and the description, not an
    // empty string.
    written.errors.push_back(Models::Error(3, QString()));
    // As in the charge answer, the trace key is read but not written, although it is set above.
    EXPECT_EQ(json(written),
              json::parse(R"({"success": false, "errors": [{"errorCode": 3, "message": null, "description": null}]})"));
}

} // namespace
