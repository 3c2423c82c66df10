#pragma once

// Bounds on JSON text that comes from outside the program (a request of the local API, an answer
// of a server, a file another program may have written), checked on the raw text before it is
// parsed. The JSON library parses any depth without recursion, but writing a document out,
// copying it, comparing it and the program's own walkers recurse once per level: a few hundred
// thousand nested brackets overflow the stack and end the program. Text within the bounds is safe
// to parse and to walk; text outside them is refused unread.

#include "TarvexCommon/tarvexcommon_export.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace tarvex {

class TARVEXCOMMON_EXPORT JsonBounds
{
public:
    enum class Verdict {
        Within,
        // More bytes than the bound.
        TooLarge,
        // More arrays and objects open at one point than the bound.
        TooDeep,
    };

    // No size bound when maxBytes is negative.
    constexpr JsonBounds(int maxDepth, qsizetype maxBytes) : m_maxDepth(maxDepth), m_maxBytes(maxBytes) {}

    // A request body of the local API: the largest request a point of sale sends is a few hundred
    // bytes a few levels deep.
    static constexpr JsonBounds requestBody() { return JsonBounds(32, 64 * 1024); }
    // A document read from a server or a file: of any size (its reader bounds that), never deeper
    // than any contract of the system nests.
    static constexpr JsonBounds document() { return JsonBounds(64, -1); }

    int maxDepth() const { return m_maxDepth; }
    qsizetype maxBytes() const { return m_maxBytes; }

    // The size first, then the deepest nesting outside strings; the text need not be JSON (text
    // that is not is left to the parser to refuse, and nothing deeper than the bound can parse).
    Verdict check(std::string_view text) const;
    Verdict check(const QByteArray &text) const { return check(std::string_view(text.constData(), size_t(text.size()))); }
    bool admits(const QByteArray &text) const { return check(text) == Verdict::Within; }

    // What a refusal says, naming the bound and never the text; empty for Within.
    QString describe(Verdict verdict) const;

private:
    int m_maxDepth;
    qsizetype m_maxBytes;
};

} // namespace tarvex
