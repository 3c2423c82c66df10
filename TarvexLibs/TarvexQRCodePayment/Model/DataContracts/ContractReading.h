#pragma once

// Reading rules of the QR contracts, shared by their readers only. Every failure is one of the
// JSON library's own exceptions, which the gateway client turns into an error entry.

#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <string>

namespace tarvex::QRCodeContractReading {

using json = nlohmann::json;
using TmsDataContracts::JsonRead::findMember;
using TmsDataContracts::JsonRead::requireArray;
using TmsDataContracts::JsonRead::textListOr;
using TmsDataContracts::JsonRead::throwTypeError;

// A whole number from 0 to the largest T, by the project's one rule for numbers from outside
// (JsonNumber): a fraction, a negative number or one above T's range is refused with the
// library's out-of-range error rather than cut or wrapped into a different amount.
template <typename T>
T unsignedNumber(const json &value, const char *key = "number")
{
    return static_cast<T>(JsonNumber::wholeIn(value, key, 0, std::numeric_limits<T>::max()));
}

template <typename T>
T unsignedOr(const json &object, const char *key, T defaultValue)
{
    const json *member = findMember(object, key);
    return member ? unsignedNumber<T>(*member, key) : defaultValue;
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
