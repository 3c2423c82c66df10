// Whole numbers read from outside JSON: taken only when the field holds them exactly.

#include "TarvexCommon/Json/NumberJson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using nlohmann::json;
namespace JsonNumber = tarvex::JsonNumber;

namespace {

// Reduces each read to one of three results, so a test line can state its expectation in a single
// EXPECT_EQ.
enum class Read { Value, Refused, TypeError };

// Parses text and reads it as T under the name "k". The caller's variable is written only after a
// successful read, so a refusal leaves its old value in place. A json::parse_error is not caught
// here and would fail the test.
template <typename T>
Read outcome(const char *text, T *value = nullptr)
{
    try {
        const T read = JsonNumber::whole<T>(json::parse(text), "k");
        if (value)
            *value = read;
        return Read::Value;
    } catch (const json::out_of_range &e) {
        // The id is checked as well as the type, because nlohmann's out_of_range covers several
        // errors, a missing key (403) among them.
        EXPECT_EQ(e.id, 406);
        EXPECT_NE(std::string(e.what()).find("\"k\""), std::string::npos) << e.what();
        return Read::Refused;
    } catch (const json::type_error &e) {
        EXPECT_EQ(e.id, 302);
        return Read::TypeError;
    }
}

} // namespace

TEST(NumberJson, EdgesOfEachWidth)
{
    // Each type's own limits read; one past them (or a fraction) is refused.
    EXPECT_EQ(outcome<std::uint8_t>("255"), Read::Value);
    EXPECT_EQ(outcome<std::uint8_t>("256"), Read::Refused);
    EXPECT_EQ(outcome<std::uint8_t>("-1"), Read::Refused);
    // A float literal is accepted when it has no fraction: 255.0 is exactly 255, while 255.5 below
    // is not whole.
    EXPECT_EQ(outcome<std::uint8_t>("255.0"), Read::Value);
    EXPECT_EQ(outcome<std::uint8_t>("255.5"), Read::Refused);
    EXPECT_EQ(outcome<std::int8_t>("-128"), Read::Value);
    EXPECT_EQ(outcome<std::int8_t>("-129"), Read::Refused);
    EXPECT_EQ(outcome<std::int8_t>("128"), Read::Refused);
    EXPECT_EQ(outcome<std::int32_t>("2147483647"), Read::Value);
    EXPECT_EQ(outcome<std::int32_t>("2147483648"), Read::Refused);
    EXPECT_EQ(outcome<std::int32_t>("-2147483648.0"), Read::Value);
    EXPECT_EQ(outcome<std::int32_t>("-2147483649"), Read::Refused);
    EXPECT_EQ(outcome<std::int64_t>("-9223372036854775808"), Read::Value);
    // No double holds this value; going through one would round it up to 2^63 and refuse it, so
    // integers must be compared as integers.
    EXPECT_EQ(outcome<std::int64_t>("9223372036854775807"), Read::Value);
    EXPECT_EQ(outcome<std::int64_t>("9223372036854775808"), Read::Refused);
    EXPECT_EQ(outcome<std::int64_t>("9223372036854775808.0"), Read::Refused); // 2^63 as a float
    // -2^63 is exactly a double and also the type's minimum, so the lower bound is inclusive where
    // 2^63 above is not.
    EXPECT_EQ(outcome<std::int64_t>("-9223372036854775808.0"), Read::Value);

    std::uint64_t big = 0;
    EXPECT_EQ(outcome<std::uint64_t>("18446744073709551615", &big), Read::Value);
    EXPECT_EQ(big, std::numeric_limits<std::uint64_t>::max());
    // 2^63 is too large for int64_t but fits here, and the stored value shows that no signed step
    // lies between.
    EXPECT_EQ(outcome<std::uint64_t>("9223372036854775808.0", &big), Read::Value);
    EXPECT_EQ(big, 9223372036854775808ull);
    EXPECT_EQ(outcome<std::uint64_t>("18446744073709551616.0"), Read::Refused); // 2^64
    EXPECT_EQ(outcome<std::uint64_t>("-1"), Read::Refused);
    // Negative zero equals zero, so its sign alone does not get it refused by an unsigned type.
    EXPECT_EQ(outcome<std::uint64_t>("-0.0", &big), Read::Value);
    EXPECT_EQ(big, 0u);
    EXPECT_EQ(outcome<std::uint64_t>("1e300"), Read::Refused);
    EXPECT_EQ(outcome<std::uint64_t>("0.5"), Read::Refused);

    // Anything but a number is the library's type error.
    for (const char *text : {"true", "null", "\"1\"", "[1]", "{}"})
        EXPECT_EQ(outcome<int>(text), Read::TypeError) << text;
}

// Separates an absent key from a null one: wholeOr falls back to 3 only for the absent "b" and
// throws on the null "n", while wholeOptional gives nullopt for both.
TEST(NumberJson, KeyedReads)
{
    const json object = json::parse(R"({"a": 7, "n": null})");
    EXPECT_EQ(JsonNumber::wholeAt<int>(object, "a"), 7);
    EXPECT_THROW(JsonNumber::wholeAt<int>(object, "b"), json::out_of_range);
    EXPECT_EQ(JsonNumber::wholeOr<int>(object, "b", 3), 3);
    EXPECT_THROW(JsonNumber::wholeOr<int>(object, "n", 3), json::type_error);
    // An array can hold no key at all, yet the fallback is not used: the wrong container is a type
    // error.
    EXPECT_THROW(JsonNumber::wholeOr<int>(json::array(), "a", 3), json::type_error);
    EXPECT_EQ(JsonNumber::wholeOptional<int>(object, "n"), std::nullopt);
    EXPECT_EQ(JsonNumber::wholeOptional<int>(object, "b"), std::nullopt);
    EXPECT_EQ(JsonNumber::wholeOptional<int>(object, "a"), std::optional<int>(7));
    // Both limits are inclusive and come from the caller: 255 passes and 256 throws.
    EXPECT_EQ(JsonNumber::wholeIn(json(255), "p", -128, 255), 255);
    EXPECT_THROW(JsonNumber::wholeIn(json(256), "p", -128, 255), json::out_of_range);
}
