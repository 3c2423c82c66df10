#pragma once

#include "TarvexPersistence/Model/Entities/Config.h"
#include "TarvexPersistence/Model/Repositories/BaseRepository.h"
#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace tarvex {

class UnitOfWork;

// The key/value settings of every component (table "Config"). Values are texts; an empty value
// and a missing key mean the same. One process-wide cache keeps every non-empty value read or
// written, and one process-wide mutex serialises all work of every ConfigRepository.
class TARVEXPERSISTENCE_EXPORT ConfigRepository : public BaseRepository<Entities::Config>
{
public:
    explicit ConfigRepository(const QString &databasePath);

    // Empties the cache, then drops the table.
    bool dropTable() const override;
    ~ConfigRepository() override;

    // Stores `value` under `key`; an empty value removes the key. The cache follows only a write
    // that succeeded. Returns the statement's result, or true when nothing had to be done.
    virtual bool setValue(const QString &key, const QString &value) const;
    virtual bool setValueBool(const QString &key, bool value) const;
    // The value stored under `key`, or `defaultValue` when the key is not set.
    virtual QString value(const QString &key, const QString &defaultValue = QString()) const;
    // True exactly when the stored text is "true"; the default when the key is not set.
    virtual bool valueBool(const QString &key, bool defaultValue) const;

    // Forgets every cached value (the database is being wiped).
    static void clearCache();

    // The rows stored under `key` in id order, read from the table (not the cache), or nothing
    // when the selection failed: unlike value(), a failed read is told apart from a missing key.
    virtual std::optional<std::vector<Entities::Config>> selectKey(const QString &key) const;

private:
    friend class UnitOfWork;
    // Forgets one cached value that was changed behind the repository's back.
    static void forgetCached(const QString &key);
    // Drops and recreates the table holding only `keptKey` (when `keptValue` is not empty), and
    // empties the cache afterwards, all under the lock: a value read while the table is wiped
    // cannot be cached past the wipe.
    bool recreateTable(const QString &keptKey, const QString &keptValue) const;

    static QMap<QString, QString> m_cachedSetting;
    static std::mutex m_mutex;
};

} // namespace tarvex
