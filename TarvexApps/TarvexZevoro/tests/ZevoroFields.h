#pragma once

// Field maps of the point-of-sale exchange, written briefly in tests and printed readably.

#include "TarvexZevoroFormat/ZevoroMap.h"

#include <QStringList>

#include <initializer_list>
#include <ostream>
#include <utility>

// Found by argument-dependent lookup: the map is a Qt container of the global namespace.
inline void PrintTo(const QMultiMap<int, QStringList> &map, std::ostream *os)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << it.key() << "=[" << it.value().join(QStringLiteral("|")).toStdString() << "] ";
}

namespace zevorotest {

// {field, value} pairs; a field given twice holds two values.
inline tarvex::zevoro::ZevoroMap fields(std::initializer_list<std::pair<int, QString>> entries)
{
    tarvex::zevoro::ZevoroMap map;
    for (const auto &[field, value] : entries)
        tarvex::zevoro::appendValue(map, field, value);
    return map;
}

// Only the given fields of the map, to compare the part a case is about.
inline tarvex::zevoro::ZevoroMap only(const tarvex::zevoro::ZevoroMap &map, std::initializer_list<int> wanted)
{
    tarvex::zevoro::ZevoroMap part;
    for (int field : wanted) {
        const auto values = map.values(field);
        for (auto it = values.crbegin(); it != values.crend(); ++it)
            part.insert(field, *it);
    }
    return part;
}

} // namespace zevorotest
