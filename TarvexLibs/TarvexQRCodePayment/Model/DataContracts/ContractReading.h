#pragma once

// Reading rules of the QR contracts, shared by their readers only. Every failure is one of the
// JSON library's own exceptions, which the gateway client turns into an error entry.

#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <string>

namespace tarvex::QRCodeContractReading {

using json = nlohmann::json;
using TmsDataContracts::JsonRead::findMember;
using TmsDataContracts::JsonRead::requireArray;
using TmsDataContracts::JsonRead::textListOr;
using TmsDataContracts::JsonRead::throwTypeError;

[[noreturn]] inline void throwOutOfRange(const std::string &what, const json &context)
{
    throw json::out_of_range::create(406, what, &context);
}

// A whole number from 0 to the largest T; a fraction is cut toward zero. A negative number or
// one above T's range fails rather than wrapping into a different amount.
template <typename T>
T unsignedNumber(const json &value)
{
    switch (value.type()) {
    case json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<T>::max())
            throwOutOfRange("number " + std::to_string(number) + " is too large", value);
        return static_cast<T>(number);
    }
    case json::value_t::number_integer: {
        const auto number = value.get<std::int64_t>();
        if (number < 0)
            throwOutOfRange("number " + std::to_string(number) + " is negative", value);
        if (static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max())
            throwOutOfRange("number " + std::to_string(number) + " is too large", value);
        return static_cast<T>(number);
    }
    case json::value_t::number_float: {
        const double truncated = std::trunc(value.get<double>());
        if (!(truncated >= 0.0))
            throwOutOfRange("number is negative", value);
        // 2^64 and above does not fit any unsigned type here.
        if (truncated >= 18446744073709551616.0 || static_cast<std::uint64_t>(truncated) > std::numeric_limits<T>::max())
            throwOutOfRange("number is too large", value);
        return static_cast<T>(truncated);
    }
    default:
        throwTypeError(302, std::string("type must be number, but is ") + value.type_name(), value);
    }
}

template <typename T>
T unsignedOr(const json &object, const char *key, T defaultValue)
{
    const json *member = findMember(object, key);
    return member ? unsignedNumber<T>(*member) : defaultValue;
}

// Absent keeps the default; null reads as an empty text; another non-string fails.
inline QString textOr(const json &object, const char *key, const QString &defaultValue = {})
{
    const json *member = findMember(object, key);
    return member ? member->get<QString>() : defaultValue;
}

inline bool boolOr(const json &object, const char *key, bool defaultValue)
{
    const json *member = findMember(object, key);
    return member ? member->get<bool>() : defaultValue;
}

// Enumerations: an absent key keeps the default, any present value goes through the word table.
template <typename Enum>
Enum enumOr(const json &object, const char *key, Enum defaultValue)
{
    const json *member = findMember(object, key);
    return member ? member->get<Enum>() : defaultValue;
}

} // namespace tarvex::QRCodeContractReading
