/*
 * Reads and writes text settings through a map shared by all instances, with the table behind it.
 * value() answers from the map and selects only on a miss; setValue() selects first to choose
 * between insert, update and remove, then brings the map in line. The bool methods go through
 * these two as text. m_mutex is not recursive, so a method that holds it must not call another
 * that locks it.
 */
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"

namespace tarvex {

namespace {

const Entities::Config &entityExample()
{
    static const Entities::Config example;
    return example;
}

const QString TrueText = QStringLiteral("true");
const QString FalseText = QStringLiteral("false");

} // namespace

QMap<QString, QString> ConfigRepository::m_cachedSetting;
std::mutex ConfigRepository::m_mutex;

ConfigRepository::ConfigRepository(const QString &databasePath)
    : BaseRepository<Entities::Config>(databasePath, entityExample())
{
}

ConfigRepository::~ConfigRepository() = default;

bool ConfigRepository::dropTable() const
{
    clearCache();
    return BaseRepository<Entities::Config>::dropTable();
}

void ConfigRepository::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_cachedSetting.clear();
}

void ConfigRepository::forgetCached(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_cachedSetting.remove(key);
}

bool ConfigRepository::recreateTable(const QString &keptKey, const QString &keptValue) const
{
    std::lock_guard lock(m_mutex);
    // The base's drop: this class's own would take the lock again.
    bool ok = BaseRepository<Entities::Config>::dropTable();
    createTable();
    if (!keptValue.isEmpty()) {
        Entities::Config row;
        row.setkey(keptKey);
        row.setvalue(keptValue);
        // The insert stands before `&& ok` so that it runs even after a failed drop. createTable
        // returns nothing, so a failure there can show only through this insert.
        ok = bool(insert(row)) && ok;
    }
    m_cachedSetting.clear();
    return ok;
}

// Takes no lock itself, because value() and setValue() call it with m_mutex held. The order by id
// makes both work on the lowest id should a key have several rows.
std::optional<std::vector<Entities::Config>> ConfigRepository::selectKey(const QString &key) const
{
    return tryGetAll({QStringLiteral("WHERE key=? ORDER BY id"), {key}});
}

QString ConfigRepository::value(const QString &key, const QString &defaultValue) const
{
    std::lock_guard lock(m_mutex);
    const auto cached = m_cachedSetting.constFind(key);
    if (cached != m_cachedSetting.constEnd() && !cached->isEmpty())
        return *cached;

    const std::optional<std::vector<Entities::Config>> rows = selectKey(key);
    // A failed selection is answered like a missing key, and nothing is cached, so the next call
    // asks the table again.
    if (!rows || rows->empty())
        return defaultValue;
    const QString stored = rows->front().getvalue();
    if (stored.isEmpty())
        return defaultValue;
    // Only stored text is cached: a default belongs to its call, and another caller may pass a
    // different one.
    m_cachedSetting.insert(key, stored);
    return stored;
}

bool ConfigRepository::setValue(const QString &key, const QString &value) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<std::vector<Entities::Config>> rows = selectKey(key);
    // Without a successful selection nobody knows whether the key has a row: inserting now could
    // create a second one.
    if (!rows)
        return false;

    if (rows->empty()) {
        if (value.isEmpty())
            return true;
        Entities::Config row;
        row.setkey(key);
        row.setvalue(value);
        if (!insert(row))
            return false;
        m_cachedSetting.insert(key, value);
        return true;
    }

    // The selected row carries its id, by which remove and update find it.
    Entities::Config row = rows->front();
    if (value.isEmpty()) {
        if (!remove(row))
            return false;
        m_cachedSetting.remove(key);
        return true;
    }
    row.setvalue(value);
    if (!update(row))
        return false;
    m_cachedSetting.insert(key, value);
    return true;
}

bool ConfigRepository::setValueBool(const QString &key, bool value) const
{
    // False is stored as "false", not as an empty text, so it does not remove the key and still
    // wins over a default of true.
    return setValue(key, value ? TrueText : FalseText);
}

bool ConfigRepository::valueBool(const QString &key, bool defaultValue) const
{
    // The default travels as text too: with no row, a default of true comes back as "true" and
    // compares equal. A stored "1" gives false whatever the default.
    return value(key, defaultValue ? TrueText : FalseText) == TrueText;
}

} // namespace tarvex
