#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>

namespace tarvex {

// A PIN-pad command as the system sends it. A request renders itself in the TLV form when
// asked to (while the encrypted channel is active) and in the fixed-field form otherwise;
// a request that has one form only ignores the flag.
class TARVEXPAYMENT_EXPORT BaseCommandRequest
{
public:
    virtual ~BaseCommandRequest();
    virtual QByteArray toRawRequest(bool useTlv) const = 0;
};

} // namespace tarvex
