/*
 * Turns a host's JSON body into a PayRequest and runs the optional callback that may adjust it
 * later. from_json reads the keys in a fixed order and passes the numeric ones through amountOf,
 * byteOr and wholeNumber, which check the range before converting. A number that does not fit ends
 * in refuse and a value of another kind in notANumber; both throw.
 */
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace tarvex::LibDataContracts {

using nlohmann::json;

// The callback gets this request by non-const reference, so its changes stay in the object the
// caller holds.
AbecsResult::CODE PayRequest::selfUpdate(const TmsDataContracts::Product &product)
{
    if (!selfUpdateCallback)
        return AbecsResult::ST_OK;
    return selfUpdateCallback(*this, product);
}

namespace {

[[noreturn]] void refuse(const char *key, const json &value, const char *rule)
{
    // An amount of 0 gives the text: invalid value of "amount": 0 (a whole number of cents above 0
    // is required).
    throw json::out_of_range::create(
        406, std::string("invalid value of \"") + key + "\": " + value.dump() + " " + rule, &value);
}

[[noreturn]] void notANumber(const json &value)
{
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
}

// A JSON number that holds a whole value within [minimum, maximum]; anything else is refused.
// Booleans are not numbers here.
std::int64_t wholeNumber(const char *key, const json &value, std::int64_t minimum, std::uint64_t maximum,
                         const char *rule)
{
    switch (value.type()) {
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        // The lower bound is cast only when positive; a negative one would become a huge unsigned
        // number and refuse nearly everything.
        if (number > maximum || (minimum > 0 && number < static_cast<std::uint64_t>(minimum)))
            refuse(key, value, rule);
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::number_integer: {
        const std::int64_t number = value.get<std::int64_t>();
        // The sign is tested before the cast, since -1 as unsigned would be 2^64 - 1.
        if (number < minimum || (number >= 0 && static_cast<std::uint64_t>(number) > maximum))
            refuse(key, value, rule);
        return number;
    }
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // Whole floats pass: with a maximum of 255, 255.0 is taken, while 255.5 fails the trunc
        // test and 256.0 the upper bound. The checks must precede the cast, which is undefined for
        // NaN, infinity and values out of range.
        if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(minimum)
            || number >= static_cast<double>(maximum) + 1.0)
            refuse(key, value, rule);
        return static_cast<std::int64_t>(number);
    }
    default:
        notANumber(value);
    }
}

// Amounts up to the full unsigned 64-bit range.
quint64 amountOf(const char *key, const json &value, bool mustBePositive)
{
    const char *rule = mustBePositive ? "(a whole number of cents above 0 is required)"
                                      : "(a whole, non-negative number of cents is required)";
    switch (value.type()) {
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (mustBePositive && number == 0)
            refuse(key, value, rule);
        return number;
    }
    // The JSON parser stores non-negative integers as unsigned, so this case serves negative
    // numbers and values built in code from signed integers.
    case json::value_t::number_integer: {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < (mustBePositive ? 1 : 0))
            refuse(key, value, rule);
        return static_cast<quint64>(number);
    }
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // The bound is 2^64 itself, compared with >=, because the largest quint64, 2^64 - 1, has
        // no exact double.
        if (!std::isfinite(number) || std::trunc(number) != number || number < (mustBePositive ? 1.0 : 0.0)
            || number >= 18446744073709551616.0)
            refuse(key, value, rule);
        return static_cast<quint64>(number);
    }
    default:
        notANumber(value);
    }
}

// A one-byte count: absent gives 0, a boolean 1 or 0, a number must be whole within 0..255.
quint8 byteOr(const json &object, const char *key)
{
    // A key that is present but null does not count as absent: it reaches wholeNumber and raises
    // the type error.
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return static_cast<quint8>(wholeNumber(key, *it, 0, 255, "(a whole number from 0 to 255 is required)"));
}

} // namespace

// Members are assigned as they are read, so a failure part-way, such as a paymentPlan of 300,
// leaves the earlier ones already changed.
void from_json(const json &j, PayRequest &request)
{
    // at() raises the type error 304 for a body that is not an object, before anything is
    // written, and the out-of-range error 403 when "amount" is missing.
    request.amount = amountOf("amount", j.at("amount"), true);

    const auto boarding = j.find("boardingAmount");
    request.boardingAmount = boarding != j.end() ? amountOf("boardingAmount", *boarding, false) : 0;

    request.paymentType = j.value("paymentType", PaymentType::ASK_USER);
    request.paymentSubType = j.value("paymentSubType", PaymentSubType::UNDEFINED);
    request.installmentType = j.value("installmentType", InstallmentType::UNDEFINED);
    request.installmentNumber = byteOr(j, "installmentNumber");

    const auto manualEntry = j.find("manualEntry");
    request.manualEntry = manualEntry != j.end() ? manualEntry->get<bool>() : false;

    request.merchantChargeId = j.value("merchantChargeId", QString());
    request.origin = j.value("origin", QString());
    request.originalNsu = j.value("originalNsu", QString());

    const auto currency = j.find("currency");
    // Capped at the largest int so that the cast keeps the value; only the range is checked, not
    // whether the code is assigned.
    request.currency = currency != j.end()
                           ? static_cast<int>(wholeNumber("currency", *currency, 0,
                                                          std::numeric_limits<int>::max(),
                                                          "(an ISO 4217 numeric code is required)"))
                           : 986;

    request.paymentPlan = byteOr(j, "paymentPlan");
    request.cyclesToSkip = byteOr(j, "cyclesToSkip");
    request.productCode = j.value("productCode", QString());
}

} // namespace tarvex::LibDataContracts
