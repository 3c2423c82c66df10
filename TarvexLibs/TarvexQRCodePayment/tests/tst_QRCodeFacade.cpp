// QR-code payments end to end: the facade over the real gateway client and the loopback HTTPS
// server, a private database, the simulated payment device and recording host callbacks.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "QRCodeTestSupport.h"

#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"

#include "TestSupport/QtPrinters.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::test::qr;

namespace {

// Drives payments and cancellations with scripted answers for the create, status and cancel
// routes, then compares the traces they leave: the returned response, the requests the server
// recorded, the stored rows and the signals. The fixture installs a pending create answer and a
// successful cancel answer, so a test mostly scripts the status route, whose answer decides how
// the payment ends. Scripts must be in place before the payment call, which returns once the
// payment is over. The later tests repeat a payment with an abort from another thread, timed by
// the number of requests the server has received.
const QString kCreateRoute = QStringLiteral("/v1/charge/qrcode");
const QString kStatusRoute = QStringLiteral("/v1/charge/qrcode/ch-e2e");
const QString kCancelRoute = QStringLiteral("/v1/charge/qrcode/cancel/ch-e2e");

// Builds the body shared by the three routes. Approval follows from the status, true just for
// "Authorized", but the cancelled flag is an argument of its own, so a "Canceled" answer must also
// be passed true. The id is fixed to the one that ends the status and cancel routes above; the
// follow-up requests reach those routes when the facade takes the id from the create answer.
QByteArray chargeAnswer(const char *status, const char *qrCode = "000201pix", bool canceled = false)
{
    // The four values go into one arg() call, which fills the markers in a single pass, so a value
    // that itself held a percent marker would not be replaced again.
    return QStringLiteral(R"({"success": true, "errors": [],
        "charge": {"id": "ch-e2e", "nsu": "000000321", "merchantChargeId": "mc-9", "chargeStatus": "%1",
                   "transactions": [{"acquirerCode": "Vevuvozi", "paymentType": "Pix", "amount": 2500,
                                     "qrCode": "%2", "isApproved": %3, "isCanceled": %4,
                                     "creationDateTime": "2026-03-10T10:00:00",
                                     "merchantReceipt": ["LOJA", "PIX R$ 25,00"], "cardholderReceipt": ["CLIENTE"]}]}})")
        .arg(QLatin1String(status), QLatin1String(qrCode),
             QLatin1String(QByteArray(status) == "Authorized" ? "true" : "false"),
             QLatin1String(canceled ? "true" : "false"))
        .toUtf8();
}

// Fixture with a facade wired to the loopback server, a recording host and a fake clock. The unit
// of work and the server come from the base class, and the tests read the same database the facade
// writes.
class QRFacadeEndToEnd : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns from the base alone. This macro stops here as
        // well, so the lines below never use a server or unit of work that was not made.
        ASSERT_NO_FATAL_FAILURE(DatabaseNetworkTest::SetUp());
        // The server's address is known once the base set-up has run, and it is published before
        // any gateway object is built.
        qputenv("GPRS_API_GATEWAY_URL", server.url().toString().toUtf8());
        tokens = std::make_shared<HttpTokenManager>(*unitOfWork);
        // The pair is stored, not just held by this manager: a facade that builds its own manager
        // is later expected to send tok-1 too.
        tokens->setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));

        device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        facade = std::make_unique<QRCodeFacade>(
            QRCodeFacadeParameters{std::make_shared<QRCodeGateway>(tokens), host, device, unitOfWork});
        facade->setTiming(time.timing());
        // Statuses and QR codes go into one list, which keeps their relative order. The
        // connections belong to this facade object, so a test that replaces the facade has to
        // connect again.
        QObject::connect(facade.get(), &QRCodeFacade::statusChanged, [this](int status, const QString &text) {
            events << QStringLiteral("%1 %2").arg(status).arg(text);
        });
        QObject::connect(facade.get(), &QRCodeFacade::qrCodeGenerated,
                         [this](const QString &text) { events << QStringLiteral("QR ") + text; });

        // setAnswer gives a standing answer, while queueAnswer gives one that is used once and
        // comes first. Tests rely on this to script a first answer that differs from the later
        // ones.
        server.setAnswer(kCreateRoute, ScriptedAnswer::json(200, chargeAnswer("Pending")), "POST");
        server.setAnswer(kCancelRoute, ScriptedAnswer::json(200, chargeAnswer("Canceled", "", true)), "PUT");
    }

    void TearDown() override
    {
        // The facade goes before the token manager its gateway was given, and both go before the
        // base class takes down what they were built on. The variable is cleared so that a later
        // test in the process does not inherit this server's address.
        facade.reset();
        tokens.reset();
        qunsetenv("GPRS_API_GATEWAY_URL");
        DatabaseNetworkTest::TearDown();
    }

    // Runs a payment on the calling thread and returns its final response. The amount is in cents:
    // 2500 is the R$ 25,00 of the scripted receipt. No source is set here.
    QRCodeResponse pay()
    {
        QRCodePayRequest request;
        request.amount = 2500;
        request.paymentType = PaymentType::PIX;
        request.acquirer = AcquirerEnum::VEVUVOZI;
        request.merchantChargeId = QStringLiteral("mc-9");
        return facade->pay(request);
    }

    // Cancels with nothing but the NSU, so the facade has to find the charge's id from the row an
    // earlier payment stored.
    QRCodeResponse cancelNsu(const QString &nsu)
    {
        QRCodeCancelRequest request;
        request.nsu = nsu;
        return facade->cancel(request);
    }

    // Reads the whole table, so a size of one also proves that a later step updated the row
    // instead of adding another.
    std::vector<Entities::Transaction> rows() const { return unitOfWork->Transactions()->getAll(); }

    std::shared_ptr<HttpTokenManager> tokens;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<PaymentDeviceSimulator> device;
    FakeTime time;
    std::unique_ptr<QRCodeFacade> facade;
    QStringList events;
};

// Pays with one pending poll before the approval, then cancels the same charge through its NSU and
// checks that the one row changed in place.
TEST_F(QRFacadeEndToEnd, ApprovedPaymentThenItsCancellationByNsu)
{
    TmsDataContracts::EmvTablesResponse tables;
    // The scheme is stored as JSON under the emvTables setting. With it and the host's document in
    // place, the create request is expected to carry the document as metadata.
    tables.qrCodes = {scheme(AcquirerEnum::VEVUVOZI, 2, 120, true)};
    nlohmann::json stored;
    to_json(stored, tables);
    unitOfWork->configRepository()->setValue(QStringLiteral("emvTables"), QString::fromStdString(stored.dump()));
    host->document = QStringLiteral("12345678909");
    // The first poll takes the queued pending answer and the second meets the standing authorized
    // one, which is why two status requests are expected below.
    server.queueAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Pending")));
    server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Authorized")));
    // The capture starts before the payment, so the check on the customer's document covers what
    // the whole payment logs.
    LogCapture log;

    const QRCodeResponse paid = pay();

    EXPECT_TRUE(paid.success);
    EXPECT_TRUE(paid.errors.empty());
    ASSERT_NE(paid.charge, nullptr);
    EXPECT_EQ(paid.charge->chargeStatus, ChargeStatus::AUTHORIZED);
    // The whole list is compared, so a missing, repeated or reordered event fails. The pending
    // poll adds no event of its own.
    EXPECT_EQ(events, QStringList({QStringLiteral("0 INICIANDO TRANSAÇÃO"), QStringLiteral("2 PROCESSANDO..."),
                                    QStringLiteral("QR 000201pix"), QStringLiteral("6 PROCESSANDO TRANSAÇÃO"),
                                    QStringLiteral("11 TRANSAÇÃO FINALIZADA")}));
    const QList<RecordedRequest> created = requestsTo(kCreateRoute);
    ASSERT_EQ(created.size(), 1);
    const nlohmann::json body = bodyOf(created[0]);
    // The request left the source unset, so this value was not supplied by the test.
    EXPECT_EQ(body["charge"]["source"], "Simulated");
    EXPECT_EQ(body["charge"]["metadata"],
              nlohmann::json::parse(R"([{"key": "customerData", "value": "12345678909"}])"));
    EXPECT_EQ(requestsTo(kStatusRoute).size(), 2);
    EXPECT_TRUE(requestsTo(kCancelRoute).isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("12345678909")));

    std::vector<Entities::Transaction> stored_rows = rows();
    ASSERT_EQ(stored_rows.size(), 1u);
    // The id is kept to prove after the cancellation that the same row was updated.
    const quint64 id = stored_rows[0].getId();
    EXPECT_EQ(stored_rows[0].getentryMode(), 6);
    EXPECT_EQ(stored_rows[0].getoperationStatus(), -1);
    EXPECT_EQ(stored_rows[0].getchargeStatus(), int(ChargeStatus::AUTHORIZED));
    EXPECT_EQ(stored_rows[0].getchargeNsu(), QStringLiteral("000000321"));
    EXPECT_EQ(stored_rows[0].getamount(), 2500u);

    // Cleared so that the last event checked below can come from the cancellation alone.
    events.clear();
    // The gateway's NSU is 000000321, and the user may leave out the leading zeros: 321 must find
    // the same row.
    const QRCodeResponse cancelled = cancelNsu(QStringLiteral("321"));

    EXPECT_TRUE(cancelled.success);
    EXPECT_EQ(requestsTo(kCancelRoute).size(), 1);
    EXPECT_EQ(events.last(), QStringLiteral("11 TRANSAÇÃO FINALIZADA"));
    stored_rows = rows();
    ASSERT_EQ(stored_rows.size(), 1u);
    EXPECT_EQ(stored_rows[0].getId(), id);
    EXPECT_TRUE(stored_rows[0].getisCanceled());
    EXPECT_EQ(stored_rows[0].getchargeStatus(), int(ChargeStatus::CANCELED));
}

// One way a payment can end without approval. The name selects the script in the test body, and
// the error is the single code the response must carry.
struct UnfinishedCase
{
    const char *name;
    int error;
};

// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const UnfinishedCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRFacadeUnfinished : public QRFacadeEndToEnd, public ::testing::WithParamInterface<UnfinishedCase>
{
};

// A charge the customer could still pay when the payment ends is cancelled once, and its row
// keeps the last state the gateway told.
TEST_P(QRFacadeUnfinished, CancelsTheChargeAndKeepsItsRow)
{
    const std::string name = GetParam().name;
    std::thread aborter;
    if (name == "Abort") {
        // The status request is in flight when the operator gives up from another thread.
        ScriptedAnswer slow = ScriptedAnswer::json(200, chargeAnswer("Pending"));
        // The delay holds the status answer back, so the abort arrives while that request is still
        // open.
        slow.delayMs = 300;
        server.setAnswer(kStatusRoute, slow);
        aborter = std::thread([this] {
            // Request 1 is the create and request 2 the first status poll, so a count of two means
            // that the charge exists and is being polled.
            server.waitForRequestCount(2, 10000);
            emit host->aborted();
        });
    } else if (name == "Expiry") {
        server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Pending")));
        // The deadline is taken at the first reading of the clock; every later reading is past it.
        auto readings = std::make_shared<int>(0);
        QRCodeTiming timing = time.timing();
        // The counter is shared by pointer, so copies of this function keep one count. The first
        // reading gives now + 0 and later ones now + 61 seconds. No scheme is stored in this test,
        // so 61 seconds must outlast the expiry used without one.
        timing.now = [this, readings] { return time.now.addSecs((*readings)++ == 0 ? 0 : 61); };
        facade->setTiming(timing);
    } else {
        // The remaining case, FailedPoll: HTTP 200 with an empty body, which the client turns into
        // error -1957.
        server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, {}));
    }

    const QRCodeResponse answer = pay();
    // The join comes before the first ASSERT. A failing ASSERT returns at once, and destroying a
    // std::thread that is still joinable ends the process.
    if (aborter.joinable())
        aborter.join();

    ASSERT_EQ(errorCodes(answer), std::vector<int>({GetParam().error}));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(requestsTo(kCancelRoute).size(), 1);
    // The response carries an error and the charge together, and the charge has the state the
    // cancel answer gave, not the pending state of its creation.
    ASSERT_NE(answer.charge, nullptr);
    EXPECT_EQ(answer.charge->chargeStatus, ChargeStatus::CANCELED);
    const std::vector<Entities::Transaction> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].getchargeStatus(), int(ChargeStatus::CANCELED));
    EXPECT_TRUE(stored[0].getisCanceled());
    // The closing status belongs to approved payments; these endings tell the operator through one
    // host notification instead.
    EXPECT_FALSE(events.contains(QStringLiteral("11 TRANSAÇÃO FINALIZADA")));
    ASSERT_EQ(host->notified.size(), 1);
    EXPECT_FALSE(host->notified[0].text.isEmpty());
}

// The three endings differ in their error code alone; the cancel request, the row and the
// notification must be the same.
INSTANTIATE_TEST_SUITE_P(Endings, QRFacadeUnfinished,
                         ::testing::Values(UnfinishedCase{"Abort", 13}, UnfinishedCase{"Expiry", 12},
                                           UnfinishedCase{"FailedPoll", -1957}),
                         [](const auto &info) { return std::string(info.param.name); });

// When the automatic cancel fails, the row must stay pending with its NSU, since that is what lets
// the operator cancel the charge later.
TEST_F(QRFacadeEndToEnd, ChargeWhoseCancelFailedIsCancelledByNsuLater)
{
    server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, {}));
    // This failure is used once, by the cancel the payment itself sends. The cancel by NSU then
    // meets the standing success from SetUp.
    server.queueAnswer(kCancelRoute, ScriptedAnswer::json(502, {}), "PUT");

    const QRCodeResponse answer = pay();

    EXPECT_EQ(errorCodes(answer), std::vector<int>({-1957}));
    std::vector<Entities::Transaction> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const quint64 id = stored[0].getId();
    EXPECT_EQ(stored[0].getchargeStatus(), int(ChargeStatus::PENDING));

    const QRCodeResponse cancelled = cancelNsu(QStringLiteral("000000321"));

    EXPECT_TRUE(cancelled.success);
    // One request is the failed automatic cancel, the other the cancel by NSU.
    EXPECT_EQ(requestsTo(kCancelRoute).size(), 2);
    stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].getId(), id);
    EXPECT_EQ(stored[0].getchargeStatus(), int(ChargeStatus::CANCELED));
}

// The simulator's answers are empty, with neither an error nor a charge. The facade must still
// report a failure, store no row and leave the server untouched.
TEST_F(QRFacadeEndToEnd, SimulatorGatewayGivesTheChargeCreationError)
{
    facade->setGateway(std::make_shared<QRCodeGatewaySimulator>());

    const QRCodeResponse answer = pay();

    EXPECT_EQ(errorCodes(answer), std::vector<int>({-1957}));
    EXPECT_EQ(answer.charge, nullptr);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_EQ(host->notified.size(), 1);
    // The host's text is derived from the same error code as the response and then fitted to the
    // pinpad display.
    EXPECT_EQ(host->notified[0].text, StringUtils::fitPinpadDisplay(Exception(Exception::CODE(-1957)).displayMessage()));
}

// Two refusals made before any request is sent, reported differently: a missing device comes back
// as an error in the response, while a missing NSU is thrown.
TEST_F(QRFacadeEndToEnd, PayWithoutADeviceAndCancelWithoutAnNsu)
{
    facade->setDevice(nullptr);
    EXPECT_EQ(errorCodes(pay()), std::vector<int>({-1999}));

    // The spies start after the payment without a device, so their zero counts speak for the
    // cancellation. The events list, recorded since SetUp, covers both calls.
    QSignalSpy statuses(facade.get(), &QRCodeFacade::statusChanged);
    QSignalSpy codes(facade.get(), &QRCodeFacade::qrCodeGenerated);
    const auto thrown = thrownException([this] { cancelNsu(QString()); });
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->first, -1980);
    EXPECT_EQ(thrown->second, QStringLiteral("NSU invalid"));
    EXPECT_EQ(statuses.count(), 0);
    EXPECT_EQ(codes.count(), 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(events.isEmpty());
}

// Empty parameters make the facade build its own collaborators. The answers still come from the
// loopback server and the row still lands in the fixture's database.
TEST_F(QRFacadeEndToEnd, FacadeFromEmptyParametersHasItsOwnUnitOfWorkAndGateway)
{
    QRCodeFacade own{QRCodeFacadeParameters{}};
    // The cast proves that the default is the real client and not a simulator.
    ASSERT_NE(std::dynamic_pointer_cast<QRCodeGateway>(own.getGateway()), nullptr);
    own.setDevice(device);
    own.setTiming(time.timing());
    server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Authorized")));

    QRCodePayRequest request;
    request.amount = 2500;
    const QRCodeResponse answer = own.pay(request);

    EXPECT_TRUE(answer.success);
    // Its token manager reads the stored pair; its unit of work stores the row.
    ASSERT_EQ(requestsTo(kCreateRoute).size(), 1);
    EXPECT_EQ(requestsTo(kCreateRoute)[0].header("Authorization"), "Bearer tok-1");
    // Read through the fixture's unit of work, so the facade's own one must have written to the
    // same database.
    EXPECT_EQ(rows().size(), 1u);
}

} // namespace

// ---- The abort of a payment through its QRCodePayAbort ----------------------------------------

namespace {

// One moment for the abort, with the answer, request counts and payment result it must lead to.
// Neither a false answer nor a missing one means that the payment was approved.
struct AbortCase
{
    const char *name;
    // The abort's answer: no value when no payment had started under it.
    std::optional<bool> answer;
    int createRequests;
    int cancelRequests;
    bool approved;
};

void PrintTo(const AbortCase &c, std::ostream *os)
{
    *os << c.name;
}

// The host asks for the customer's document; `onPrompt` runs while the prompt is open.
class PromptingHost : public RecordingHost
{
public:
    std::optional<QString> getClearData(const GetClearDataRequest &request) override
    {
        // Calling an empty std::function throws, so the hook is optional. It runs on the payment's
        // thread, before the document is returned.
        if (onPrompt)
            onPrompt();
        return RecordingHost::getClearData(request);
    }
    std::function<void()> onPrompt;
};

// Aborts `abort` on a thread of its own, as the program's abort comes from the local API's
// thread or the screens, and keeps its answer.
class Aborter
{
public:
    explicit Aborter(std::shared_ptr<QRCodePayAbort> abort) : m_abort(std::move(abort)) {}
    // Waits for the thread, because it writes to members of this object and Qt does not allow a
    // running QThread to be destroyed.
    ~Aborter() { join(); }

    void start(std::function<void()> before = {})
    {
        m_thread.reset(QThread::create([this, before] {
            if (before)
                before();
            // The answer is written before the atomic flag is set, so a thread that sees the flag
            // can also read the answer.
            m_answer = m_abort->abort();
            m_answered = true;
        }));
        m_thread->start();
    }
    void join()
    {
        if (m_thread)
            m_thread->wait();
    }
    // An abort that waits for a settlement it missed would wait for ever: after `ms` the test
    // fails and lets it go, with the answer it has by then.
    bool joinWithin(int ms)
    {
        // Also true when no thread was ever started, so the caller must check answered() as well.
        if (!m_thread || m_thread->wait(QDeadlineTimer(ms)))
            return true;
        emit m_abort->settled();
        m_thread->wait();
        return false;
    }
    bool answered() const { return m_answered; }
    // An empty value stands both for an abort not yet answered and for one that answered without a
    // value; answered() tells them apart.
    std::optional<bool> answer() const { return m_answer; }

private:
    std::shared_ptr<QRCodePayAbort> m_abort;
    std::unique_ptr<QThread> m_thread;
    std::optional<bool> m_answer;
    std::atomic<bool> m_answered{false};
};

class QRFacadeAbort : public QRFacadeEndToEnd, public ::testing::WithParamInterface<AbortCase>
{
};

} // namespace

// The gateway keeps the charge pending until the customer pays. Whenever the abort comes, it
// answers true only for a payment that ends without a charge the customer can pay or has paid:
// never created, or cancelled at the gateway before its QR code could be paid. An abort answered
// true never meets an approved payment. An abort that comes after the payment has answered is
// answered at once with what became of its charge.
TEST_P(QRFacadeAbort, AnswersTrueOnlyWhenNoChargeIsLeftPayable)
{
    const AbortCase &c = GetParam();
    const std::string name = c.name;
    auto prompting = std::make_shared<PromptingHost>();
    prompting->document = QStringLiteral("12345678909");
    // Replaces the fixture's facade because the host is fixed at construction. Just the QR signal
    // is connected again below, so in this test the events hold no statuses.
    facade = std::make_unique<QRCodeFacade>(
        QRCodeFacadeParameters{std::make_shared<QRCodeGateway>(tokens), prompting, device, unitOfWork});
    // Each reading of the clock is one (scaled) second later: a payment that missed the abort ends
    // by the scheme's expiry rather than hanging the test.
    QRCodeTiming timing = time.timing();
    timing.now = [this] { return time.now = time.now.addMSecs(1); };
    facade->setTiming(timing);
    QObject::connect(facade.get(), &QRCodeFacade::qrCodeGenerated,
                     [this](const QString &text) { events << QStringLiteral("QR ") + text; });
    TmsDataContracts::EmvTablesResponse tables;
    tables.qrCodes = {scheme(AcquirerEnum::VEVUVOZI, 2, 120, true)};
    nlohmann::json stored;
    to_json(stored, tables);
    unitOfWork->configRepository()->setValue(QStringLiteral("emvTables"), QString::fromStdString(stored.dump()));
    server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Pending")));

    auto abort = std::make_shared<QRCodePayAbort>();
    Aborter aborter(abort);
    if (name == "BeforeTheStart") {
        // The abort has finished before the payment is given the same object. The object must
        // remember it, so that the payment ends with 13 and sends no request.
        aborter.start();
        aborter.join();
    } else if (name == "WhileTheDocumentIsAsked") {
        // The operator types the document as the abort comes.
        prompting->onPrompt = [&] {
            // The abort starts inside the prompt, and the prompt waits just until it is requested.
            // Joining here would deadlock, since the abort waits for the payment, which is itself
            // waiting for this prompt to return.
            aborter.start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return abort->requested(); }, 10000));
        };
    } else if (name == "WhileTheChargeIsCreated") {
        ScriptedAnswer slow = ScriptedAnswer::json(200, chargeAnswer("Pending"));
        slow.delayMs = 300;
        server.setAnswer(kCreateRoute, slow, "POST");
        // Request 1 is the create, whose answer is held for 300 ms. The charge comes into being
        // after the abort, so it must be cancelled and its QR code not shown.
        aborter.start([this] { server.waitForRequestCount(1, 10000); });
    } else if (name == "WhileTheQrCodeIsShown") {
        // Requests 1 to 3 are the create and two polls. The third proves that a pending poll has
        // already been answered and the payment is waiting for the customer.
        aborter.start([this] { server.waitForRequestCount(3, 10000); });
    } else if (name == "AsTheCustomerPays") {
        // The poll in flight when the abort comes finds the charge paid: too late.
        server.queueAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Pending")));
        ScriptedAnswer paid = ScriptedAnswer::json(200, chargeAnswer("Authorized"));
        // Request 2 takes the queued pending answer. Request 3 triggers the abort while its
        // authorized answer is delayed, so the approval wins: the abort answers false and no
        // cancel is sent.
        paid.delayMs = 300;
        server.setAnswer(kStatusRoute, paid);
        aborter.start([this] { server.waitForRequestCount(3, 10000); });
    } else if (name == "WhenTheCancelFails") {
        // The charge may still be payable after the refused cancel, so the abort must answer false
        // although the payment was not approved.
        server.setAnswer(kCancelRoute, ScriptedAnswer::json(502, {}), "PUT");
        aborter.start([this] { server.waitForRequestCount(3, 10000); });
    } else if (name == "AfterThePaymentEnded") {
        // The customer has paid; the abort comes once the payment has answered (a client that
        // repeats an abort, or aborts late).
        server.setAnswer(kStatusRoute, ScriptedAnswer::json(200, chargeAnswer("Authorized")));
    }

    QRCodePayRequest request;
    request.amount = 2500;
    request.paymentType = PaymentType::PIX;
    request.acquirer = AcquirerEnum::VEVUVOZI;
    request.merchantChargeId = QStringLiteral("mc-9");
    const QRCodeResponse answer = facade->pay(request, abort);
    // Started after pay() has returned, so the settlement is already past and the abort must not
    // wait for another one.
    if (name == "AfterThePaymentEnded")
        aborter.start();
    EXPECT_TRUE(aborter.joinWithin(5000)) << "the abort was not answered";

    ASSERT_TRUE(aborter.answered());
    EXPECT_EQ(aborter.answer(), c.answer);
    EXPECT_EQ(requestsTo(kCreateRoute).size(), c.createRequests);
    EXPECT_EQ(requestsTo(kCancelRoute).size(), c.cancelRequests);
    const bool approved = answer.success && answer.charge && answer.charge->chargeStatus == ChargeStatus::AUTHORIZED;
    EXPECT_EQ(approved, c.approved);
    if (!c.approved)
        EXPECT_EQ(errorCodes(answer), std::vector<int>({13}));
    // Not aborted and approved: an abort answered true leaves no charge that was, or can be, paid.
    if (aborter.answer().value_or(true)) {
        // Reached for an answer of true and for no value, which value_or counts as true because no
        // payment had started. The loop passes with no rows, as when the charge was never created.
        EXPECT_FALSE(approved);
        for (const Entities::Transaction &row : rows())
            EXPECT_EQ(row.getchargeStatus(), int(ChargeStatus::CANCELED));
        // In the excepted case the code was rightly shown before the abort came. In the others
        // that get here the abort came first, so the code must not appear.
        if (name != "WhileTheQrCodeIsShown")
            EXPECT_FALSE(events.contains(QStringLiteral("QR 000201pix"))) << "a QR code shown after the abort";
    }
}

// AsTheCustomerPays and WhenTheCancelFails both answer false for opposite reasons: the first
// charge was paid and needs no cancel, the second was not paid but its one cancel was refused.
INSTANTIATE_TEST_SUITE_P(
    Steps, QRFacadeAbort,
    ::testing::Values(AbortCase{"BeforeTheStart", std::nullopt, 0, 0, false},
                      AbortCase{"WhileTheDocumentIsAsked", true, 0, 0, false},
                      AbortCase{"WhileTheChargeIsCreated", true, 1, 1, false},
                      AbortCase{"WhileTheQrCodeIsShown", true, 1, 1, false},
                      AbortCase{"AsTheCustomerPays", false, 1, 0, true},
                      AbortCase{"WhenTheCancelFails", false, 1, 1, false},
                      AbortCase{"AfterThePaymentEnded", false, 1, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });
