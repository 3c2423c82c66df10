// The HTTPS gateway client against the loopback test server: routes, methods, bodies, the token
// renewal on HTTP 401, unreadable answers and the link check.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include <functional>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::GatewayDataContracts;
using nlohmann::json;

namespace {

// Satisfies every answer contract of the gateway.
const QByteArray kAnswer =
    R"({"success": true, "traceKey": "t-1", "errors": [], "confirmed": true, "canceled": true,
        "charge": {"id": "c-1", "nsu": "000000009", "chargeStatus": "Authorized",
                   "transactions": [{"paymentType": "Credit", "isApproved": true}]}})";

using GatewayClientTest = GatewayTest<TarvexGateway>;

// Called once to send and once more for the expected body, so two calls must give equal JSON; a
// random or time-based member would break the comparison. The charge id also appears in the
// referral path.
ChargeRequest chargeRequest()
{
    ChargeRequest request;
    request.charge.chargeId = QStringLiteral("ch-9");
    request.charge.merchantChargeId = QStringLiteral("mc-1");
    request.charge.transaction.amount = 1000;
    request.charge.transaction.card.cardNumber = QStringLiteral("5453010000000019");
    return request;
}

// The charge id decides the route. With "ch-9" it becomes the last path segment; when empty, the
// merchant transaction id goes into the query instead. The body is the contract alone, so the
// expected bodies can be built with an empty id in both cases.
CancelRequest cancelRequest(const QString &chargeId)
{
    CancelRequest request;
    request.chargeId = chargeId;
    request.merchantTransactionId = QStringLiteral("mt-1");
    request.contract.reversionReason = ReversionReason::TEF_TIMEOUT;
    return request;
}

struct RouteCase
{
    const char *name;
    // Runs the operation and returns the answer's envelope with a flag telling whether the
    // answer's own members were read ("charge", "confirmed").
    std::function<std::pair<Models::AbstractResponseModel, bool>(IGateway &)> call;
    QByteArray method;
    QString path;
    // Empty means that the request must have no query at all, not merely that this parameter is
    // absent.
    std::optional<QString> merchantTransactionIdQuery;
    // The body expected, made when the test runs (the charge request records the application's
    // name and version when it is built).
    std::function<std::optional<json>()> body;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; otherwise
// it would dump the bytes of the struct.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name;
}

// Copies only the base part of the answer, so answers of different types fit one signature. The
// null check comes first, so an answer without a charge gives false instead of a crash. "c-1" is
// the id in kAnswer.
template<typename Answer>
std::pair<Models::AbstractResponseModel, bool> withCharge(const Answer &answer)
{
    return {answer, answer.charge && answer.charge->id == QStringLiteral("c-1")};
}

// Some operations share a path and differ only in the method, such as pre-authorization (POST) and
// its increment (PUT), so both are checked. In the slash case "../x?y" becomes "..%2Fx%3Fy": the
// slash and the question mark are escaped, so they can neither open a new segment nor start a
// query.
const std::vector<RouteCase> kRoutes = {
    {"Authorization", [](IGateway &g) { return withCharge(g.chargeAuthorization(chargeRequest())); }, "POST",
     "/v1/charge/authorization", std::nullopt, [] { return std::optional<json>(chargeRequest()); }},
    {"PreAuthorization", [](IGateway &g) { return withCharge(g.chargePreAuthorization(chargeRequest())); }, "POST",
     "/v1/charge/preauthorization", std::nullopt, [] { return std::optional<json>(chargeRequest()); }},
    {"IncrementalPreAuthorization",
     [](IGateway &g) { return withCharge(g.chargeIncrementalPreAuthorization(chargeRequest())); }, "PUT",
     "/v1/charge/preauthorization", std::nullopt, [] { return std::optional<json>(chargeRequest()); }},
    {"Capture", [](IGateway &g) { return withCharge(g.chargeCapture(chargeRequest())); }, "PUT", "/v1/charge/capture",
     std::nullopt, [] { return std::optional<json>(chargeRequest()); }},
    {"Referral", [](IGateway &g) { return withCharge(g.chargeReferral(chargeRequest())); }, "POST",
     "/v1/charge/referral/ch-9", std::nullopt, [] { return std::optional<json>(chargeRequest()); }},
    {"ChargeById", [](IGateway &g) { return withCharge(g.getChargeById(QStringLiteral("ch-9"))); }, "GET",
     "/v1/charge/ch-9", std::nullopt, [] { return std::optional<json>(); }},
    // An id is one path segment, whatever it holds.
    {"ChargeByIdWithSlash", [](IGateway &g) { return withCharge(g.getChargeById(QStringLiteral("../x?y"))); }, "GET",
     "/v1/charge/..%2Fx%3Fy", std::nullopt, [] { return std::optional<json>(); }},
    {"ChargeByMerchantTransactionId",
     [](IGateway &g) { return withCharge(g.getChargeByMerchantTransactionId(QStringLiteral("mt-1"))); }, "GET",
     "/v1/charge", QStringLiteral("mt-1"), [] { return std::optional<json>(); }},
    {"DeniedAdvice",
     [](IGateway &g) {
         // This answer is given no check of members of its own, so the flag is the constant true
         // and only the envelope counts.
         DeniedAdviceRequest advice;
         advice.amount = 500;
         const DeniedAdviceResponse answer = g.chargeDeniedAdvice(advice);
         return std::make_pair(Models::AbstractResponseModel(answer), true);
     },
     "POST", "/v1/charge/1stgenac/denial", std::nullopt,
     [] {
         // Must be filled in the same way as the request sent above, since its JSON is the
         // expected body.
         DeniedAdviceRequest advice;
         advice.amount = 500;
         return std::optional<json>(advice);
     }},
    {"CancelById", [](IGateway &g) { return withCharge(g.chargeCancel(cancelRequest(QStringLiteral("ch-9")))); },
     "PUT", "/v1/charge/cancelation/ch-9", std::nullopt, [] { return std::optional<json>(cancelRequest({}).contract); }},
    {"CancelByMerchantTransactionId", [](IGateway &g) { return withCharge(g.chargeCancel(cancelRequest({}))); }, "PUT",
     "/v1/charge/cancelation", QStringLiteral("mt-1"), [] { return std::optional<json>(cancelRequest({}).contract); }},
    {"ReversalById", [](IGateway &g) { return withCharge(g.chargeReversal(cancelRequest(QStringLiteral("ch-9")))); },
     "PUT", "/v1/charge/reversal/ch-9", std::nullopt, [] { return std::optional<json>(cancelRequest({}).contract); }},
    {"ReversalByMerchantTransactionId", [](IGateway &g) { return withCharge(g.chargeReversal(cancelRequest({}))); },
     "PUT", "/v1/charge/reversal", QStringLiteral("mt-1"), [] { return std::optional<json>(cancelRequest({}).contract); }},
    {"Confirmation",
     [](IGateway &g) {
         // The charge id travels in the path and is missing from the expected body below. The
         // other members stay unset on purpose, to show how they are sent.
         ConfirmationRequest request;
         request.chargeId = QStringLiteral("ch-9");
         request.fncResult = QStringLiteral("9F27");
         const ConfirmationResponse answer = g.chargeConfirmation(request);
         return std::make_pair(Models::AbstractResponseModel(answer), answer.confirmed && answer.charge != nullptr);
     },
     "PUT", "/v1/charge/confirmation/ch-9", std::nullopt,
     [] {
         // Written out as text rather than serialized from a request, which pins the member names
         // themselves. Unset members must be sent as null: for nlohmann::json an object lacking a
         // member differs from one holding null.
         return std::optional<json>(
             json::parse(R"({"fncResult": "9F27", "issuerScriptsResult": null, "tarvexEmvTags2Ac": null})"));
     }},
};

// GatewayClientTest already brings the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second copy of that base.
class GatewayRoutes : public GatewayClientTest, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(GatewayRoutes, RequestAsTheGatewayExpectsIt)
{
    const RouteCase &c = GetParam();
    // Answers whatever path is called, so a wrong route shows up in the path comparison rather
    // than as a missing answer.
    server.setDefaultAnswer(ScriptedAnswer::json(200, kAnswer));

    const auto [envelope, ownMembersRead] = c.call(*gateway);

    // One operation is one request: with a 200 there is neither a token renewal nor a repeat.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    if (c.merchantTransactionIdQuery) {
        // Reads all values of the parameter, so sending it twice fails as well.
        EXPECT_EQ(r.query.allQueryItemValues(QStringLiteral("merchantTransactionId")),
                  QStringList({*c.merchantTransactionIdQuery}));
    } else {
        EXPECT_TRUE(r.query.isEmpty()) << r.query.toString().toStdString();
    }
    if (const std::optional<json> body = c.body()) {
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        // Compared as parsed JSON, so member order and white space do not matter.
        EXPECT_EQ(json::parse(r.body.toStdString()), *body);
    } else {
        EXPECT_TRUE(r.body.isEmpty());
    }
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    // kAnswer has no status member; the value comes from the HTTP response.
    EXPECT_EQ(envelope.statusCode, 200);
    EXPECT_TRUE(envelope.errors.empty());
    EXPECT_TRUE(ownMembersRead);
}

// The case name becomes part of the test name, so it must be unique and limited to characters
// GoogleTest accepts there, with no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Operations, GatewayRoutes, ::testing::ValuesIn(kRoutes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GatewayClientTest, UnauthorizedRenewsOnceAndResendsWithTheNewToken)
{
    const QString path = QStringLiteral("/v1/charge/authorization");
    // Queued answers are used up in order: this one triggers the renewal, the next one meets the
    // resent request.
    server.queueAnswer(path, ScriptedAnswer::json(401, R"({"traceKey": "first"})"));
    // The second answer is returned whole, even when it is a 401 again.
    server.queueAnswer(path, ScriptedAnswer::json(401, R"({"traceKey": "second", "success": true})"));
    server.setAnswer(QStringLiteral("/v1/refreshtoken"),
                     ScriptedAnswer::json(200, R"({"accessToken": "tok-2", "refreshToken": "ref-2"})"));

    const ChargeResponse answer = gateway->chargeAuthorization(chargeRequest());

    const QList<RecordedRequest> charges = requestsTo(path);
    // Exactly two, although the second answer is a 401 as well: a call renews and resends at most
    // once, which rules out an endless loop.
    ASSERT_EQ(charges.size(), 2);
    EXPECT_EQ(charges[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(charges[1].header("Authorization"), "Bearer tok-2");
    // The resent request repeats the same charge; only the token differs.
    EXPECT_EQ(charges[0].body, charges[1].body);
    EXPECT_EQ(answer.traceKey, QStringLiteral("second"));
    // The success flag is taken from the body and is not overruled by the status, so a caller may
    // see success together with a 401.
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.statusCode, 401);
}

TEST_F(GatewayClientTest, UnauthorizedWithFailedRenewalReturnsTheFirstAnswer)
{
    // Set for every call to this path rather than queued once, so an unwanted resend would also be
    // answered and would show in the count below.
    server.setAnswer(QStringLiteral("/v1/charge/capture"), ScriptedAnswer::json(401, R"({"traceKey": "first"})"));
    server.setAnswer(QStringLiteral("/v1/refreshtoken"), ScriptedAnswer::json(401, R"({})"));

    const ChargeResponse answer = gateway->chargeCapture(chargeRequest());

    EXPECT_EQ(answer.statusCode, 401);
    EXPECT_EQ(answer.traceKey, QStringLiteral("first"));
    int captures = 0;
    // Adds 1 for each matching request, as the comparison converts to 0 or 1. The attempt to renew
    // the token is recorded too, so the total number of requests would not do.
    for (const RecordedRequest &r : server.requests())
        captures += r.path == QStringLiteral("/v1/charge/capture");
    EXPECT_EQ(captures, 1);
}

struct UnreadableCase
{
    const char *name;
    ScriptedAnswer answer;
    int status;
    int errorCode;
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

class GatewayUnreadableAnswers : public GatewayClientTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// An answer that cannot be read does not throw. The caller gets an otherwise empty response with
// the HTTP status and a single error, so success, canceled and charge keep their negative
// defaults.
TEST_P(GatewayUnreadableAnswers, BecomeOneErrorWithTheStatus)
{
    const UnreadableCase &c = GetParam();
    server.setDefaultAnswer(c.answer);

    const CancelResponse answer = gateway->chargeCancel(cancelRequest(QStringLiteral("ch-9")));

    EXPECT_EQ(answer.statusCode, c.status);
    EXPECT_EQ(errorCodes(answer), std::vector<int>({c.errorCode}));
    EXPECT_FALSE(answer.success);
    EXPECT_FALSE(answer.canceled);
    EXPECT_EQ(answer.charge, nullptr);
}

// Stands for a page sent by something in front of the gateway: a body that is present but is not
// JSON.
ScriptedAnswer html(int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = "<html><body>Bad Gateway</body></html>";
    answer.headers = {{"Content-Type", "text/html"}};
    return answer;
}

// An empty body gives -1957 whatever the status, even 200. A body that is present but unusable
// gives -1953, whether it is not JSON at all, has a member of the wrong type ("yes" for a
// boolean), or has a charge without the members it requires.
INSTANTIATE_TEST_SUITE_P(
    Answers, GatewayUnreadableAnswers,
    ::testing::Values(UnreadableCase{"EmptyBody500", ScriptedAnswer::json(500, {}), 500, -1957},
                      UnreadableCase{"EmptyBody200", ScriptedAnswer::json(200, {}), 200, -1957},
                      UnreadableCase{"HtmlPage", html(502), 502, -1953},
                      UnreadableCase{"MistypedMember", ScriptedAnswer::json(200, R"({"canceled": "yes"})"), 200, -1953},
                      UnreadableCase{"BadCharge", ScriptedAnswer::json(200, R"({"charge": {}})"), 200, -1953}),
    [](const auto &info) { return std::string(info.param.name); });

// A status of 400 alone does not make an answer unreadable: when the envelope parses, the server's
// own error code 12 and its accented message reach the caller, with none of the client's codes
// added.
TEST_F(GatewayClientTest, ServerErrorEnvelopeIsReadWithItsStatus)
{
    server.setDefaultAnswer(
        ScriptedAnswer::json(400, R"({"success": false, "errors": [{"errorCode": 12, "message": "Cartão inválido"}]})"));
    const ChargeResponse answer = gateway->chargeAuthorization(chargeRequest());
    EXPECT_EQ(answer.statusCode, 400);
    ASSERT_EQ(errorCodes(answer), std::vector<int>({12}));
    EXPECT_EQ(answer.errors[0].message, QStringLiteral("Cartão inválido"));
}

TEST_F(GatewayClientTest, UnreadableAnswerIsLoggedWithoutItsContent)
{
    // A truncated answer that echoes card data must not bring that data into the log.
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"charge": {"card": {"cardNumber": "5453010000000019", "track2": "5453010000000019=30)"));
    // Capturing starts before the call, so whatever the client logs while reading the answer is
    // included.
    LogCapture log;
    const ChargeResponse answer = gateway->getChargeById(QStringLiteral("ch-9"));
    EXPECT_EQ(errorCodes(answer), std::vector<int>({-1953}));
    // The failure must still leave a trace in the log. The library's own message quotes the last
    // text it read, here the unterminated track2 string, so it cannot be logged as it comes.
    EXPECT_TRUE(log.all().contains(QStringLiteral("nlohmann::exception:")));
    EXPECT_FALSE(log.all().contains(QStringLiteral("5453010000000019")));
    // Looks for the tail of the truncated value, which would reveal a partial quotation even if
    // the full number were cut.
    EXPECT_FALSE(log.all().contains(QStringLiteral("=30")));
}

TEST_F(GatewayClientTest, IncompleteIdentityIsThrown)
{
    // Set on the class, not on one object, so it applies to requests built from here on.
    HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
    const auto thrown = thrownException([this] { gateway->chargeAuthorization(chargeRequest()); });
    ASSERT_TRUE(thrown.has_value());
    // An incomplete identity is the caller's problem, not an answer, so it arrives as an exception
    // rather than in the errors of a response. The request count of 0 shows that it is raised
    // before anything is sent.
    EXPECT_EQ(thrown->first, -1969);
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- Link check -------------------------------------------------------------------------------

TEST_F(GatewayClientTest, LinkCheckByStatus)
{
    // 401 comes back when the renewal fails too.
    server.setAnswer(QStringLiteral("/v1/refreshtoken"), ScriptedAnswer::json(401, {}));
    // The question is whether the gateway responds, not whether it accepts the request: 401 and
    // 500 still count as reachable, while 404 does not.
    const std::pair<int, bool> statuses[] = {{200, true}, {401, true}, {500, true}, {404, false}};
    for (const auto &[status, reachable] : statuses) {
        // Drops the requests of the previous status, so that first() below belongs to this one.
        server.clearRequests();
        server.setAnswer(QStringLiteral("/"), ScriptedAnswer::json(status, {}));
        EXPECT_EQ(gateway->checkLink(5000), reachable) << status;
        // At least one rather than exactly one, because a 401 also brings a call to the token
        // route. For the same reason the first request is examined, not the last.
        ASSERT_GE(server.requestCount(), 1) << status;
        const RecordedRequest first = server.requests().first();
        EXPECT_EQ(first.method, "GET");
        EXPECT_EQ(first.path, QStringLiteral("/"));
        EXPECT_TRUE(first.body.isEmpty());
    }
}

TEST_F(GatewayClientTest, LinkCheckFailures)
{
    // A request that throws: the terminal identity is incomplete.
    HttpRequestBuilder::setHeaderTerminalModel(QString());
    // The exception that a charge would pass on is turned into false here, so a caller of the link
    // check need not catch it.
    EXPECT_FALSE(gateway->checkLink(5000));
    // Restores the identity; without it the next two checks would return false for the same reason
    // as the first and prove nothing.
    setRequiredIdentity();

    // The time-out given to the check applies.
    server.setAnswer(QStringLiteral("/"), ScriptedAnswer::hang());
    // The server accepts the request but gives no answer, so only the limit passed in can end the
    // wait.
    EXPECT_FALSE(gateway->checkLink(300));

    // No HTTP answer at all (status 0): a server whose certificate nobody trusts.
    HttpsTestServer untrusted(TestCertificates::generate());
    ASSERT_TRUE(untrusted.isListening());
    // This server would answer 200, which counts as reachable, so the false below can come only
    // from the connection being refused.
    untrusted.setDefaultAnswer(ScriptedAnswer::json(200, {}));
    pointGatewayAt(untrusted.url());
    EXPECT_FALSE(gateway->checkLink(5000));
    // The certificate is rejected during the TLS handshake, before any HTTP request is sent.
    EXPECT_EQ(untrusted.requestCount(), 0);
}

} // namespace
