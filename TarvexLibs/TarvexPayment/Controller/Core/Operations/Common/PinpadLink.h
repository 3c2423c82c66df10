#pragma once

#include "TarvexCommon/Errors/AbecsResult.h"

namespace tarvex::PinpadLink {

// The PIN pad answers a lost link with a result code, not an exception: the port was not open
// (15) or no reply came at all (-1). Reading again cannot succeed then, so every read loop ends
// at once with that result.
inline bool isLost(const AbecsResult &result)
{
    return result.code == AbecsResult::ST_NOTOPEN || result.code == AbecsResult::UNKNOWN;
}

} // namespace tarvex::PinpadLink
