// Measures, at several sizes of the "Transactions" table:
//  - a durable insert and a durable update of one row through the repository,
//  - repository reads (by NSU, by merchant transaction id, one page, the last row),
//  - the connection hand-out alone, and inside it "PRAGMA integrity_check;",
//  - for comparison, "PRAGMA quick_check;", a bare open and close, and a durable insert on a
//    connection kept open, in the rollback-journal mode in use and in WAL mode.
// Every repository operation opens the thread's connection, verifies it and closes it again,
// exactly as the library does in use.

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include "TransactionsFill.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarvex;

namespace {

// Both the fill and the timed inserts store this text, so measured rows carry receipts of the same
// size as the rows already in the table. It is built during static initialisation, before main
// runs.
const QString Receipt = QString(
    "      COMPROVANTE DE VENDA - VIA LOJA\n  LOJA EXEMPLO LTDA  CNPJ 00.000.000/0001-00\n"
    "  CREDITO A VISTA         VALOR R$ 123,45\n  CARTAO ************1234   AUT 123456\n").repeated(4);

// The table's rows: processed sales of i * 100 with NSU i, a minute apart, with both receipts.
bool fill(const QString &path, int rows)
{
    // The statement creates no table, so "Transactions" must exist by now; main constructs its
    // UnitOfWork before calling this.
    return bench::fillTransactions(
        path, rows,
        QStringLiteral("INSERT INTO Transactions (amount, chargeNsu, merchantTransactionId, transactionId, "
                       "creationDateTime, captureDateTime, merchantReceipt, cardholderReceipt, operationStatus, "
                       "chargeStatus, maskedPan, acquirerName, currency, entryMode) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        [](QSqlQuery &query, int i) {
            // Row 1 gets 2024-01-01T00:01:00.000 and row 60 gets 01:00:00.000 of the same day.
            const QString when =
                QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i * 60).toString(Qt::ISODateWithMs);
            // Values are bound by position: these fourteen calls must keep the order of the column
            // list above, or values land silently in the wrong columns.
            query.addBindValue(i * 100);
            // Row 42 becomes "000000042". main builds its lookup key with the same padding; if the
            // two differed, the NSU reads would time a search that finds nothing.
            query.addBindValue(QString::number(i).rightJustified(9, QLatin1Char('0')));
            query.addBindValue(QStringLiteral("MTX%1").arg(i));
            // The row number, padded to twelve digits, is the last group: row 7 ends in
            // "000000000007", so each row has its own id.
            query.addBindValue(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
            query.addBindValue(when);
            query.addBindValue(when);
            query.addBindValue(Receipt);
            query.addBindValue(Receipt);
            query.addBindValue(2);
            query.addBindValue(1);
            query.addBindValue(QStringLiteral("411111******1111"));
            query.addBindValue(QStringLiteral("Stone"));
            query.addBindValue(986);
            query.addBindValue(2);
        });
}

// Mean milliseconds per call over `runs` calls.
double timeIt(int runs, const std::function<void()> &work)
{
    // One clock spans the whole loop, so the cost of calling through std::function is included. 40
    // runs taking 200,000,000 ns together give 200 ms / 40 = 5 ms. `runs` is the divisor and must
    // be above zero.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i)
        work();
    return clock.nsecsElapsed() / 1e6 / runs;
}

// Opens the connection before the clock starts, so the mean covers the statement alone, not the
// opening.
double pragmaOnOwnConnection(const QString &path, const QString &pragma, int runs)
{
    // The inner block ends the life of `db` before removeDatabase: Qt warns and leaves queries
    // unusable when a connection is removed while a handle to it exists. The other helpers here
    // use the same shape.
    double ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pragma"));
        db.setDatabaseName(path);
        db.open();
        ms = timeIt(runs, [&] {
            QSqlQuery query(db);
            query.exec(pragma);
            query.next();
        });
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pragma"));
    return ms;
}

// Opening and closing a connection with one trivial statement, without any check.
double openOnly(const QString &path, int runs)
{
    // Registering and removing the connection happen inside the timed work, unlike in the helpers
    // that keep one connection for all runs.
    return timeIt(runs, [&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("open"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery query(db);
            // SQLite puts off reading the file until a statement needs it, so without this query
            // the figure would leave out reading the header and the schema.
            query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
            query.next();
            // The query is still in scope at close(), so its statement is released explicitly
            // first.
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("open"));
    });
}

// A durable insert on a connection that stays open, in the given journal mode.
double insertOnKeptConnection(const QString &path, int runs, const QString &journalMode)
{
    double ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept"));
        db.setDatabaseName(path);
        db.open();
        // The settings and the table are prepared outside the timing. WAL mode is recorded in the
        // database file itself and outlasts this connection.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=%1").arg(journalMode));
        // Unlike WAL mode, this setting belongs to the connection and has to be made on each new
        // one.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // On the filled database this changes nothing; on a new file it creates a small table with
        // just the two columns the insert needs.
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Transactions (amount NUMERIC, merchantReceipt TEXT)"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO Transactions (amount, merchantReceipt) VALUES (?, ?)"));
        // The statement is prepared once and reused. No transaction is open, so each exec commits
        // by itself and pays for its own sync; binding starts again at the first placeholder after
        // each exec.
        ms = timeIt(runs, [&] {
            query.addBindValue(1);
            query.addBindValue(Receipt);
            query.exec();
        });
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kept"));
    return ms;
}

// The NSU lookup's statement on a connection kept open, without and then with an index.
QPair<double, double> lookupOnKeptConnection(const QString &path, const QString &nsu, int runs)
{
    QPair<double, double> ms;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lookup"));
        db.setDatabaseName(path);
        db.open();
        // Prepares the statement anew on every call, so both figures include compiling it, and the
        // second pass is planned with the index in place.
        auto lookup = [&] {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT * FROM Transactions WHERE chargeNsu=?"));
            query.addBindValue(nsu);
            query.exec();
            // Reading to the end matters: stopping at the first match, which main places in the
            // middle of the filled rows, would leave half of an unindexed scan out of the figure.
            while (query.next()) {
            }
        };
        ms.first = timeIt(runs, lookup);
        // Built between the two timings, so its cost is in neither. The order cannot be swapped,
        // because the index stays in the file.
        QSqlQuery(db).exec(QStringLiteral("CREATE INDEX IF NOT EXISTS benchChargeNsu ON Transactions(chargeNsu)"));
        ms.second = timeIt(runs, lookup);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lookup"));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt SQL needs the application object to exist before it loads a driver.
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000};

    // Only failures are worth seeing next to the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // The one-time pauses of a thread's first connection are not what is measured here.
    DatabaseAccessManager::instance().setSleepFunction([](int) {});

    // The widths here match those of the row format at the end of the loop; a column added or
    // moved in one must change in the other.
    std::printf("%8s %9s | %8s %8s %8s %8s | %8s %8s %8s | %8s %8s %8s %8s | %8s %8s %8s %8s\n", "rows",
                "file MB", "handout", "integr.", "quick", "open", "insert", "update", "ins+upd", "by NSU", "by MTX",
                "page", "last", "kept-ins", "wal-ins", "nsu-scan", "nsu-idx");
    for (const int rows : sizes) {
        // Each size starts from an empty folder. Declared first, it is destroyed last, so the
        // files are deleted after the objects that use them are gone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarvex.db"));
        UnitOfWork::setDbPath(path);
        UnitOfWork unit;
        if (!fill(path, rows)) {
            std::fprintf(stderr, "could not fill %d rows\n", rows);
            return 1;
        }
        const auto transactions = unit.Transactions();
        // A full check reads the whole file, so the cost of an operation grows with the table; the
        // largest sizes get fewer runs to keep the total time bearable.
        const int runs = rows >= 100000 ? 10 : 40;
        auto &manager = DatabaseAccessManager::instance();

        // Only the name leaves the inner block, so no handle to the connection is alive when it is
        // closed by name.
        const double handout = timeIt(runs, [&] {
            QString name;
            {
                QSqlDatabase db = manager.openConnection(path, false);
                name = db.connectionName();
            }
            manager.closeConnection(name);
        });
        const double integrity = pragmaOnOwnConnection(path, QStringLiteral("PRAGMA integrity_check;"), runs);
        const double quick = pragmaOnOwnConnection(path, QStringLiteral("PRAGMA quick_check;"), runs);

        // One object per run, created outside the timing. The update pass goes through the same
        // objects in the same order, so each update concerns a row inserted just before.
        std::vector<Entities::Transaction> written(static_cast<size_t>(runs));
        int n = 0;
        const double insert = timeIt(runs, [&] {
            Entities::Transaction &row = written[static_cast<size_t>(n++)];
            row.setamount(1);
            row.setoperationStatus(OperationStatus::PENDING);
            row.setmerchantReceipt(Receipt);
            if (!transactions->insert(row))
                std::fprintf(stderr, "insert failed\n");
        });
        // Without this reset the update pass would index past the end of `written`.
        n = 0;
        const double update = timeIt(runs, [&] {
            Entities::Transaction &row = written[static_cast<size_t>(n++)];
            row.setoperationStatus(OperationStatus::PROCESSED);
            if (!transactions->update(row))
                std::fprintf(stderr, "update failed\n");
        });
        const double kept = insertOnKeptConnection(path, runs, QStringLiteral("DELETE"));
        // Uses a file of its own because WAL mode would stick to the main database and alter every
        // later measurement on it.
        const double keptWal = insertOnKeptConnection(dir.filePath(QStringLiteral("wal.db")), runs, QStringLiteral("WAL"));
        const double open = openOnly(path, runs);

        // The middle of the filled rows: for 1000 rows the keys are "000000500" and "MTX500".
        const QString nsu = QString::number(rows / 2).rightJustified(9, QLatin1Char('0'));
        const QString mtx = QStringLiteral("MTX%1").arg(rows / 2);
        const double byNsu = timeIt(runs, [&] { transactions->getByChargeNSU(nsu); });
        const double byMtx = timeIt(runs, [&] { transactions->getByMerchantTransactionId(mtx); });
        const double page = timeIt(runs, [&] { transactions->getPaginated(1, 10, std::nullopt, std::nullopt); });
        const double last = timeIt(runs, [&] { transactions->getLast(); });
        // Last: it adds an index to the file.
        const QPair<double, double> lookup = lookupOnKeptConnection(path, nsu, runs);

        // The file size is taken here, after all measurements, so it includes the rows they added
        // and the index.
        std::printf("%8d %9.1f | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f "
                    "%8.2f %8.2f\n",
                    rows, QFileInfo(path).size() / 1048576.0, handout, integrity, quick, open, insert, update,
                    insert + update, byNsu, byMtx, page, last, kept, keptWal, lookup.first, lookup.second);
        // Shows each size's line as soon as it is done, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    std::printf("milliseconds per operation. handout: openConnection + closeConnection as every repository\n"
                "operation does; integr./quick: the two checks alone; open: open + close without a check;\n"
                "insert/update/reads: through the repositories; kept-ins: a durable insert on a connection kept\n"
                "open (rollback journal), wal-ins: the same in WAL mode with synchronous=FULL; nsu-scan and\n"
                "nsu-idx: the NSU lookup's statement on a connection kept open, without and with an index.\n");
    return 0;
}
