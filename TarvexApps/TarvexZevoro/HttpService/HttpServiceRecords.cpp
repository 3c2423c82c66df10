/*
 * Copies a framework request into a plain value, runs a handler on it and turns the result, or
 * what was thrown, into an answer. On failure handleNoexcept takes the code and text from the
 * system's own exception, or from failedRequestError for a standard one, and createErrorResponse
 * wraps them in a JSON envelope. Answers stay plain values until toResponse adds the cross-origin
 * headers.
 */
#include "TarvexZevoro/HttpService/HttpServiceRecords.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace tarvex {

HttpServiceRequest::HttpServiceRequest(const QHttpServerRequest &request)
    : url(request.url())
    , query(request.query())
    , method(request.method())
    , body(request.body())
    , remoteAddress(request.remoteAddress())
{
    // Insert replaces the value of an equal key, so a header sent twice keeps the later one; names
    // that differ in case stay separate entries.
    for (const auto &[name, value] : request.headers())
        headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
}

QString HttpServiceRequest::header(const QString &name) const
{
    // The exact spelling is a map lookup; when it fails, the keys are scanned in sorted order and
    // the first that matches without case wins. An exact match with an empty value still ends the
    // search.
    const auto exact = headers.constFind(name);
    if (exact != headers.constEnd())
        return exact.value().toString();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

QString HttpServiceRequest::queryItem(const QString &name) const
{
    return query.queryItemValue(name);
}

QByteArray httpServiceAllowedHeaders()
{
    return QByteArrayLiteral("accept-version,access-control-allow-origin,qvt-aplicacao,qvt-message-id,"
                             "qvt-session-id,qvt-work-id,authorization,quelmpayteftoken");
}

QHttpServerResponse HttpServiceResponse::toResponse() const
{
    QHttpServerResponse response(mimeType, body, status);
    response.addHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
    response.addHeader(QByteArrayLiteral("Access-Control-Request-Headers"), httpServiceAllowedHeaders());
    response.addHeader(QByteArrayLiteral("Access-Control-Request-Method"), QByteArrayLiteral("GET,POST,OPTION"));
    return response;
}

HttpServiceResponse jsonResponse(const QByteArray &body)
{
    return HttpServiceResponse{QByteArrayLiteral("application/json"), body, QHttpServerResponder::StatusCode::Ok};
}

HttpServiceResponse createErrorResponse(const int &code, const QString &message,
                                        QHttpServerResponder::StatusCode status)
{
    Models::AbstractResponseModel model;
    model.success = false;
    Models::Error error;
    error.errorCode = code;
    // The code selects the fixed text through a temporary Exception, while the caller's text goes
    // into the description.
    error.message = Exception(Exception::CODE(code)).displayMessage();
    error.description = message;
    model.errors.push_back(error);
    const nlohmann::json json = model;
    // The log gets the envelope indented, the body the compact form. The description is in both,
    // so the text passed in must be fit for the log.
    qDebug().noquote() << "HttpServerResponse:" << QString::fromStdString(json.dump(1));
    return HttpServiceResponse{QByteArrayLiteral("application/json"), QByteArray::fromStdString(json.dump()), status};
}

namespace {

// The library's parse errors quote the text they stopped at; the description keeps the error id
// and the byte position, so no part of the body reaches the answer or the log.
QString describe(const nlohmann::json::parse_error &error)
{
    return QStringLiteral("[json.exception.parse_error.%1] parse error at byte %2")
        .arg(error.id)
        .arg(static_cast<qulonglong>(error.byte));
}

} // namespace

Exception failedRequestError(const std::exception &error)
{
    // The reference keeps the thrown object's dynamic type, so a parse error caught as
    // std::exception is still recognised here; for other types the cast gives null.
    if (const auto *parse = dynamic_cast<const nlohmann::json::parse_error *>(&error))
        return Exception(Exception::CODE(-2000), describe(*parse));
    return Exception(Exception::CODE(-2000), QString::fromUtf8(error.what()));
}

HttpServiceResponse handleNoexcept(const HttpServiceRequest &request, const HttpServiceHandler &handler)
{
    try {
        // An empty handler throws std::bad_function_call here, which ends as a -2000 answer like
        // other standard exceptions.
        return handler(request);
    } catch (const Exception &exception) {
        // The exception's own display text when it has one; otherwise its description, which
        // says more than the fixed text already carried in the error's message.
        const QString text = exception.displayText.isEmpty() ? exception.description() : exception.displayText;
        qCritical().noquote() << "Catched Exception!" << "Code:" << exception.code << "Message:" << text;
        return createErrorResponse(exception.code, text, QHttpServerResponder::StatusCode::BadRequest);
    } catch (const std::exception &error) {
        const Exception failed = failedRequestError(error);
        qCritical().noquote() << "Catched std::exception!" << "Message:" << failed.description();
        return createErrorResponse(failed.code, failed.description(), QHttpServerResponder::StatusCode::BadRequest);
    }
}

} // namespace tarvex
