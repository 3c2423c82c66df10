// The QR pay and cancel operations over a scripted gateway, recording host callbacks and a
// private database: how each ending of a payment is answered, recorded and shown, and that no
// charge is left live at the gateway without a row.

#include "QRCodeTestSupport.h"

#include "TarvexQRCodePayment/Controller/Gateway/StatefulQRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelOperation.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayOperation.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelFinalizeOperationTransactionHandler.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::test::qr;
using namespace std::chrono_literals;

namespace {

using Report = std::pair<int, QString>;

// Keeps the order and the duplicates of the answer's errors, so comparing the result with a vector
// checks count and order too. An empty vector means the answer had no errors.
std::vector<int> codesOf(const QRCodeResponse &answer)
{
    std::vector<int> codes;
    for (const Models::Error &e : answer.errors)
        codes.push_back(e.errorCode);
    return codes;
}

// Expected texts go through the same fitting function as the PIN pad's texts, so a comparison does
// not depend on how long the full message is.
QString pinpadText(const BaseMessage &error)
{
    return StringUtils::fitPinpadDisplay(error.displayMessage());
}

// Runs whole operations from request to answer. Each pay() or cancel() builds a new operation over
// the fixture's gateway, host, database and clock, and the callbacks append to `reports` and
// `published`. A test scripts the gateway first, makes the call, then reads the recorders. Nothing
// clears them between two calls in the same test.
class QROperationsTest : public QRDatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function. The wrapper makes
        // this one return as well, so the rest does not run on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(QRDatabaseTest::SetUp());
        device->setDeviceType(DeviceType::SmartPos);
    }

    // Takes the device as a parameter so that a test can run the operation with none. The request
    // is fixed, so outcomes differ only by what the gateway, host, clock and database do.
    QRCodeResponse pay(std::shared_ptr<IPaymentDevice> payDevice)
    {
        QRCodePayOperation operation(
            gateway, host, std::move(payDevice), *unitOfWork,
            [this](TransactionStatus::CODE status, const QString &text) { reports.push_back({status, text}); },
            [this](const QString &text) { published << text; }, time.timing());
        auto request = std::make_shared<QRCodePayRequest>();
        request->amount = 1500;
        request->acquirer = AcquirerEnum::VEVUVOZI;
        // Differs from the SmartPos type that SetUp gives the device. The request recorded by the
        // gateway therefore shows which of the two was sent.
        request->source = DeviceType::Pinpad;
        return operation.process(request);
    }

    QRCodeResponse pay() { return pay(device); }

    // Over the scripted gateway unless another is given.
    QRCodeResponse cancel(const QRCodeCancelRequest &request, std::shared_ptr<IQRCodeGateway> over = nullptr)
    {
        // With no gateway given, the scripted one serves, and tests can then read its `cancelled`
        // and `polled` lists. A test that brings its own gateway has to ask that one for the
        // result.
        QRCodeCancelOperation operation(
            over ? std::move(over) : gateway, host, *unitOfWork,
            [this](TransactionStatus::CODE status, const QString &text) { reports.push_back({status, text}); },
            [this](const QString &text) { published << text; }, time.timing());
        return operation.process(request);
    }

    QStringList notifiedTexts() const
    {
        QStringList texts;
        for (const Notified &n : host->notified)
            texts << n.text;
        return texts;
    }

    // True when the status was reported at least once, whatever its text or position. Tests that
    // care about order compare `reports` as a whole.
    bool reported(int status) const
    {
        return std::any_of(reports.begin(), reports.end(), [status](const Report &r) { return r.first == status; });
    }

    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<PaymentDeviceSimulator> device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    FakeTime time;
    // Status and text in the order the operation reported them. Repeats are kept: a cancellation
    // reports status 6 twice.
    std::vector<Report> reports;
    QStringList published;
};

// ---- Pay operation -----------------------------------------------------------------------------------

TEST_F(QROperationsTest, PayWithoutADeviceSendsNothing)
{
    // The missing device is answered as error -1999 instead of thrown. The empty `reports` shows
    // that the check comes before even the starting status, so neither the gateway nor the table
    // is touched.
    const QRCodeResponse answer = pay(nullptr);
    EXPECT_EQ(codesOf(answer), std::vector<int>({-1999}));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.charge, nullptr);
    EXPECT_TRUE(gateway->created.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(QROperationsTest, ApprovedPaymentReportsInOrderAndStampsTheDeviceType)
{
    // The creation answer carries the QR text that is published once, and the single scripted poll
    // already settles the charge, so the chain runs straight to its end.
    gateway->onCreate(answerWith(makeCharge(ChargeStatus::PENDING, QStringLiteral("000201pix"))));
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));

    const QRCodeResponse answer = pay();

    EXPECT_TRUE(answer.success);
    EXPECT_TRUE(answer.errors.empty());
    ASSERT_EQ(gateway->created.size(), 1u);
    EXPECT_EQ(gateway->created[0].source, DeviceType::SmartPos);
    // One report per stage: 0 at the start, 2 for the creation, 6 for the polling and 11 at the
    // end. A step that reported twice or out of turn would break the comparison.
    EXPECT_EQ(reports, std::vector<Report>({{0, QStringLiteral("INICIANDO TRANSAÇÃO")},
                                            {2, QStringLiteral("PROCESSANDO...")},
                                            {6, QStringLiteral("PROCESSANDO TRANSAÇÃO")},
                                            {11, QStringLiteral("TRANSAÇÃO FINALIZADA")}}));
    EXPECT_EQ(published, QStringList({QStringLiteral("000201pix")}));
    EXPECT_TRUE(gateway->cancelled.empty());
}

// One ending of a payment: how to provoke it and what must be seen afterwards in the answer, the
// table, the host and the gateway. Entries are filled by position, so a new field must be added at
// the same place in each entry of the table.
struct PayOutcomeCase
{
    // Also becomes the last part of the GoogleTest name, so it must be unique in the table and
    // hold only letters, digits or underscores.
    const char *name;
    // Scripts the gateway (creation, polls, cancellation) and the host for the case.
    std::function<void(ScriptedGateway &, RecordingHost &, FakeTime &, UnitOfWork &)> script;
    // Codes expected in the answer, in order. An empty list also means that `success` must be
    // true.
    std::vector<int> errors;
    // The row's charge status; no value when no row may exist.
    std::optional<ChargeStatus::CODE> row;
    // What the PIN pad shows; no value when the receipts are printed instead.
    std::optional<std::function<QString()>> shown;
    // How many cancellation requests must reach the gateway. One that throws or comes back without
    // a charge still counts, because the request was sent.
    size_t cancels;
    // Whether FINISHED must have been reported. It goes with an answer without errors, so a denied
    // payment finishes too, while an authorized one that came with errors does not.
    bool finished;
    // No value skips the check; it does not demand a missing charge.
    std::optional<ChargeStatus::CODE> answerCharge;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const PayOutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the operation fixture with the case parameter, so that one test body serves the whole
// table.
class QRPayOutcomes : public QROperationsTest, public ::testing::WithParamInterface<PayOutcomeCase>
{
};

// Runs one payment for the case and checks each place where its ending leaves a mark. The checks
// are shared, so a rule changed here applies to all the endings at once.
TEST_P(QRPayOutcomes, AnswerRowDisplayAndCancellation)
{
    const PayOutcomeCase &c = GetParam();
    // Runs before the defaults below, which fill in only what the case left unscripted, and before
    // the payment, so a dropped table or a trigger is already in place when the first row is
    // written.
    c.script(*gateway, *host, time, *unitOfWork);
    if (!gateway->createScripted())
        gateway->onCreate(answerWith(makeCharge(ChargeStatus::PENDING)));
    // Unless the case says otherwise the cancellation works. That is why ExpiredWhilePending
    // expects a CANCELED row without scripting a cancellation, while ThrowingCancel, which scripts
    // a failing one, expects the row to stay PENDING.
    if (!gateway->cancelScripted())
        gateway->onCancel(answerWith(makeCharge(ChargeStatus::CANCELED)));
    LogCapture log;

    const QRCodeResponse answer = pay();

    EXPECT_EQ(codesOf(answer), c.errors);
    // Success means that there were no errors, not that the customer paid: NotAuthorized has an
    // empty list and so must succeed.
    EXPECT_EQ(answer.success, c.errors.empty());
    for (const Models::Error &error : answer.errors)
        EXPECT_EQ(error.message, error.description);

    const std::vector<Entities::Transaction> stored = rows();
    if (c.row) {
        // Must be fatal, because the lines below index the first element. It also shows that the
        // later states were written over the row made at creation, not inserted beside it.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].getchargeStatus(), int(*c.row));
        EXPECT_EQ(stored[0].gettransactionId(), QStringLiteral("ch-1"));
        EXPECT_EQ(stored[0].getchargeNsu(), QStringLiteral("000000123"));
        EXPECT_EQ(stored[0].getentryMode(), 6);
        EXPECT_EQ(stored[0].getoperationStatus(), -1);
    } else {
        EXPECT_TRUE(stored.empty());
    }

    if (c.shown) {
        // Exactly one text is shown per payment. For NotAuthorized that is one empty text, which
        // differs from showing nothing.
        EXPECT_EQ(notifiedTexts(), QStringList({(*c.shown)()}));
        EXPECT_TRUE(host->printed.isEmpty());
        // The text is held by a single pause of two seconds on the fake clock. Waits between polls
        // do not appear here: AuthorizedAndShown polls twice and still has only this one.
        EXPECT_EQ(time.pauses, std::vector<std::chrono::milliseconds>({2000ms}));
    } else {
        // Printing takes the place of the display text, so there is neither a notification nor a
        // pause.
        EXPECT_TRUE(host->notified.isEmpty());
        ASSERT_EQ(host->printed.size(), 1);
        EXPECT_EQ(host->printed[0].first, QStringList({QStringLiteral("LOJA"), QStringLiteral("PIX R$ 15,00")}));
        EXPECT_TRUE(time.pauses.empty());
    }

    ASSERT_EQ(gateway->cancelled.size(), c.cancels);
    for (const QRCodeCancelRequest &sent : gateway->cancelled) {
        // The cancellation names the charge by the id and NSU of its creation, even when the last
        // poll brought no charge at all.
        EXPECT_EQ(sent.transactionId, QStringLiteral("ch-1"));
        EXPECT_EQ(sent.nsu, QStringLiteral("000000123"));
    }
    EXPECT_EQ(reported(TransactionStatus::FINISHED), c.finished);
    if (c.answerCharge) {
        ASSERT_NE(answer.charge, nullptr);
        EXPECT_EQ(answer.charge->chargeStatus, *c.answerCharge);
    }
}

QRCodeResponse pending()
{
    return answerWith(makeCharge(ChargeStatus::PENDING));
}

// The endings of a payment. A charge that was settled and stored, or never created, needs no
// cancellation; each other ending sends exactly one. The expected texts are functions because this
// table is built before main runs, whereas the messages are to be read when the test does.
const std::vector<PayOutcomeCase> kPayOutcomes = {
    {"AuthorizedAndPrinted",
     [](ScriptedGateway &g, RecordingHost &h, FakeTime &, UnitOfWork &) {
         // One poll is enough, since AUTHORIZED ends the polling. With `canPrint` set the receipts
         // are printed; the next case leaves it alone and gets the approved message on the
         // display.
         g.onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
         h.canPrint = true;
     },
     {}, ChargeStatus::AUTHORIZED, std::nullopt, 0, true, ChargeStatus::AUTHORIZED},
    {"AuthorizedAndShown",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // Scripted answers are used up in order: the first poll finds the charge waiting and the
         // second finds it paid.
         g.onStatus(pending());
         g.onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
     },
     {}, ChargeStatus::AUTHORIZED, [] { return DisplayMessageSettings::approvedMessage(); }, 0, true,
     ChargeStatus::AUTHORIZED},
    {"NotAuthorized",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // A denial is a settled state like an approval: no error, no cancellation, and the row
         // keeps NOT_AUTHORIZED.
         g.onStatus(answerWith(makeCharge(ChargeStatus::NOT_AUTHORIZED)));
     },
     {}, ChargeStatus::NOT_AUTHORIZED, [] { return QString(); }, 0, true, ChargeStatus::NOT_AUTHORIZED},
    // The customer may still pay a charge nobody waits for: it is cancelled, and its row keeps
    // the cancel answer's state.
    {"ExpiredWhilePending",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &t, UnitOfWork &) {
         // The poll itself moves the fake clock on by 61 seconds, one more than the 60 that
         // polling waits when no scheme sets a time. The answer is still PENDING, so the payment
         // ends with code 12.
         g.onStatus([&t] {
             t.now = t.now.addSecs(61);
             return pending();
         });
     },
     {12}, ChargeStatus::CANCELED, [] { return pinpadText(AbecsResult(AbecsResult::ST_TIMEOUT)); }, 1, false,
     ChargeStatus::CANCELED},
    {"OperatorAbort",
     [](ScriptedGateway &g, RecordingHost &h, FakeTime &, UnitOfWork &) {
         // The abort arrives while the poll is being answered. The pending answer is still taken,
         // then the payment ends with code 13 and the charge is cancelled.
         g.onStatus([&h] {
             emit h.aborted();
             return pending();
         });
     },
     {13}, ChargeStatus::CANCELED, [] { return pinpadText(AbecsResult(AbecsResult::ST_CANCEL)); }, 1, false,
     ChargeStatus::CANCELED},
    // A poll without a charge or errors still fails the payment; the cancel answer has no charge
    // either, so the row keeps the last charge seen.
    {"PollWithoutChargeAndFailedCancel",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // Neither the poll nor the cancellation brings a charge. The failure is reported as
         // -1957, and PENDING, the state from the creation, is what remains for the row and the
         // answer.
         g.onStatus(answerWith(nullptr));
         g.onCancel(answerWith(nullptr));
     },
     {-1957}, ChargeStatus::PENDING, [] { return pinpadText(Exception(Exception::CODE(-1957))); }, 1, false,
     ChargeStatus::PENDING},
    {"PollWithGatewayErrors",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // The gateway's own error is passed on with its code and text, and -1957 is not added
         // beside it. The charge was last seen waiting, so it is cancelled.
         g.onStatus(answerWith(nullptr, {Models::Error(77, QStringLiteral("Cobrança indisponível"))}));
     },
     {77}, ChargeStatus::CANCELED, [] { return StringUtils::fitPinpadDisplay(QStringLiteral("Cobrança indisponível")); },
     1, false, ChargeStatus::CANCELED},
    {"ThrowingPoll",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // The thrown code reaches the answer, but the expected display text is built from the
         // code alone, without the description given here.
         g.onStatus([]() -> QRCodeResponse { throw Exception(Exception::CODE(-1983), QStringLiteral("Request timed out.")); });
     },
     {-1983}, ChargeStatus::CANCELED, [] { return pinpadText(Exception(Exception::CODE(-1983))); }, 1, false,
     ChargeStatus::CANCELED},
    // A failed cancellation never replaces the payment's own error.
    {"ThrowingCancel",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &t, UnitOfWork &) {
         // Two failures in a row: the wait runs out, then the cancellation throws. The answer
         // keeps 12, not -1983, and the cancellation is not tried a second time.
         g.onStatus([&t] {
             t.now = t.now.addSecs(61);
             return pending();
         });
         g.onCancel([]() -> QRCodeResponse { throw Exception(Exception::CODE(-1983)); });
     },
     {12}, ChargeStatus::PENDING, [] { return pinpadText(AbecsResult(AbecsResult::ST_TIMEOUT)); }, 1, false,
     ChargeStatus::PENDING},
    // Errors beside a settled charge: shown, and the row takes the settled state.
    {"SettledChargeWithErrors",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) {
         // The charge is settled, so it is not cancelled although the answer fails with 55.
         // FINISHED is not reported either, because the errors decide that.
         g.onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED), {Models::Error(55, QStringLiteral("aviso"))}));
     },
     {55}, ChargeStatus::AUTHORIZED, [] { return StringUtils::fitPinpadDisplay(QStringLiteral("aviso")); }, 0, false,
     ChargeStatus::AUTHORIZED},
    {"NoChargeCreated",
     [](ScriptedGateway &g, RecordingHost &, FakeTime &, UnitOfWork &) { g.onCreate(QRCodeResponse()); },
     {-1957}, std::nullopt, [] { return pinpadText(Exception(Exception::CODE(-1957))); }, 0, false, std::nullopt},
    {"RowCannotBeStored",
     [](ScriptedGateway &, RecordingHost &, FakeTime &, UnitOfWork &u) {
         // With the table gone, the insert right after the creation fails. The charge is cancelled
         // at once, and the answer carries the cancelled charge although no row can exist.
         ASSERT_TRUE(u.Transactions()->dropTable());
     },
     {-2001}, std::nullopt, [] { return pinpadText(Exception(Exception::CODE(-2001))); }, 1, false,
     ChargeStatus::CANCELED},
    // The database refuses to store the paid charge (a full disk, an I/O error): the sale is not
    // approved and no receipt prints; the charge is refunded, and the refund's row is stored.
    {"PaidChargeWhoseRowCannotBeWritten",
     [](ScriptedGateway &g, RecordingHost &h, FakeTime &, UnitOfWork &) {
         g.onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
         h.canPrint = true;
         // A connection name of its own keeps the unit of work's connection untouched, since
         // adding a database under a name already in use replaces that connection.
         const QString name = QStringLiteral("another-program");
         {
             QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
             db.setDatabaseName(UnitOfWork::dbPath());
             // The trigger refuses only an update that sets the paid state. The insert of the
             // pending row and the later update to CANCELED both pass, which is how the refund can
             // still be stored.
             EXPECT_TRUE(db.open() && QSqlQuery(db).exec(QStringLiteral(
                                          "CREATE TRIGGER refuse_paid BEFORE UPDATE ON Transactions WHEN "
                                          "NEW.chargeStatus = %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                                                 .arg(int(ChargeStatus::AUTHORIZED))));
             db.close();
         }
         // Has to come after the inner block, when `db` and its query are destroyed. Qt complains
         // about a connection that is still in use when it is removed.
         QSqlDatabase::removeDatabase(name);
     },
     {-2001}, ChargeStatus::CANCELED, [] { return pinpadText(Exception(Exception::CODE(-2001))); }, 1, false,
     std::nullopt},
    // A host whose printer throws: logged, the payment stands.
    {"HostPrintThrows",
     [](ScriptedGateway &g, RecordingHost &h, FakeTime &, UnitOfWork &) {
         g.onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
         h.canPrint = true;
         // The attempt is still expected in `host->printed`. Nothing is shown in place of the
         // failed print, and the payment stays finished without errors.
         h.throwOnPrint = true;
     },
     {}, ChargeStatus::AUTHORIZED, std::nullopt, 0, true, ChargeStatus::AUTHORIZED},
};

// Uses the case name as the test name, so a single ending can be picked with a filter. GoogleTest
// rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Endings, QRPayOutcomes, ::testing::ValuesIn(kPayOutcomes),
                         [](const auto &info) { return std::string(info.param.name); });

// When the cancellation fails, the charge may still be live at the gateway. The log must then hold
// what is needed to find it there, while the answer tells only of the abort.
TEST_F(QROperationsTest, FailedCancelIsLoggedWithNsuAndChargeId)
{
    gateway->onCreate(answerWith(makeCharge(ChargeStatus::PENDING)));
    gateway->onStatus([this] {
        emit host->aborted();
        return answerWith(makeCharge(ChargeStatus::PENDING));
    });
    gateway->onCancel([]() -> QRCodeResponse { throw Exception(Exception::CODE(-1983)); });
    LogCapture log;

    const QRCodeResponse answer = pay();

    EXPECT_EQ(codesOf(answer), std::vector<int>({13}));
    // The NSU and the charge id must stand on the same critical line; finding them on two
    // different lines does not count.
    bool logged = false;
    for (const QString &line : log.lines(QtCriticalMsg))
        logged |= line.contains(QStringLiteral("000000123")) && line.contains(QStringLiteral("ch-1"));
    EXPECT_TRUE(logged) << log.all().toStdString();
    EXPECT_TRUE(reported(TransactionStatus::CANCELED));
}

TEST_F(QROperationsTest, HostDisplayFailureIsLoggedNotThrown)
{
    gateway->onCreate(answerWith(makeCharge(ChargeStatus::PENDING)));
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
    // Only the display callback fails; the payment itself is authorized.
    host->throwOnNotify = true;
    LogCapture log;

    // An exception from the host's display must not leave process(), because the charge is already
    // paid by then. The answer is not looked at here.
    EXPECT_NO_THROW(pay());
    EXPECT_TRUE(log.contains(QStringLiteral("host display failed")));
}

// ---- Cancel operation ----------------------------------------------------------------------------

class QRCancelOperationTest : public QROperationsTest
{
protected:
    // Stores an authorized payment made from the same helper charge that the scripted answers use,
    // so their ids match. The insert sets the id on `row`, and the returned copy lets a test check
    // that the same row was changed later.
    Entities::Transaction storePayment()
    {
        Entities::Transaction row;
        QRCodePayment::Mapping::toTransactionEntity(*makeCharge(ChargeStatus::AUTHORIZED), row);
        EXPECT_TRUE(unitOfWork->Transactions()->insert(row));
        return row;
    }

    // Leaves the transaction id and the row out, so the operation has to find both in the table by
    // the NSU.
    static QRCodeCancelRequest byNsu(const QString &nsu)
    {
        QRCodeCancelRequest request;
        request.nsu = nsu;
        return request;
    }
};

TEST_F(QRCancelOperationTest, CancelsTheStoredRowInPlace)
{
    const Entities::Transaction stored = storePayment();
    // The gateway says the transaction is cancelled but leaves its success flag false.
    QRCodeResponse cancelled = answerWith(makeCharge(ChargeStatus::CANCELED, QString()));
    cancelled.success = false;
    gateway->onCancel(cancelled);

    // The short form is enough: 123 is padded to 000000123 before the lookup, and the padded form
    // is what the gateway receives.
    const QRCodeResponse answer = cancel(byNsu(QStringLiteral("123")));

    EXPECT_TRUE(answer.success);
    EXPECT_TRUE(answer.errors.empty());
    ASSERT_EQ(gateway->cancelled.size(), 1u);
    EXPECT_EQ(gateway->cancelled[0].transactionId, QStringLiteral("ch-1"));
    EXPECT_EQ(gateway->cancelled[0].nsu, QStringLiteral("000000123"));
    // The cancel answer has no QR text, so there is nothing to publish and nothing to follow by
    // polling.
    EXPECT_TRUE(gateway->polled.isEmpty());
    EXPECT_TRUE(published.isEmpty());
    // Status 6 comes twice because the cancelling step and the following step each report it, even
    // when the second one does not poll.
    EXPECT_EQ(reports, std::vector<Report>({{0, QStringLiteral("INICIANDO TRANSAÇÃO")},
                                            {6, QStringLiteral("PROCESSANDO...")},
                                            {6, QStringLiteral("PROCESSANDO...")},
                                            {11, QStringLiteral("TRANSAÇÃO FINALIZADA")}}));
    EXPECT_EQ(notifiedTexts(),
              QStringList({QRCodeCancelFinalizeOperationTransactionHandler::CANCEL_APPROVED_MESSAGE}));
    EXPECT_EQ(host->notified[0].status, TransactionStatus::FINISHED);

    const std::vector<Entities::Transaction> after = rows();
    ASSERT_EQ(after.size(), 1u);
    // The same id and a single row show that the payment's row was updated and no second one was
    // added for the cancellation.
    EXPECT_EQ(after[0].getId(), stored.getId());
    EXPECT_TRUE(after[0].getisCanceled());
    EXPECT_EQ(after[0].getchargeStatus(), int(ChargeStatus::CANCELED));
    EXPECT_EQ(after[0].getoperationStatus(), -1);
    EXPECT_EQ(after[0].getentryMode(), 6);
}

// A gateway may hand an NSU out again: here one restarted from the same count gave a paid PIX
// charge's NSU to a newer charge, since cancelled. The cancellation by that NSU reaches the paid
// charge at its gateway, not the newer row that is cancelled already.
TEST_F(QRCancelOperationTest, NsuSharedWithANewerCancelledRowCancelsThePaidCharge)
{
    // Both simulators start counting at 321 and so hand out the same first NSU, but each keeps its
    // own charges.
    const auto simulator = std::make_shared<StatefulQRCodeGatewaySimulator>(321);
    QRCodePayRequest request;
    request.amount = 1500;
    request.paymentType = PaymentType::PIX;
    request.acquirer = AcquirerEnum::VEVUVOZI;
    const QRCodeResponse created = simulator->chargeCreate(request);
    ASSERT_TRUE(created.success && created.charge);
    Charge paid = *created.charge;
    // Only the local copy is marked as paid, and it is this copy that becomes the row. The
    // simulator's own record stays as it was created.
    paid.chargeStatus = ChargeStatus::AUTHORIZED;
    paid.transaction.isApproved = true;
    Entities::Transaction paidRow;
    QRCodePayment::Mapping::toTransactionEntity(paid, paidRow);
    ASSERT_TRUE(unitOfWork->Transactions()->insert(paidRow));

    StatefulQRCodeGatewaySimulator restarted(321);
    const QRCodeResponse newer = restarted.chargeCreate(request);
    ASSERT_TRUE(newer.success && newer.charge);
    const QRCodeResponse newerCancelled = restarted.chargeCancel(
        QRCodeCancelRequest{.nsu = newer.charge->nsu, .transactionId = newer.charge->id});
    ASSERT_TRUE(newerCancelled.success && newerCancelled.charge);
    // Without equal NSUs the lookup would have one candidate only, and the test would pass without
    // touching its subject. Hence the fatal check.
    ASSERT_EQ(newerCancelled.charge->nsu, paid.nsu);
    Entities::Transaction cancelledRow;
    QRCodePayment::Mapping::toTransactionEntity(*newerCancelled.charge, cancelledRow);
    // Inserted second, so this is the newer of the two rows. A lookup that simply took the latest
    // row for the NSU would find it and refuse it as already cancelled.
    ASSERT_TRUE(unitOfWork->Transactions()->insert(cancelledRow));

    // Goes to the first simulator, the one that holds the paid charge.
    const QRCodeResponse answer = cancel(byNsu(QStringLiteral("321")), simulator);

    EXPECT_TRUE(answer.success) << ::testing::PrintToString(codesOf(answer));
    EXPECT_TRUE(answer.errors.empty());
    // Asks the gateway itself, since a row marked as cancelled does not prove that the charge was.
    EXPECT_EQ(simulator->chargeStatus(paid.id).charge->chargeStatus, ChargeStatus::CANCELED);
    EXPECT_EQ(notifiedTexts(),
              QStringList({QRCodeCancelFinalizeOperationTransactionHandler::CANCEL_APPROVED_MESSAGE}));
    const std::vector<Entities::Transaction> after = rows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].gettransactionId(), paid.id);
    EXPECT_TRUE(after[0].getisCanceled());
    EXPECT_EQ(after[0].getchargeStatus(), int(ChargeStatus::CANCELED));
    // The newer row still names its own charge, so the update went to the paid row alone.
    EXPECT_EQ(after[1].gettransactionId(), newer.charge->id);
    EXPECT_EQ(after[1].getchargeStatus(), int(ChargeStatus::CANCELED));
}

TEST_F(QRCancelOperationTest, CancelWithQrTextIsFollowedUntilItSettles)
{
    storePayment();
    // A QR text in the cancel answer means that the refund is not settled yet. The text is
    // published and the charge is polled, as for a payment.
    gateway->onCancel(answerWith(makeCharge(ChargeStatus::PENDING, QStringLiteral("devolucao"))));
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PENDING)));
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::NOT_AUTHORIZED)));

    const QRCodeResponse answer = cancel(byNsu(QStringLiteral("000000123")));

    EXPECT_EQ(published, QStringList({QStringLiteral("devolucao")}));
    EXPECT_EQ(gateway->polled.size(), 2);
    // The refused refund is not an error: the customer sees the denied message, and the row takes
    // the last state polled.
    EXPECT_TRUE(answer.errors.empty());
    EXPECT_EQ(notifiedTexts(), QStringList({QRCodeCancelFinalizeOperationTransactionHandler::CANCEL_DENIED_MESSAGE}));
    EXPECT_EQ(rows().at(0).getchargeStatus(), int(ChargeStatus::NOT_AUTHORIZED));
}

TEST_F(QRCancelOperationTest, LookupFailureAnswersOnlyTheError)
{
    // 999 has a valid form but no row. The failed lookup comes back as an error in the answer,
    // unlike a malformed NSU, which the next test shows being thrown.
    const QRCodeResponse answer = cancel(byNsu(QStringLiteral("999")));

    ASSERT_EQ(codesOf(answer), std::vector<int>({-1987}));
    EXPECT_EQ(answer.errors[0].message, Exception(Exception::CODE(-1987)).displayMessage());
    EXPECT_EQ(answer.errors[0].description, answer.errors[0].message);
    EXPECT_EQ(answer.charge, nullptr);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(gateway->cancelled.empty());
    EXPECT_TRUE(host->notified.isEmpty());
    EXPECT_FALSE(reported(TransactionStatus::FINISHED));
}

TEST_F(QRCancelOperationTest, InvalidNsuIsRefusedBeforeAnyStep)
{
    // An empty text, a letter, ten digits and punctuation. An NSU has at most nine digits, the
    // width it is padded to, so 1234567890 is one too long.
    for (const QString &nsu : {QString(), QStringLiteral("12a"), QStringLiteral("1234567890"), QStringLiteral("1;--")}) {
        try {
            cancel(byNsu(nsu));
            // Reached only if cancel() returned, which means the NSU was taken.
            ADD_FAILURE() << "accepted " << nsu.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.code, -1980);
            EXPECT_EQ(e.description(), QStringLiteral("NSU invalid"));
        }
    }
    // Not even the starting status was reported, so the check comes before the first step of the
    // chain.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(gateway->cancelled.empty());
}

TEST_F(QRCancelOperationTest, RowThatCannotBeWrittenIsLoggedWithNsuAndChargeId)
{
    // Handing the row over spares the operation its lookup. With the table dropped, that lookup
    // would fail first and the write after the gateway's answer would never be reached.
    auto carried = std::make_shared<Entities::Transaction>();
    QRCodePayment::Mapping::toTransactionEntity(*makeCharge(ChargeStatus::AUTHORIZED), *carried);
    // The row was never inserted, so it needs an id set by hand to stand for a stored one.
    carried->setId(5);
    ASSERT_TRUE(unitOfWork->Transactions()->dropTable());
    gateway->onCancel(answerWith(makeCharge(ChargeStatus::CANCELED, QString())));
    QRCodeCancelRequest request = byNsu(QStringLiteral("123"));
    request.transactionEntity = carried;
    LogCapture log;

    const QRCodeResponse answer = cancel(request);

    // The charge is cancelled at the gateway, so the answer succeeds even though the row could not
    // be updated. The critical log line records the difference.
    EXPECT_TRUE(answer.success);
    bool logged = false;
    for (const QString &line : log.lines(QtCriticalMsg))
        logged |= line.contains(QStringLiteral("000000123")) && line.contains(QStringLiteral("ch-1"));
    EXPECT_TRUE(logged) << log.all().toStdString();
    EXPECT_EQ(notifiedTexts().size(), 1);
}

} // namespace
