/*
 * Runs a scripted HTTPS server on a thread of its own and keeps a record of what it receives. The
 * test thread puts answers into a shared, mutex-guarded book; the server thread records each
 * request there, picks an answer and sends it at once, after a delay, or not at all. Server
 * objects are created, used and deleted on the server thread through blocking calls, so the
 * constructor returns with the port already known. The test reads the record through copies and
 * can wait for requests to arrive.
 */
#include "TestSupport/HttpsTestServer.h"

#include <QAbstractHttpServer>
#include <QDeadlineTimer>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <deque>
#include <functional>

namespace tarvex::test {

// Returns the first match. A header that is present without a value gives an empty but non-null
// array, which is how hasHeader tells it from an absent one.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second.isNull() ? QByteArray("") : h.second;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return !header(name).isNull();
}

// Sets no header itself; write() adds the JSON content type when the body is not empty.
ScriptedAnswer ScriptedAnswer::json(int status, const QByteArray &body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

ScriptedAnswer ScriptedAnswer::hang()
{
    ScriptedAnswer a;
    a.neverAnswer = true;
    return a;
}

namespace {

// Yields the upper-case names that script keys are built from. Keys are compared exactly, so an
// answer set for "post" would not match a POST request.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// Scripts and records, shared between the server thread and the test thread.
struct Book
{
    mutable QMutex mutex;
    // Woken for each recorded request; waitForRequestCount sleeps on it with the mutex above.
    mutable QWaitCondition arrived;
    QHash<QString, ScriptedAnswer> fixed;             // key: "METHOD path" or " path"
    QHash<QString, std::deque<ScriptedAnswer>> queued; // same keys
    // reset() restores this same value, so the two must be changed together.
    ScriptedAnswer fallback = ScriptedAnswer::json(404, {});
    QList<RecordedRequest> requests;

    // An empty method stands for any method: "POST /v1/charge" is specific, " /v1/charge" is not.
    static QString key(const QByteArray &method, const QString &path)
    {
        return QString::fromLatin1(method) + QLatin1Char(' ') + path;
    }

    // Records the request and picks its answer.
    ScriptedAnswer take(RecordedRequest request)
    {
        QMutexLocker lock(&mutex);
        // Both keys are built before the request is moved into the list below, as its method and
        // path are gone afterwards.
        const QString specific = key(request.method, request.path);
        const QString any = key({}, request.path);
        requests.append(std::move(request));
        arrived.wakeAll();
        // Queued answers come before fixed ones, and within each group the specific key comes
        // before the general one. With X queued for any method on /a and Y fixed for GET /a, the
        // first GET receives X and the next one Y. A used-up queue stays in the hash, hence the
        // check for empty.
        for (const QString &k : {specific, any}) {
            auto q = queued.find(k);
            if (q != queued.end() && !q->empty()) {
                ScriptedAnswer a = q->front();
                q->pop_front();
                return a;
            }
        }
        for (const QString &k : {specific, any}) {
            auto f = fixed.constFind(k);
            if (f != fixed.constEnd())
                return *f;
        }
        return fallback;
    }
};

// Takes over every request itself by returning true from handleRequest, so no routing is involved.
// Lives on the server thread and reaches the test's scripts only through the locked take().
class Server : public QAbstractHttpServer
{
public:
    explicit Server(Book &book) : m_book(book) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        RecordedRequest r;
        r.method = methodName(request.method());
        // Keeps percent-encoding, so the path compares equal to the wire form used in the scripts.
        r.path = request.url().path(QUrl::FullyEncoded);
        r.query = request.query();
        r.headers = request.headers();
        r.body = request.body();
        const bool head = r.method == "HEAD";
        const ScriptedAnswer answer = m_book.take(std::move(r));
        // Counts as handled although nothing is written, which leaves the connection open and
        // silent.
        if (answer.neverAnswer)
            return true;

        // The responder only points at the socket and at the connection's request object;
        // both live until the connection closes, so it may be kept for a delayed answer.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        // Becomes null when the socket is destroyed, so a delayed answer does not write to a
        // client that has left.
        QPointer<QTcpSocket> guard(socket);
        auto reply = [responder, guard, answer, head]() {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            write(*responder, answer, head);
        };
        // The timer leaves the event loop free for other connections, and with the socket as its
        // context it is dropped if the socket is destroyed first.
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, socket, reply);
        else
            reply();
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    // Writes status line, headers and body, in the order HTTP needs. A HEAD request gets the
    // Content-Length of the scripted body but not the body: a 16-byte body is announced as 16 and
    // no bytes follow.
    static void write(QHttpServerResponder &responder, const ScriptedAnswer &answer, bool head)
    {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
        bool hasType = false;
        for (const auto &h : answer.headers) {
            hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            responder.writeHeader(h.first, h.second);
        }
        if (!hasType && !answer.body.isEmpty())
            responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        if (head || answer.body.isEmpty())
            responder.writeBody("", 0);
        else
            responder.writeBody(answer.body);
    }

    // Owned by Private, which deletes the server before the book goes away.
    Book &m_book;
};

} // namespace

struct HttpsTestServer::Private
{
    TestCertificates certificates;
    Book book;
    QThread thread;
    QObject *context = nullptr;  // lives in `thread`
    Server *server = nullptr;    // lives in `thread`
    quint16 port = 0;

    // Runs the job on the server thread and returns when it is done. The thread's event loop must
    // be running, and a call from the server thread itself would deadlock.
    void runInThread(const std::function<void()> &job)
    {
        QMetaObject::invokeMethod(context, job, Qt::BlockingQueuedConnection);
    }
};

HttpsTestServer::HttpsTestServer(const TestCertificates &certificates)
    : d(std::make_unique<Private>())
{
    d->certificates = certificates;
    d->thread.setObjectName(QStringLiteral("HttpsTestServer"));
    // Has no parent, since an object with a parent cannot be moved to another thread.
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    d->runInThread([this] {
        // Created here and not on the calling thread, so that the server and its sockets belong to
        // the thread whose event loop serves them.
        d->server = new Server(d->book);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificateChain({d->certificates.serverCertificate, d->certificates.caCertificate});
        conf.setPrivateKey(d->certificates.serverKey);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients present no certificate
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        d->server->sslSetup(conf);
        // Port 0 lets the system choose a free port, so servers in parallel tests do not collide.
        // The result stays 0 when listening fails, which isListening() reports.
        d->port = d->server->listen(QHostAddress::LocalHost, 0);
    });
}

// Deletes the objects on the thread they live in and only then stops it. After quit() the event
// loop would no longer run the job, and the blocking call would not return.
HttpsTestServer::~HttpsTestServer()
{
    d->runInThread([this] {
        delete d->server;
        d->server = nullptr;
        delete d->context;
        d->context = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
}

bool HttpsTestServer::isListening() const
{
    return d->port != 0 && !d->certificates.isNull();
}

quint16 HttpsTestServer::port() const
{
    return d->port;
}

QUrl HttpsTestServer::url(const QString &path) const
{
    // The path is filled in last, so a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(d->port).arg(path));
}

QUrl HttpsTestServer::localhostUrl(const QString &path) const
{
    return QUrl(QStringLiteral("https://localhost:%1%2").arg(d->port).arg(path));
}

QSslCertificate HttpsTestServer::caCertificate() const
{
    return d->certificates.caCertificate;
}

QSslCertificate HttpsTestServer::serverCertificate() const
{
    return d->certificates.serverCertificate;
}

// Replaces an earlier answer for the same path and method, and applies from the next request on.
// An answer already picked is a copy and goes out unchanged.
void HttpsTestServer::setAnswer(const QString &path, const ScriptedAnswer &answer, const QByteArray &method)
{
    QMutexLocker lock(&d->book.mutex);
    d->book.fixed.insert(Book::key(method, path), answer);
}

void HttpsTestServer::queueAnswer(const QString &path, const ScriptedAnswer &answer, const QByteArray &method)
{
    QMutexLocker lock(&d->book.mutex);
    d->book.queued[Book::key(method, path)].push_back(answer);
}

void HttpsTestServer::setDefaultAnswer(const ScriptedAnswer &answer)
{
    QMutexLocker lock(&d->book.mutex);
    d->book.fallback = answer;
}

void HttpsTestServer::reset()
{
    QMutexLocker lock(&d->book.mutex);
    d->book.fixed.clear();
    d->book.queued.clear();
    d->book.fallback = ScriptedAnswer::json(404, {});
    d->book.requests.clear();
}

QList<RecordedRequest> HttpsTestServer::requests() const
{
    QMutexLocker lock(&d->book.mutex);
    return d->book.requests;
}

QList<RecordedRequest> HttpsTestServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    // Works on the copy from requests() without locking here, because the mutex is not recursive
    // and a second lock would deadlock.
    for (const RecordedRequest &r : requests()) {
        if (r.path == path)
            matching << r;
    }
    return matching;
}

int HttpsTestServer::requestCount() const
{
    QMutexLocker lock(&d->book.mutex);
    return static_cast<int>(d->book.requests.size());
}

RecordedRequest HttpsTestServer::lastRequest() const
{
    QMutexLocker lock(&d->book.mutex);
    return d->book.requests.isEmpty() ? RecordedRequest{} : d->book.requests.constLast();
}

void HttpsTestServer::clearRequests()
{
    QMutexLocker lock(&d->book.mutex);
    d->book.requests.clear();
}

bool HttpsTestServer::waitForRequestCount(int count, int timeoutMs) const
{
    // One deadline spans all waits, so wake-ups do not extend it: with 1000 ms for three requests,
    // arrivals at 400 and 800 leave 200 ms for the third.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&d->book.mutex);
    while (d->book.requests.size() < count) {
        // Waiting releases the mutex so the server can record, and takes it again before
        // returning. After a time-out the count is checked once more, as a request may have
        // arrived at the last moment.
        if (!d->book.arrived.wait(&d->book.mutex, deadline))
            return d->book.requests.size() >= count;
    }
    return true;
}

} // namespace tarvex::test
