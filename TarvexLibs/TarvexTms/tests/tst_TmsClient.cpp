/*
 * Runs the client of the terminal management service against a scripted local server and checks
 * both what goes over the wire and what stays behind on the terminal. An operation builds a signed
 * or bearer request, the server records it and plays back an answer, and the tests then look at
 * the answer, the stored settings, the token manager and the request headers. Tokens and headers
 * are reached through static calls, so they are state shared between objects, and tests set them
 * up before acting. The later tests follow a rejected token through refresh and re-activation,
 * which needs the manager and the client to be linked to each other.
 */
#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexTms/TarvexTms.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TestSupport/QtPrinters.h"

#include <functional>
#include <set>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::TmsDataContracts;

namespace {

// Used to script or count answers for one route. The route table test spells its paths out again,
// so a route change shows up there as well.
const QString kMerchantRoute = QStringLiteral("/v1/merchant/id");
const QString kRefreshRoute = QStringLiteral("/v1/refreshtoken");
const QString kActivationRoute = QStringLiteral("/v1/checkout/activation/code");
const QString kTablesRoute = QStringLiteral("/v1/emvtables");

// Readable by every answer contract of the client.
const QByteArray kGenericAnswer = R"({"success":true,"traceKey":"tk","checkout":{"status":"Active"},
    "mfaExpirationUtc":"2030-01-01T00:00:00.000Z","emvTables":[],"qrCodes":[]})";

// Builds the answer shared by the activation and merchant tests. A null pointer leaves its key out
// altogether, which lets a case stand for an answer that lacks a token or a checkout id.
QByteArray activationAnswer(bool success, bool withMerchant, const char *accessToken, const char *refreshToken,
                            const char *checkoutId)
{
    nlohmann::json answer = {{"success", success}, {"errors", nlohmann::json::array()}};
    if (withMerchant)
        answer["merchant"] = {{"id", "m-1"},
                              {"cnpj", "12345678000195"},
                              {"fantasyName", "LOJA"},
                              {"isActive", true},
                              {"acquirerSettings", nlohmann::json::array()}};
    if (accessToken)
        answer["accessToken"] = accessToken;
    if (refreshToken)
        answer["refreshToken"] = refreshToken;
    if (checkoutId)
        answer["checkoutId"] = checkoutId;
    return QByteArray::fromStdString(answer.dump());
}

// Serves both as the body sent by an activation and, dumped to text, as the stored request that a
// re-activation reads back. The re-activation test compares the two, so both must come from here.
ActivationRequestBodyContract sampleBody()
{
    ActivationRequestBodyContract body;
    body.encryptionKeys = {{EncryptionKeyTypeEnum::CODE(2), {AcquirerEnum::SIMULATOR}}};
    body.kernelVersions.emvKernelVersion = QStringLiteral("EMV-4.3");
    body.deviceId = QStringLiteral("device-1");
    return body;
}

// A request signed by the builder: its "Authorization" is the Base64 of four ":"-separated
// fields, the first the library version.
bool isSigned(const RecordedRequest &r)
{
    const QByteArray authorization = r.header("Authorization");
    // Checked before decoding, because Qt's Base64 decoder skips characters it does not know by
    // default and would make bytes out of a bearer value too.
    if (authorization.startsWith("Bearer"))
        return false;
    const QList<QByteArray> fields = QByteArray::fromBase64(authorization).split(':');
    // The version is spelled out here, so raising the library version means changing this text as
    // well.
    return fields.size() == 4 && fields[0] == "1.5.10";
}

// Gives each test a manager working on the test database and a client linked to it in both
// directions, plus helpers that plant an earlier activation and check that it survived.
class TmsClientTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up only leaves that function. Without this wrapper the
        // lines below would go on and use a unit of work that may not exist.
        ASSERT_NO_FATAL_FAILURE(DatabaseNetworkTest::SetUp());
        manager = std::make_shared<HttpTokenManager>(*unitOfWork);
        client = std::make_shared<TarvexTms>(manager);
        // The client gets the manager on construction, but the manager learns of the client only
        // through this call. Without it an expired token pair could not be replaced by activating
        // again.
        manager->setTms(client);
    }

    void TearDown() override
    {
        // Taken down in reverse order: the client uses the manager, and the manager was built on
        // the unit of work of the base fixture, so both go before the base cleans up.
        client.reset();
        manager.reset();
        DatabaseNetworkTest::TearDown();
    }

    // The state an earlier activation left behind.
    void giveEarlierActivation()
    {
        manager->setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
        store(QStringLiteral("checkoutId"), QStringLiteral("old-checkout"));
        store(QStringLiteral("partnerapptoken"), QStringLiteral("old-partner"));
        HttpRequestBuilder::setHeaderCheckoutId(QStringLiteral("old-checkout"));
        HttpRequestBuilder::setHeaderPartnerAppToken(QStringLiteral("old-partner"));
    }

    // Counterpart of giveEarlierActivation: memory and storage are checked separately, since an
    // answer could replace one and not the other. The label names the case, because this runs
    // inside loops.
    void expectEarlierActivationKept(const std::string &label) const
    {
        EXPECT_EQ(HttpTokenManager::accessToken(), "old-acc") << label;
        EXPECT_EQ(HttpTokenManager::refreshToken(), "old-ref") << label;
        EXPECT_EQ(stored(QStringLiteral("accessToken")), "old-acc") << label;
        EXPECT_EQ(stored(QStringLiteral("refreshToken")), "old-ref") << label;
        EXPECT_EQ(stored(QStringLiteral("checkoutId")), "old-checkout") << label;
        // (Signing the request stores its signature as the partner token; the answer's token
        // must not replace it.)
        EXPECT_NE(stored(QStringLiteral("partnerapptoken")), "x-acc") << label;
        EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "old-checkout") << label;
    }

    std::shared_ptr<HttpTokenManager> manager;
    std::shared_ptr<TarvexTms> client;
};

// ---- routes ------------------------------------------------------------------------------------

TEST_F(TmsClientTest, EveryOperationUsesItsRouteMethodAndAuthentication)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, kGenericAnswer));
    // Without tokens checkForUpdate would be signed instead of carrying a bearer token, and its
    // row in the table would fail.
    manager->setTokens(QStringLiteral("acc"), QStringLiteral("ref"));

    struct Case
    {
        const char *name;
        // The lambdas drop the results, so operations with different answer types fit into one
        // table.
        std::function<void(TarvexTms &)> call;
        QByteArray method;
        const char *path;
        bool isSigned;
        // Independent of the method: checkForUpdate and downloadAssets are GET requests that still
        // carry a JSON body, while deactivateTerminal is a PUT without one.
        bool hasBody;
    };
    const Case cases[] = {
        {"createCheckoutActivationMfa", [](TarvexTms &c) { c.createCheckoutActivationMfa({}); }, "POST",
         "/v1/checkout/activation/mfa", true, true},
        {"validateCheckoutActivationMfa", [](TarvexTms &c) { c.validateCheckoutActivationMfa({}); }, "PUT",
         "/v1/checkout/activation/mfa/validation", true, true},
        {"activateTerminal", [](TarvexTms &c) { c.activateTerminal({}); }, "POST", "/v1/checkout/activation/code",
         true, true},
        {"getMerchant", [](TarvexTms &c) { c.getMerchant(); }, "GET", "/v1/merchant/id", false, false},
        {"deactivateTerminal", [](TarvexTms &c) { c.deactivateTerminal(); }, "PUT", "/v1/checkout/deactivation",
         false, false},
        {"getTables", [](TarvexTms &c) { c.getTables({}); }, "GET", "/v1/emvtables", false, false},
        {"pushStatistics", [](TarvexTms &c) { c.pushStatistics({}); }, "POST", "/v1/tef/statistics", false, true},
        {"checkForUpdate", [](TarvexTms &c) { c.checkForUpdate({}); }, "GET", "/v1/deploy/package", false, true},
        {"downloadAssets", [](TarvexTms &c) { c.downloadAssets({}); }, "GET", "/v1/merchant/assets", false, true},
        {"checkActivation", [](TarvexTms &c) { c.checkActivation(QStringLiteral("co-1")); }, "GET",
         "/v1/checkout/co-1", false, false},
    };
    for (const Case &c : cases) {
        // Starting from zero makes the count of one below prove that the operation sent a single
        // request, with no hidden retry or token refresh.
        server.clearRequests();
        c.call(*client);
        ASSERT_EQ(server.requestCount(), 1) << c.name;
        const RecordedRequest r = server.lastRequest();
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        // Only the three activation operations are signed. They are the ones that obtain tokens,
        // so they cannot depend on holding any.
        EXPECT_EQ(isSigned(r), c.isSigned) << c.name;
        if (!c.isSigned)
            EXPECT_EQ(r.header("Authorization"), "Bearer acc") << c.name;
        EXPECT_EQ(!r.body.isEmpty(), c.hasBody) << c.name;
        if (c.hasBody)
            EXPECT_EQ(r.header("Content-Type"), "application/json") << c.name;
        // The identity of the terminal goes with every request.
        EXPECT_EQ(r.header("x-tarvex-terminalserialnumber"), "SN-0001") << c.name;
    }
}

TEST_F(TmsClientTest, ActivationRequestsCarryTheirCodesAndTheActivationBody)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, kGenericAnswer));
    ActivationRequest request;
    request.code = QStringLiteral("123456789");
    // The space and the "&" would break the query if they were sent unescaped: "&1" would start a
    // second parameter and the id would be cut to "mfa token".
    request.id = QStringLiteral("mfa token&1");
    request.body = sampleBody();

    client->activateTerminal(request);
    RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.header("x-tarvex-activationcode"), "123456789");
    // The same request type feeds both operations, but activateTerminal puts the code into its own
    // header and does not send the id, even though it is set.
    EXPECT_FALSE(r.hasHeader("x-tarvex-mfacode"));
    EXPECT_TRUE(r.query.isEmpty());
    EXPECT_EQ(bodyOf(r), nlohmann::json(request.body));

    request.code = QStringLiteral("4321");
    client->validateCheckoutActivationMfa(request);
    r = server.lastRequest();
    // Here the code moves to the MFA header and the id goes into the query, while the body stays
    // the same as for activateTerminal.
    EXPECT_EQ(r.header("x-tarvex-mfacode"), "4321");
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), "mfa token&1");
    EXPECT_EQ(bodyOf(r), nlohmann::json(request.body));

    CreateCheckoutActivationMfaRequest sms;
    sms.merchantDocument = QStringLiteral("12345678000195");
    client->createCheckoutActivationMfa(sms);
    // The support phone was not set and is still expected as a null key, not left out.
    EXPECT_EQ(bodyOf(server.lastRequest()),
              nlohmann::json({{"merchantDocument", "12345678000195"}, {"partnerSupportPhone", nullptr}}));
}

// ---- storing an activation ---------------------------------------------------------------------

TEST_F(TmsClientTest, SuccessfulActivationStoresTokensCheckoutAndPartnerToken)
{
    using Activate = std::function<ActivationResponse(TarvexTms &)>;
    // Both ways of activating must leave the terminal in the same state, so one set of checks runs
    // over the two.
    const std::pair<const char *, Activate> operations[] = {
        {"activateTerminal", [](TarvexTms &c) { return c.activateTerminal({}); }},
        {"validateCheckoutActivationMfa", [](TarvexTms &c) { return c.validateCheckoutActivationMfa({}); }},
    };
    for (const auto &[name, activate] : operations) {
        // Planted again on each pass; otherwise the second operation could pass on values the
        // first one had stored.
        giveEarlierActivation();
        server.setDefaultAnswer(ScriptedAnswer::json(200, activationAnswer(true, true, "new-acc", "new-ref", "new-co")));

        const ActivationResponse answer = activate(*client);

        ASSERT_TRUE(answer.merchant) << name;
        EXPECT_EQ(HttpTokenManager::accessToken(), "new-acc") << name;
        EXPECT_EQ(stored(QStringLiteral("accessToken")), "new-acc") << name;
        EXPECT_EQ(stored(QStringLiteral("refreshToken")), "new-ref") << name;
        EXPECT_EQ(stored(QStringLiteral("checkoutId")), "new-co") << name;
        // The answer has no separate partner token: the access token is stored under this name
        // too.
        EXPECT_EQ(stored(QStringLiteral("partnerapptoken")), "new-acc") << name;
        EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "new-co") << name;
        // The partner token header follows only with the next client (until then it holds the
        // signature of the activation request).
        EXPECT_NE(HttpRequestBuilder::getHeaderPartnerAppToken(), "new-acc") << name;
        // Building another client on the same manager stands for a restart. Its constructor loads
        // the stored partner token and checkout id into the headers, which is why the header
        // changes between the check above and the one below.
        TarvexTms restarted(manager);
        EXPECT_EQ(HttpRequestBuilder::getHeaderPartnerAppToken(), "new-acc") << name;
        EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "new-co") << name;
    }
}

TEST_F(TmsClientTest, ActivationThatIsNotASuccessStoresNothing)
{
    struct Case
    {
        const char *name;
        ScriptedAnswer answer;
    };
    // An answer counts as an activation only with success, a merchant and tokens together. The
    // first three rows each lack one of these despite status 200, and the last three are failures
    // of the service. The "x-" values must not turn up in storage.
    const Case cases[] = {
        {"tokens without merchant", ScriptedAnswer::json(200, activationAnswer(true, false, "x-acc", "x-ref", "x-co"))},
        {"refused with merchant", ScriptedAnswer::json(200, activationAnswer(false, true, "x-acc", "x-ref", "x-co"))},
        {"merchant without tokens", ScriptedAnswer::json(200, activationAnswer(true, true, nullptr, nullptr, "x-co"))},
        {"error envelope", ScriptedAnswer::json(400, R"({"success":false,"errors":[{"errorCode":12}]})")},
        {"not json", ScriptedAnswer::json(502, "<html/>")},
        {"empty", ScriptedAnswer::json(500, {})},
    };
    for (const Case &c : cases) {
        // Each answer is played to both operations, so the six rows give twelve runs, each
        // starting from a freshly planted activation.
        for (const bool bySms : {false, true}) {
            const std::string label = std::string(c.name) + (bySms ? " (sms)" : " (code)");
            giveEarlierActivation();
            server.setDefaultAnswer(c.answer);
            const ActivationResponse answer =
                bySms ? client->validateCheckoutActivationMfa({}) : client->activateTerminal({});
            // Even a body that is not JSON, or is empty, comes back as an answer with its HTTP
            // status; the caller gets no exception for it.
            EXPECT_EQ(answer.statusCode, c.answer.status) << label;
            expectEarlierActivationKept(label);
        }
    }
}

TEST_F(TmsClientTest, ActivationAnswered401IsNotRenewed)
{
    manager->setTokens(QStringLiteral("acc"), QStringLiteral("ref"));
    server.setAnswer(kActivationRoute, ScriptedAnswer::json(401, R"({"success":false})"));
    // The refresh would succeed if it were tried, so the request count of one shows that a 401 on
    // a signed request starts no renewal. The rejected credential was a signature, and new tokens
    // would not help.
    server.setAnswer(kRefreshRoute, ScriptedAnswer::json(200, R"({"accessToken":"new","refreshToken":"new"})"));

    const ActivationResponse answer = client->activateTerminal({});

    EXPECT_EQ(answer.statusCode, 401);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.lastRequest().header("Authorization").startsWith("Bearer"));
}

TEST_F(TmsClientTest, MerchantAnswerRefreshesOnlyTheCheckoutId)
{
    giveEarlierActivation();
    // The merchant route uses the same answer type as an activation, so this answer also offers
    // tokens. Only its checkout id may be taken over.
    server.setAnswer(kMerchantRoute,
                     ScriptedAnswer::json(200, activationAnswer(true, true, "x-acc", "x-ref", "merchant-co")));
    EXPECT_TRUE(client->getMerchant().merchant);
    EXPECT_EQ(stored(QStringLiteral("checkoutId")), "merchant-co");
    EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "merchant-co");
    EXPECT_EQ(HttpTokenManager::accessToken(), "old-acc");
    // A bearer request stores no signature, so unlike after an activation the partner token must
    // still be exactly the old one.
    EXPECT_EQ(stored(QStringLiteral("partnerapptoken")), "old-partner");

    // An answer that names no checkout, or has no merchant, leaves the terminal's own alone.
    for (const QByteArray &body : {activationAnswer(true, true, nullptr, nullptr, nullptr),
                                   activationAnswer(true, false, nullptr, nullptr, "other-co")}) {
        server.setAnswer(kMerchantRoute, ScriptedAnswer::json(200, body));
        client->getMerchant();
        EXPECT_EQ(stored(QStringLiteral("checkoutId")), "merchant-co") << body.toStdString();
        EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "merchant-co") << body.toStdString();
    }
}

// ---- EMV tables --------------------------------------------------------------------------------

TEST_F(TmsClientTest, TablesQueryNamesTheTerminal)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, kGenericAnswer));
    // The request type is not given an address below; the client takes it from this header value
    // and adds it to the query as terminalMacAddress.
    HttpRequestBuilder::setHeaderTerminalMacAddress(QStringLiteral("AA:BB:CC:DD:EE:FF"));
    struct Case
    {
        DeviceType::CODE source;
        bool forceDownload;
        const char *sourceWord;
        const char *forceWord;
    };
    // The last row casts 9, which is no known device, and expects the word "Pinpad", the same
    // fallback as in the statistics report.
    const Case cases[] = {
        {DeviceType::Pinpad, false, "Pinpad", "false"},
        {DeviceType::SmartPos, true, "SmartPos", "true"},
        {DeviceType::Simulated, false, "Simulated", "false"},
        {DeviceType::CODE(9), true, "Pinpad", "true"},
    };
    for (const Case &c : cases) {
        EmvTablesRequest request;
        request.terminalModel = QStringLiteral("PPC930");
        request.terminalSerialNumber = QStringLiteral("SN 1");
        request.terminalManufacturer = QStringLiteral("Ingenico");
        request.tefVersion = QStringLiteral("1.5.10");
        request.source = c.source;
        request.terminalTableVersion = QStringLiteral("2406170001");
        request.forceDownload = c.forceDownload;

        client->getTables(request);

        const RecordedRequest r = server.lastRequest();
        EXPECT_EQ(r.path, kTablesRoute);
        // Compared as a list, so the order of the parameters is fixed along with their names and
        // values. Full decoding turns the serial number back into "SN 1" with its space.
        const QList<QPair<QString, QString>> expected = {
            {"terminalModel", "PPC930"},
            {"terminalSerialNumber", "SN 1"},
            {"terminalManufacturer", "Ingenico"},
            {"tefVersion", "1.5.10"},
            {"terminalMacAddress", "AA:BB:CC:DD:EE:FF"},
            {"source", c.sourceWord},
            {"terminalTableVersion", "2406170001"},
            {"forceDownload", c.forceWord},
        };
        EXPECT_EQ(r.query.queryItems(QUrl::FullyDecoded), expected) << c.sourceWord;
    }
}

TEST_F(TmsClientTest, TablesAreAskedAgainOnlyWhenTheTransportFails)
{
    // Long enough for a real answer on a busy machine, short enough for three time-outs.
    client->setTablesRequestTimeout(500);
    const ScriptedAnswer tables = ScriptedAnswer::json(200, R"({"success":true,"traceKey":"third","emvTables":[]})");

    {
        // Two time-outs, then the answer.
        server.reset();
        server.queueAnswer(kTablesRoute, ScriptedAnswer::hang());
        server.queueAnswer(kTablesRoute, ScriptedAnswer::hang());
        // Queued answers are used up before the standing one. Requests one and two hang, and the
        // third gets the tables, which the trace key "third" confirms.
        server.setAnswer(kTablesRoute, tables);
        LogCapture log;
        const EmvTablesResponse answer = client->getTables({});
        EXPECT_EQ(answer.traceKey, "third");
        EXPECT_EQ(server.requestCount(), 3);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Timeout na tentativa 1 . Retentando...")));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Timeout na tentativa 2 . Retentando...")));
        // The log announces a retry only when another attempt follows. As the third request is
        // answered, no line for a third time-out may appear.
        EXPECT_FALSE(log.all().contains(QStringLiteral("Timeout na tentativa 3")));
    }
    {
        // Three time-outs: the third one reaches the caller.
        server.reset();
        server.setAnswer(kTablesRoute, ScriptedAnswer::hang());
        LogCapture log;
        // With the default settings the third attempt is the last, and the time-out then leaves
        // getTables as an exception instead of an answer with an error status.
        const auto thrown = thrownException([&] { client->getTables({}); });
        ASSERT_TRUE(thrown);
        EXPECT_EQ(thrown->first, -1983);
        EXPECT_EQ(server.requestCount(), 3);
        // Three attempts have two gaps between them, so "Retentando" appears twice and the last
        // time-out is logged without it.
        EXPECT_EQ(log.lines().filter(QStringLiteral("Retentando")).size(), 2);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Timeout na tentativa 3")));
    }
    {
        // What the service answered is not asked again.
        server.reset();
        // A 500 is still an answer. Retrying is meant for requests that got none, so the error
        // code 9 goes straight to the caller after one request.
        server.setAnswer(kTablesRoute, ScriptedAnswer::json(500, R"({"success":false,"errors":[{"errorCode":9}],"emvTables":[]})"));
        const EmvTablesResponse answer = client->getTables({});
        EXPECT_EQ(answer.statusCode, 500);
        EXPECT_EQ(errorCodes(answer), std::vector<int>{9});
        EXPECT_EQ(server.requestCount(), 1);
    }
    {
        // A refused identity is retried like a time-out (the caller may have fixed nothing, but
        // every transport failure counts the same).
        server.reset();
        client->setTablesRequestAttempts(2);
        HttpRequestBuilder::setHeaderSource(QString());
        const auto thrown = thrownException([&] { client->getTables({}); });
        ASSERT_TRUE(thrown);
        EXPECT_EQ(thrown->first, -1969);
        // The empty source header stops the request before it is sent, so the server sees nothing
        // and the code is -1969, not the -1983 of a time-out.
        EXPECT_EQ(server.requestCount(), 0);
    }
}

// ---- the other bearer routes -------------------------------------------------------------------

TEST_F(TmsClientTest, UpdateCheckIsSignedUntilTheTerminalHoldsTokens)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, kGenericAnswer));
    UpdateRequest request;
    request.currentVersion = QStringLiteral("1.5.9");

    // No tokens have been set yet, so this request is signed. After setTokens below, the same call
    // switches to the bearer token with nothing changed on the client.
    const UpdateResponse before = client->checkForUpdate(request);
    EXPECT_TRUE(before.success);
    EXPECT_TRUE(isSigned(server.lastRequest()));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(bodyOf(server.lastRequest()), nlohmann::json(request));

    manager->setTokens(QStringLiteral("acc"), QStringLiteral("ref"));
    client->checkForUpdate(request);
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer acc");
}

TEST_F(TmsClientTest, AssetRequestSendsNamesAndChecksumsOnly)
{
    // The null entry in the list is skipped on reading, which leaves one asset from two entries
    // and puts the logo at index 0.
    server.setDefaultAnswer(ScriptedAnswer::json(
        200, R"({"success":true,"assets":[null,{"name":"logo.png","content":"AAAA","checksum":"c1"}]})"));

    const DownloadAssetsResponse answer = client->downloadAssets({});
    // An empty list leaves the "assets" key out altogether, while sendMetadata sends an empty
    // array in the same situation.
    EXPECT_EQ(bodyOf(server.lastRequest()), nlohmann::json::object());
    ASSERT_EQ(answer.assets.size(), 1);
    EXPECT_EQ(answer.assets[0].name, "logo.png");

    DownloadAssetsRequest request;
    // The contents are set so that the comparison below can show they are not sent. The second
    // asset has no name, and its key must then be null, not missing.
    request.assets = {{QStringLiteral("logo.png"), QStringLiteral("AAAA"), QStringLiteral("c1")},
                      {QString(), QStringLiteral("BBBB"), QStringLiteral("c2")}};
    client->downloadAssets(request);
    EXPECT_EQ(bodyOf(server.lastRequest()),
              nlohmann::json::parse(R"({"assets":[{"name":"logo.png","checksum":"c1"},{"name":null,"checksum":"c2"}]})"));
}

TEST_F(TmsClientTest, MetadataGoesToTheHttpsAddressItNames)
{
    manager->setTokens(QStringLiteral("acc"), QStringLiteral("ref"));
    server.setAnswer(QStringLiteral("/merchant/hooks/conditions"), ScriptedAnswer::json(200, R"({"success":true})"));

    MetadataRequest request;
    // The address already has a query, which must reach the server unchanged when the client
    // builds the request from it.
    request.url = server.url(QStringLiteral("/merchant/hooks/conditions")).toString() + QStringLiteral("?ref=7");
    request.metadata = {{QStringLiteral("placa"), QStringLiteral("ABC1D23")}, {QStringLiteral("km"), QString()}};

    EXPECT_TRUE(client->sendMetadata(request).success);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/merchant/hooks/conditions");
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("ref")), "7");
    EXPECT_EQ(r.header("Authorization"), "Bearer acc");
    const nlohmann::json entries = bodyOf(r).at("metadata");
    // Collected into sets, so the test does not depend on the order in which the entries are
    // written. The empty "km" value is expected as null.
    const std::set<nlohmann::json> got(entries.begin(), entries.end());
    const std::set<nlohmann::json> expected = {nlohmann::json{{"key", "placa"}, {"value", "ABC1D23"}},
                                               nlohmann::json{{"key", "km"}, {"value", nullptr}}};
    EXPECT_EQ(got, expected);

    request.metadata.clear();
    client->sendMetadata(request);
    EXPECT_EQ(bodyOf(server.lastRequest()), nlohmann::json::parse(R"({"metadata":[]})"));

    // The address comes from a server: anything but https is refused unsent.
    server.clearRequests();
    const QString port = QString::number(server.port());
    // The first address has the port and path that just worked, so only its scheme can be the
    // reason for the refusal. The relative path and the empty address have no scheme at all.
    for (const QString &url : {QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/merchant/hooks/conditions"),
                               QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("/merchant/hooks/conditions"), QString()}) {
        request.url = url;
        // The refusal is returned as a failed answer with code -1969. getTables and
        // checkActivation throw for the same code, so callers of sendMetadata have to look at the
        // answer.
        const Models::AbstractResponseModel refused = client->sendMetadata(request);
        EXPECT_FALSE(refused.success) << url.toStdString();
        EXPECT_EQ(errorCodes(refused), std::vector<int>{-1969}) << url.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TmsClientTest, CheckoutIdTravelsAsOneSegment)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"success":true,"checkout":{"status":"DeactivatedByRequest"}})"));
    // Characters with a meaning in an address are percent-encoded so that an id cannot change the
    // route. With a plain join, "a/../../merchant/id" would resolve to /v1/merchant/id; encoded,
    // it stays one segment below /v1/checkout. An empty id gives the bare path without a trailing
    // slash.
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("co-123"), "/v1/checkout/co-123"},
        {QString(), "/v1/checkout"},
        {QStringLiteral("a/../../merchant/id"), "/v1/checkout/a%2F..%2F..%2Fmerchant%2Fid"},
        {QStringLiteral("x?y=1#z"), "/v1/checkout/x%3Fy%3D1%23z"},
    };
    for (const auto &[id, path] : cases) {
        const CheckoutResponse answer = client->checkActivation(id);
        EXPECT_EQ(server.lastRequest().path, path) << id.toStdString();
        EXPECT_EQ(answer.status, CheckoutStatusEnum::DEACTIVATED_BY_REQUEST) << id.toStdString();
    }

    server.clearRequests();
    // Dots are not changed by percent-encoding, so an id of ".." would still mean one level up. It
    // cannot be sent as a segment and is refused with an exception before any request.
    const auto thrown = thrownException([&] { client->checkActivation(QStringLiteral("..")); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->first, -1969);
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- renewal through re-activation -------------------------------------------------------------

class ReactivationTest : public TmsClientTest
{
protected:
    // Sets the stage for a terminal whose access token and refresh token are both rejected, but
    // which still has what it needs to activate again: the stored code and the stored activation
    // request. The activation route is left for each test to script.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TmsClientTest::SetUp());
        manager->setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
        store(QStringLiteral("activationCode"), QStringLiteral("987654321"));
        store(QStringLiteral("activationRequest"), QString::fromStdString(nlohmann::json(sampleBody()).dump()));
        // The service no longer renews this pair.
        server.setAnswer(kRefreshRoute, ScriptedAnswer::json(401, R"({"success":false})"));
        // The first merchant request gets this 401 and later ones the standing 200. The trace keys
        // "first" and "second" tell a test which of the two answers reached the caller.
        server.queueAnswer(kMerchantRoute, ScriptedAnswer::json(401, R"({"traceKey":"first"})"));
        server.setAnswer(kMerchantRoute, ScriptedAnswer::json(200, R"({"success":true,"traceKey":"second"})"));
    }
};

TEST_F(ReactivationTest, RenewalWithoutTokenActivatesTheTerminalAgain)
{
    server.setAnswer(kActivationRoute,
                     ScriptedAnswer::json(200, activationAnswer(true, true, "react-acc", "react-ref", "react-co")));

    const ActivationResponse answer = client->getMerchant();

    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.traceKey, "second");
    const QList<RecordedRequest> all = server.requests();
    // The full chain behind one getMerchant call: the merchant request is answered 401, the
    // refresh is answered 401, the activation brings new tokens, and the merchant request is
    // repeated with them.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].path, kMerchantRoute);
    EXPECT_EQ(all[1].path, kRefreshRoute);
    EXPECT_EQ(all[2].path, kActivationRoute);
    EXPECT_EQ(all[3].path, kMerchantRoute);
    EXPECT_EQ(all[2].header("x-tarvex-activationcode"), "987654321");
    EXPECT_TRUE(isSigned(all[2]));
    // The activation sends the stored request again, parsed from its text form, so nothing has to
    // be supplied by the caller of getMerchant.
    EXPECT_EQ(bodyOf(all[2]), nlohmann::json(sampleBody()));
    EXPECT_EQ(all[3].header("Authorization"), "Bearer react-acc");
    EXPECT_EQ(stored(QStringLiteral("accessToken")), "react-acc");
    EXPECT_EQ(stored(QStringLiteral("refreshToken")), "react-ref");
    EXPECT_EQ(stored(QStringLiteral("checkoutId")), "react-co");
}

TEST_F(ReactivationTest, FailedReactivationIs2003AndTheCallerGetsTheFirstAnswer)
{
    // All three come with status 200, so the body decides: a refusal without a merchant, a refusal
    // with merchant and tokens, and a success without tokens.
    for (const QByteArray &activation : {QByteArray(R"({"success":false,"errors":[{"errorCode":3}]})"),
                                         activationAnswer(false, true, "x-acc", "x-ref", "x-co"),
                                         activationAnswer(true, true, nullptr, nullptr, "x-co")}) {
        server.setAnswer(kActivationRoute, ScriptedAnswer::json(200, activation));
        // Called directly, the manager throws -2003 and keeps the old token. No merchant request
        // is made here, so the queued 401 is still waiting for the call below.
        const auto thrown = thrownException([&] { manager->refreshTokens(); });
        ASSERT_TRUE(thrown) << activation.toStdString();
        EXPECT_EQ(thrown->first, -2003) << activation.toStdString();
        EXPECT_EQ(HttpTokenManager::accessToken(), "old-acc") << activation.toStdString();
    }

    LogCapture log;
    // Through the client the same failure does not throw. It is logged, the merchant request is
    // not repeated, and the caller gets the original 401 answer.
    const ActivationResponse answer = client->getMerchant();
    EXPECT_EQ(answer.statusCode, 401);
    EXPECT_EQ(answer.traceKey, "first");
    EXPECT_EQ(requestsTo(kMerchantRoute).size(), 1);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("refreshToken fail: ")
                                       + Exception(Exception::CODE(-2003)).displayMessage()));
    EXPECT_EQ(stored(QStringLiteral("accessToken")), "old-acc");
}

TEST_F(ReactivationTest, UnreadableStoredActivationRequestIsAFailedRenewal)
{
    // From nothing stored, through text that is not JSON and an object without the needed keys, to
    // a key of the wrong type: each must end the renewal without an exception reaching the caller.
    for (const QString &storedRequest : {QString(), QStringLiteral("not json"), QStringLiteral("{}"),
                                         QStringLiteral(R"({"encryptionKeys":5,"kernelVersions":{}})")}) {
        server.clearRequests();
        // Needed on each pass, because the standing answer is a 200 and getMerchant would then
        // have no reason to renew.
        server.queueAnswer(kMerchantRoute, ScriptedAnswer::json(401, R"({"traceKey":"first"})"));
        store(QStringLiteral("activationRequest"), storedRequest);

        // Returns false where a refused activation throws -2003. The difference is whether an
        // activation could be sent at all.
        EXPECT_FALSE(manager->refreshTokens()) << storedRequest.toStdString();
        const ActivationResponse answer = client->getMerchant();

        EXPECT_EQ(answer.statusCode, 401) << storedRequest.toStdString();
        EXPECT_EQ(answer.traceKey, "first") << storedRequest.toStdString();
        // Covers both calls of this pass: neither the direct refresh nor the one started by
        // getMerchant may send an activation built from an unreadable request.
        EXPECT_TRUE(requestsTo(kActivationRoute).isEmpty()) << storedRequest.toStdString();
    }
}

TEST_F(ReactivationTest, WithoutAClientThereIsNoReactivation)
{
    client.reset();
    // A client built on the manager does not register itself, as setTms was called only with the
    // one just dropped. The renewal therefore stops after the refused refresh, although code and
    // request are stored.
    TarvexTms other(manager);
    const ActivationResponse answer = other.getMerchant();
    EXPECT_EQ(answer.statusCode, 401);
    EXPECT_TRUE(requestsTo(kActivationRoute).isEmpty());
}

TEST_F(ReactivationTest, TokensAndActivationCodeNeverReachTheLog)
{
    // Refused answers echoing secrets, which the builder logs for diagnosis.
    server.setAnswer(kRefreshRoute, ScriptedAnswer::json(401, R"({"refreshToken":"old-ref","accessToken":""})"));
    server.setAnswer(kActivationRoute,
                     ScriptedAnswer::json(403, R"({"success":false,"activationCode":"987654321","accessToken":""})"));
    // Started before the call, so that it captures the lines of the merchant request, the refresh
    // and the activation alike.
    LogCapture log;

    client->getMerchant();

    // Makes sure the chain really got as far as the activation. Otherwise the log could lack the
    // secrets simply because nothing was sent.
    EXPECT_EQ(requestsTo(kActivationRoute).size(), 1);
    const QString all = log.all();
    // The activation code and the refresh token are echoed by the answers above, and the access
    // token travels in the bearer header, so requests and answers are both covered.
    for (const char *secret : {"987654321", "old-acc", "old-ref"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret << "\n" << all.toStdString();
}

} // namespace
