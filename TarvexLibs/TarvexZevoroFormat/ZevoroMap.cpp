#include "TarvexZevoroFormat/ZevoroMap.h"

namespace tarvex::zevoro {

QString firstValue(const ZevoroMap &map, int field)
{
    const auto it = map.constFind(field);
    if (it == map.cend() || it.value().isEmpty())
        return {};
    return it.value().constFirst();
}

void appendValue(ZevoroMap &map, int field, const QString &value)
{
    auto it = map.find(field);
    if (it == map.end())
        map.insert(field, QStringList{value});
    else
        it.value().append(value);
}

void setValues(ZevoroMap &map, int field, const QStringList &values)
{
    map.remove(field);
    map.insert(field, values);
}

void merge(ZevoroMap &into, const ZevoroMap &from)
{
    // Insert in reverse so that entries of one field keep their relative order from `from`,
    // all of them ahead of what `into` already held.
    for (auto it = from.cend(); it != from.cbegin();) {
        --it;
        into.insert(it.key(), it.value());
    }
}

void registerZevoroMap()
{
    qRegisterMetaType<ZevoroMap>("zevoro::ZevoroMap");
    qRegisterMetaType<ZevoroMap>("ZevoroMap&");
}

} // namespace tarvex::zevoro
