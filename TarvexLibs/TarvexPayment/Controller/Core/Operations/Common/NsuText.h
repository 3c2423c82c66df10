#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <optional>

namespace tarvex {

// An NSU as hosts, files and the HTTP API hand it in. Stored rows and the gateway know an NSU
// as nine digits, so an outside NSU is accepted only as 1 to 9 decimal digits and is then
// padded on the left with "0" to nine; anything else never reaches a lookup.
class TARVEXPAYMENT_EXPORT NsuText
{
public:
    static constexpr int kLength = 9;

    // The nine-digit form, or nothing when the text is not 1 to 9 decimal digits.
    static std::optional<QString> padded(const QString &nsu);
    // Why an NSU was refused, for the description of the refusal.
    static QString ruleDescription();
};

} // namespace tarvex
