/*
 * Drives HttpRequestBuilder, mostly against a loopback HTTPS server, and compares what the server
 * recorded with what send() returned. Tests script an answer, build and send the request, then
 * look at both ends. Three outcomes are kept apart: an HTTP answer of whatever status comes back
 * as a response, a failed connection or certificate check gives status 0, and a time-out or
 * refused input throws. Identity values, host mapping and extra CA certificates are static and not
 * tied to one builder, so tests set them before sending.
 */
#include "NetworkTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace tarvex;
using namespace tarvex::test;

namespace {

class HttpRequestBuilderTest : public NetworkTest
{
};

// One row of the verb table. wireMethod is stored beside method because the two can differ: a
// value outside the known enumerators still goes out as POST.
struct ShapeCase
{
    const char *name;
    HttpMethod::HttpMethodEnum method;
    bool withBody;
    QByteArray wireMethod;
    QByteArray wireBody;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ShapeCase; without it a failure prints the struct's raw bytes.
void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestShape : public NetworkTest, public ::testing::WithParamInterface<ShapeCase>
{
};

TEST_P(RequestShape, ReachesTheServerAsBuilt)
{
    const ShapeCase c = GetParam();
    server.setAnswer(QStringLiteral("/v1/charge/abc"), ScriptedAnswer::json(200, R"({"success":true})"));

    // The path given here must vanish: setUrlPath() replaces it and appendPath() extends the
    // replacement, so /v1/charge plus abc gives /v1/charge/abc.
    HttpRequestBuilder builder(server.url(QStringLiteral("/ignored")), c.method);
    builder.setUrlPath(QStringLiteral("/v1/charge"));
    builder.appendPath(QStringLiteral("abc"));
    builder.addQuery(QStringLiteral("merchantTransactionId"), QStringLiteral("42"));
    // A repeated key adds a second pair instead of overwriting the first, and the order 42, 43
    // must survive.
    builder.addQuery(QStringLiteral("merchantTransactionId"), QStringLiteral("43"));
    builder.addHeader(QByteArray("x-extra"), QStringLiteral("ação"));
    builder.addBearerToken(QStringLiteral("tok"));
    if (c.withBody)
        builder.setBody(nlohmann::json{{"amount", 1000}, {"name", "ação"}});

    const HttpResponse response = builder.send();

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, c.wireMethod);
    EXPECT_EQ(r.path, "/v1/charge/abc");
    EXPECT_EQ(r.query.allQueryItemValues(QStringLiteral("merchantTransactionId")), QStringList({"42", "43"}));
    EXPECT_EQ(r.body, c.wireBody);
    EXPECT_EQ(r.header("x-extra"), QStringLiteral("ação").toUtf8());
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("x-tarvex-terminalserialnumber"), "SN-0001");
    if (c.withBody)
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(response.statusCode, 200);
    // An answer to HEAD carries no body in HTTP, so the scripted JSON cannot arrive and the
    // payload is not compared.
    if (c.method != HttpMethod::HEAD)
        EXPECT_EQ(response.payload, R"({"success":true})");
}

// nlohmann::json sorts object keys and dumps without spaces by default, so the body can be
// compared byte for byte. The accented letters must stay raw UTF-8, not escapes.
const QByteArray jsonBody = QStringLiteral(R"({"amount":1000,"name":"ação"})").toUtf8();

// The last row casts 7, which no handled method uses, to pin the fallback to POST. The lambda
// makes each row's name part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, RequestShape,
    ::testing::Values(ShapeCase{"GetWithoutBody", HttpMethod::GET, false, "GET", {}},
                      // A GET that carries a body goes out as a custom request with the verb GET.
                      ShapeCase{"GetWithBody", HttpMethod::GET, true, "GET", jsonBody},
                      ShapeCase{"Put", HttpMethod::PUT, true, "PUT", jsonBody},
                      ShapeCase{"Post", HttpMethod::POST, true, "POST", jsonBody},
                      ShapeCase{"Delete", HttpMethod::DELETE, false, "DELETE", {}},
                      ShapeCase{"Head", HttpMethod::HEAD, false, "HEAD", {}},
                      ShapeCase{"UnknownMethodIsPost", static_cast<HttpMethod::HttpMethodEnum>(7), true, "POST",
                                jsonBody}),
    [](const auto &info) { return std::string(info.param.name); });

// Error statuses are data for the caller, not exceptions: from 201 to 502, send() hands over
// status, body and headers, whether the body is JSON, HTML or empty.
TEST_F(HttpRequestBuilderTest, AnyHttpStatusIsAnOrdinaryResponse)
{
    struct Case
    {
        int status;
        QByteArray body;
    };
    for (const Case &c : {Case{201, R"({"a":1})"}, Case{401, {}}, Case{404, R"({"success":false})"},
                          Case{500, R"({"errors":[{"errorCode":1}]})"}, Case{502, "<html>bad gateway</html>"}}) {
        ScriptedAnswer answer = ScriptedAnswer::json(c.status, c.body);
        answer.headers = {{"x-trace", "t-1"}};
        server.setAnswer(QStringLiteral("/r"), answer);

        HttpRequestBuilder builder(server.url(QStringLiteral("/r")), HttpMethod::GET);
        const HttpResponse response = builder.send();

        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.payload, c.body);
        EXPECT_TRUE(response.headers.contains(qMakePair(QByteArray("x-trace"), QByteArray("t-1")))) << c.status;
    }
}

// A refused connection has no HTTP status, which send() reports as 0 with an empty payload instead
// of throwing.
TEST_F(HttpRequestBuilderTest, NoHttpAnswerGivesStatusZero)
{
    quint16 closedPort = 0;
    {
        // Destroying this server at the end of the block leaves a port number that was just in use
        // and now has no listener.
        HttpsTestServer gone;
        closedPort = gone.port();
    }
    HttpRequestBuilder builder(QUrl(QStringLiteral("https://127.0.0.1:%1/v1").arg(closedPort)), HttpMethod::GET);
    const HttpResponse response = builder.send();
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.payload.isEmpty());
}

// Covers a request left hanging and an answer that comes too late. Both must throw -1983, unlike a
// failed connection, which returns status 0.
TEST_F(HttpRequestBuilderTest, TransferTimeoutThrows1983)
{
    ScriptedAnswer late = ScriptedAnswer::json(200, "{}");
    late.delayMs = 3000;
    server.setAnswer(QStringLiteral("/late"), late);
    server.setAnswer(QStringLiteral("/hang"), ScriptedAnswer::hang());

    for (const QString path : {QStringLiteral("/hang"), QStringLiteral("/late")}) {
        HttpRequestBuilder builder(server.url(path), HttpMethod::POST);
        // The numbers depend on each other: the 200 ms limit must expire well before the 2500 ms
        // bound below, and that bound must stay under the 3000 ms delay of the late answer.
        builder.setTimeout(200);
        QElapsedTimer clock;
        clock.start();
        const auto thrown = thrownException([&] { builder.send(); });
        ASSERT_TRUE(thrown.has_value()) << path.toStdString();
        EXPECT_EQ(thrown->first, -1983);
        EXPECT_EQ(thrown->second, QStringLiteral("Request timed out."));
        EXPECT_LT(clock.elapsed(), 2500) << "the injected time-out, not the server, ended the wait";
    }
}

TEST_F(HttpRequestBuilderTest, SlowAnswerWithinTimeoutArrives)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"ok":true})");
    slow.delayMs = 150;
    server.setAnswer(QStringLiteral("/slow"), slow);
    HttpRequestBuilder builder(server.url(QStringLiteral("/slow")), HttpMethod::GET);
    builder.setTimeout(5000);
    const HttpResponse response = builder.send();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.payload, R"({"ok":true})");
}

// A server is accepted only when its chain leads to a trusted CA and its certificate names the
// host the request was sent to.
TEST_F(HttpRequestBuilderTest, UntrustedServerIsRefused)
{
    struct Case
    {
        const char *name;
        TestCertificates certificates;
        QString host;
        bool accepted;
    };
    const TestCertificates &trusted = TestCertificates::shared();
    const Case cases[] = {
        {"trusted chain, IP name", trusted, QStringLiteral("127.0.0.1"), true},
        {"trusted chain, DNS name", trusted, QStringLiteral("localhost"), true},
        {"chain of another CA", TestCertificates::generate(), QStringLiteral("127.0.0.1"), false},
        {"trusted CA, other host name", trusted.reissued("DNS:gateway.example"), QStringLiteral("127.0.0.1"), false},
        {"trusted CA, only the DNS name", trusted.reissued("DNS:localhost"), QStringLiteral("127.0.0.1"), false},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.certificates.isNull()) << c.name;
        HttpsTestServer other(c.certificates);
        other.setDefaultAnswer(ScriptedAnswer::json(200, R"({"success":true})"));
        HttpRequestBuilder builder(QUrl(QStringLiteral("https://%1:%2/v1").arg(c.host).arg(other.port())),
                                   HttpMethod::GET);
        const HttpResponse response = builder.send();
        EXPECT_EQ(response.statusCode, c.accepted ? 200 : 0) << c.name;
        // A refused certificate ends the TLS handshake before any HTTP is sent, so the server must
        // not have counted a request.
        EXPECT_EQ(other.requestCount(), c.accepted ? 1 : 0) << c.name;
        if (!c.accepted)
            EXPECT_TRUE(response.payload.isEmpty()) << c.name;
    }
}

TEST_F(HttpRequestBuilderTest, CaBundleFromEnvironmentIsTrusted)
{
    NetworkSecuritySettings::setAdditionalCaCertificates({});
    server.setDefaultAnswer(ScriptedAnswer::json(200, "{}"));
    {
        // Without the bundle the server must be refused, or the 200 at the end would prove
        // nothing. The later send must also notice a variable that was set after this one.
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1")), HttpMethod::GET);
        EXPECT_EQ(builder.send().statusCode, 0) << "the fixture's CA is not in the system store";
    }
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("ca.pem"));
    QFile file(bundle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(server.caCertificate().toPem());
    file.close();
    qputenv(NetworkSecuritySettings::caBundleVariable, bundle.toUtf8());
    HttpRequestBuilder builder(server.url(QStringLiteral("/v1")), HttpMethod::GET);
    // The status is kept and checked only after the variable is unset, so the setting does not
    // reach later tests.
    const int status = builder.send().statusCode;
    qunsetenv(NetworkSecuritySettings::caBundleVariable);
    EXPECT_EQ(status, 200);
}

struct MappingCase
{
    const char *name;
    QList<HostMapping> rules;
    QString url;
    QString expected;
};

void PrintTo(const MappingCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostMappingRewrite : public NetworkTest, public ::testing::WithParamInterface<MappingCase>
{
};

// Checks the rewrite through getUrl() without sending, so invented hosts need not resolve. The
// static mapping is set before the builder is constructed.
TEST_P(HostMappingRewrite, AppliesTheFirstMatchingRule)
{
    const MappingCase c = GetParam();
    HttpRequestBuilder::setHostMapping(c.rules);
    EXPECT_EQ(HttpRequestBuilder::getHostMapping(), c.rules);
    HttpRequestBuilder builder(QUrl(c.url), HttpMethod::GET);
    EXPECT_EQ(builder.getUrl().toString(), c.expected);
}

// The form of the replacement selects what changes. Digits alone, such as 8443, set the port. A
// bare address replaces the host and drops the port, so :9000 disappears. A full URL supplies
// scheme, host and port; its own path is ignored, and the request keeps its user name, path and
// query. The search is a case-sensitive text match over the URL, so charge matches through the
// path.
INSTANTIATE_TEST_SUITE_P(
    Rules, HostMappingRewrite,
    ::testing::Values(
        MappingCase{"NoRules", {}, "https://gw.example/v1?a=1", "https://gw.example/v1?a=1"},
        MappingCase{"PortOnly", {{"gw.example", "8443"}}, "https://gw.example/v1", "https://gw.example:8443/v1"},
        MappingCase{"FirstMatchWins",
                    {{"gw.example", "8443"}, {"gw.example", "http://other.example:81"}},
                    "https://gw.example/v1",
                    "https://gw.example:8443/v1"},
        MappingCase{"BareIpKeepsSchemeWithoutPort",
                    {{"gw.example", "10.1.2.3"}},
                    "https://gw.example:9000/v1/charge?x=1",
                    "https://10.1.2.3/v1/charge?x=1"},
        MappingCase{"FullUrlTakesSchemeHostPort",
                    {{"gw.example", "http://proxy.local:8080/ignored"}},
                    "https://user@gw.example/v1/charge?x=1",
                    "http://user@proxy.local:8080/v1/charge?x=1"},
        // "host:port" would otherwise read as a URL whose scheme is the host name.
        MappingCase{"HostAndPortWithoutScheme",
                    {{"gw.example", "proxy.local:8443"}},
                    "https://gw.example/v1",
                    "https://proxy.local:8443/v1"},
        MappingCase{"OriginIsCaseSensitive", {{"GW.example", "8443"}}, "https://gw.example/v1", "https://gw.example/v1"},
        MappingCase{"OriginMatchesAnywhereInTheText",
                    {{"charge", "8443"}},
                    "https://gw.example/v1/charge",
                    "https://gw.example:8443/v1/charge"}),
    [](const auto &info) { return std::string(info.param.name); });

// A mapped request is verified against the host it is mapped to.
TEST_F(HttpRequestBuilderTest, HostMappingKeepsVerificationAgainstTheNewHost)
{
    const QString port = QString::number(server.port());
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"success":true})"));
    // The name tms.example never has to resolve, because the URL is rewritten before connecting;
    // the 200 needs a certificate that covers localhost.
    HttpRequestBuilder::setHostMapping({{QStringLiteral("tms.example"), QStringLiteral("localhost:") + port}});
    HttpRequestBuilder mapped(QUrl(QStringLiteral("https://tms.example/v1/activation")), HttpMethod::POST);
    EXPECT_EQ(mapped.send().statusCode, 200);
    EXPECT_EQ(server.lastRequest().path, "/v1/activation");
    EXPECT_EQ(server.lastRequest().header("Host"), "localhost:" + port.toLatin1());

    // The same server behind a name its certificate does not carry is refused.
    HttpsTestServer onlyLocalhost(TestCertificates::shared().reissued("DNS:localhost"));
    HttpRequestBuilder::setHostMapping(
        {{QStringLiteral("tms.example"), QStringLiteral("127.0.0.1:%1").arg(onlyLocalhost.port())}});
    HttpRequestBuilder refused(QUrl(QStringLiteral("https://tms.example/v1/activation")), HttpMethod::POST);
    EXPECT_EQ(refused.send().statusCode, 0);
    EXPECT_EQ(onlyLocalhost.requestCount(), 0);
}

// appendPath() takes data, not a path: whatever the text holds, it adds at most one segment and
// cannot change which endpoint is called.
TEST_F(HttpRequestBuilderTest, DataPathSegmentsStayOneSegment)
{
    struct Case
    {
        QString base;
        QString segment;
        QString expectedPath;  // wire form
    };
    // Base and segment are joined by exactly one slash, also when the base ends in one or is
    // empty. An empty segment changes nothing. Reserved characters are percent-encoded, the
    // percent sign included, so 50% off becomes 50%25%20off. Three dots are an ordinary name and
    // pass.
    const Case cases[] = {
        {"/v1/checkout", "abc-123", "/v1/checkout/abc-123"},
        {"/v1/", "charge", "/v1/charge"},
        {"/v1/checkout", "", "/v1/checkout"},
        {"", "abc", "/abc"},
        {"/v1/checkout", "a/../b", "/v1/checkout/a%2F..%2Fb"},
        {"/v1/checkout", "x?y#z", "/v1/checkout/x%3Fy%23z"},
        {"/v1/checkout", "50% off", "/v1/checkout/50%25%20off"},
        {"/v1/checkout", "...", "/v1/checkout/..."},
    };
    for (const Case &c : cases) {
        HttpRequestBuilder builder(server.url(c.base), HttpMethod::GET);
        builder.appendPath(c.segment);
        EXPECT_EQ(builder.getUrl().path(QUrl::FullyEncoded), c.expectedPath) << c.segment.toStdString();
    }

    // On the wire, too.
    HttpRequestBuilder builder(server.url(QStringLiteral("/v1/checkout")), HttpMethod::GET);
    builder.appendPath(QStringLiteral("../../admin"));
    builder.send();
    EXPECT_EQ(server.lastRequest().path, "/v1/checkout/..%2F..%2Fadmin");

    // Percent-encoding cannot protect a lone . or .. because an encoded dot means the same as a
    // plain one. appendPath() therefore throws at once, before any send().
    for (const QString dots : {QStringLiteral("."), QStringLiteral("..")}) {
        HttpRequestBuilder refused(server.url(QStringLiteral("/v1/checkout")), HttpMethod::GET);
        const auto thrown = thrownException([&] { refused.appendPath(dots); });
        ASSERT_TRUE(thrown.has_value());
        EXPECT_EQ(thrown->first, -1969);
    }
}

// setUrlPath() discards the constructor's path and the segments appended so far, so it has to be
// called before appendPath(), not after it.
TEST_F(HttpRequestBuilderTest, SetUrlPathReplacesAppendedSegments)
{
    HttpRequestBuilder builder(server.url(QStringLiteral("/base")), HttpMethod::GET);
    builder.appendPath(QStringLiteral("one"));
    builder.setUrlPath(QStringLiteral("/v1/refreshtoken"));
    EXPECT_EQ(builder.getUrl().path(), "/v1/refreshtoken");
}

// Each value holds characters with a meaning in a URL: & and = split pairs, # starts a fragment, +
// is often read as a space. 50%41 would come back as 50A if its percent sign were not encoded.
TEST_F(HttpRequestBuilderTest, QueryValuesArriveUnchanged)
{
    const QStringList values = {QStringLiteral("a&b=c"), QStringLiteral("50%41"), QStringLiteral("x+y z"),
                                QStringLiteral("h#f"), QStringLiteral("ç/?")};
    HttpRequestBuilder builder(server.url(QStringLiteral("/v1/charge")), HttpMethod::GET);
    for (const QString &v : values)
        builder.addQuery(QStringLiteral("k"), v);
    builder.send();
    EXPECT_EQ(server.lastRequest().query.allQueryItemValues(QStringLiteral("k"), QUrl::FullyDecoded), values);
}

// A line break inside a value would end the header line and turn the rest into a header of its
// own. CR and LF must each be refused alone, too.
TEST_F(HttpRequestBuilderTest, HeaderValuesWithLineBreaksAreRefused)
{
    const QString injected = QStringLiteral("abc\r\nx-injected: 1");
    const std::vector<std::pair<const char *, std::function<void(HttpRequestBuilder &)>>> cases = {
        {"serial number", [&](HttpRequestBuilder &) { HttpRequestBuilder::setHeaderTerminalSerialNumber(injected); }},
        {"checkout id", [&](HttpRequestBuilder &) { HttpRequestBuilder::setHeaderCheckoutId(QStringLiteral("a\nb")); }},
        {"administrative password",
         [&](HttpRequestBuilder &) { HttpRequestBuilder::setHeaderAdministrativePassword(QStringLiteral("p\rq")); }},
        {"partner app name", [&](HttpRequestBuilder &) { HttpRequestBuilder::setHeaderPartnerAppName(injected); }},
        {"bearer token", [&](HttpRequestBuilder &b) { b.addBearerToken(injected); }},
    };
    for (const auto &[name, spoil] : cases) {
        // Four of the five values are static, so a bad one would outlive its row and make the next
        // row throw for the wrong reason.
        clearIdentity();
        setRequiredIdentity();
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1")), HttpMethod::GET);
        // Runs outside thrownException() because the setters are expected to accept the value; the
        // check is made in send(), before data leaves.
        spoil(builder);
        const auto thrown = thrownException([&] { builder.send(); });
        ASSERT_TRUE(thrown.has_value()) << name;
        EXPECT_EQ(thrown->first, -1969) << name;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpRequestBuilderTest, LogsMaskSecretsAndNeverShowNonJsonBodies)
{
    server.setAnswer(QStringLiteral("/ok"), ScriptedAnswer::json(200, R"({"accessToken":"AT-SECRET"})"));
    server.setAnswer(QStringLiteral("/fail"),
                     ScriptedAnswer::json(500, R"({"refreshToken":"RT-SECRET","workingKey":"WK-SECRET","n":1})"));
    ScriptedAnswer html = ScriptedAnswer::json(502, "<html>HTML-PAGE</html>");
    html.headers = {{"Content-Type", "text/html"}};
    server.setAnswer(QStringLiteral("/html"), html);
    // Secrets sit at the top level and inside card, so masking has to descend into nested objects.
    // The year is a number, so masking cannot be limited to strings. The emvTags text contains the
    // card number, so the search for 4111111111111111 covers both fields.
    const nlohmann::json requestBody = {
        {"activationCode", "AC-SECRET"}, {"cardNumber", "4111111111111111"},
        {"AdministrativePassword", "PW-SECRET"}, {"amount", 1000},
        {"card", {{"emvTags", "5A084111111111111111"}, {"tarvexEmvTags1Ac", "57-SECRET"},
                  {"cardholderName", "HOLDER-SECRET"}, {"expirationMonth", 12}, {"expirationYear", 2031}}},
        {"pan", "5555444433332222"}};

    {
        LogCapture log;
        HttpRequestBuilder ok(server.url(QStringLiteral("/ok")), HttpMethod::POST);
        ok.setBody(requestBody);
        ok.send();
        const QStringList entries = log.lines();
        ASSERT_EQ(entries.size(), 1) << "a 200 answer adds no response entry";
        EXPECT_TRUE(entries[0].startsWith(QStringLiteral("Request Url: "))) << entries[0].toStdString();
        EXPECT_TRUE(entries[0].contains(QStringLiteral("\"amount\":1000")));
        for (const char *secret : {"AC-SECRET", "4111111111111111", "PW-SECRET", "57-SECRET", "HOLDER-SECRET",
                                   "2031", "5555444433332222"})
            EXPECT_FALSE(entries[0].contains(QLatin1String(secret))) << secret;
    }
    {
        LogCapture log;
        HttpRequestBuilder fail(server.url(QStringLiteral("/fail")), HttpMethod::GET);
        EXPECT_EQ(fail.send().statusCode, 500);
        const QString text = log.all();
        EXPECT_TRUE(text.contains(QStringLiteral("Response statusCode: [ 500 ]"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"n\":1")));
        EXPECT_FALSE(text.contains(QStringLiteral("RT-SECRET")));
        EXPECT_FALSE(text.contains(QStringLiteral("WK-SECRET")));
    }
    {
        LogCapture log;
        HttpRequestBuilder html502(server.url(QStringLiteral("/html")), HttpMethod::GET);
        EXPECT_EQ(html502.send().payload, "<html>HTML-PAGE</html>");
        const QString text = log.all();
        EXPECT_FALSE(text.contains(QStringLiteral("HTML-PAGE")));
        // A body that is not JSON cannot be masked by field, so the log gives its size instead: 6
        // + 9 + 7 characters make 22. The caller still gets the full payload.
        EXPECT_TRUE(text.contains(QStringLiteral("22 bytes"))) << text.toStdString();
    }
}

} // namespace
