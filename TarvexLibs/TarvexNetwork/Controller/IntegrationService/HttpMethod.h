#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include <QByteArray>

namespace tarvex::HttpRequestHelper {

class TARVEXNETWORK_EXPORT HttpMethod
{
public:
    // Any value outside GET..HEAD is treated as POST when sending, signing and naming.
    enum HttpMethodEnum {
        POST = 0,
        GET = 1,
        PUT = 2,
        DELETE = 3,
        HEAD = 4,
    };

    // The verb as sent on the wire.
    static QByteArray toString(const HttpMethodEnum &method);
};

} // namespace tarvex::HttpRequestHelper
