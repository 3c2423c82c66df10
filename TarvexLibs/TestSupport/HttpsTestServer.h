#pragma once

#include "TestSupport/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace tarvex::test {

// One request as the test server received it.
struct RecordedRequest
{
    QByteArray method;  // "GET", "POST", "PUT", "DELETE", "HEAD", ...
    QString path;       // as it came on the wire (percent-encoding kept)
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;

    // Value of a header, looked up without regard to case; a null array when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// What the server plays back for a request.
struct ScriptedAnswer
{
    int status = 200;
    QByteArray body;
    // Extra response headers. Without a "Content-Type" among them a non-empty body is sent
    // as "application/json".
    QList<QPair<QByteArray, QByteArray>> headers;
    // The answer is sent this long after the request arrived; the server keeps serving other
    // connections meanwhile.
    int delayMs = 0;
    // The request is recorded and never answered: the connection stays open and silent until
    // the client gives up, which is how a hung server looks to a client with a short time-out.
    bool neverAnswer = false;

    static ScriptedAnswer json(int status, const QByteArray &body);
    static ScriptedAnswer hang();
};

// A loopback HTTPS server for the tests of the network clients. It runs on a thread of its own,
// so it answers whether or not the thread of the test runs an event loop, records every
// request, and plays the answers that the test scripted per path.
//
//   HttpsTestServer server;                                  // listens on 127.0.0.1, any port
//   server.setAnswer("/v1/charge", ScriptedAnswer::json(200, R"({"success":true})"));
//   ... point the client at server.url() and trust server.caCertificate() ...
//   EXPECT_EQ(server.lastRequest().method, "POST");
//
// Paths without a script get the default answer: 404 with an empty body.
class HttpsTestServer
{
public:
    // Serves the given certificate chain. The default chain is the process-wide one, whose CA
    // a trusting client adds; `TestCertificates::generate()` gives a server nobody trusts.
    explicit HttpsTestServer(const TestCertificates &certificates = TestCertificates::shared());
    ~HttpsTestServer();

    HttpsTestServer(const HttpsTestServer &) = delete;
    HttpsTestServer &operator=(const HttpsTestServer &) = delete;

    bool isListening() const;
    quint16 port() const;
    // "https://127.0.0.1:<port>" followed by the path.
    QUrl url(const QString &path = QString()) const;
    // "https://localhost:<port>" followed by the path.
    QUrl localhostUrl(const QString &path = QString()) const;
    QSslCertificate caCertificate() const;
    QSslCertificate serverCertificate() const;

    // The answer for every request to `path` (exact match on the wire form of the path). With
    // a method, it applies to that method only and wins over an answer for any method.
    void setAnswer(const QString &path, const ScriptedAnswer &answer, const QByteArray &method = {});
    // Answers used once each, in order, before the answer set with setAnswer (for example
    // 401 then 200 for a request that is sent again after a token renewal).
    void queueAnswer(const QString &path, const ScriptedAnswer &answer, const QByteArray &method = {});
    void setDefaultAnswer(const ScriptedAnswer &answer);
    // Forgets every script and every recorded request.
    void reset();

    QList<RecordedRequest> requests() const;
    // The requests received for `path`, in the order received.
    QList<RecordedRequest> requestsTo(const QString &path) const;
    int requestCount() const;
    // The last request received; an empty record when there was none.
    RecordedRequest lastRequest() const;
    void clearRequests();
    // Waits until at least `count` requests have arrived; for clients running on other threads.
    bool waitForRequestCount(int count, int timeoutMs) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarvex::test
