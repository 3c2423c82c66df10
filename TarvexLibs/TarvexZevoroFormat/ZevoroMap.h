#pragma once

#include "TarvexZevoroFormat/tarvexzevoroformat_export.h"

#include <QMetaType>
#include <QMultiMap>
#include <QString>
#include <QStringList>

namespace tarvex::zevoro {

// The content of one exchange file: field number to that field's values, in ascending field
// order. A field normally holds one entry; merging a command's answer into one that already has
// the same field keeps both entries, the later-merged one first (QMultiMap::insert places a new
// entry before the existing ones of its key).
using ZevoroMap = QMultiMap<int, QStringList>;

// Field names of the exchange files used by more than one side.
namespace Field {
constexpr int Command = 0;          // 000
constexpr int Identifier = 1;       // 001
constexpr int Result = 9;           // 009
constexpr int Nsu = 12;             // 012
constexpr int OperatorMessage = 30; // 030
constexpr int End = 999;            // 999
} // namespace Field

// File names both sides agree on.
namespace FileName {
inline QString request() { return QStringLiteral("zevoro.001"); }
inline QString answer() { return QStringLiteral("zevoro.001"); }
inline QString acknowledgement() { return QStringLiteral("zevoro.sts"); }
inline QString temporary(const QString &name) { return name + QStringLiteral(".tmp"); }
} // namespace FileName

// The first value of the field's first entry, or an empty text when there is none.
TARVEXZEVOROFORMAT_EXPORT QString firstValue(const ZevoroMap &map, int field);
// Appends the value to the field's first entry, creating the entry when the field is absent.
TARVEXZEVOROFORMAT_EXPORT void appendValue(ZevoroMap &map, int field, const QString &value);
// Makes the field hold exactly one entry with the given values.
TARVEXZEVOROFORMAT_EXPORT void setValues(ZevoroMap &map, int field, const QStringList &values);
inline void setValue(ZevoroMap &map, int field, const QString &value) { setValues(map, field, {value}); }
// Adds every entry of `from` to `into` without replacing any: a field present in both is then
// held twice, `from`'s entry first.
TARVEXZEVOROFORMAT_EXPORT void merge(ZevoroMap &into, const ZevoroMap &from);
// Registers the map with the meta-type system under the names signals and QML calls use.
TARVEXZEVOROFORMAT_EXPORT void registerZevoroMap();

} // namespace tarvex::zevoro

Q_DECLARE_METATYPE(tarvex::zevoro::ZevoroMap)
