/*
 * Maps a request method to its verb; the default branch serves POST itself and values outside the
 * enum, so the result is never empty.
 */
#include "TarvexNetwork/Controller/IntegrationService/HttpMethod.h"

namespace tarvex::HttpRequestHelper {

QByteArray HttpMethod::toString(const HttpMethodEnum &method)
{
    switch (method) {
    case GET: return QByteArrayLiteral("GET");
    case PUT: return QByteArrayLiteral("PUT");
    case DELETE: return QByteArrayLiteral("DELETE");
    case HEAD: return QByteArrayLiteral("HEAD");
    default: return QByteArrayLiteral("POST");
    }
}

} // namespace tarvex::HttpRequestHelper
