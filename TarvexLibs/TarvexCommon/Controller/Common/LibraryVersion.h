#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

namespace tarvex {

// The payment library's own version: the database schema, the identity headers, the
// reversal requests and the statistics all state this one value.
class TARVEXCOMMON_EXPORT LibraryVersion
{
public:
    static QString text();
};

} // namespace tarvex
