#pragma once

// How GoogleTest shows Qt values in its failure messages (otherwise as raw bytes). Global, so that
// lookup by argument finds it for QString.

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
