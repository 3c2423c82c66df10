#pragma once

// A client of the local HTTPS API for the tests: it trusts only the certificate it is given
// (the server's own, pinned) and waits for each answer in a local event loop, with a bound.

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace zevorotest {

struct ApiReply
{
    // Stays 0 when no HTTP answer came, as after a timeout or a failed TLS handshake; `error` then
    // tells why.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QList<QNetworkReply::RawHeaderPair> headers;

    // With exceptions off, a body that is not JSON, an empty one included, gives a discarded value
    // instead of throwing; `is_discarded()` tells.
    nlohmann::json json() const { return nlohmann::json::parse(body.toStdString(), nullptr, false); }
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

class ApiClient
{
public:
    using Headers = std::map<QByteArray, QByteArray>;

    ApiClient(quint16 port, const QSslCertificate &pinned) : m_port(port)
    {
        m_ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default list, so a certificate signed by a system authority is refused too.
        m_ssl.setCaCertificates({pinned});
        m_ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // Sent with the token "Bearer test" unless the headers name "Authorization" themselves.
    ApiReply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                  Headers headers = {{"Authorization", "Bearer test"}}, int boundMs = 20000)
    {
        return finish(start(method, pathAndQuery, body, std::move(headers)), boundMs);
    }

    // Starts a request and leaves it running; `finish` waits for it.
    QNetworkReply *start(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                         Headers headers = {{"Authorization", "Bearer test"}})
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery)));
        request.setSslConfiguration(m_ssl);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // Set after the caller's headers, so with a body this replaces a "Content-Type" given
        // there.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return m_manager.sendCustomRequest(request, method, body);
    }

    static ApiReply finish(QNetworkReply *reply, int boundMs = 20000)
    {
        // A reply that has finished does not signal it again; waiting for it would last the whole
        // bound.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The loop is the timer's context, so a timer still pending when the answer comes goes
            // with the loop.
            QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ApiReply answer;
        if (!reply->isFinished()) {
            reply->abort();
            // Filled in by hand, because an aborted reply would report a cancelled operation and
            // not a timeout.
            answer.errorText = QStringLiteral("no answer within the bound");
            answer.error = QNetworkReply::TimeoutError;
        } else {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.error = reply->error();
            answer.errorText = reply->errorString();
            answer.headers = reply->rawHeaderPairs();
        }
        reply->deleteLater();
        return answer;
    }

    ApiReply post(const QString &pathAndQuery, const QByteArray &body = {}) { return send("POST", pathAndQuery, body); }
    ApiReply get(const QString &pathAndQuery) { return send("GET", pathAndQuery); }

private:
    quint16 m_port;
    QSslConfiguration m_ssl;
    // Owns the replies of `start`, so they have to be finished before the client is destroyed.
    QNetworkAccessManager m_manager;
};

} // namespace zevorotest
