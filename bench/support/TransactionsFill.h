#pragma once

// Filling the "Transactions" table before a measurement. Header-only; the benchmarks link Qt SQL.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

namespace tarvex::bench {

// Runs `insert` once per row, 1 to `rows`, with `bind` binding row i's values, all in one
// transaction on a connection of its own: the repository's per-row verification would make
// the set-up itself quadratic. False when anything failed.
inline bool fillTransactions(const QString &path, int rows, const QString &insert,
                             const std::function<void(QSqlQuery &query, int row)> &bind)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery query(db);
        ok = ok && query.prepare(insert);
        for (int i = 1; ok && i <= rows; ++i) {
            bind(query, i);
            ok = query.exec();
        }
        query.finish();
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace tarvex::bench
