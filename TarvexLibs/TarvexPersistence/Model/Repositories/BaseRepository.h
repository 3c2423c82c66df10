#pragma once

#include "TarvexPersistence/Model/Repositories/RepositoryCore.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <type_traits>
#include <vector>

namespace tarvex {

// One table of the local database for the entity type T: creates the table when it is missing,
// stores, changes and deletes rows, and turns selected rows back into T values. Conditions are
// built by the repositories from typed arguments; every value is bound, never written into the
// statement. No operation throws: failures come back as false, an empty list or no value.
template <typename T>
class BaseRepository
{
    static_assert(std::is_base_of_v<BaseEntity, T>, "a repository stores entities");

public:
    // `prototype` is a default-constructed T that lives as long as the process.
    BaseRepository(const QString &databasePath, const T &prototype) : m_core(databasePath, prototype)
    {
        m_core.createTable();
    }

    virtual bool dropTable() const { return m_core.dropTable(); }
    // Writes every column of the entity's row (by its id). A row that no longer exists stays gone.
    virtual bool update(const BaseEntity &entity) const { return m_core.updateById(entity); }
    virtual bool remove(const BaseEntity &entity) const { return m_core.removeById(entity); }
    virtual ~BaseRepository() = default;

    void createTable() const { m_core.createTable(); }

    // Stores a new row and gives the entity its id (0 when nothing was stored).
    InsertResult insert(BaseEntity &entity) const { return m_core.insert(entity); }

    // Writes the given columns of the rows the condition selects. Column names must be the
    // entity's own.
    bool update(const QMap<QString, QVariant> &columns, const SqlCondition &condition) const
    {
        return m_core.update(columns, condition);
    }

    std::vector<T> getAll(const SqlCondition &condition = {}) const
    {
        return select(QStringLiteral("SELECT * FROM %1 %2").arg(m_core.tableName(), condition.clause),
                      condition.values)
            .value_or(std::vector<T>());
    }

    // The row with the highest id among those the condition selects.
    std::optional<T> getLast(const SqlCondition &condition = {}) const
    {
        const SqlCondition last{QStringLiteral("WHERE id=(SELECT MAX(id) FROM %1 %2)")
                                    .arg(m_core.tableName(), condition.clause),
                                condition.values};
        std::vector<T> rows = getAll(last);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    QVariantList getAllInColumn(const QString &column, const SqlCondition &condition, bool distinct) const
    {
        return m_core.column(column, condition, distinct).value_or(QVariantList());
    }

    // For statements fixed in the code only: nothing from outside may be part of `statement`.
    std::vector<T> executeSelectQuery(const QString &statement) const
    {
        return select(statement, {}).value_or(std::vector<T>());
    }

    bool deleteAll(const SqlCondition &condition) const { return m_core.deleteAll(condition); }

    const QString &tableName() const { return m_core.tableName(); }
    const QString &databasePath() const { return m_core.databasePath(); }

protected:
    // The selected rows, or nothing when the selection could not run (as opposed to no rows).
    std::optional<std::vector<T>> select(const QString &statement, const QVariantList &values) const
    {
        std::vector<T> rows;
        const bool ok = m_core.select(statement, values,
                                      [&rows](const QSqlQuery &query, const RepositoryCore::RowMapping &mapping) {
                                          RepositoryCore::fill(rows.emplace_back(), query, mapping);
                                      });
        if (!ok)
            return std::nullopt;
        return rows;
    }

    std::optional<std::vector<T>> tryGetAll(const SqlCondition &condition) const
    {
        return select(QStringLiteral("SELECT * FROM %1 %2").arg(m_core.tableName(), condition.clause),
                      condition.values);
    }

    const RepositoryCore &core() const { return m_core; }

private:
    RepositoryCore m_core;
};

} // namespace tarvex
