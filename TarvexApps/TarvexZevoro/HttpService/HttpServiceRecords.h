#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <exception>
#include <functional>

namespace tarvex {

// A request of the local API as its handlers see it: a plain copy of the framework's request,
// so that a handler can run on any thread after the connection's request object is gone.
struct TARVEXZEVORO_EXPORT HttpServiceRequest
{
    HttpServiceRequest() = default;
    explicit HttpServiceRequest(const QHttpServerRequest &request);

    // A header's value; header names are matched without regard to case, as HTTP defines them
    // (clients and proxies change their case). Empty when absent.
    QString header(const QString &name) const;
    // A query item with QUrlQuery's default decoding; empty when absent.
    QString queryItem(const QString &name) const;

    QUrl url;
    QUrlQuery query;
    QHttpServerRequest::Method method = QHttpServerRequest::Method::Unknown;
    // Header name as received -> value.
    QVariantMap headers;
    QByteArray body;
    QHostAddress remoteAddress;
};

// An answer of the local API before it becomes the framework's answer.
struct TARVEXZEVORO_EXPORT HttpServiceResponse
{
    // Empty for an answer without body.
    QByteArray mimeType;
    QByteArray body;
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;

    // The framework's answer with the three cross-origin headers every handler answer carries.
    QHttpServerResponse toResponse() const;
};

using HttpServiceHandler = std::function<HttpServiceResponse(const HttpServiceRequest &)>;

// The list of request headers a browser client may send, as the point-of-sale programs expect it.
TARVEXZEVORO_EXPORT QByteArray httpServiceAllowedHeaders();

// A JSON answer with the given body and status 200.
TARVEXZEVORO_EXPORT HttpServiceResponse jsonResponse(const QByteArray &body);

// An error envelope with one error: the code, the fixed text of the code as message and
// `message` as description.
TARVEXZEVORO_EXPORT HttpServiceResponse createErrorResponse(const int &code, const QString &message,
                                                            QHttpServerResponder::StatusCode status);

// The error of a request whose handler failed with an exception other than the system's own:
// -2000, described by the exception's text; a JSON parse error only by the library's id and byte
// position, never with the input.
TARVEXZEVORO_EXPORT Exception failedRequestError(const std::exception &error);

// Runs the handler; whatever it throws becomes a 400 error answer (the system's own errors with
// their code, anything else with -2000). A JSON parse error is described by the library's id and
// byte position only, never with the input.
TARVEXZEVORO_EXPORT HttpServiceResponse handleNoexcept(const HttpServiceRequest &request,
                                                       const HttpServiceHandler &handler);

} // namespace tarvex
