/*
 * Tests how the token manager sends requests, turns answers into response models and looks after
 * the access and refresh token pair. The pair is shared by the whole process and also stored in
 * the database: setTokens updates both, and constructing a manager loads the stored pair again.
 * Request tests script answers on a local HTTPS server, call processRequest and then check the
 * model, the recorded requests and the stored tokens. A 401 leads to a POST on the refresh path
 * and, when that yields a new pair, to one more send. Derived managers and a derived configuration
 * repository force failures and thread timings that would otherwise depend on luck.
 */
#include "NetworkTestSupport.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <stdexcept>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const QString kThing = QStringLiteral("/v1/thing");
// The tests script and count this path but don't send to it themselves, so a request recorded here
// comes from a renewal made by the manager.
const QString kRefresh = QStringLiteral("/v1/refreshtoken");

// A private database, the service's base URL on the test server, and a token manager.
class TokenManagerTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns here, so no manager is built on a unit of
        // work that may not exist.
        ASSERT_NO_FATAL_FAILURE(DatabaseNetworkTest::SetUp());
        manager = std::make_shared<HttpTokenManager>(*unitOfWork);
    }

    void TearDown() override
    {
        // The manager goes first, in reverse order of SetUp, so it doesn't outlive the unit of
        // work it was built from.
        manager.reset();
        DatabaseNetworkTest::TearDown();
    }

    // Sends a GET through processRequest with a fresh builder, so the bearer header and the
    // renewal on 401 are part of every call made this way. One call can therefore leave several
    // requests on the server.
    Models::AbstractResponseModel getThing()
    {
        HttpRequestBuilder builder(server.url(kThing), HttpMethod::GET);
        return manager->processRequest<Models::AbstractResponseModel>(builder);
    }

    std::shared_ptr<HttpTokenManager> manager;
};

// ---- reading the answer ------------------------------------------------------------------------

TEST_F(TokenManagerTest, AnswerIsReadAsTheContractWhateverItsStatus)
{
    // One scripted answer and the model expected from it. The errors are compared in order, and an
    // empty traceKey means that none may be reported.
    struct Case
    {
        int status;
        QByteArray body;
        QByteArray contentType;
        bool success;
        std::vector<int> errors;
        QString traceKey;
    };
    // A body that can't be read as the contract gives -1953 and an empty one gives -1957, with the
    // HTTP status kept in both cases. The body cut short already contains "t-2", yet the expected
    // traceKey is empty, so fields read before the break must not leak into the model. The "t-3"
    // body is valid JSON, but its object plus 65 arrays make 66 levels, which is over the accepted
    // depth.
    const Case cases[] = {
        {200, R"({"success":true,"traceKey":"t-1"})", {}, true, {}, QStringLiteral("t-1")},
        // The server's own errors arrive through the envelope, whatever the status.
        {500, R"({"success":false,"errors":[{"errorCode":77,"message":"boom"}]})", {}, false, {77}, {}},
        {400, R"({"errors":[{"errorCode":5},{"errorCode":6}]})", {}, false, {5, 6}, {}},
        // An HTML error page, a body of the wrong JSON type, a body cut short.
        {502, "<html><body>Bad Gateway</body></html>", "text/html", false, {-1953}, {}},
        {200, R"({"success":"yes"})", {}, false, {-1953}, {}},
        {200, R"([1,2,3])", {}, false, {-1953}, {}},
        {200, R"({"success":true,"traceKey":"t-2","errors":)", {}, false, {-1953}, {}},
        // Nested deeper than any answer of a server: not read, as no contract could be, and never
        // written out (the log line of an error status would overflow the stack).
        {500, QByteArray(300000, '[') + QByteArray(300000, ']'), {}, false, {-1953}, {}},
        {200, R"({"success":true,"traceKey":"t-3","extra":)" + QByteArray(65, '[') + QByteArray(65, ']') + "}", {},
         false, {-1953}, {}},
        // Nothing to read.
        {200, {}, {}, false, {-1957}, {}},
        {503, {}, {}, false, {-1957}, {}},
    };
    for (const Case &c : cases) {
        ScriptedAnswer answer = ScriptedAnswer::json(c.status, c.body);
        // Without a content type of its own, a case keeps the headers that ScriptedAnswer::json
        // provides.
        if (!c.contentType.isEmpty())
            answer.headers = {{"Content-Type", c.contentType}};
        server.setAnswer(kThing, answer);

        const Models::AbstractResponseModel result = getThing();
        // The label takes 80 bytes of the body at most, because the deeply nested case is 600000
        // bytes long and would flood a failure message.
        const std::string label = std::to_string(c.status) + " " + c.body.left(80).toStdString();
        EXPECT_EQ(result.statusCode, c.status) << label;
        EXPECT_EQ(result.success, c.success) << label;
        EXPECT_EQ(errorCodes(result), c.errors) << label;
        EXPECT_EQ(result.traceKey, c.traceKey) << label;
    }
}

TEST_F(TokenManagerTest, LibraryErrorsCarryThePinPadTextAsMessageAndDescription)
{
    server.setAnswer(kThing, ScriptedAnswer::json(200, {}));
    const Models::AbstractResponseModel empty = getThing();
    ASSERT_EQ(empty.errors.size(), 1u);
    EXPECT_EQ(empty.errors[0].errorCode, -1957);
    EXPECT_EQ(empty.errors[0].message, Exception(Exception::CODE(-1957)).displayMessage());
    // The line above compares two texts that both come from the library and would also pass if
    // both were empty. A fixed fragment of the text rules that out.
    EXPECT_TRUE(empty.errors[0].message.contains(QStringLiteral("FALHA NA")));
    EXPECT_EQ(empty.errors[0].description, empty.errors[0].message);

    server.setAnswer(kThing, ScriptedAnswer::json(200, "not json"));
    const Models::AbstractResponseModel garbled = getThing();
    ASSERT_EQ(garbled.errors.size(), 1u);
    EXPECT_EQ(garbled.errors[0].errorCode, -1953);
    EXPECT_EQ(garbled.errors[0].message, Exception(Exception::CODE(-1953)).displayMessage());
    EXPECT_TRUE(garbled.errors[0].message.contains(QStringLiteral("FALHA DE")));
    EXPECT_EQ(garbled.errors[0].description, garbled.errors[0].message);
}

TEST_F(TokenManagerTest, NoHttpAnswerGivesError1957AndStatusZero)
{
    // The inner block destroys the server but keeps its port number, so the request goes to a port
    // where that server no longer listens. No HTTP status ever arrives, hence status 0, with the
    // same -1957 as for an empty body.
    quint16 closedPort = 0;
    {
        HttpsTestServer gone;
        closedPort = gone.port();
    }
    HttpRequestBuilder builder(QUrl(QStringLiteral("https://127.0.0.1:%1/v1/thing").arg(closedPort)), HttpMethod::GET);
    const auto result = manager->processRequest<Models::AbstractResponseModel>(builder);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_EQ(errorCodes(result), std::vector<int>{-1957});
}

TEST_F(TokenManagerTest, TransportExceptionsPassThrough)
{
    server.setAnswer(kThing, ScriptedAnswer::hang());
    HttpRequestBuilder slow(server.url(kThing), HttpMethod::GET);
    // The scripted answer never comes, so the short limit of 150 ms ends the wait and keeps the
    // test quick.
    slow.setTimeout(150);
    auto thrown = thrownException([&] { manager->processRequest<Models::AbstractResponseModel>(slow); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->first, -1983);

    // With an empty serial number the send is refused with -1969. This goes through sendAndParse,
    // so both entry points are seen to let exceptions out to the caller.
    HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
    HttpRequestBuilder anonymous(server.url(kThing), HttpMethod::GET);
    thrown = thrownException([&] { manager->sendAndParse<Models::AbstractResponseModel>(anonymous); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->first, -1969);
    // The one request counted is the one that timed out; the request without a serial number never
    // reached the server.
    EXPECT_EQ(server.requestCount(), 1);
}

// ---- bearer token ------------------------------------------------------------------------------

TEST_F(TokenManagerTest, BearerHeaderCarriesTheCurrentTokenUnlessSigned)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"success":true})"));

    // "Bearer " with nothing after it; the server trims the trailing space of a header value.
    getThing();
    EXPECT_EQ(server.lastRequest().header("Authorization").trimmed(), "Bearer");

    manager->setTokens(QStringLiteral("acc-1"), QStringLiteral("ref-1"));
    getThing();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer acc-1");

    // The token "acc-1" is still set here, so a missing Bearer prefix means that the signature
    // took precedence and not that there was no token to send. The signed value is Base64 text
    // that decodes to four parts separated by colons.
    HttpRequestBuilder signedRequest(server.url(kThing), HttpMethod::POST);
    signedRequest.addHeaderHMAC();
    manager->processRequest<Models::AbstractResponseModel>(signedRequest);
    const QByteArray authorization = server.lastRequest().header("Authorization");
    EXPECT_FALSE(authorization.isEmpty());
    EXPECT_FALSE(authorization.startsWith("Bearer"));
    EXPECT_EQ(QByteArray::fromBase64(authorization).split(':').size(), 4);
}

// ---- the token pair ----------------------------------------------------------------------------

TEST_F(TokenManagerTest, PairIsStoredAndLoadedByEveryNewManager)
{
    EXPECT_FALSE(manager->hasTokens());
    manager->setTokens(QStringLiteral("acc-1"), QStringLiteral("ref-1"));
    EXPECT_TRUE(manager->hasTokens());
    EXPECT_EQ(stored(QStringLiteral("accessToken")), "acc-1");
    EXPECT_EQ(stored(QStringLiteral("refreshToken")), "ref-1");

    // The process-wide pair drifts, then a new manager brings back what the database holds.
    HttpTokenManager other(*unitOfWork);
    other.setTokens(QStringLiteral("acc-2"), QStringLiteral("ref-2"));
    // The cache is emptied and a new unit of work is used so that the pair has to come from the
    // database and not from values remembered by earlier calls.
    ConfigRepository::clearCache();
    UnitOfWork fresh;
    // Constructing the manager is what loads the pair; the static accessors below then return the
    // loaded values.
    const HttpTokenManager reloaded(fresh);
    EXPECT_EQ(HttpTokenManager::accessToken(), "acc-2");
    EXPECT_EQ(HttpTokenManager::refreshToken(), "ref-2");
    EXPECT_TRUE(reloaded.hasTokens());

    // Both halves are needed: an access token without a refresh token, or the reverse, counts as
    // having no tokens.
    for (const auto &[access, refresh] : {std::pair{"acc", ""}, std::pair{"", "ref"}, std::pair{"", ""}}) {
        manager->setTokens(QString::fromLatin1(access), QString::fromLatin1(refresh));
        EXPECT_FALSE(manager->hasTokens()) << access << "/" << refresh;
    }
}

// A configuration whose token reads can be made to fail, or to pause right after reading the
// stored access token until another thread has stored a pair (at most `pauseBound`).
class TokenReadHook : public ConfigRepository
{
public:
    using ConfigRepository::ConfigRepository;

    // Returning nullopt stands for a failed read, which differs from a successful read that finds
    // no rows. Other keys are still read normally while `failing` is set, so the failure stays
    // limited to the token pair.
    std::optional<std::vector<Entities::Config>> selectKey(const QString &key) const override
    {
        const bool tokenKey = key == QLatin1String("accessToken") || key == QLatin1String("refreshToken");
        if (failing && tokenKey)
            return std::nullopt;
        // The rows are fetched before the pause, so the caller resumes with the older value even
        // though a newer one has been stored meanwhile.
        auto rows = ConfigRepository::selectKey(key);
        if (pauseAfterAccessRead && key == QLatin1String("accessToken")) {
            std::unique_lock lock(mutex);
            readDone = true;
            changed.notify_all();
            // The wait releases the mutex, which lets the writer set writeDone. The time limit
            // matters when the writer itself has to wait for this construction to end: after 200
            // ms the read carries on, so the two can't block each other for good. The predicate
            // covers spurious wake-ups and a writer that has already finished.
            changed.wait_for(lock, pauseBound, [this] { return writeDone; });
        }
        return rows;
    }

    std::atomic<bool> failing{false};
    std::atomic<bool> pauseAfterAccessRead{false};
    std::chrono::milliseconds pauseBound{200};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Mutable, like the mutex and the condition variable, because the const selectKey sets it;
    // writeDone is set from outside and needs no such mark.
    mutable bool readDone = false;
    bool writeDone = false;
};

TEST_F(TokenManagerTest, ConstructionsRacingSetTokensEndWithTheNewestPair)
{
    // Another component builds its manager while an activation stores the new pair.
    constexpr int kRounds = 30;
    // Ends the building loop below. The writer sets it as its last step, after all rounds are
    // stored and its connection is closed.
    std::atomic<bool> written{false};
    QThread *writer = QThread::create([this, &written] {
        for (int i = 1; i <= kRounds; ++i)
            manager->setTokens(QStringLiteral("acc-%1").arg(i), QStringLiteral("ref-%1").arg(i));
        // The connection name is derived from the current thread, so the writer has to close its
        // own connection before it ends; the same call from the test's thread would name another
        // connection.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        written = true;
    });
    writer->start();
    int built = 0;
    // Each construction loads the stored pair into the process-wide one while the writer is
    // changing both. One that read round 12 and published it after round 13 was stored would bring
    // back an outdated pair.
    while (!written) {
        HttpTokenManager other(*unitOfWork);
        ++built;
    }
    ASSERT_TRUE(writer->wait(20000));
    delete writer;

    // With no construction during the writes there would have been no race, and the checks below
    // would prove nothing.
    EXPECT_GT(built, 0);
    EXPECT_EQ(HttpTokenManager::accessToken(), QStringLiteral("acc-%1").arg(kRounds));
    EXPECT_EQ(HttpTokenManager::refreshToken(), QStringLiteral("ref-%1").arg(kRounds));
    // A manager built after the race loads from the store again, so this shows that the database
    // also ended with round 30 and not just the pair in memory.
    const HttpTokenManager later(*unitOfWork);
    EXPECT_EQ(HttpTokenManager::accessToken(), QStringLiteral("acc-%1").arg(kRounds));
}

TEST_F(TokenManagerTest, PairStoredWhileAManagerReadsIsNotUndone)
{
    // The construction has read the older stored pair when the new one is stored: it must not
    // put the older pair back afterwards.
    manager->setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
    // The hook opens the same database as the fixture, so the pair written through `manager` is
    // the one that the hooked construction reads.
    auto config = std::make_shared<TokenReadHook>(UnitOfWork::dbPath());
    UnitOfWork hooked(config);
    config->pauseAfterAccessRead = true;

    // The forced order is: the construction reads "old-acc" and sets readDone, this thread stores
    // the new pair and sets writeDone, then the construction goes on with its outdated rows. If
    // storing has to wait for the construction, the pause runs out and the new pair is stored
    // afterwards. The new pair must win either way.
    QThread *writer = QThread::create([this, &config] {
        {
            std::unique_lock lock(config->mutex);
            config->changed.wait_for(lock, std::chrono::seconds(10), [&config] { return config->readDone; });
        }
        manager->setTokens(QStringLiteral("new-acc"), QStringLiteral("new-ref"));
        {
            // Changing the flag under the mutex keeps the notification from falling between the
            // reader's check of its predicate and its going to sleep, where it would be lost.
            std::lock_guard lock(config->mutex);
            config->writeDone = true;
        }
        config->changed.notify_all();
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    });
    writer->start();
    {
        // The construction is the step under test and runs on the test's thread; the manager
        // itself isn't used afterwards.
        HttpTokenManager reading(hooked);
    }
    ASSERT_TRUE(writer->wait(20000));
    delete writer;

    EXPECT_EQ(HttpTokenManager::accessToken(), "new-acc");
    EXPECT_EQ(HttpTokenManager::refreshToken(), "new-ref");
    EXPECT_EQ(stored(QStringLiteral("accessToken")), "new-acc");
}

TEST_F(TokenManagerTest, FailedReadKeepsThePairInUse)
{
    manager->setTokens(QStringLiteral("acc-1"), QStringLiteral("ref-1"));
    auto config = std::make_shared<TokenReadHook>(UnitOfWork::dbPath());
    // Set before any manager is built on this configuration, so its token reads fail from the
    // first one on.
    config->failing = true;
    UnitOfWork unreadable(config);
    LogCapture log;

    const HttpTokenManager other(unreadable);

    EXPECT_EQ(HttpTokenManager::accessToken(), "acc-1");
    EXPECT_EQ(HttpTokenManager::refreshToken(), "ref-1");
    // hasTokens is still true although this manager read nothing itself, because it relies on the
    // pair already in use by the process.
    EXPECT_TRUE(other.hasTokens());
    EXPECT_TRUE(log.contains(QStringLiteral("could not be read")));
    EXPECT_FALSE(log.all().contains(QStringLiteral("acc-1")));

    // A database that reads fine and holds no pair (after a wipe) does clear it.
    ASSERT_TRUE(unitOfWork->configRepository()->setValue(QStringLiteral("accessToken"), QString()));
    ASSERT_TRUE(unitOfWork->configRepository()->setValue(QStringLiteral("refreshToken"), QString()));
    const HttpTokenManager afterWipe(*unitOfWork);
    EXPECT_FALSE(afterWipe.hasTokens());
}

// ---- renewal on 401 ----------------------------------------------------------------------------

TEST_F(TokenManagerTest, UnauthorizedIsRenewedOnceAndSentOnceMore)
{
    // The second send is tried with a success and with another 401, to show that its status has no
    // effect on the number of sends or renewals.
    for (const int secondStatus : {200, 401}) {
        // Starts the round with no recorded requests and no scripted answers, so the counts of two
        // sends and one renewal apply to this round alone.
        server.reset();
        manager->setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
        server.queueAnswer(kThing, ScriptedAnswer::json(401, R"({"errors":[{"errorCode":401}]})"));
        server.queueAnswer(kThing, ScriptedAnswer::json(secondStatus, R"({"success":true,"traceKey":"second"})"));
        server.setAnswer(kRefresh, ScriptedAnswer::json(200, R"({"accessToken":"new-acc","refreshToken":"new-ref"})"));

        const Models::AbstractResponseModel result = getThing();

        // The caller gets the second answer whole, even a second 401: there is no second renewal.
        EXPECT_EQ(result.statusCode, secondStatus);
        EXPECT_EQ(result.traceKey, "second");
        const QList<RecordedRequest> sends = requestsTo(kThing);
        ASSERT_EQ(sends.size(), 2) << secondStatus;
        EXPECT_EQ(sends[0].header("Authorization"), "Bearer old-acc");
        EXPECT_EQ(sends[1].header("Authorization"), "Bearer new-acc");

        const QList<RecordedRequest> refreshes = requestsTo(kRefresh);
        ASSERT_EQ(refreshes.size(), 1);
        EXPECT_EQ(refreshes[0].method, "POST");
        // The renewal itself is sent with the outdated access token in its header, while its body
        // carries the refresh token.
        EXPECT_EQ(refreshes[0].header("Authorization"), "Bearer old-acc");
        EXPECT_EQ(bodyOf(refreshes[0]), nlohmann::json({{"refreshToken", "old-ref"}}));
        EXPECT_EQ(stored(QStringLiteral("accessToken")), "new-acc");
        EXPECT_EQ(stored(QStringLiteral("refreshToken")), "new-ref");
    }
}

TEST_F(TokenManagerTest, FailedRenewalWithoutTmsReturnsTheFirstAnswer)
{
    struct Case
    {
        const char *name;
        ScriptedAnswer refreshAnswer;
    };
    // One renewal is refused by its status; the other three answer 200 but give no usable access
    // token. A 200 alone therefore doesn't make a renewal succeed.
    const Case cases[] = {
        {"refused", ScriptedAnswer::json(401, R"({"errors":[{"errorCode":1}]})")},
        {"no access token", ScriptedAnswer::json(200, R"({"accessToken":null,"refreshToken":"r"})")},
        {"empty body", ScriptedAnswer::json(200, {})},
        {"not json", ScriptedAnswer::json(200, "<html/>")},
    };
    for (const Case &c : cases) {
        server.reset();
        // No refresh token: the renewal body carries null.
        manager->setTokens(QStringLiteral("acc"), QString());
        // This answer serves any number of sends, so a mistaken repeat would also get a 401 and
        // would show up only in the count of requests to this path below.
        server.setAnswer(kThing, ScriptedAnswer::json(401, R"({"traceKey":"first"})"));
        server.setAnswer(kRefresh, c.refreshAnswer);

        const Models::AbstractResponseModel result = getThing();

        EXPECT_EQ(result.statusCode, 401) << c.name;
        EXPECT_EQ(result.traceKey, "first") << c.name;
        EXPECT_EQ(requestsTo(kThing).size(), 1) << c.name;
        ASSERT_EQ(requestsTo(kRefresh).size(), 1) << c.name;
        EXPECT_EQ(bodyOf(requestsTo(kRefresh)[0]), nlohmann::json({{"refreshToken", nullptr}})) << c.name;
        // The pair must survive a failed renewal both in memory and in the database, even when the
        // answer brought a refresh token of its own.
        EXPECT_EQ(HttpTokenManager::accessToken(), "acc") << c.name;
        EXPECT_EQ(stored(QStringLiteral("accessToken")), "acc") << c.name;
    }
}

TEST_F(TokenManagerTest, SignedRequestIsSignedAgainAfterRenewal)
{
    manager->setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
    server.queueAnswer(kThing, ScriptedAnswer::json(401, "{}"));
    server.queueAnswer(kThing, ScriptedAnswer::json(200, R"({"success":true})"));
    server.setAnswer(kRefresh, ScriptedAnswer::json(200, R"({"accessToken":"new-acc","refreshToken":"new-ref"})"));

    // The same builder serves both sends, so the signature left from the first one has to be
    // replaced for the second.
    HttpRequestBuilder builder(server.url(kThing), HttpMethod::POST);
    builder.setBody(nlohmann::json{{"a", 1}});
    builder.addHeaderHMAC();
    const auto result = manager->processRequest<Models::AbstractResponseModel>(builder);

    EXPECT_TRUE(result.success);
    const QList<RecordedRequest> sends = requestsTo(kThing);
    ASSERT_EQ(sends.size(), 2);
    for (const RecordedRequest &r : sends) {
        EXPECT_FALSE(r.header("Authorization").startsWith("Bearer"));
        EXPECT_EQ(QByteArray::fromBase64(r.header("Authorization")).split(':').size(), 4);
    }
    // Different values show that the repeat was signed anew instead of going out with the first
    // signature.
    EXPECT_NE(sends[0].header("Authorization"), sends[1].header("Authorization"));
}

// A manager whose renewal throws what the test asks for.
class ThrowingRenewal : public HttpTokenManager
{
public:
    using HttpTokenManager::HttpTokenManager;
    // Has to be set before the first 401 arrives, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> thrower;
    int calls = 0;
    bool refreshTokens() override
    {
        // Counted before the call that throws, so attempts that end in an exception are included.
        ++calls;
        thrower();
        return true;
    }
};

TEST_F(TokenManagerTest, RenewalThrowingAnErrorOfTheSystemReturnsTheFirstAnswer)
{
    server.setAnswer(kThing, ScriptedAnswer::json(401, R"({"traceKey":"first"})"));
    ThrowingRenewal throwing(*unitOfWork);
    LogCapture log;

    // An Exception from the renewal counts as a failed renewal, whichever of these codes it
    // carries: the caller gets the original 401 back and sees no exception.
    for (const int code : {-2003, -1983, -1969}) {
        throwing.thrower = [code] { throw Exception(Exception::CODE(code)); };
        HttpRequestBuilder builder(server.url(kThing), HttpMethod::GET);
        const auto result = throwing.processRequest<Models::AbstractResponseModel>(builder);
        EXPECT_EQ(result.statusCode, 401) << code;
        EXPECT_EQ(result.traceKey, "first") << code;
    }
    // Three rounds give three renewal attempts and three requests, so no round sent its request a
    // second time.
    EXPECT_EQ(throwing.calls, 3);
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_TRUE(log.all().contains(QStringLiteral("refreshToken fail: ") + Exception(Exception::CODE(-2003)).displayMessage()));

    // Anything else is not the renewal's business to hide.
    throwing.thrower = [] { throw std::runtime_error("disk on fire"); };
    HttpRequestBuilder builder(server.url(kThing), HttpMethod::GET);
    // A std::runtime_error isn't one of the library's own exceptions, so it must reach the caller
    // unchanged.
    EXPECT_THROW(throwing.processRequest<Models::AbstractResponseModel>(builder), std::runtime_error);
}

// Holds each of the first two answers of kThing until both have come, so two threads are
// sure to hold a 401 for the same token before either of them renews.
class RendezvousManager : public HttpTokenManager
{
public:
    using HttpTokenManager::HttpTokenManager;
    // The base class sends first, so a thread is already holding its answer when it starts to
    // wait.
    HttpResponse httpRequestBuilderSendWrapper(HttpRequestBuilder &builder) override
    {
        const HttpResponse response = HttpTokenManager::httpRequestBuilderSendWrapper(builder);
        // fetch_add returns the value before the increment, so the first two answers see 0 and 1
        // and wait, while the two repeats see 2 and 3 and pass straight through. The path is
        // tested first, so a renewal's own answer isn't counted and can't be held up.
        if (builder.getUrl().path() == kThing && m_firstAnswers.fetch_add(1) < 2) {
            // If the second answer never comes, the first is let go after five seconds, and the
            // test fails on its checks instead of hanging.
            QDeadlineTimer deadline(5000);
            while (m_firstAnswers.load() < 2 && !deadline.hasExpired())
                QThread::msleep(1);
        }
        return response;
    }

private:
    std::atomic<int> m_firstAnswers{0};
};

TEST_F(TokenManagerTest, ConcurrentUnauthorizedAnswersShareOneRenewal)
{
    RendezvousManager rendezvous(*unitOfWork);
    rendezvous.setTokens(QStringLiteral("old-acc"), QStringLiteral("old-ref"));
    // The two queued answers serve the first send of each thread; later sends get the standing 200
    // set below.
    server.queueAnswer(kThing, ScriptedAnswer::json(401, "{}"));
    server.queueAnswer(kThing, ScriptedAnswer::json(401, "{}"));
    server.setAnswer(kThing, ScriptedAnswer::json(200, R"({"success":true})"));
    // A slow renewal, so the second thread finds it still running.
    ScriptedAnswer renewed = ScriptedAnswer::json(200, R"({"accessToken":"new-acc","refreshToken":"new-ref"})");
    renewed.delayMs = 100;
    server.setAnswer(kRefresh, renewed);

    Models::AbstractResponseModel results[2];
    QThread *threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop variable changes while the threads run.
        // Each thread writes its own element of `results`, and these are read only after both
        // waits, so no lock is needed.
        threads[i] = QThread::create([this, &rendezvous, &results, i] {
            HttpRequestBuilder builder(server.url(kThing), HttpMethod::GET);
            results[i] = rendezvous.processRequest<Models::AbstractResponseModel>(builder);
            DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        });
        threads[i]->start();
    }
    for (QThread *thread : threads) {
        ASSERT_TRUE(thread->wait(20000));
        delete thread;
    }

    // Both threads held a 401 for "old-acc", yet one renewal has to do for both: the later thread
    // must use the new pair and not spend the refresh token again.
    EXPECT_EQ(requestsTo(kRefresh).size(), 1);
    for (const auto &result : results) {
        EXPECT_EQ(result.statusCode, 200);
        EXPECT_TRUE(result.success);
    }
    const QList<RecordedRequest> sends = requestsTo(kThing);
    // Two threads with two sends each make four. The rendezvous puts both sends with the old token
    // ahead of any renewal, which is why the order can be checked by index.
    ASSERT_EQ(sends.size(), 4);
    EXPECT_EQ(sends[0].header("Authorization"), "Bearer old-acc");
    EXPECT_EQ(sends[1].header("Authorization"), "Bearer old-acc");
    EXPECT_EQ(sends[2].header("Authorization"), "Bearer new-acc");
    EXPECT_EQ(sends[3].header("Authorization"), "Bearer new-acc");
    EXPECT_EQ(stored(QStringLiteral("accessToken")), "new-acc");
}

TEST_F(TokenManagerTest, TokensNeverReachTheLog)
{
    // The token values in this test all start with "secret-", so a single search of the log at the
    // end covers the stored pair as well as those in the answers.
    manager->setTokens(QStringLiteral("secret-acc-1"), QStringLiteral("secret-ref-1"));
    server.setAnswer(kThing, ScriptedAnswer::json(401, R"({"accessToken":"secret-acc-9"})"));
    LogCapture log;

    // A renewal refused with the tokens echoed back, then one whose answer breaks off inside a
    // token (the parser's message would quote what it had read).
    for (const QByteArray &refreshAnswer :
         {QByteArray(R"({"accessToken":"","refreshToken":"secret-ref-2"})"), QByteArray(R"({"accessToken":"secret-acc-3)")}) {
        // Two bodies, each sent with status 400 and with 200, give the four renewals counted
        // below. None of them succeeds, so the next getThing meets a 401 and tries again.
        server.setAnswer(kRefresh, ScriptedAnswer::json(400, refreshAnswer));
        getThing();
        server.setAnswer(kRefresh, ScriptedAnswer::json(200, refreshAnswer));
        getThing();
    }

    EXPECT_EQ(requestsTo(kRefresh).size(), 4);
    // The parser's failure must have been logged; otherwise the search for tokens would pass
    // simply because nothing had been written about it.
    EXPECT_TRUE(log.all().contains(QStringLiteral("nlohmann::exception:")));
    EXPECT_FALSE(log.all().contains(QStringLiteral("secret-"))) << log.all().toStdString();
}

} // namespace
