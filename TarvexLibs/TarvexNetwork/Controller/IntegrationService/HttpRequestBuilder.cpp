#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"

#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"
#include "TarvexNetwork/Controller/IntegrationService/QNetworkReplyWrapper.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QMutex>
#include <QUrlQuery>

namespace tarvex::HttpRequestHelper {
namespace {

QMutex localMutex;               // guards hostMapping only
QList<HostMapping> hostMapping;  // process-wide rules

// A body as it may appear in a log: JSON with its secrets masked, anything else by its length.
QString bodyForLog(const QByteArray &body)
{
    const qsizetype end = body.indexOf('\0');
    const QByteArray text = end < 0 ? body : body.left(end);
    if (text.isEmpty())
        return {};
    if (!nlohmann::json::accept(text.constData(), text.constData() + text.size()))
        return QStringLiteral("<%1 bytes, not JSON>").arg(body.size());
    return StringUtils::getMaskedJson(QString::fromUtf8(text), HttpRequestBuilder::sensitiveJsonKeys());
}

} // namespace

HttpRequestBuilder::HttpRequestBuilder(const QUrl &baseUrl, const HttpMethod::HttpMethodEnum &method,
                                       std::shared_ptr<QNetworkAccessManagerWrapper> seam)
    : m_url(baseUrl)
    , m_method(method)
    , m_seam(seam ? std::move(seam) : std::make_shared<QNetworkAccessManagerWrapper>())
{
    applyHostMapping();
}

void HttpRequestBuilder::applyHostMapping()
{
    const QList<HostMapping> rules = getHostMapping();
    const QString text = m_url.toString();
    for (const HostMapping &rule : rules) {
        if (!text.contains(rule.origin))
            continue;
        bool isPort = false;
        const int port = rule.destination.toInt(&isPort, 10);
        if (isPort) {
            m_url.setPort(port);
            return;
        }
        QUrl destination(rule.destination, QUrl::TolerantMode);
        // "host:port" reads as a scheme named after the host; a destination without a host is
        // taken as one written without a scheme.
        if (destination.scheme().isEmpty() || destination.host().isEmpty())
            destination = QUrl(m_url.scheme() + QStringLiteral("://") + rule.destination, QUrl::TolerantMode);
        m_url.setScheme(destination.scheme());
        m_url.setHost(destination.host(QUrl::FullyDecoded));
        m_url.setPort(destination.port());
        return;
    }
}

QUrl HttpRequestBuilder::getUrl() const
{
    return m_url;
}

void HttpRequestBuilder::setUrlPath(const QString &path)
{
    m_url.setPath(path);
}

void HttpRequestBuilder::appendPath(const QString &segment)
{
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        throw Exception(Exception::CODE(-1969), QStringLiteral("Http request invalid path segment: %1").arg(segment));
    QString path = QDir::cleanPath(m_url.path(QUrl::FullyEncoded));
    if (!segment.isEmpty()) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    m_url.setPath(path, QUrl::TolerantMode);
}

void HttpRequestBuilder::addQuery(const QString &key, const QString &value)
{
    QUrlQuery query(m_url);
    query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                       QString::fromLatin1(QUrl::toPercentEncoding(value)));
    m_url.setQuery(query);
}

void HttpRequestBuilder::addHeader(QNetworkRequest::KnownHeaders header, const QByteArray &value)
{
    m_request.setHeader(header, value);
}

void HttpRequestBuilder::addHeader(const QByteArray &name, const QByteArray &value)
{
    m_request.setRawHeader(name, value);
}

void HttpRequestBuilder::addHeader(const QByteArray &name, const QString &value)
{
    m_request.setRawHeader(name, value.toUtf8());
}

void HttpRequestBuilder::addBearerToken(const QString &token)
{
    m_request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
}

void HttpRequestBuilder::setBody(const nlohmann::json &body)
{
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    m_body = QByteArray::fromStdString(body.dump());
}

void HttpRequestBuilder::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
}

int HttpRequestBuilder::getTimeout() const
{
    return m_timeout;
}

QByteArray HttpRequestBuilder::body() const
{
    return m_body;
}

QNetworkRequest HttpRequestBuilder::request() const
{
    return m_request;
}

HttpMethod::HttpMethodEnum HttpRequestBuilder::method() const
{
    return m_method;
}

void HttpRequestBuilder::addHeaderHMAC()
{
    m_hmac = true;
}

bool HttpRequestBuilder::hasHMAC() const
{
    return m_hmac;
}

void HttpRequestBuilder::refuseLineBreaksInHeaders() const
{
    QStringList refused;
    const QList<QByteArray> names = m_request.rawHeaderList();
    for (const QByteArray &name : names) {
        const QByteArray value = m_request.rawHeader(name);
        if (value.contains('\r') || value.contains('\n') || name.contains('\r') || name.contains('\n'))
            refused << QString::fromLatin1(name.simplified());
    }
    // A line break would end the header and start another one of the sender's choosing.
    if (!refused.isEmpty())
        throw Exception(Exception::CODE(-1969),
                        QStringLiteral("Http request invalid header values: %1").arg(refused.join(QStringLiteral(", "))));
}

QNetworkReplyWrapper *HttpRequestBuilder::dispatch()
{
    switch (m_method) {
    case HttpMethod::GET:
        if (!m_body.isEmpty())
            return m_seam->sendCustomRequest(m_request, HttpMethod::toString(m_method), m_body);
        return m_seam->get(m_request);
    case HttpMethod::PUT:
        return m_seam->put(m_request, m_body);
    case HttpMethod::DELETE:
        return m_seam->deleteResource(m_request);
    case HttpMethod::HEAD:
        return m_seam->head(m_request);
    default:
        return m_seam->post(m_request, m_body);
    }
}

HttpResponse HttpRequestBuilder::send()
{
    addDefaultHeaders();
    m_request.setUrl(m_url);
    m_request.setTransferTimeout(m_timeout);
    setupHMAC();
    refuseLineBreaksInHeaders();
    // The server proves its identity: chain and host name are verified against the system
    // store and the deployment's own CAs. A failed check ends the request without an answer.
    m_request.setSslConfiguration(NetworkSecuritySettings::sslConfiguration());

    std::unique_ptr<QNetworkReplyWrapper> reply(dispatch());
    return waitResponse(reply.get());
}

HttpResponse HttpRequestBuilder::waitResponse(QNetworkReplyWrapper *reply)
{
    qDebug().noquote() << "Request Url: " << m_url << "\nRequest Payload: " << bodyForLog(m_body);

    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReplyWrapper::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
    }

    // Qt ends a transfer whose time-out expired as a cancelled operation; nothing else cancels
    // a request of this builder, so both kinds mean the time-out.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        throw Exception(Exception::CODE(-1983), QStringLiteral("Request timed out."));

    HttpResponse response;
    response.payload = reply->readAll();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();

    if (response.statusCode != 200) {
        qDebug().noquote() << "Response statusCode: [" << response.statusCode << "]"
                           << "\nResponse errorString: [" << reply->errorString() << "]"
                           << "\nResponse payload:\n"
                           << bodyForLog(response.payload);
    }
    return response;
}

void HttpRequestBuilder::setHostMapping(const QList<HostMapping> &mapping)
{
    QMutexLocker lock(&localMutex);
    hostMapping = mapping;
}

QList<HostMapping> HttpRequestBuilder::getHostMapping()
{
    QMutexLocker lock(&localMutex);
    return hostMapping;
}

QStringList HttpRequestBuilder::sensitiveJsonKeys()
{
    return {QStringLiteral("accessToken"), QStringLiteral("refreshToken"), QStringLiteral("activationCode"),
            QStringLiteral("workingKey"), QStringLiteral("AdministrativePassword"),
            // The activation answer carries the new administrator password and its unlock key.
            QStringLiteral("newAdminPassword"), QStringLiteral("puk"),
            // Card data of the gateway's charge and cancel bodies: EMV data can carry the PAN and
            // a track 2 equivalent, and the expiry and holder name complete a card.
            QStringLiteral("pan"), QStringLiteral("emvTags"), QStringLiteral("tarvexEmvTags1Ac"),
            QStringLiteral("tarvexEmvTags2Ac"), QStringLiteral("fncResult"), QStringLiteral("encryptedData"),
            QStringLiteral("cardholderName"), QStringLiteral("expirationMonth"), QStringLiteral("expirationYear"),
            QStringLiteral("cardExpirationMonth"), QStringLiteral("cardExpirationYear"),
            // The key serial number that goes with a PIN block or encrypted referral answers.
            QStringLiteral("ksn"),
            // What the cardholder or driver typed: the driver's code of a fleet charge, and the
            // values of key/value lists (the pre-payment answers - document, phone, client id -
            // sent as a charge's or the terminal-management service's "metadata"). The keys stay
            // readable.
            QStringLiteral("licenseCode"), QStringLiteral("value")};
}

} // namespace tarvex::HttpRequestHelper
