// Outside JSON checked against its bounds before it is parsed. The first byte picks the depth bound
// (0 to 63), the rest is the text.
//
// What must always hold:
// - text that parses is within the depth bound only when its deepest nesting is, and exactly then
//   when it holds no NUL (the JSON library takes a NUL for the end of its input; the check counts
//   what follows too);
// - text within the bound that parses can be written out and read back to the same document;
// - the size bound refuses one byte more than it allows, and only then.

#include "FuzzSupport.h"

#include "TarvexCommon/Json/JsonBounds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using tarvex::JsonBounds;
using nlohmann::json;
using Verdict = JsonBounds::Verdict;

namespace {

// The deepest nesting of a document, walked without recursion.
int depthOf(const json &document)
{
    int deepest = 0;
    std::vector<std::pair<const json *, int>> open{{&document, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto &child : *node)
            open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int maxDepth = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const qsizetype length = qsizetype(text.size());

    const Verdict verdict = JsonBounds(maxDepth, length).check(text);
    FUZZ_CHECK(verdict != Verdict::TooLarge, "refused at its own size");
    FUZZ_CHECK(JsonBounds(maxDepth, -1).check(text) == verdict, "the size bound changed the depth verdict");
    if (length > 0)
        FUZZ_CHECK(JsonBounds(maxDepth, length - 1).check(text) == Verdict::TooLarge, "one byte too many let through");

    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return 0;
    const int depth = depthOf(parsed);
    const std::string detail = "bound " + std::to_string(maxDepth) + ", parsed depth " + std::to_string(depth);
    if (verdict == Verdict::Within)
        FUZZ_CHECK(depth <= maxDepth, detail);
    if (text.find('\0') == std::string_view::npos)
        FUZZ_CHECK((verdict == Verdict::Within) == (depth <= maxDepth), detail);
    if (verdict != Verdict::Within)
        return 0;
    // Within the bound the recursive operations are safe.
    const std::string written = parsed.dump(-1, ' ', false, json::error_handler_t::replace);
    const json again = json::parse(written, nullptr, false);
    FUZZ_CHECK(!again.is_discarded(), "what was written does not read: " + written);
    FUZZ_CHECK(again.dump(-1, ' ', false, json::error_handler_t::replace) == written, "written twice differs: " + written);
    return 0;
}
