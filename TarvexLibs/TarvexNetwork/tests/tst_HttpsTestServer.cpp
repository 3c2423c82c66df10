// The scripting of the loopback test server that the client libraries' tests rely on.
#include "NetworkTestSupport.h"

#include <QThread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

class HttpsTestServerTest : public NetworkTest
{
protected:
    // Builds a new request per call, so no path, query or body carries over from one call to the
    // next.
    HttpResponse send(const QString &path, HttpMethod::HttpMethodEnum method = HttpMethod::GET)
    {
        HttpRequestBuilder builder(server.url(path), method);
        return builder.send();
    }
};

// Queued answers are used once each, in the order queued, while the fixed answer can be repeated.
// A path without a script gives 404 and still counts, hence 5 requests.
TEST_F(HttpsTestServerTest, QueuedAnswersComeFirstThenTheFixedOne)
{
    server.setAnswer(QStringLiteral("/v1/charge"), ScriptedAnswer::json(200, R"({"n":"fixed"})"));
    server.queueAnswer(QStringLiteral("/v1/charge"), ScriptedAnswer::json(401, {}));
    server.queueAnswer(QStringLiteral("/v1/charge"), ScriptedAnswer::json(500, R"({"n":"second"})"));

    EXPECT_EQ(send(QStringLiteral("/v1/charge")).statusCode, 401);
    EXPECT_EQ(send(QStringLiteral("/v1/charge")).payload, R"({"n":"second"})");
    EXPECT_EQ(send(QStringLiteral("/v1/charge")).payload, R"({"n":"fixed"})");
    EXPECT_EQ(send(QStringLiteral("/v1/charge")).payload, R"({"n":"fixed"})");
    EXPECT_EQ(send(QStringLiteral("/elsewhere")).statusCode, 404);
    EXPECT_EQ(server.requestCount(), 5);
}

TEST_F(HttpsTestServerTest, AnswerForAMethodWinsOverAnswerForAnyMethod)
{
    // The answer registered without a method is the fallback: PUT finds its own, POST gets this
    // one.
    server.setAnswer(QStringLiteral("/v1/charge/preauthorization"), ScriptedAnswer::json(200, R"({"m":"any"})"));
    server.setAnswer(QStringLiteral("/v1/charge/preauthorization"), ScriptedAnswer::json(200, R"({"m":"put"})"),
                     "PUT");
    EXPECT_EQ(send(QStringLiteral("/v1/charge/preauthorization"), HttpMethod::PUT).payload, R"({"m":"put"})");
    EXPECT_EQ(send(QStringLiteral("/v1/charge/preauthorization"), HttpMethod::POST).payload, R"({"m":"any"})");

    // reset() drops the scripted answers as well as the count, so the same PUT now gets 404.
    server.reset();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(send(QStringLiteral("/v1/charge/preauthorization"), HttpMethod::PUT).statusCode, 404);
}

TEST_F(HttpsTestServerTest, ServesClientsOnOtherThreads)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"ok":true})"));
    int status = -1;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1/statistics")), HttpMethod::POST);
        status = builder.send().statusCode;
    }));
    worker->start();
    EXPECT_TRUE(server.waitForRequestCount(1, 10000));
    // The thread must have finished before status is read: wait() makes its write visible, and the
    // locals captured by reference have to outlive the worker.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(server.lastRequest().path, "/v1/statistics");
    // No second request is coming, so this call runs into its 50 ms limit and returns false.
    EXPECT_FALSE(server.waitForRequestCount(2, 50));
}

} // namespace
