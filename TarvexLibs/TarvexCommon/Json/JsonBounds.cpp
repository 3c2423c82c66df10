/*
 * Scans raw JSON text once, without recursion or allocation, to decide whether its size and
 * nesting stay within the bounds, and words the refusal. The scan tracks only strings and
 * brackets.
 */
#include "TarvexCommon/Json/JsonBounds.h"

namespace tarvex {

JsonBounds::Verdict JsonBounds::check(std::string_view text) const
{
    if (m_maxBytes >= 0 && text.size() > size_t(m_maxBytes))
        return Verdict::TooLarge;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so in "a\"[" the inner quote does not
            // end the string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // The bound itself is allowed: with a maximum of 32, the 33rd bracket open at once is
            // refused.
            if (++depth > m_maxDepth)
                return Verdict::TooDeep;
            break;
        case ']':
        case '}':
            // A closing bracket too many is the parser's to refuse; it never lowers the count of
            // what opens after it.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return Verdict::Within;
}

QString JsonBounds::describe(Verdict verdict) const
{
    switch (verdict) {
    case Verdict::Within:
        break;
    case Verdict::TooLarge:
        return QStringLiteral("The JSON text is larger than %1 bytes; it is not read").arg(m_maxBytes);
    case Verdict::TooDeep:
        return QStringLiteral("The JSON text nests arrays and objects deeper than %1 levels; it is not read")
            .arg(m_maxDepth);
    }
    return {};
}

} // namespace tarvex
