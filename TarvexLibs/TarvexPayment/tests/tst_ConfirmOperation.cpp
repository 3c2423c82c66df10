// Confirming a stored charge that awaits confirmation: the NSU rule and the row lookup, the body
// the gateway receives, and how the gateway's answer settles the row and the result.

#include "ScriptedGateway.h"
#include "StoredTransactionRows.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <array>
#include <latch>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using nlohmann::json;

namespace {

// The charge id the tests expect to find in the stored row. kConfirmationPath is built from it,
// chargeJson answers with it and the scripted gateway's recorded request is compared with it, so
// the rows made by saleRow must carry the same id. It has to stay above kConfirmationPath, because
// namespace-scope constants in one file are initialised in order of definition.
const QString kChargeId = QStringLiteral("7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30");
const QString kConfirmationPath = QStringLiteral("/v1/charge/confirmation/") + kChargeId;

// Most tests take the same path: store one sale, run ConfirmOperation against a gateway whose
// answer is fixed beforehand, then check the thrown Exception or the result and read the row
// again. The fixture's database and HTTP server are shared by all cases of a table-driven test, so
// each loop has to reset what the previous case left there.
class ConfirmOperationTest : public GatewayTest<TarvexGateway>
{
protected:
    // The id comes from the entity that insert returns, because the row passed in is a copy that
    // the caller never sees changed.
    quint64 store(Entities::Transaction row) const { return unitOfWork->Transactions()->insert(row).id; }
    Entities::Transaction stored(quint64 id) const
    {
        // Reads the row from the database again, so a check sees what the operation wrote and not
        // the entity the test built. The id must exist, since at(0) on an empty list is out of
        // range.
        return unitOfWork->Transactions()->getAll({QStringLiteral("WHERE id=?"), {id}}).at(0);
    }

};

// The nsu is what the caller types, and storedNsu and storedStatus describe the only row in the
// table. Code -1968 covers both a malformed NSU and a row in the wrong state, so the description
// is what tells the two refusals apart: it is empty for the NSU rule.
struct LookupCase
{
    const char *name;
    QString nsu;
    QString storedNsu;
    OperationStatus::CODE storedStatus;
    int code;             // 0: confirmed
    QString description;  // of the refusal
    // Given up by the settlement once its acquirer's resolution period had run out.
    bool givenUp = false;
};

TEST_F(ConfirmOperationTest, NsuRuleAndRowStateDecideBeforeTheGateway)
{
    const QString notConfirmable = QStringLiteral("Transação não pode ser confirmada.");
    // Padding comes before the lookup: "12345" becomes "000012345" and matches its row. "0" also
    // passes the rule, becomes "000000000" and fails only because no such row exists, hence -1987
    // with the padded number in the text. "1234567890" is refused with -1968 even though its first
    // nine digits match the stored row, so an NSU that is too long is not cut.
    const LookupCase cases[] = {
        {"short NSU is padded to nine digits", "12345", "000012345", OperationStatus::PENDING_CONFIRMATION, 0, {}},
        {"nine digits are used unchanged", "123456789", "123456789", OperationStatus::PENDING_CONFIRMATION, 0, {}},
        {"ten digits", "1234567890", "123456789", OperationStatus::PENDING_CONFIRMATION, -1968, {}},
        {"empty", "", "000000001", OperationStatus::PENDING_CONFIRMATION, -1968, {}},
        // Refused by the NSU rule now, rather than looked up and not found.
        {"letters", "12a45", "000012345", OperationStatus::PENDING_CONFIRMATION, -1968, {}},
        {"sign", "+12345", "000012345", OperationStatus::PENDING_CONFIRMATION, -1968, {}},
        {"zero", "0", "000000001", OperationStatus::PENDING_CONFIRMATION, -1987,
         "Transação '000000000' não encontrada"},
        {"nine zeros", "000000000", "000000001", OperationStatus::PENDING_CONFIRMATION, -1987,
         "Transação '000000000' não encontrada"},
        {"no row for the NSU", "77", "000000078", OperationStatus::PENDING_CONFIRMATION, -1987,
         "Transação '000000077' não encontrada"},
        {"pending row", "5", "000000005", OperationStatus::PENDING, -1968, notConfirmable},
        {"processed row", "5", "000000005", OperationStatus::PROCESSED, -1968, notConfirmable},
        {"row pending reversal", "5", "000000005", OperationStatus::PENDING_REVERSAL, -1968, notConfirmable},
        {"sale given up by the settlement", "5", "000000005", OperationStatus::PROCESSED, -1968,
         "Transação '000000005' abandonada sem confirmação: o prazo de resolução da adquirente acabou.", true},
    };
    // The gateway would confirm anything it is asked, so a refusal in this test can only come from
    // the operation itself.
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"confirmed": true})"));
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Four cases store the NSU "000000005" in different states. Without emptying the table, a
        // lookup could find the row of an earlier case.
        unitOfWork->Transactions()->deleteAll({});
        // The server keeps counting across cases, so the expected counts of 0 and 1 hold only
        // after a reset.
        server.clearRequests();
        Entities::Transaction row = saleRow(c.storedNsu, c.storedStatus);
        row.setgivenUp(c.givenUp);
        store(row);
        ConfirmOperation operation(gateway, *unitOfWork);

        // Keeps the exception beyond the catch block, so that one set of checks below serves both
        // the confirmed and the refused cases.
        std::optional<Exception> refusal;
        try {
            const LibDataContracts::ConfirmResponse result = operation.process(c.nsu);
            EXPECT_TRUE(result.confirmed);
        } catch (const Exception &e) {
            refusal = e;
        }

        EXPECT_EQ(refusal ? refusal->code : 0, c.code);
        if (refusal) {
            EXPECT_EQ(refusal->descriptionText, c.description);
            // A refusal must cost no request: both the NSU rule and the state of the row are
            // checked before anything is sent.
            EXPECT_EQ(server.requestCount(), 0);
        } else {
            // An ASSERT, because lastRequest is only meaningful once a request has arrived.
            ASSERT_EQ(server.requestCount(), 1);
            EXPECT_EQ(server.lastRequest().path, kConfirmationPath);
        }
    }
}

// The result of the issuer scripts is sent only when the row also holds the data of the second
// generate. In the stripe case the row has "0000000000" as its scripts result but no such data, so
// both fields go out as null.
TEST_F(ConfirmOperationTest, BodyCarriesTheChipDataOnlyTogetherWithTheSecondGenerate)
{
    struct BodyCase
    {
        const char *name;
        QString emvData2ndGenerate;
        QString issuerScriptsResult;
        // The whole expected body. Absent values are written as explicit nulls, because the
        // comparison treats a missing key and a null one as different.
        json body;
    };
    const BodyCase cases[] = {
        {"chip payment", "9F2701409F260812", "0000000000",
         {{"fncResult", "9F2701409F260812"}, {"issuerScriptsResult", "0000000000"}, {"tarvexEmvTags2Ac", nullptr}}},
        {"chip payment without scripts", "9F270140", "",
         {{"fncResult", "9F270140"}, {"issuerScriptsResult", nullptr}, {"tarvexEmvTags2Ac", nullptr}}},
        {"stripe payment with stray scripts", "", "0000000000",
         {{"fncResult", nullptr}, {"issuerScriptsResult", nullptr}, {"tarvexEmvTags2Ac", nullptr}}},
    };
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"confirmed": true})"));
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        unitOfWork->Transactions()->deleteAll({});
        server.clearRequests();
        Entities::Transaction row = saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION);
        row.setemvData2ndGenerate(c.emvData2ndGenerate);
        row.setissuerScriptsResult(c.issuerScriptsResult);
        store(row);

        // The row is stored under "000000042", so "42" has to be padded here too before it is
        // found.
        ConfirmOperation(gateway, *unitOfWork).process(QStringLiteral("42"));

        ASSERT_EQ(server.requestCount(), 1);
        const RecordedRequest request = server.lastRequest();
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.path, kConfirmationPath);
        // Compares parsed JSON, so the order of the keys doesn't matter but an extra or missing
        // key fails the test.
        EXPECT_EQ(bodyOf(request), c.body);
    }
}

// Builds the charge as the gateway returns it, with the two flags that the operation passes on:
// isCapture ends up in the row, needEmvTableUpdate in the result.
json chargeJson(bool isCapture, bool needEmvTableUpdate)
{
    // The additional pair of braces around the transaction makes "transactions" an array with one
    // object. Without it, nlohmann::json would build a plain object from the key and value pairs.
    return {{"id", kChargeId.toStdString()},
            {"nsu", "000000042"},
            {"chargeStatus", "Authorized"},
            {"transactions",
             {{{"paymentType", "Credit"},
               {"isApproved", true},
               {"isCapture", isCapture},
               {"captureDateTime", "2021-04-02T08:30:00.000"},
               {"needEmvTableUpdate", needEmvTableUpdate}}}}};
}

// The row becomes PROCESSED only if the answer says confirmed and also brings the charge. A bare
// confirmation still gives the caller success, but leaves the row at PENDING_CONFIRMATION with no
// capture data.
TEST_F(ConfirmOperationTest, AnswerSettlesTheRowOnlyWhenConfirmedWithTheCharge)
{
    struct AnswerCase
    {
        const char *name;
        QByteArray body;
        bool success;
        bool confirmed;
        // Codes expected in the result, not thrown: an empty body gives -1957 and one without
        // "confirmed" gives -1953, both with success false.
        std::vector<int> errors;
        OperationStatus::CODE rowStatus;
        bool captured;
        bool needEmvTableUpdate;
    };
    // The two flags are set the opposite way round in these two answers, so mixing them up would
    // fail in both cases.
    const std::string withCharge = json{{"confirmed", true}, {"charge", chargeJson(true, false)}}.dump();
    const std::string tablesAsked = json{{"confirmed", true}, {"charge", chargeJson(false, true)}}.dump();
    // This charge says isCapture true while the case expects the row to stay uncaptured, which
    // shows that the charge of a refusal is not copied into the row.
    const std::string refusedWithCharge = json{{"confirmed", false}, {"charge", chargeJson(true, false)}}.dump();
    const AnswerCase cases[] = {
        {"confirmed with the charge", QByteArray::fromStdString(withCharge), true, true, {},
         OperationStatus::PROCESSED, true, false},
        {"confirmed, the gateway asks for fresh tables", QByteArray::fromStdString(tablesAsked), true, true, {},
         OperationStatus::PROCESSED, false, true},
        {"confirmed without a charge", R"({"confirmed": true})", true, true, {}, OperationStatus::PENDING_CONFIRMATION,
         false, false},
        // The refusal keeps the row awaiting confirmation, so it can be retried or settled later.
        {"refused with the charge", QByteArray::fromStdString(refusedWithCharge), false, false, {},
         OperationStatus::PENDING_CONFIRMATION, false, false},
        {"refused without a charge", R"({"confirmed": false})", false, false, {},
         OperationStatus::PENDING_CONFIRMATION, false, false},
        {"empty body", "", false, false, {-1957}, OperationStatus::PENDING_CONFIRMATION, false, false},
        {"unreadable body", R"({"success": true})", false, false, {-1953}, OperationStatus::PENDING_CONFIRMATION,
         false, false},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        unitOfWork->Transactions()->deleteAll({});
        // Every case is answered with HTTP 200, so the outcome depends on the body alone.
        server.setDefaultAnswer(ScriptedAnswer::json(200, c.body));
        const quint64 id = store(saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION));

        const LibDataContracts::ConfirmResponse result = ConfirmOperation(gateway, *unitOfWork).process("42");

        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.confirmed, c.confirmed);
        EXPECT_EQ(errorCodes(result), c.errors);
        // The HTTP status is reported even where the body was empty or unreadable, so it can't be
        // taken as a sign of success.
        EXPECT_EQ(result.statusCode, 200);
        EXPECT_TRUE(result.traceKey.isEmpty());
        EXPECT_EQ(result.needEmvTableUpdate, c.needEmvTableUpdate);
        EXPECT_EQ(result.acquirer, AcquirerEnum::SIMULATOR);
        // Read only after process has returned, to check what was saved. The capture time follows
        // the same rule as the status: set for a processed row, otherwise empty.
        const Entities::Transaction row = stored(id);
        EXPECT_EQ(row.getoperationStatus(), c.rowStatus);
        EXPECT_EQ(row.getisCaptured(), c.captured);
        // The gateway's local time, kept with the offset in force as it came.
        EXPECT_EQ(row.getcaptureDateTime(),
                  c.rowStatus == OperationStatus::PROCESSED
                      ? TransactionRepository::storedTime(QStringLiteral("2021-04-02T08:30:00.000"))
                      : QString());
    }
}

TEST_F(ConfirmOperationTest, SecondConfirmationOfTheSameNsuIsRefused)
{
    // The gateway would confirm a second time as well, so only the status saved by the first call
    // can stop the second. The answer needs the charge for this, because without it the row would
    // stay confirmable.
    server.setDefaultAnswer(ScriptedAnswer::json(
        200, QByteArray::fromStdString(json{{"confirmed", true}, {"charge", chargeJson(true, false)}}.dump())));
    store(saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION));
    ConfirmOperation operation(gateway, *unitOfWork);

    EXPECT_TRUE(operation.process(QStringLiteral("42")).success);
    // Both spellings, "42" and "000000042", lead to the same row, so the short form can't be used
    // to confirm twice.
    const auto second = thrownException([&] { operation.process(QStringLiteral("000000042")); });

    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, -1968);
    EXPECT_EQ(server.requestCount(), 1);
}

// Two front ends confirm the same sale at once (a "CNF" and the pending-charges screen), each
// with its own operation: one confirmation reaches the gateway; the other reads the row the first
// wrote and is refused as a processed row is. The gateway's answer is slow, so that without
// serialising both would read the row awaiting confirmation.
TEST_F(ConfirmOperationTest, ConcurrentConfirmationsOfOneNsuSendOne)
{
    ScriptedAnswer slow = ScriptedAnswer::json(
        200, QByteArray::fromStdString(json{{"confirmed", true}, {"charge", chargeJson(true, false)}}.dump()));
    // Holds the first confirmation open for 300 ms, long enough for the other thread to reach the
    // lookup in the meantime.
    slow.delayMs = 300;
    server.setDefaultAnswer(slow);
    const quint64 id = store(saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION));

    struct Outcome
    {
        // The defaults mean neither confirmed nor refused, so a thread that recorded nothing would
        // show up in the sums below.
        bool success = false;
        int refusal = 0;
    };
    std::array<Outcome, 2> outcomes;
    // Neither thread goes on until both have arrived. Each builds its operation first, so that the
    // two process calls start as close together as possible.
    std::latch start(2);
    auto confirm = [&](Outcome &outcome, const QString &nsu) {
        ConfirmOperation operation(gateway, *unitOfWork);
        start.arrive_and_wait();
        // An exception that leaves a thread function ends the whole program, so the refusal is
        // caught here and handed over as a code.
        try {
            outcome.success = operation.process(nsu).success;
        } catch (const Exception &e) {
            outcome.refusal = e.code;
        }
        // The connection is looked up by the name of the current thread, so it has to be closed
        // here, on the thread that used it and before that thread ends.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    };
    // std::thread copies its arguments, so std::ref is needed for the lambda to write into the
    // array. The outcomes are read only after both joins.
    std::thread first(confirm, std::ref(outcomes[0]), QStringLiteral("42"));
    std::thread second(confirm, std::ref(outcomes[1]), QStringLiteral("000000042"));
    first.join();
    second.join();

    EXPECT_EQ(server.requestCount(), 1);
    // Either thread may win, so the test adds up the outcomes instead of naming a winner: one
    // success, and 0 + -1968 for the refusals. Two refusals would give -3936.
    EXPECT_EQ(int(outcomes[0].success) + int(outcomes[1].success), 1);
    EXPECT_EQ(outcomes[0].refusal + outcomes[1].refusal, -1968);
    EXPECT_EQ(stored(id).getoperationStatus(), OperationStatus::PROCESSED);
}

// A failure to reach the gateway leaves process as the same exception with its own code, unlike a
// refusal by the gateway, which comes back as a result. The row stays as it was, so the
// confirmation can be tried again.
TEST_F(ConfirmOperationTest, TransportFailurePassesThroughAndKeepsTheRow)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    scripted->confirmation.fail(Exception(Exception::CODE(-1983), QStringLiteral("time-out")));
    const quint64 id = store(saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION));

    const auto thrown = thrownException([&] { ConfirmOperation(scripted, *unitOfWork).process("42"); });

    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->first, -1983);
    // Exactly one entry: the operation neither retries after the time-out nor calls another
    // gateway method to recover.
    EXPECT_EQ(scripted->calls, QStringList{QStringLiteral("confirmation")});
    EXPECT_EQ(scripted->confirmationRequests.at(0).chargeId, kChargeId);
    EXPECT_EQ(stored(id).getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
}

// The simulated gateway lost the charge a stored sale waits with (its kept charges deleted): the
// confirmation fails with the gateway's "not found", in words the operator reads as they come (a
// point of sale's 030, the local API's error), and the sale still waits for its confirmation.
TEST_F(ConfirmOperationTest, ChargeTheSimulatedGatewayLostFailsInTheOperatorsWords)
{
    // A newly made simulator has no charge with kChargeId, while the database row still points to
    // it.
    auto simulated = std::make_shared<StatefulGatewaySimulator>(500);
    const quint64 id = store(saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION));

    const LibDataContracts::ConfirmResponse result = ConfirmOperation(simulated, *unitOfWork).process("42");

    EXPECT_FALSE(result.confirmed);
    EXPECT_FALSE(result.success);
    // The same kNotFound value is expected twice, as the status of the result and as the code of
    // its single error.
    EXPECT_EQ(result.statusCode, StatefulGatewaySimulator::kNotFound);
    // Stops the test here if the list is empty, since errors[0] is read next.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].errorCode, StatefulGatewaySimulator::kNotFound);
    EXPECT_EQ(result.errors[0].message.toStdString(), "COBRANÇA NÃO ENCONTRADA NO GATEWAY");
    EXPECT_FALSE(result.errors[0].message.contains(kChargeId)) << "the charge id is for the log";
    EXPECT_EQ(stored(id).getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
}

// The name has to match exactly, including case: "Stone" is recognised, "stone" is not. An empty
// or unknown name gives UNDEFINED but doesn't prevent the confirmation.
TEST_F(ConfirmOperationTest, AcquirerIsReadFromTheRowsName)
{
    const std::pair<QString, AcquirerEnum::CODE> cases[] = {
        {QStringLiteral("Stone"), AcquirerEnum::STONE},
        {QStringLiteral("PagSeguro"), AcquirerEnum::PAGSEGURO},
        {QString(), AcquirerEnum::UNDEFINED},
        {QStringLiteral("stone"), AcquirerEnum::UNDEFINED},
        {QStringLiteral("Acquirer of tomorrow"), AcquirerEnum::UNDEFINED},
    };
    auto scripted = std::make_shared<ScriptedGateway>();
    for (const auto &[name, acquirer] : cases) {
        SCOPED_TRACE(name.toStdString());
        unitOfWork->Transactions()->deleteAll({});
        Entities::Transaction row = saleRow(QStringLiteral("000000042"), OperationStatus::PENDING_CONFIRMATION);
        row.setacquirerName(name);
        store(row);

        EXPECT_EQ(ConfirmOperation(scripted, *unitOfWork).process("42").acquirer, acquirer);
    }
}

} // namespace
