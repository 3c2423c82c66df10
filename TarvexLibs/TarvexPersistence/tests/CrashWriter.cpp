// Stores transaction rows until it is killed. For each row it prints "I <id>" once the insert has
// returned and "U <id>" once the update that marks it processed has returned, so whoever kills it
// knows which rows the database must hold afterwards.

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void report(char kind, quint64 id)
{
    const std::string line = std::string(1, kind) + ' ' + std::to_string(id) + '\n';
    // Straight into the pipe: what was written survives the writer's death.
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::perror("write");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database file>\n", argv[0]);
        return 2;
    }
    tarvex::DatabaseAccessManager::instance().setSleepFunction([](int) {});
    tarvex::UnitOfWork::setDbPath(QString::fromLocal8Bit(argv[1]));
    tarvex::UnitOfWork unit;
    const auto transactions = unit.Transactions();
    const QString receipt = QString(400, QLatin1Char('R'));

    for (quint64 n = 1;; ++n) {
        tarvex::Entities::Transaction row;
        row.setamount(n);
        row.setoperationStatus(tarvex::OperationStatus::PENDING);
        row.setchargeNsu(QString::number(n).rightJustified(9, QLatin1Char('0')));
        row.setmerchantReceipt(receipt);
        if (!transactions->insert(row)) {
            std::fprintf(stderr, "insert failed\n");
            return 1;
        }
        report('I', row.getId());
        row.setoperationStatus(tarvex::OperationStatus::PROCESSED);
        if (!transactions->update(row)) {
            std::fprintf(stderr, "update failed\n");
            return 1;
        }
        report('U', row.getId());
    }
}
