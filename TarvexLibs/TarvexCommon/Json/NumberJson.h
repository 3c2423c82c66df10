#pragma once

// Whole numbers read from JSON that another program wrote (the gateway, the terminal-management
// service, a point-of-sale program). The JSON library converts any number to the requested type
// without a check: a value too wide for the field wraps, a fraction is cut off and a float
// outside the type's range is undefined behaviour, so a card balance of 4294968796 would read as
// 1500. These readers refuse such a value instead, with the library's out-of-range error naming
// the key, so that every caller that handles nlohmann::json::exception handles it as well.
//
// Header-only: the header-only TMS contracts use it too.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace tarvex::JsonNumber {

using json = nlohmann::json;

// The error id of a refused value (as the public pay request uses for its checks).
inline constexpr int kRefusedId = 406;

[[noreturn]] inline void refuse(const char *key, const json &value, const std::string &rule)
{
    throw json::out_of_range::create(
        kRefusedId, std::string("invalid value of \"") + key + "\": " + value.dump() + " " + rule, &value);
}

[[noreturn]] inline void notANumber(const json &value)
{
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
}

// The value as a whole number within [minimum, maximum] (inclusive). Anything that is not a JSON
// number (booleans and null included) is the library's type error 302; a number outside the range
// or with a fraction is refused. A float with a zero fraction (10.0) is accepted.
inline std::int64_t wholeIn(const json &value, const char *key, std::int64_t minimum, std::uint64_t maximum)
{
    const auto rule = [&] {
        return "(a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum)
               + " is required)";
    };
    switch (value.type()) {
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > maximum || (minimum > 0 && number < static_cast<std::uint64_t>(minimum)))
            refuse(key, value, rule());
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::number_integer: {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < minimum || (number > 0 && static_cast<std::uint64_t>(number) > maximum))
            refuse(key, value, rule());
        return number;
    }
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // maximum + 1 is a power of two for every integer type, so the bound is exact.
        if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(minimum)
            || number >= static_cast<double>(maximum) + 1.0)
            refuse(key, value, rule());
        return number < 0 ? static_cast<std::int64_t>(number)
                          : static_cast<std::int64_t>(static_cast<std::uint64_t>(number));
    }
    default:
        notANumber(value);
    }
}

// The value as the integer type T, refused when T cannot hold it. (An unsigned 64-bit value above
// the signed range passes through wholeIn's signed result unchanged: the conversions are modular.)
template <typename T>
T whole(const json &value, const char *key)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "a whole number type");
    using Limits = std::numeric_limits<T>;
    return static_cast<T>(wholeIn(value, key, static_cast<std::int64_t>(Limits::min()),
                                  static_cast<std::uint64_t>(Limits::max())));
}

// The member under key, required: a missing key is the library's out-of-range error 403.
template <typename T>
T wholeAt(const json &object, const char *key)
{
    return whole<T>(object.at(key), key);
}

// The member under key, or the fallback when the object has no such key. Like the library's
// keyed read with a default, a value that is not an object is its type error 306, and a present
// null is a type error.
template <typename T>
T wholeOr(const json &object, const char *key, T fallback)
{
    if (!object.is_object())
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(), &object);
    const auto it = object.find(key);
    return it == object.end() ? fallback : whole<T>(*it, key);
}

// The member under key; absent or null gives no value.
template <typename T>
std::optional<T> wholeOptional(const json &object, const char *key)
{
    if (!object.is_object())
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(), &object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return whole<T>(*it, key);
}

} // namespace tarvex::JsonNumber
