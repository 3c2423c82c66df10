#pragma once

// The pieces shared by the tests that start TefStation as a child process in a home of its own:
// a free port for its local API, a port held closed for a server that answers later, its start
// and its end by process id, the wait for a line of its output or for it to serve, the ports it
// listens on, and a request to its local HTTPS API from a client that trusts only the certificate
// the program made for itself. Each test keeps its own bounds.

#include "StationTestSupport.h"

#include "TarvexZevoro/HttpService/LocalApiCertificate.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stationtest {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A port nothing listened on when asked. It is not held: any process of the machine may take it
// before the child does (see waitUntilServing).
inline quint16 freeLocalPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

// A loopback port the test holds from the start: bound, not listening, so a connection to it is
// refused as by a closed port and no other process can take it, until listenWith() hands it to
// a server. A port only looked up as free and let go may be serving someone else by then.
class HeldPort
{
public:
    HeldPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Without SO_REUSEADDR no other socket can bind the port while it is held.
        const bool bound = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) == 0
                           && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) == 0;
        EXPECT_TRUE(bound) << "no loopback port could be held";
        m_port = bound ? ntohs(address.sin_port) : 0;
    }
    ~HeldPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    quint16 port() const { return m_port; }

    // Starts listening on the port; `server` takes the socket over.
    bool listenWith(QTcpServer &server)
    {
        if (m_socket < 0 || ::listen(m_socket, SOMAXCONN) != 0 || !server.setSocketDescriptor(m_socket))
            return false;
        m_socket = -1;
        return true;
    }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// Starts the program with its local API on `port`; false when it did not start.
inline bool startStation(QProcess &process, const QProcessEnvironment &env, quint16 port, const QStringList &options)
{
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TEFSTATION_PROGRAM),
                  QStringList{QStringLiteral("--http-port"), QString::number(port)} + options);
    return process.waitForStarted(10000);
}

// The CPUs this process may run on, in order.
inline QList<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus << cpu;
    }
    return cpus;
}

// The children `process` starts from now on run on these CPUs only, as under "taskset -c".
inline void confineTo(QProcess &process, const QList<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    process.setChildProcessModifier([set] { ::sched_setaffinity(0, sizeof set, &set); });
}

// Ends the child by its process id if it still runs.
inline void killStation(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// Gathers the child's error output into `errors` until it holds `text` (or the child ended).
inline bool waitForOutput(QProcess &process, QByteArray &errors, const QByteArray &text, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        errors += process.readAllStandardError();
        return errors.contains(text) || process.state() == QProcess::NotRunning;
    }, timeoutMs) && errors.contains(text);
}

// Waits until the child started by startStation serves ("TefStation em execução"), gathering its
// error output into `errors`. Its port was free when picked but not held: when another process
// took it first, the child ends saying so and is started again, with the same environment and
// options, on another free port that `port` then names (three times at most).
inline bool waitUntilServing(QProcess &process, QByteArray &errors, quint16 &port, int timeoutMs = 60000)
{
    for (int restarts = 0;; ++restarts) {
        if (waitForOutput(process, errors, "TefStation em execução", timeoutMs))
            return true;
        if (process.state() != QProcess::NotRunning)
            return false;
        errors += process.readAllStandardError();
        QStringList arguments = process.arguments();
        const QByteArray taken = QStringLiteral("A porta %1 da API local está em uso.").arg(port).toUtf8();
        if (restarts == 3 || !errors.contains(taken) || arguments.size() < 2
            || arguments.at(1) != QString::number(port))
            return false;
        port = freeLocalPort();
        arguments[1] = QString::number(port);
        process.start(process.program(), arguments);
        if (!process.waitForStarted(10000))
            return false;
    }
}

// The TCP ports the process listens on, as the system's socket table shows them.
inline QList<quint16> listeningPorts(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    // The process's sockets, by inode.
    QSet<QByteArray> inodes;
    const QDir descriptors(proc + QStringLiteral("fd"));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(descriptors.filePath(name));
        const ssize_t size = ::readlink(path.constData(), target, sizeof target - 1);
        const QByteArray link(target, size > 0 ? size : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8).chopped(1));
    }
    QList<quint16> ports;
    for (const char *table : {"net/tcp", "net/tcp6"}) {
        QFile file(proc + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        // "sl local_address rem_address st ... uid timeout inode ...", LISTEN being state 0A.
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields.at(3) == "0A" && inodes.contains(fields.at(9)))
                ports << quint16(fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(nullptr, 16));
        }
    }
    return ports;
}

// The certificate the program made for its local API at its first start; null when there is none.
inline QSslCertificate localApiCertificate(const StationHome &home)
{
    QFile file(QDir(home.home()).filePath(QStringLiteral("AppData/")
                                          + QLatin1String(tarvex::LocalApiCertificate::kCertificateFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

// One request to the local API as a point-of-sale program sends it, trusting only `pinned`, sent
// without waiting for its reply; the reply is the caller's to delete.
inline QNetworkReply *startPinned(QNetworkAccessManager &manager, quint16 port, const QSslCertificate &pinned,
                                  const QByteArray &method, const QString &path, const QByteArray &body,
                                  const Headers &headers = {})
{
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({pinned});
    request.setSslConfiguration(ssl);
    request.setRawHeader("Authorization", "Bearer pdv");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return manager.sendCustomRequest(request, method, body);
}

// The same request, waiting for the reply at most `timeoutMs`. The reply, finished or not, is the
// caller's to delete.
inline QNetworkReply *sendPinned(QNetworkAccessManager &manager, quint16 port, const QSslCertificate &pinned,
                                 const QByteArray &method, const QString &path, const QByteArray &body,
                                 const Headers &headers, int timeoutMs)
{
    QNetworkReply *reply = startPinned(manager, port, pinned, method, path, body, headers);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reply;
}

// The status and the body of a reply; without an HTTP answer, the reason it failed (or
// "no answer" when none came in time). The reply is deleted later.
inline std::pair<int, QByteArray> statusAndBody(QNetworkReply *reply)
{
    std::pair<int, QByteArray> answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                      reply->isFinished() ? reply->readAll() : QByteArray("no answer")};
    if (reply->error() != QNetworkReply::NoError && answer.first == 0)
        answer.second = reply->errorString().toUtf8();
    reply->deleteLater();
    return answer;
}

} // namespace stationtest
