#pragma once

// The pieces shared by the tests that start TefStation as a child process in a home of its own:
// a free port for its local API, its start and its end by process id, the wait for a line of its
// output, and a request to its local HTTPS API from a client that trusts only the certificate the
// program made for itself. Each test keeps its own bounds.

#include "StationTestSupport.h"

#include "TarvexZevoro/HttpService/LocalApiCertificate.h"

#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <utility>

namespace stationtest {

using Headers = QList<QPair<QByteArray, QByteArray>>;

inline quint16 freeLocalPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

// Starts the program with its local API on `port`; false when it did not start.
inline bool startStation(QProcess &process, const QProcessEnvironment &env, quint16 port, const QStringList &options)
{
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TEFSTATION_PROGRAM),
                  QStringList{QStringLiteral("--http-port"), QString::number(port)} + options);
    return process.waitForStarted(10000);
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

// The certificate the program made for its local API at its first start; null when there is none.
inline QSslCertificate localApiCertificate(const StationHome &home)
{
    QFile file(QDir(home.home()).filePath(QStringLiteral("AppData/")
                                          + QLatin1String(tarvex::LocalApiCertificate::kCertificateFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

// One request to the local API as a point-of-sale program sends it, trusting only `pinned`;
// waits for the reply at most `timeoutMs`. The reply, finished or not, is the caller's to delete.
inline QNetworkReply *sendPinned(QNetworkAccessManager &manager, quint16 port, const QSslCertificate &pinned,
                                 const QByteArray &method, const QString &path, const QByteArray &body,
                                 const Headers &headers, int timeoutMs)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({pinned});
    request.setSslConfiguration(ssl);
    request.setRawHeader("Authorization", "Bearer pdv");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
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
