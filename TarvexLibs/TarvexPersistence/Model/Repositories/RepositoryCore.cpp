/*
 * Builds SQL text from a prototype entity's table name, columns and Qt properties, runs it through
 * Qt SQL and binds the values by position. Reads go through select, which pairs property indexes
 * with result columns once and hands the rows to a callback, where fill can copy a row into an
 * entity; writes start from writtenColumns or a caller's map. No connection is kept between calls:
 * an operation works inside a ScopedConnection of its own. Failures come back as false, an empty
 * optional or an InsertResult, except from createTable, which returns nothing.
 */
#include "TarvexPersistence/Model/Repositories/RepositoryCore.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QMetaProperty>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

namespace tarvex {

namespace {

QString placeholders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// addBindValue fills the placeholders from left to right, so values must come in the order of
// their "?" in the statement. A second call on the same query carries on where the first stopped.
void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(RepositoryCore::toSqlValue(value));
}

bool isCharType(int typeId)
{
    return typeId == QMetaType::UChar || typeId == QMetaType::SChar || typeId == QMetaType::Char;
}

bool isPrivateName(const QString &name)
{
    return name.startsWith(QLatin1Char('_'));
}

} // namespace

// The prototype is held by reference, not copied, so it must outlive this object.
RepositoryCore::RepositoryCore(const QString &databasePath, const BaseEntity &prototype)
    : m_prototype(prototype), m_tableName(prototype.getTableName()), m_databasePath(databasePath)
{
}

bool RepositoryCore::isColumn(const QString &name) const
{
    if (name.isEmpty() || isPrivateName(name))
        return false;
    const QMetaObject *meta = m_prototype.metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    // indexOfProperty gives -1 for an unknown name, and QObject's own properties, such as
    // objectName, come before the entity's; this one comparison refuses both.
    return index >= QObject::staticMetaObject.propertyCount();
}

QVariant RepositoryCore::toSqlValue(const QVariant &value)
{
    const int type = value.metaType().id();
    // A quint8 of 7 is bound as the text "7", its number rather than the character with that code;
    // fill reads the digits back.
    if (isCharType(type))
        return QString::number(value.toInt());
    return value;
}

QMap<QString, QVariant> RepositoryCore::writtenColumns(const BaseEntity &entity)
{
    QMap<QString, QVariant> columns = entity.getColumns();
    // The id is left out because the database assigns it on insert, and updateById needs it only
    // in its WHERE clause.
    columns.remove(QStringLiteral("id"));
    return columns;
}

void RepositoryCore::fill(BaseEntity &entity, const QSqlQuery &query, const RowMapping &mapping)
{
    const QMetaObject *meta = entity.metaObject();
    for (const auto &[propertyIndex, column] : mapping) {
        const QMetaProperty property = meta->property(propertyIndex);
        QVariant value = query.value(column);
        // Reverses toSqlValue: "7" becomes a quint8 of 7. NULL skips the parsing, and text that is
        // not a whole number leaves the property as it was.
        if (isCharType(property.metaType().id()) && !value.isNull()) {
            bool ok = false;
            const int number = value.toString().toInt(&ok);
            if (!ok)
                continue;
            value = QVariant::fromValue(static_cast<quint8>(number));
        }
        // A value that does not convert to the property's type leaves the initial value.
        property.write(&entity, value);
    }
}

void RepositoryCore::createTable() const
{
    ScopedConnection connection(m_databasePath, true);
    if (!connection.isOpen())
        return;
    // An existing table is left as it stands, even if its columns differ from the prototype's.
    if (connection.database().tables(QSql::Tables).contains(m_tableName, Qt::CaseSensitive))
        return;
    QSqlQuery query(connection.database());
    if (query.prepare(QStringLiteral("CREATE TABLE %1 (%2)")
                          .arg(m_tableName, m_prototype.getColumnsWithMetadata().join(QLatin1Char(',')))))
        query.exec();
    query.finish();
}

InsertResult RepositoryCore::insert(BaseEntity &entity) const
{
    InsertResult result;
    const QMap<QString, QVariant> columns = writtenColumns(entity);
    {
        ScopedConnection connection(m_databasePath, false);
        if (!connection.isOpen()) {
            result.error = QStringLiteral("database not open");
        } else {
            QSqlQuery query(connection.database());
            // QMap hands out keys() and values() in the same ascending key order, so the column
            // names and the bound values pair up.
            const QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(m_tableName, columns.keys().join(QLatin1Char(',')),
                                               placeholders(columns.size()));
            if (query.prepare(statement)) {
                bindAll(query, columns.values());
                result.ok = query.exec();
            }
            // The id and the error text must be read before finish(), which makes the query
            // inactive and clears its error.
            if (result.ok)
                result.id = query.lastInsertId().toULongLong();
            else
                result.error = query.lastError().text();
            query.finish();
        }
    }
    // A failed insert also resets the entity's id to 0, whatever it held before.
    entity.setId(result.ok ? result.id : 0);
    return result;
}

// Succeeds when the statement ran, even if it matched no row; updateCounted tells the two apart.
bool RepositoryCore::update(const QMap<QString, QVariant> &columns, const SqlCondition &condition) const
{
    return updateCounted(columns, condition).has_value();
}

std::optional<int> RepositoryCore::updateCounted(const QMap<QString, QVariant> &columns,
                                                 const SqlCondition &condition) const
{
    if (columns.isEmpty())
        return std::nullopt;
    // Column names cannot be bound and go into the text, so one unknown name refuses the whole
    // update before a connection is opened.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        if (!isColumn(it.key()))
            return std::nullopt;
    }
    ScopedConnection connection(m_databasePath, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    // For amount and chargeStatus with "WHERE id=?" this ends in "SET (amount,chargeStatus) =
    // (?,?) WHERE id=?", so the column values are bound first and the condition's after them.
    const QString statement = QStringLiteral("UPDATE %1 SET (%2) = (%3) %4")
                                  .arg(m_tableName, columns.keys().join(QLatin1Char(',')),
                                       placeholders(columns.size()), condition.clause);
    if (!query.prepare(statement))
        return std::nullopt;
    bindAll(query, columns.values());
    bindAll(query, condition.values);
    if (!query.exec())
        return std::nullopt;
    const int written = query.numRowsAffected();
    query.finish();
    return written;
}

bool RepositoryCore::updateById(const BaseEntity &entity) const
{
    return update(writtenColumns(entity), {QStringLiteral("WHERE id=?"), {entity.getId()}});
}

bool RepositoryCore::removeById(const BaseEntity &entity) const
{
    ScopedConnection connection(m_databasePath, false);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    if (!query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(m_tableName)))
        return false;
    query.addBindValue(entity.getId());
    const bool ok = query.exec();
    query.finish();
    return ok;
}

bool RepositoryCore::select(const QString &statement, const QVariantList &values,
                            const RowHandler &onRow) const
{
    ScopedConnection connection(m_databasePath, false);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return false;
    bindAll(query, values);
    if (!query.exec())
        return false;

    RowMapping mapping;
    // The pairing is worked out once, from the result's own columns. A property the statement did
    // not select gets no entry, so fill leaves it untouched.
    const QSqlRecord record = query.record();
    const QMetaObject *meta = m_prototype.metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QString name = QString::fromLatin1(meta->property(i).name());
        if (isPrivateName(name))
            continue;
        const int column = record.indexOf(name);
        if (column >= 0)
            mapping.append({i, column});
    }
    while (query.next())
        onRow(query, mapping);
    // next() returns false both at the end and on an error, so the error decides. Rows handed over
    // before a failure stay handed over.
    const bool ok = !query.lastError().isValid();
    query.finish();
    return ok;
}

std::optional<QVariantList> RepositoryCore::column(const QString &column, const SqlCondition &condition,
                                                   bool distinct) const
{
    if (!isColumn(column))
        return std::nullopt;
    ScopedConnection connection(m_databasePath, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    const QString statement = QStringLiteral("SELECT %1 %2 FROM %3 %4")
                                  .arg(distinct ? QStringLiteral("DISTINCT") : QString(), column,
                                       m_tableName, condition.clause);
    if (!query.prepare(statement))
        return std::nullopt;
    bindAll(query, condition.values);
    if (!query.exec())
        return std::nullopt;
    QVariantList values;
    while (query.next())
        values << query.value(0);
    // An error part-way drops the values read so far, so an empty list means that no row matched.
    const bool ok = !query.lastError().isValid();
    query.finish();
    if (!ok)
        return std::nullopt;
    return values;
}

bool RepositoryCore::deleteAll(const SqlCondition &condition) const
{
    ScopedConnection connection(m_databasePath, false);
    if (!connection.isOpen() || !connection.database().transaction())
        return false;
    bool ok = false;
    {
        // The query lives in its own block so that its statement is finished and destroyed before
        // the commit or rollback.
        QSqlQuery query(connection.database());
        if (query.prepare(QStringLiteral("DELETE FROM %1 %2").arg(m_tableName, condition.clause))) {
            bindAll(query, condition.values);
            ok = query.exec();
        }
        query.finish();
    }
    if (ok && connection.database().commit())
        return true;
    connection.database().rollback();
    return false;
}

bool RepositoryCore::dropTable() const
{
    ScopedConnection connection(m_databasePath, true);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    const bool ok = query.prepare(QStringLiteral("DROP TABLE %1").arg(m_tableName)) && query.exec();
    query.finish();
    return ok;
}

} // namespace tarvex
