/*
 * Applies schema scripts to a SQLite file, one transaction per script. For each name in the queue,
 * applyScript reads and splits the text, passes the statements one by one through adapt, runs what
 * adapt leaves, and stores the script's version before the commit. For a column addition, adapt
 * consults the live table and the entity classes. Errors travel up as text and end in the log; the
 * caller learns of an early stop only from the returned count.
 */
#include "TarvexPersistence/Model/Repositories/UpdateScriptRunner.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Entities/Config.h"
#include "TarvexPersistence/Model/Entities/Statistics.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace tarvex {

namespace {

const QString VersionKey = QStringLiteral("libraryVersion");

QString scriptVersion(const QString &fileName)
{
    QString version = fileName;
    version.remove(QStringLiteral(".sql"));
    return version;
}

// The entity that declares a table, for the defaults of its columns.
std::unique_ptr<BaseEntity> entityOfTable(const QString &table)
{
    std::unique_ptr<BaseEntity> candidates[] = {std::make_unique<Entities::Transaction>(),
                                                std::make_unique<Entities::Statistics>(),
                                                std::make_unique<Entities::Config>()};
    for (auto &candidate : candidates) {
        if (candidate->getTableName().compare(table, Qt::CaseInsensitive) == 0)
            return std::move(candidate);
    }
    return nullptr;
}

bool tableHasColumn(const QSqlDatabase &db, const QString &table, const QString &column, bool *ok)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    query.addBindValue(table);
    *ok = query.exec();
    while (*ok && query.next()) {
        if (query.value(0).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Skip counts as success and the script goes on; Fail ends the script and rolls it back, with the
// reason in the error text.
enum class Step { Run, Skip, Fail };

// Makes an "ALTER TABLE ... ADD COLUMN ..." statement safe to run on a table that already has
// the column or already has rows; every other statement runs as written.
Step adapt(const QSqlDatabase &db, QString *statement, QString *error)
{
    // The captures are the table, the column and the rest of the definition. The raw string needs
    // its own delimiter because the pattern contains `)"`, and the dot must match line breaks
    // because a definition may span lines.
    static const QRegularExpression addColumn(
        QStringLiteral(R"re(^\s*ALTER\s+TABLE\s+"?(\w+)"?\s+ADD\s+(?:COLUMN\s+)?"?(\w+)"?(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression notNull(QStringLiteral(R"(\bNOT\s+NULL\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hasDefault(QStringLiteral(R"(\bDEFAULT\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression onConflict(QStringLiteral(R"(\bON\s+CONFLICT\b)"),
                                               QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch match = addColumn.match(*statement);
    if (!match.hasMatch())
        return Step::Run;
    const QString table = match.captured(1);
    const QString column = match.captured(2);
    bool ok = false;
    if (tableHasColumn(db, table, column, &ok))
        return Step::Skip;
    // A false result above means either "no such column" or "the query failed"; only `ok` tells
    // them apart.
    if (!ok) {
        *error = QStringLiteral("cannot read the columns of ") + table;
        return Step::Fail;
    }
    // SQLite cannot add a NOT NULL column without a default to a table that has rows. The
    // entity's default fills the existing rows, and "ON CONFLICT REPLACE" lets later rows whose
    // text was never set (bound as NULL) take the same default instead of being refused.
    const QString definition = match.captured(3);
    const QRegularExpressionMatch notNullMatch = notNull.match(definition);
    if (notNullMatch.hasMatch() && !hasDefault.match(definition).hasMatch()) {
        if (const std::unique_ptr<BaseEntity> entity = entityOfTable(table)) {
            const QString literal = entity->defaultValueSql(column);
            // With a literal of 0, "ADD total INTEGER NOT NULL" becomes "ADD total INTEGER NOT
            // NULL ON CONFLICT REPLACE DEFAULT 0". The match position counts from the start of the
            // definition, so the clause goes into a copy of it before the parts are joined. An
            // unknown table or an empty literal leaves the statement as written.
            if (!literal.isEmpty()) {
                QString adapted = definition;
                if (!onConflict.match(definition).hasMatch())
                    adapted.insert(notNullMatch.capturedEnd(), QStringLiteral(" ON CONFLICT REPLACE"));
                *statement = statement->left(match.capturedStart(3)) + QLatin1Char(' ') + adapted.trimmed()
                             + QStringLiteral(" DEFAULT ") + literal;
            }
        }
    }
    return Step::Run;
}

// Stores the version of the script just applied, inside the script's own transaction.
bool recordVersion(const QSqlDatabase &db, const QString &version, QString *error)
{
    QSqlQuery update(db);
    // MIN picks one row when the key occurs more than once. When it does not occur, the subquery
    // is NULL, no row matches, and the insert below adds it.
    update.prepare(QStringLiteral("UPDATE Config SET value=? WHERE id=(SELECT MIN(id) FROM Config WHERE key=?)"));
    update.addBindValue(version);
    update.addBindValue(VersionKey);
    if (!update.exec()) {
        *error = update.lastError().text();
        return false;
    }
    if (update.numRowsAffected() > 0)
        return true;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Config (key,value) VALUES (?,?)"));
    insert.addBindValue(VersionKey);
    insert.addBindValue(version);
    if (!insert.exec()) {
        *error = insert.lastError().text();
        return false;
    }
    return true;
}

bool applyScript(const QString &databasePath, const QString &path, const QString &version)
{
    const QStringList statements = splitScriptStatements(QString::fromUtf8(readAllQFile(path)));

    ScopedConnection connection(databasePath, false);
    QSqlDatabase &db = connection.database();
    if (!connection.isOpen() || !db.transaction()) {
        qCritical().noquote() << QStringLiteral("SQL error: ") + db.lastError().text();
        return false;
    }
    QString error;
    bool ok = true;
    for (QString statement : statements) {
        // The columns are read inside the transaction, just before each statement runs, so a
        // column added earlier in the same script is already seen.
        const Step step = adapt(db, &statement, &error);
        if (step == Step::Skip)
            continue;
        if (step == Step::Fail) {
            ok = false;
            break;
        }
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            error = query.lastError().text();
            ok = false;
            break;
        }
    }
    if (ok && recordVersion(db, version, &error) && db.commit())
        return true;
    if (ok && error.isEmpty())
        error = db.lastError().text();
    qCritical().noquote() << QStringLiteral("SQL error: ") + error;
    db.rollback();
    qDebug().noquote() << "Database restored!";
    return false;
}

} // namespace

QByteArray readAllQFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList splitScriptStatements(const QString &script)
{
    QStringList statements;
    QString current;
    const qsizetype size = script.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < size ? script.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // A line comment ends at the line break, which stays.
            while (i < size && script.at(i) != QLatin1Char('\n') && script.at(i) != QLatin1Char('\r'))
                ++i;
            // The scan stops on the line break or at the end. Stepping back lets the loop's own
            // increment land there, so the break is copied and still separates words.
            --i;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? size : end + 1;
            current += QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text is copied as it is; a doubled quote stays inside it.
            current += c;
            // In 'a'';b' the quote after "a" is followed by another, so both are copied and the
            // scan passes the ";" and stops at the last quote.
            for (++i; i < size; ++i) {
                current += script.at(i);
                if (script.at(i) == c) {
                    if (i + 1 < size && script.at(i + 1) == c)
                        current += script.at(++i);
                    else
                        break;
                }
            }
        } else if (c == QLatin1Char(';')) {
            statements << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last statement needs no ";". After a final ";" only white space is left, which the
    // filter drops.
    statements << current;
    statements.removeIf([](const QString &statement) { return statement.trimmed().isEmpty(); });
    return statements;
}

int runUpdateScripts(const QString &databasePath, const QString &folder, QQueue<QString> scripts)
{
    int applied = 0;
    while (!scripts.isEmpty()) {
        const QString name = scripts.dequeue();
        // If the second of three scripts fails, the first stays committed, the third is not tried,
        // and the result is 1.
        if (!applyScript(databasePath, QDir(folder).filePath(name), scriptVersion(name)))
            break;
        ++applied;
    }
    return applied;
}

} // namespace tarvex
