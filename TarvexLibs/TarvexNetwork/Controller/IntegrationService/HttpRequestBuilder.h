#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include "TarvexNetwork/Controller/IntegrationService/HostMapping.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpMethod.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpResponse.h"
#include "TarvexNetwork/Controller/IntegrationService/QNetworkAccessManagerWrapper.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>

namespace tarvex {

class QNetworkReplyWrapper;

namespace HttpRequestHelper {

// One request to the gateway or the terminal-management service: made on a base URL and a
// method, given a path, query items, headers and a JSON body, then sent with send(), which adds
// the terminal's identity headers, signs the request when asked, sends it over verified TLS and
// blocks the calling thread in a local event loop until the answer or the time-out.
//
// Failures: send() throws Exception -1969 when the terminal's identity is incomplete or a header
// value holds a line break (nothing is sent), and -1983 "Request timed out." when the transfer
// time-out expires. Every other outcome (any HTTP status, a refused connection, an untrusted
// certificate) is an ordinary HttpResponse, with status 0 when no HTTP answer came.
class TARVEXNETWORK_EXPORT HttpRequestBuilder
{
public:
    static constexpr int defaultTimeoutMs = 120000;

    // An empty seam means a plain one of the builder's own. The host mapping applies to the URL
    // here, once.
    HttpRequestBuilder(const QUrl &baseUrl, const HttpMethod::HttpMethodEnum &method,
                       std::shared_ptr<QNetworkAccessManagerWrapper> seam = nullptr);
    virtual ~HttpRequestBuilder() = default;

    HttpRequestBuilder(const HttpRequestBuilder &) = delete;
    HttpRequestBuilder &operator=(const HttpRequestBuilder &) = delete;

    QUrl getUrl() const;
    // Replaces the whole path (the base URL's own path too); the text is a fixed route.
    void setUrlPath(const QString &path);
    // Appends one path segment taken from data (an id): it is percent-encoded as a single
    // segment, so "/" or "?" inside it cannot reach another route. An empty segment leaves the
    // path as it is; the segments "." and ".." are refused with Exception -1969.
    void appendPath(const QString &segment);
    // Appends one query item; key and value are percent-encoded, so "&", "=", "+" and "%" in
    // data arrive as themselves. Existing items stay and a key may repeat.
    void addQuery(const QString &key, const QString &value);

    void addHeader(QNetworkRequest::KnownHeaders header, const QByteArray &value);
    void addHeader(const QByteArray &name, const QByteArray &value);
    void addHeader(const QByteArray &name, const QString &value);
    // "Authorization: Bearer <token>".
    void addBearerToken(const QString &token);
    // Compact JSON text as the body, with content type "application/json".
    void setBody(const nlohmann::json &body);

    void setTimeout(int milliseconds);
    int getTimeout() const;
    QByteArray body() const;
    QNetworkRequest request() const;
    HttpMethod::HttpMethodEnum method() const;

    // Marks the request to be signed when it is sent (every send signs anew).
    void addHeaderHMAC();
    bool hasHMAC() const;

    virtual HttpResponse send();
    // Logs the request, waits for the reply and builds the response.
    virtual HttpResponse waitResponse(QNetworkReplyWrapper *reply);
    // Copies the identity values into the request, or throws -1969 naming the missing ones.
    virtual void addDefaultHeaders();
    // Signs a marked request (HMAC-SHA512 in the "Authorization" header).
    virtual void setupHMAC();

    // Process-wide host-mapping rules; a change affects builders constructed afterwards.
    static void setHostMapping(const QList<HostMapping> &mapping);
    static QList<HostMapping> getHostMapping();

    // Process-wide identity values, copied into every request. A value never set (null) is
    // not sent; an empty value is sent as an empty header.
    static void setHeaderTerminalSerialNumber(const QString &value);
    static void setHeaderTerminalModel(const QString &value);
    static void setHeaderManufacturer(const QString &value);
    static void setHeaderSource(const QString &value);
    static void setHeaderTerminalMacAddress(const QString &value);
    static void setHeaderCheckoutId(const QString &value);
    static void setHeaderPosImei(const QString &value);
    static void setHeaderSimCcid(const QString &value);
    static void setHeaderPartnerAppToken(const QString &value);
    static void setHeaderPartnerAppVersion(const QString &value);
    static void setHeaderPartnerAppName(const QString &value);
    static void setHeaderAdministrativePassword(const QString &value);
    static QString getHeaderTerminalMacAddress();
    static QString getHeaderCheckoutId();
    static QString getHeaderPartnerAppToken();
    // Takes the MAC address from the machine's last non-loopback interface (its name when it
    // has no hardware address); with none, the value stays as it was.
    static void setupDeviceMacAddress();

    // Keys whose values are masked in logged bodies, beyond the masking defaults.
    static QStringList sensitiveJsonKeys();

private:
    void applyHostMapping();
    void setIdentityHeader(const QByteArray &name, const QString &value);
    void refuseLineBreaksInHeaders() const;
    QNetworkReplyWrapper *dispatch();

    QUrl m_url;
    int m_timeout = defaultTimeoutMs;
    bool m_hmac = false;
    HttpMethod::HttpMethodEnum m_method;
    QByteArray m_body;
    QNetworkRequest m_request;
    std::shared_ptr<QNetworkAccessManagerWrapper> m_seam;
};

} // namespace HttpRequestHelper
} // namespace tarvex
