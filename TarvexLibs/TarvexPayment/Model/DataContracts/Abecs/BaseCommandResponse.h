#pragma once

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>

namespace tarvex {

// A PIN-pad reply as the system reads it. `result` carries the PIN pad's status: 0 success,
// the PIN pad's three-digit status, or -1 when the bytes hold no valid reply (no status of
// exactly three digits, a reply cut short, the reply of another command).
class TARVEXPAYMENT_EXPORT BaseCommandResponse
{
public:
    BaseCommandResponse();
    BaseCommandResponse(const BaseCommandResponse &) = default;
    BaseCommandResponse(BaseCommandResponse &&) = default;
    BaseCommandResponse &operator=(const BaseCommandResponse &) = default;
    BaseCommandResponse &operator=(BaseCommandResponse &&) = default;
    virtual ~BaseCommandResponse();

    virtual BaseCommandResponse &fromRawResponse(const QByteArray &raw) = 0;

    AbecsResult result;
};

} // namespace tarvex
