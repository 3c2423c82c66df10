/*
 * Checks the network wrappers in two ways. One test sends to the fixture's server and watches how
 * a reply's signal, data and lifetime behave across calls. The other passes a derived access
 * manager to the request builder, which then gets its answer from a canned reply while the
 * fixture's server sees no request.
 */
#include "NetworkTestSupport.h"

#include "TarvexNetwork/Controller/IntegrationService/QNetworkReplyWrapper.h"

#include <QPointer>
#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

namespace {

class NetworkSeamTest : public NetworkTest
{
};

// Direct calls on the seam don't go through the request builder, so the TLS settings are put on
// the request here.
QNetworkRequest trustedRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(NetworkSecuritySettings::sslConfiguration());
    return request;
}

TEST_F(NetworkSeamTest, SeamRelaysFinishedOnceAndReplacesItsManagerOnEveryCall)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"n":1})"));
    QNetworkAccessManagerWrapper seam;

    std::unique_ptr<QNetworkReplyWrapper> first(seam.get(trustedRequest(server.url(QStringLiteral("/one")))));
    QSignalSpy finished(first.get(), &QNetworkReplyWrapper::finished);
    ASSERT_TRUE(finished.wait(5000));
    // One more pass of the event loop lets a queued duplicate arrive, so the count of 1 also rules
    // out a second relay.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(first->readAll(), R"({"n":1})");

    // QPointer turns null when its object is destroyed, so the check after the second call touches
    // no freed memory.
    QPointer<QNetworkReply> firstReply = first->reply();
    ASSERT_TRUE(firstReply);
    std::unique_ptr<QNetworkReplyWrapper> second(
        seam.post(trustedRequest(server.url(QStringLiteral("/two"))), QByteArray("{}")));
    EXPECT_FALSE(firstReply) << "the second call's new manager replaced the first, with its reply";
    EXPECT_EQ(first->reply(), nullptr);

    // Deleting a wrapper leaves its reply to its manager.
    QPointer<QNetworkReply> secondReply = second->reply();
    second.reset();
    EXPECT_TRUE(secondReply);
}

// A derived seam stands in for the network: the builder sends through it and reads the answer
// from its reply wrapper.
class CannedReply : public QNetworkReplyWrapper
{
public:
    // There is no real reply behind this object; the overrides below supply the answer instead.
    CannedReply() : QNetworkReplyWrapper(nullptr) {}
    QNetworkReply::NetworkError error() const override { return QNetworkReply::NoError; }
    QVariant attribute(QNetworkRequest::Attribute code) const override
    {
        return code == QNetworkRequest::HttpStatusCodeAttribute ? QVariant(201) : QVariant();
    }
    QByteArray readAll() override { return R"({"canned":true})"; }
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const override { return {{"x-canned", "1"}}; }
    bool isFinished() const override { return true; }
};

class CannedSeam : public QNetworkAccessManagerWrapper
{
public:
    QNetworkReplyWrapper *put(const QNetworkRequest &request, const QByteArray &data) override
    {
        sentUrl = request.url();
        sentBody = data;
        return new CannedReply;
    }
    QUrl sentUrl;
    QByteArray sentBody;
};

TEST_F(NetworkSeamTest, DerivedSeamStandsInForTheNetwork)
{
    // The test keeps its own share of the seam so it can read what was sent after the builder has
    // used it.
    auto seam = std::make_shared<CannedSeam>();
    HttpRequestBuilder builder(QUrl(QStringLiteral("https://gateway.example/v1")), HttpMethod::PUT, seam);
    builder.setBody(nlohmann::json{{"x", 1}});
    const HttpResponse response = builder.send();
    EXPECT_EQ(seam->sentUrl, QUrl(QStringLiteral("https://gateway.example/v1")));
    EXPECT_EQ(seam->sentBody, R"({"x":1})");
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.payload, R"({"canned":true})");
    EXPECT_EQ(response.headers.size(), 1);
    // The fixture's server was there to be reached, so a count of zero shows that PUT went to the
    // override.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
