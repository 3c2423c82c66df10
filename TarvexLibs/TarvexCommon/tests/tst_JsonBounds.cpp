// The bounds checked on outside JSON before it is parsed: the deepest nesting of arrays and
// objects, counted outside strings, and the size. (The fuzz target holds the count against what the
// JSON library reads.)

#include "TarvexCommon/Json/JsonBounds.h"

#include <gtest/gtest.h>

#include <string>

using tarvex::JsonBounds;
using Verdict = JsonBounds::Verdict;

namespace {

std::string nested(int depth, const std::string &inner = {})
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

TEST(JsonBounds, DepthIsCountedOutsideStringsOnly)
{
    const JsonBounds bounds(3, -1);
    const struct
    {
        const char *name;
        std::string text;
        Verdict verdict;
    } cases[] = {
        {"scalar", "42", Verdict::Within},
        {"empty text", "", Verdict::Within},
        {"three levels", R"({"a":[{"b":1}]})", Verdict::Within},
        {"three levels, twice", R"([[[1]],[[2]]])", Verdict::Within},
        {"four levels", R"({"a":[{"b":[]}]})", Verdict::TooDeep},
        {"brackets in a string", R"({"a":"[[[[{{{{"})", Verdict::Within},
        {"escaped quote keeps the string open", R"(["\"[[[[[["])", Verdict::Within},
        {"escaped backslash closes the string", R"(["\\",[[[]]]])", Verdict::TooDeep},
        {"brackets in a key", R"({"[[[[":1})", Verdict::Within},
        // Closing brackets too many never hide what opens after them.
        {"closers first", "]]]]" + nested(4), Verdict::TooDeep},
        {"not JSON", "[[[x", Verdict::Within},
        // The JSON library stops reading at a NUL; what follows is counted all the same.
        {"brackets after a NUL", std::string("[1]\0[[[[", 8), Verdict::TooDeep},
        {"the deep body of a request", nested(300000), Verdict::TooDeep},
        {"a deep member of a sale",
         R"({"amount":4242,"paymentType":"Credit","x":)" + nested(300000, "1") + "}", Verdict::TooDeep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounds.check(c.text), c.verdict);
    }
}

TEST(JsonBounds, SizeIsCheckedBeforeDepthAndDescribedWithoutTheText)
{
    const JsonBounds bounds(2, 10);
    EXPECT_EQ(bounds.check(std::string("[\"12345\"]")), Verdict::Within);   // 9 bytes
    EXPECT_EQ(bounds.check(std::string("[\"123456\"]")), Verdict::Within);  // 10 bytes
    EXPECT_EQ(bounds.check(std::string("[\"1234567\"]")), Verdict::TooLarge);
    EXPECT_EQ(bounds.check(nested(100)), Verdict::TooLarge);
    EXPECT_EQ(bounds.check(QByteArray("[[[]]]")), Verdict::TooDeep);
    EXPECT_TRUE(bounds.admits(QByteArray("[[]]")));

    EXPECT_EQ(bounds.describe(Verdict::Within), QString());
    EXPECT_EQ(bounds.describe(Verdict::TooLarge), "The JSON text is larger than 10 bytes; it is not read");
    EXPECT_EQ(bounds.describe(Verdict::TooDeep), "The JSON text nests arrays and objects deeper than 2 levels; it is not read");
}

TEST(JsonBounds, NamedBoundsLetEveryContractThrough)
{
    // The request body of a sale as the README writes it, and a server's answer a few levels deep.
    const QByteArray sale =
        R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})";
    EXPECT_TRUE(JsonBounds::requestBody().admits(sale));
    EXPECT_TRUE(JsonBounds::requestBody().admits(QByteArray::fromStdString(nested(32))));
    EXPECT_FALSE(JsonBounds::requestBody().admits(QByteArray::fromStdString(nested(33))));
    EXPECT_FALSE(JsonBounds::requestBody().admits(QByteArray(64 * 1024 + 1, ' ')));
    EXPECT_TRUE(JsonBounds::document().admits(QByteArray::fromStdString(nested(64))));
    EXPECT_FALSE(JsonBounds::document().admits(QByteArray::fromStdString(nested(65))));
    EXPECT_TRUE(JsonBounds::document().admits(QByteArray(8 * 1024 * 1024, ' ')));
}

} // namespace
