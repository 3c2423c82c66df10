#pragma once

// Small reading helpers shared by the TMS contract readers. Header-only, so the contracts that
// the network library reads back (the activation body) can use them without linking TarvexTms.
//
// Every failure is one of the JSON library's own exceptions, so a caller that handles
// nlohmann::json::exception handles every malformed document.

#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tarvex::TmsDataContracts::JsonRead {

using json = nlohmann::json;

[[noreturn]] inline void throwTypeError(int id, const std::string &what, const json &context)
{
    throw json::type_error::create(id, what, &context);
}

// The member under key, or nullptr when the object has none. A value that is not an object
// fails as the library's keyed read with a default does.
inline const json *findMember(const json &object, const char *key)
{
    if (!object.is_object())
        throwTypeError(306, std::string("cannot use value() with ") + object.type_name(), object);
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// As findMember, but a null member counts as absent.
inline const json *findNonNull(const json &object, const char *key)
{
    const json *member = findMember(object, key);
    return member && !member->is_null() ? member : nullptr;
}

// Any JSON number as the integer type T. A value T cannot hold exactly (too wide, negative for an
// unsigned field, or with a fraction) is refused with the library's out-of-range error naming the
// key: a number the service sent is never silently changed. A float with a zero fraction (10.0)
// is accepted. Anything that is not a number (booleans included) is a type error.
template <typename T>
T toNumber(const json &value, const char *key)
{
    return JsonNumber::whole<T>(value, key);
}

template <typename T>
T requiredNumber(const json &object, const char *key)
{
    return toNumber<T>(object.at(key), key);
}

template <typename T>
T numberOr(const json &object, const char *key, T defaultValue)
{
    const json *member = findMember(object, key);
    return member ? toNumber<T>(*member, key) : defaultValue;
}

// Absent or null leaves the value unset.
template <typename T>
std::optional<T> optionalNumber(const json &object, const char *key)
{
    const json *member = findNonNull(object, key);
    return member ? std::optional<T>(toNumber<T>(*member, key)) : std::nullopt;
}

inline const json &requireArray(const json &value)
{
    if (!value.is_array())
        throwTypeError(302, std::string("type must be array, but is ") + value.type_name(), value);
    return value;
}

// An array of texts, a null element read as an empty text; anything but an array fails.
inline QStringList texts(const json &array)
{
    QStringList lines;
    for (const json &line : requireArray(array))
        lines.append(line.get<QString>());
    return lines;
}

// The array of texts under `key`: absent gives an empty list, null or any other non-array fails.
inline QStringList textListOr(const json &object, const char *key)
{
    const json *member = findMember(object, key);
    return member ? texts(*member) : QStringList();
}

// Walks a value element by element the way the JSON library iterates it: an array's elements,
// an object's member values, a single scalar as one element, null as nothing. Null elements
// are skipped.
template <typename Function>
void forEachElement(const json &value, Function &&function)
{
    for (const json &element : value) {
        if (!element.is_null())
            function(element);
    }
}

} // namespace tarvex::TmsDataContracts::JsonRead
