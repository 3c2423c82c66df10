#pragma once

#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarvex {

// A row of the local database. The entity's own Qt properties are the table's columns: the
// repositories build every statement, the table definition and the row mapping from them.
class TARVEXPERSISTENCE_EXPORT BaseEntity : public QObject
{
    Q_OBJECT

public:
    BaseEntity();
    ~BaseEntity() override;

    // Every property the entity's class declares: id, the columns and their default flags,
    // ordered by name.
    virtual QMap<QString, QVariant> getColumnsComplete() const;
    // The same without the default flags (names starting with "_").
    virtual QMap<QString, QVariant> getColumns() const;
    // One SQL column definition per column, in name order.
    virtual QStringList getColumnsWithMetadata() const;
    virtual QString getTableName() const;
    virtual quint64 getId() const = 0;
    virtual void setId(quint64 id) = 0;

    // The literal SQL default for a column: the value this object holds in it, written the way
    // a column definition writes it. Empty when the entity has no such column.
    QString defaultValueSql(const QString &column) const;

protected:
    // Entities are values: a copy is a new parentless object with the same id and columns.
    BaseEntity(const BaseEntity &) : BaseEntity() {}
    BaseEntity &operator=(const BaseEntity &) { return *this; }
    void copyColumnsFrom(const BaseEntity &other);
};

} // namespace tarvex

// Declares one column of an entity: a read-only flag "_hasDefaultValue<name>" telling whether the
// column is created with a default, then the column's value with the getter get<name> and the
// setter set<name>.
#define TARVEX_ENTITY_COLUMN(Type, name, hasDefault, initial)                                      \
    Q_PROPERTY(bool _hasDefaultValue##name READ hasDefaultValue_##name CONSTANT)                    \
    Q_PROPERTY(Type name READ get##name WRITE set##name)                                           \
public:                                                                                            \
    Q_INVOKABLE Type get##name() const { return m_##name; }                                        \
    Q_INVOKABLE void set##name(Type value) { m_##name = value; }                                   \
                                                                                                   \
private:                                                                                           \
    bool hasDefaultValue_##name() const { return hasDefault; }                                     \
    Type m_##name = initial;

// The row id every entity carries.
#define TARVEX_ENTITY_ID                                                                           \
    Q_PROPERTY(quint64 id READ getId WRITE setId)                                                  \
public:                                                                                            \
    Q_INVOKABLE quint64 getId() const override { return m_id; }                                    \
    Q_INVOKABLE void setId(quint64 id) override { m_id = id; }                                     \
                                                                                                   \
private:                                                                                           \
    quint64 m_id = 0;
