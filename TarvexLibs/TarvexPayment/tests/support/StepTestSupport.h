#pragma once

// Small helpers for the payment-step tests: what a call threw, as a value. Header-only.

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <optional>
#include <utility>

namespace tarvex::test {

// The error of type `Error` the call threw, or none when it returned (other errors pass).
template <typename Error, typename Call>
std::optional<Error> thrown(Call &&call)
{
    try {
        std::forward<Call>(call)();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// The code of the Exception or AbecsResult the call threw; 0 when it returned. An Exception's
// codes are negative and a PIN-pad status positive, so one number tells both apart.
template <typename Call>
int thrownCode(Call &&call)
{
    try {
        std::forward<Call>(call)();
    } catch (const Exception &error) {
        return error.code;
    } catch (const AbecsResult &error) {
        return error.code;
    }
    return 0;
}

// A text as the PIN pad's two 16-column lines show it (what Exception::displayMessage gives).
inline QString pinpad(const QString &text)
{
    return StringUtils::fitPinpadDisplay(text);
}

} // namespace tarvex::test
