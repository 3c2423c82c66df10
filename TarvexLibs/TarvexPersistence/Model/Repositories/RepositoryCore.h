#pragma once

#include "TarvexPersistence/Model/Entities/BaseEntity.h"
#include "TarvexPersistence/Model/Repositories/SqlCondition.h"
#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tarvex {

// The table work behind BaseRepository<T>, independent of the entity type: every statement is
// built from the prototype entity's description (table name, column names) and every value is
// bound. Each operation uses the calling thread's connection for that operation only.
class TARVEXPERSISTENCE_EXPORT RepositoryCore
{
public:
    // (property index of the entity, column position in the result), per column both have.
    using RowMapping = QList<QPair<int, int>>;
    using RowHandler = std::function<void(const QSqlQuery &, const RowMapping &)>;

    RepositoryCore(const QString &databasePath, const BaseEntity &prototype);

    const QString &tableName() const { return m_tableName; }
    const QString &databasePath() const { return m_databasePath; }
    const BaseEntity &prototype() const { return m_prototype; }

    // True for "id" and every column of the entity; names from anywhere else are refused.
    bool isColumn(const QString &name) const;

    void createTable() const;
    InsertResult insert(BaseEntity &entity) const;
    bool update(const QMap<QString, QVariant> &columns, const SqlCondition &condition) const;
    bool updateById(const BaseEntity &entity) const;
    // As update, but tells how many rows the condition selected and were written; no value when
    // the statement could not run.
    std::optional<int> updateCounted(const QMap<QString, QVariant> &columns, const SqlCondition &condition) const;
    bool removeById(const BaseEntity &entity) const;
    // Runs a selection and hands every row to `onRow`; false when it could not run.
    bool select(const QString &statement, const QVariantList &values, const RowHandler &onRow) const;
    std::optional<QVariantList> column(const QString &column, const SqlCondition &condition,
                                       bool distinct) const;
    bool deleteAll(const SqlCondition &condition) const;
    bool dropTable() const;

    // Writes one result row into an entity, converting each value to its property's type.
    static void fill(BaseEntity &entity, const QSqlQuery &query, const RowMapping &mapping);
    // The value as it is bound: small numbers as their decimal digits.
    static QVariant toSqlValue(const QVariant &value);
    // The columns an entity writes: its columns without "id".
    static QMap<QString, QVariant> writtenColumns(const BaseEntity &entity);

private:
    const BaseEntity &m_prototype;
    QString m_tableName;
    QString m_databasePath;
};

} // namespace tarvex
