// The client of the gateway's QR-code routes against the loopback HTTPS server: routes, methods
// and bodies, the token renewal on HTTP 401, unreadable answers and what reaches the log; and the
// simulator that stands in for it.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/Gateway/StatefulQRCodeGatewaySimulator.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TestSupport/QtPrinters.h"

#include <functional>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::QRCodeDataContracts;
using nlohmann::json;

namespace {

// Calls the gateway client directly and checks both sides of each exchange: the request as the
// server recorded it, and the response object made from the scripted answer. A table of routes is
// run through one parameterized test, and a second table covers the token renewal. The remaining
// client tests separate failures that come back inside the response from those that are thrown,
// and search the log for the customer's document. The simulators are called without a server, one
// that answers empty and one that keeps the charges it creates.
const QByteArray kChargeAnswer =
    R"({"success": true, "traceKey": "tk-1", "errors": [],
        "charge": {"id": "c-1", "nsu": "000000123", "chargeStatus": "Pending",
                   "transactions": [{"acquirerCode": "Vevuvozi", "amount": 1500, "qrCode": "000201pix"}]}})";

// Fixed values, because the route table calls this twice, once for the request sent and once for
// the expected body, and the two must be equal. The metadata holds a customer document for the log
// test to search for.
QRCodePayRequest payRequest()
{
    QRCodePayRequest request;
    request.amount = 1500;
    request.paymentType = PaymentType::PIX;
    request.acquirer = AcquirerEnum::VEVUVOZI;
    request.source = DeviceType::Simulated;
    request.merchantChargeId = QStringLiteral("mc-1");
    request.metadata = {{QStringLiteral("customerData"), QStringLiteral("12345678909")}};
    return request;
}

// The NSU is filled in even though the route does not use it, so the route test can prove that it
// is left out of the request.
QRCodeCancelRequest cancelRequest(const QString &chargeId)
{
    QRCodeCancelRequest request;
    request.nsu = QStringLiteral("000000123");
    request.transactionId = chargeId;
    return request;
}

using QRGatewayClientTest = GatewayTest<QRCodeGateway>;

// One call on the gateway with the request it must produce. The call takes the interface, and a
// body function that returns no value means that the request must have an empty body.
struct QRRouteCase
{
    const char *name;
    std::function<QRCodeResponse(IQRCodeGateway &)> call;
    QByteArray method;
    QString path;
    std::function<std::optional<json>()> body;
    // A path of the base URL's own, which the route replaces.
    QString basePath;
};

void PrintTo(const QRRouteCase &c, std::ostream *os)
{
    *os << c.name;
}

const auto noBody = [] { return std::optional<json>(); };

// The expected body is made from the ChargeRequest part of the payment request, under a "charge"
// key. A missing id leaves the path without a trailing slash. In an id, a slash becomes %2F, a
// question mark %3F and an equals sign %3D, while dots stay; unescaped, the id "../cancel/x?y=1"
// could change the route and add a query.
const std::vector<QRRouteCase> kQRRoutes = {
    {"Create", [](IQRCodeGateway &g) { return g.chargeCreate(payRequest()); }, "POST", "/v1/charge/qrcode",
     [] { return std::optional<json>(json{{"charge", json(static_cast<const ChargeRequest &>(payRequest()))}}); }},
    {"CreateOnBaseUrlWithPath", [](IQRCodeGateway &g) { return g.chargeCreate(payRequest()); }, "POST",
     "/v1/charge/qrcode",
     [] { return std::optional<json>(json{{"charge", json(static_cast<const ChargeRequest &>(payRequest()))}}); },
     "/gateway/api"},
    {"Status", [](IQRCodeGateway &g) { return g.chargeStatus(QStringLiteral("abc")); }, "GET",
     "/v1/charge/qrcode/abc", noBody},
    {"StatusOnBaseUrlWithPath", [](IQRCodeGateway &g) { return g.chargeStatus(QStringLiteral("abc")); }, "GET",
     "/v1/charge/qrcode/abc", noBody, "/other/"},
    {"StatusWithoutId", [](IQRCodeGateway &g) { return g.chargeStatus(QString()); }, "GET", "/v1/charge/qrcode",
     noBody},
    // An id is one path segment, whatever it holds.
    {"StatusIdIsOneSegment", [](IQRCodeGateway &g) { return g.chargeStatus(QStringLiteral("../cancel/x?y=1")); },
     "GET", "/v1/charge/qrcode/..%2Fcancel%2Fx%3Fy%3D1", noBody},
    // The NSU is not sent.
    {"Cancel", [](IQRCodeGateway &g) { return g.chargeCancel(cancelRequest(QStringLiteral("abc"))); }, "PUT",
     "/v1/charge/qrcode/cancel/abc", noBody},
    {"CancelWithoutId", [](IQRCodeGateway &g) { return g.chargeCancel(cancelRequest(QString())); }, "PUT",
     "/v1/charge/qrcode/cancel", noBody},
    {"CancelIdIsOneSegment", [](IQRCodeGateway &g) { return g.chargeCancel(cancelRequest(QStringLiteral("a/b"))); },
     "PUT", "/v1/charge/qrcode/cancel/a%2Fb", noBody},
};

class QRGatewayRoutes : public QRGatewayClientTest, public ::testing::WithParamInterface<QRRouteCase>
{
};

TEST_P(QRGatewayRoutes, RequestAsTheGatewayExpectsIt)
{
    const QRRouteCase &c = GetParam();
    // Points the client at a base URL with a path of its own. The expected path stays the same, so
    // "/gateway/api" must not be put in front of it.
    if (!c.basePath.isEmpty())
        pointGatewayAt(server.url(c.basePath));
    // A default answer serves any path, so a wrong route shows up in the path comparison below and
    // not as a failed call.
    server.setDefaultAnswer(ScriptedAnswer::json(200, kChargeAnswer));

    const QRCodeResponse answer = c.call(*gateway);

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    // Matters most for the id that contains "?y=1": had it not been escaped, its tail would arrive
    // here as a query.
    EXPECT_TRUE(r.query.isEmpty());
    if (const std::optional<json> body = c.body()) {
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(bodyOf(r), *body);
    } else {
        EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
    }
    // 000000123 is the NSU given to the cancel requests, which must name the charge by the id in
    // the path alone.
    EXPECT_FALSE(r.body.contains("000000123"));
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");

    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.traceKey, QStringLiteral("tk-1"));
    EXPECT_TRUE(answer.errors.empty());
    ASSERT_NE(answer.charge, nullptr);
    EXPECT_EQ(answer.charge->id, QStringLiteral("c-1"));
    // The answer holds its transactions in an array, while the response exposes a single
    // transaction, here filled from the one entry.
    EXPECT_EQ(answer.charge->transaction.qrCode, QStringLiteral("000201pix"));
}

INSTANTIATE_TEST_SUITE_P(Operations, QRGatewayRoutes, ::testing::ValuesIn(kQRRoutes),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- HTTP 401 ---------------------------------------------------------------------------------------

struct RenewalCase
{
    const char *name;
    QList<ScriptedAnswer> statusAnswers;
    ScriptedAnswer renewal;
    int sends;
    int status;
    QString traceKey;
    QByteArray secondBearer;
};

void PrintTo(const RenewalCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRGatewayRenewal : public QRGatewayClientTest, public ::testing::WithParamInterface<RenewalCase>
{
};

// After a 401 the client asks for new tokens and repeats the request once with the new access
// token. A second 401 is returned to the caller, which keeps a gateway that always refuses from
// causing an endless loop.
TEST_P(QRGatewayRenewal, RenewsAtMostOnce)
{
    const RenewalCase &c = GetParam();
    const QString path = QStringLiteral("/v1/charge/qrcode/abc");
    // Queued answers are used in order, so the second one is met by the repeated request alone.
    for (const ScriptedAnswer &answer : c.statusAnswers)
        server.queueAnswer(path, answer);
    server.setAnswer(QStringLiteral("/v1/refreshtoken"), c.renewal);

    const QRCodeResponse answer = gateway->chargeStatus(QStringLiteral("abc"));

    const QList<RecordedRequest> sent = requestsTo(path);
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(sent.size(), c.sends);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
    if (c.sends == 2)
        EXPECT_EQ(sent[1].header("Authorization"), c.secondBearer);
    // One renewal is expected in all three cases, including the one where the repeated request is
    // refused again.
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/refreshtoken")).size(), 1);
    EXPECT_EQ(answer.statusCode, c.status);
    EXPECT_EQ(answer.traceKey, c.traceKey);
}

const QByteArray kRenewed = R"({"accessToken": "tok-2", "refreshToken": "ref-2"})";

// When the renewal itself is refused, nothing is sent again and the original 401 comes back,
// recognised by its trace key "first". When the repeated request is refused, the later answer
// counts, so the key is "second".
INSTANTIATE_TEST_SUITE_P(
    Cases, QRGatewayRenewal,
    ::testing::Values(
        RenewalCase{"RenewedThenAnswered",
                    {ScriptedAnswer::json(401, R"({"traceKey": "first"})"), ScriptedAnswer::json(200, kChargeAnswer)},
                    ScriptedAnswer::json(200, kRenewed), 2, 200, QStringLiteral("tk-1"), "Bearer tok-2"},
        RenewalCase{"RenewalFails", {ScriptedAnswer::json(401, R"({"traceKey": "first"})")},
                    ScriptedAnswer::json(401, R"({})"), 1, 401, QStringLiteral("first"), {}},
        RenewalCase{"RenewedAndRefusedAgain",
                    {ScriptedAnswer::json(401, R"({"traceKey": "first"})"),
                     ScriptedAnswer::json(401, R"({"traceKey": "second"})")},
                    ScriptedAnswer::json(200, kRenewed), 2, 401, QStringLiteral("second"), "Bearer tok-2"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Unreadable answers ----------------------------------------------------------------------------

TEST_F(QRGatewayClientTest, EmptyAndUnreadableBodiesBecomeOneError)
{
    ScriptedAnswer html;
    html.status = 200;
    html.body = "<html>Bad Gateway</html>";
    html.headers = {{"Content-Type", "text/html"}};
    // An empty body gives -1957 whether the status is 200 or 503. A body that is there but cannot
    // be turned into a response gives -1953: HTML, a charge with nothing but an NSU, or a negative
    // amount.
    const std::pair<ScriptedAnswer, int> cases[] = {
        {ScriptedAnswer::json(200, {}), -1957},
        {ScriptedAnswer::json(503, {}), -1957},
        {html, -1953},
        {ScriptedAnswer::json(200, R"({"success": true, "charge": {"nsu": "1"}})"), -1953},
        {ScriptedAnswer::json(200, R"({"charge": {"id": "c", "transactions": [{"amount": -5}]}})"), -1953},
    };
    for (const auto &[scripted, code] : cases) {
        server.setDefaultAnswer(scripted);
        const QRCodeResponse answer = gateway->chargeStatus(QStringLiteral("abc"));
        // The HTTP status survives even when the body is replaced by an error, so a caller can
        // still tell a 503 from a 200.
        EXPECT_EQ(answer.statusCode, scripted.status) << scripted.body.toStdString();
        EXPECT_EQ(errorCodes(answer), std::vector<int>({code})) << scripted.body.toStdString();
        // One of the scripted bodies says success is true. It must not leak through when the rest
        // of that body cannot be read.
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(answer.charge, nullptr);
    }
}

// A readable refusal is not turned into one of the client's own codes: the gateway's code 31 and
// its message come back unchanged beside HTTP 422.
TEST_F(QRGatewayClientTest, GatewayRefusalIsReturnedAsAnswered)
{
    server.setDefaultAnswer(ScriptedAnswer::json(
        422, R"({"success": false, "traceKey": "tk-9", "errors": [{"errorCode": 31, "message": "Esquema inválido"}]})"));
    const QRCodeResponse answer = gateway->chargeCreate(payRequest());
    EXPECT_EQ(answer.statusCode, 422);
    ASSERT_EQ(errorCodes(answer), std::vector<int>({31}));
    EXPECT_EQ(answer.errors[0].message, QStringLiteral("Esquema inválido"));
    EXPECT_EQ(answer.charge, nullptr);
}

// Unlike a bad answer, a request that cannot be made is reported as an exception, so callers have
// to handle both ways of failing.
TEST_F(QRGatewayClientTest, TransportFailuresAreThrown)
{
    // With an empty terminal serial number the call fails with -1969 before anything is sent,
    // which the request count of zero confirms.
    HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
    const auto thrown = thrownException([this] { gateway->chargeStatus(QStringLiteral("abc")); });
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->first, -1969);
    EXPECT_EQ(server.requestCount(), 0);
}

// The document could reach the log through the request payload, through an answer that echoes it,
// or through the text of a parse error. The two calls cover these ways.
TEST_F(QRGatewayClientTest, CustomerDocumentNeverReachesTheLog)
{
    const QString document = QStringLiteral("12345678909");
    LogCapture log;
    // A refusal that echoes the request, as JSON and cut short (not JSON at all).
    server.queueAnswer(QStringLiteral("/v1/charge/qrcode"),
                       ScriptedAnswer::json(422, R"({"success": false, "metadata": [{"key": "customerData",
                                                      "value": "12345678909"}]})"));
    // The body stops inside the document's string, so parsing fails just there, where an error
    // message might quote the text it had read.
    server.queueAnswer(QStringLiteral("/v1/charge/qrcode"),
                       ScriptedAnswer::json(200, R"({"charge": {"id": "c", "metadata": [{"value": "12345678909)"));

    const QRCodeResponse refused = gateway->chargeCreate(payRequest());
    const QRCodeResponse unreadable = gateway->chargeCreate(payRequest());

    ASSERT_EQ(server.requestCount(), 2);
    // Proves that the document really was sent, since its absence from the log would mean nothing
    // otherwise.
    EXPECT_TRUE(server.lastRequest().body.contains(document.toUtf8()));
    EXPECT_EQ(refused.statusCode, 422);
    EXPECT_EQ(errorCodes(unreadable), std::vector<int>({-1953}));
    // This check and the next one show that the request and the parse error were both logged, so
    // the final check searches a log that had the chance to contain the document.
    EXPECT_TRUE(log.contains(QStringLiteral("Request Payload")));
    EXPECT_TRUE(log.contains(QStringLiteral("nlohmann::exception:")));
    EXPECT_FALSE(log.contains(document)) << log.all().toStdString();
}

// ---- Simulator -------------------------------------------------------------------------------------

TEST(QRGatewaySimulatorTest, AnswersEveryCallEmpty)
{
    QRCodeGatewaySimulator simulator;
    for (const QRCodeResponse &answer : {simulator.chargeCreate(payRequest()), simulator.chargeStatus(QStringLiteral("c")),
                                         simulator.chargeCancel(cancelRequest(QStringLiteral("c")))}) {
        EXPECT_FALSE(answer.success);
        EXPECT_TRUE(answer.errors.empty());
        EXPECT_TRUE(answer.traceKey.isEmpty());
        EXPECT_EQ(answer.statusCode, 0);
        EXPECT_EQ(answer.charge, nullptr);
    }
}

// The simulated terminal's gateway keeps what it creates: a pending charge of its own per
// request, which stays pending until it is cancelled; a charge it does not know is not found.
TEST(QRGatewaySimulatorTest, StatefulSimulatorKeepsEachChargePendingUntilItIsCancelled)
{
    // The argument is the first NSU to hand out. Starting two below the end of the nine-digit
    // range lets three creations reach the wrap.
    StatefulQRCodeGatewaySimulator simulator(999999998);
    QRCodePayRequest request = payRequest();
    request.merchantChargeId = QStringLiteral("mc-7");
    const QRCodeResponse first = simulator.chargeCreate(request);
    const QRCodeResponse second = simulator.chargeCreate(payRequest());
    // Fatal, because the checks that follow dereference both charges.
    ASSERT_TRUE(first.success && first.charge && second.charge);
    EXPECT_EQ(first.statusCode, 200);
    const QRCodeGatewayDataContracts::Charge &created = *first.charge;
    EXPECT_EQ(created.chargeStatus, ChargeStatus::PENDING);
    EXPECT_EQ(created.nsu, QStringLiteral("999999998"));
    EXPECT_EQ(second.charge->nsu, QStringLiteral("999999999"));
    // Charges are looked up by id, so two creations must never share one.
    EXPECT_NE(created.id, second.charge->id);
    EXPECT_EQ(created.merchantChargeId, QStringLiteral("mc-7"));
    EXPECT_EQ(created.transaction.amount, request.amount);
    EXPECT_EQ(created.transaction.paymentType, request.paymentType);
    EXPECT_EQ(created.transaction.acquirerCode, request.acquirer);
    EXPECT_FALSE(created.transaction.qrCode.isEmpty());
    // The third creation follows 999999999 and gets 000000001: the count wraps past zero and keeps
    // its nine digits.
    EXPECT_EQ(simulator.chargeCreate(payRequest()).charge->nsu, QStringLiteral("000000001")) << "NSUs wrap";

    // Repeated polls must not move the charge on, so a simulated payment ends by a cancellation or
    // by its own expiry.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(simulator.chargeStatus(created.id).charge->chargeStatus, ChargeStatus::PENDING);
    const QRCodeResponse cancelled = simulator.chargeCancel(cancelRequest(created.id));
    ASSERT_TRUE(cancelled.success && cancelled.charge);
    EXPECT_EQ(cancelled.charge->chargeStatus, ChargeStatus::CANCELED);
    EXPECT_TRUE(cancelled.charge->transaction.isCanceled);
    // Asking again proves that the cancellation was stored and not just reported in its answer.
    // The second charge, still pending, shows that the cancel touched one charge alone.
    EXPECT_EQ(simulator.chargeStatus(created.id).charge->chargeStatus, ChargeStatus::CANCELED);
    EXPECT_EQ(simulator.chargeStatus(second.charge->id).charge->chargeStatus, ChargeStatus::PENDING);

    for (const QRCodeResponse &unknown :
         {simulator.chargeStatus(QStringLiteral("nope")), simulator.chargeCancel(cancelRequest(QStringLiteral("nope")))}) {
        EXPECT_FALSE(unknown.success);
        // The same constant serves as the HTTP status and as the error code, for a poll and for a
        // cancel with an unknown id.
        EXPECT_EQ(unknown.statusCode, StatefulQRCodeGatewaySimulator::kNotFound);
        EXPECT_EQ(unknown.charge, nullptr);
        ASSERT_EQ(unknown.errors.size(), 1u);
        EXPECT_EQ(unknown.errors[0].errorCode, StatefulQRCodeGatewaySimulator::kNotFound);
    }
}

// An NSU the terminal has stored (an earlier run's, whose clock-seeded NSUs a later run reaches
// again) is never handed out; the count goes on past it.
TEST(QRGatewaySimulatorTest, StatefulSimulatorSkipsTheNsusTheTerminalStored)
{
    StatefulQRCodeGatewaySimulator simulator(999999998);
    const QStringList stored{QStringLiteral("999999998"), QStringLiteral("000000001"), QStringLiteral("000000002")};
    // The simulator asks this function about an NSU before using it; true means that the number is
    // taken and the next one must be tried.
    simulator.setStoredNsuCheck([&stored](const QString &nsu) { return stored.contains(nsu); });
    QStringList handedOut;
    for (int i = 0; i < 3; ++i)
        handedOut << simulator.chargeCreate(payRequest()).charge->nsu;
    // 999999998 is stored, so the first is 999999999. The count then wraps, passes 000000001 and
    // 000000002, which are stored too, and gives 000000003. The third follows directly as
    // 000000004.
    EXPECT_EQ(handedOut, (QStringList{QStringLiteral("999999999"), QStringLiteral("000000003"),
                                      QStringLiteral("000000004")}));
}

} // namespace
