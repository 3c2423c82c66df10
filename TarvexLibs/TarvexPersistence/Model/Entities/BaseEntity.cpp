/*
 * Derives the parts of SQL statements and the name/value maps of a row from an entity's Qt
 * properties. The work starts from metaObject(), which is virtual, so the concrete entity's
 * properties are the ones seen. getColumnsComplete reads them into a map sorted by name;
 * getColumns and getColumnsWithMetadata filter that map, and the latter takes each type and
 * default from the value the object holds at that moment.
 */
#include "TarvexPersistence/Model/Entities/BaseEntity.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <QMetaProperty>


namespace tarvex {

namespace {

void registerMetaTypes()
{
    // The initialiser of a local static runs once per process, and the language guards it against
    // threads that build their first entities at the same time.
    static const bool registered = [] {
        qRegisterMetaType<OperationStatus::CODE>("OperationStatus::CODE");
        qRegisterMetaType<qint64>("int64_t");
        return true;
    }();
    Q_UNUSED(registered);
}

bool isPrivateName(const QString &name)
{
    return name.startsWith(QLatin1Char('_'));
}

// The type word and the default literal of a column, from the type of the value it holds.
QString typeWord(const QVariant &value)
{
    // A quint32 gives INTEGER and a quint64 NUMERIC; a quint8 has no case here, so its column
    // becomes TEXT.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral(" BOOL");
    case QMetaType::Int:
    case QMetaType::UInt:
        return QStringLiteral(" INTEGER");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral(" NUMERIC");
    default:
        return QStringLiteral(" TEXT");
    }
}

QString defaultLiteral(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char:
        // Small numbers live in TEXT columns as their decimal digits, not as a character.
        return QLatin1Char('\'') + QString::number(value.toInt()) + QLatin1Char('\'');
    default:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    }
}

} // namespace

BaseEntity::BaseEntity()
{
    registerMetaTypes();
}

BaseEntity::~BaseEntity() = default;

QMap<QString, QVariant> BaseEntity::getColumnsComplete() const
{
    QMap<QString, QVariant> columns;
    const QMetaObject *meta = metaObject();
    // Starting at QObject's own property count leaves out objectName, which is not a column.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        columns.insert(QString::fromLatin1(property.name()), property.read(this));
    }
    return columns;
}

QMap<QString, QVariant> BaseEntity::getColumns() const
{
    QMap<QString, QVariant> columns = getColumnsComplete();
    columns.removeIf([](const auto &entry) { return isPrivateName(entry.key()); });
    return columns;
}

QStringList BaseEntity::getColumnsWithMetadata() const
{
    const QMap<QString, QVariant> all = getColumnsComplete();
    QStringList definitions;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QString &name = it.key();
        if (isPrivateName(name))
            continue;
        // Has to come before typeWord: id is a quint64 and would otherwise become a plain NUMERIC
        // column.
        if (name == QLatin1String("id")) {
            definitions << QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
            continue;
        }
        QString definition = name + typeWord(it.value());
        // In a fresh Transaction, currency holds 986 and becomes "currency INTEGER NOT NULL
        // DEFAULT 986", while amount, whose flag is false, stays "amount NUMERIC".
        if (all.value(QStringLiteral("_hasDefaultValue") + name).toBool())
            definition += QStringLiteral(" NOT NULL DEFAULT ") + defaultLiteral(it.value());
        definitions << definition;
    }
    return definitions;
}

QString BaseEntity::getTableName() const
{
    const QMetaObject *meta = metaObject();
    const int index = meta->indexOfClassInfo("tableName");
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

QString BaseEntity::defaultValueSql(const QString &column) const
{
    if (isPrivateName(column) || column == QLatin1String("id"))
        return {};
    const QMetaObject *meta = metaObject();
    const int index = meta->indexOfProperty(column.toLatin1().constData());
    // An unknown name gives -1 and objectName an index below this count, so both end here. The
    // default flag is not consulted: a fresh Transaction gives "0" for paymentType too.
    if (index < QObject::staticMetaObject.propertyCount())
        return {};
    return defaultLiteral(meta->property(index).read(this));
}

// Call it from the concrete class's constructor body or later: while a base constructor runs,
// metaObject() still names the base, and the entity's properties would be missed.
void BaseEntity::copyColumnsFrom(const BaseEntity &other)
{
    const QMetaObject *meta = metaObject();
    // The property indexes come from this object's class and are used on `other`, so both must be
    // of the very same class; only debug builds check it.
    Q_ASSERT(meta == other.metaObject());
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Skips the default flags, which have no setter and are fixed per class; id is writable
        // and is copied.
        if (property.isWritable())
            property.write(this, property.read(&other));
    }
}

} // namespace tarvex
