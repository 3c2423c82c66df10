#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace tarvex::HttpRequestHelper {

// What came back for one request. Any HTTP status is an ordinary response; interpreting it is
// the caller's business.
struct HttpResponse
{
    // 0 when no HTTP status arrived (refused connection, unknown host, TLS failure, ...).
    int statusCode = 0;
    // Raw response headers, name and value, in the order received.
    QList<QPair<QByteArray, QByteArray>> headers;
    // The whole body as received; may be empty.
    QByteArray payload;
};

} // namespace tarvex::HttpRequestHelper
