// Measures one whole sale through PayOperation (all 23 steps) over the device simulator and the
// gateway simulator with every pause set to zero, so only the software's own time counts: a
// swiped card and a chip card, each with the "Transactions" table holding N rows beforehand.
// Prints the median and 95th percentile per sale, and the share of two parts of it measured on
// their own: the transaction MAC of the charge request, and the database work one sale does
// (reading the last row for the merchant transaction id, the insert before the charge, the
// update at the end). Log lines are discarded, as a file logger's cost is not the payment's.

#include "RecordingPaymentDevice.h"
#include "TestCards.h"
#include "TransactionsFill.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionMac.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarvex;

namespace {

// The table's rows: a processed sale of i * 100 with NSU i.
bool fill(const QString &path, int rows)
{
    return bench::fillTransactions(
        path, rows,
        QStringLiteral("INSERT INTO Transactions (amount, chargeNsu, merchantTransactionId, transactionId, "
                       "creationDateTime, operationStatus, chargeStatus, maskedPan, currency, entryMode) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?)"),
        [](QSqlQuery &query, int i) {
            query.addBindValue(i * 100);
            query.addBindValue(QString::number(i).rightJustified(9, QLatin1Char('0')));
            query.addBindValue(QStringLiteral("MTX%1").arg(i));
            query.addBindValue(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
            query.addBindValue(QStringLiteral("2024-01-01T00:00:00.000"));
            query.addBindValue(2);
            query.addBindValue(1);
            query.addBindValue(QStringLiteral("411111******1111"));
            query.addBindValue(986);
            query.addBindValue(1);
        });
}

struct Stats
{
    double median = 0;
    double p95 = 0;
};

Stats stats(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    return {at(0.5), at(0.95)};
}

std::vector<double> sample(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 100000};
    const int runs = 60;

    TmsDataContracts::EmvTablesResponse tables = TmsSimulator().getTables({});
    const TmsDataContracts::Merchant merchant = *TmsSimulator().getMerchant().merchant;
    DatabaseAccessManager::instance().setSleepFunction([](int) {});

    std::printf("%-8s %-6s %12s %12s\n", "rows", "card", "median ms", "p95 ms");
    for (const int size : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarvex.db"));
        UnitOfWork::setDbPath(path);
        UnitOfWork unitOfWork; // creates the tables
        if (!fill(path, size)) {
            std::fprintf(stderr, "could not fill the table\n");
            return 1;
        }

        for (const EntryType::CODE entry : {EntryType::MAGNETIC_STRIPE, EntryType::EMV}) {
            auto device = std::make_shared<test::RecordingPaymentDevice>();
            device->setEmvTables(tables);
            device->loadAids(tables);
            device->setCard(test::TestCards::visaRead(entry));
            auto gateway = std::make_shared<GatewaySimulator>();
            gateway->setSleeper([](int) {});
            auto callbacks = std::make_shared<CallbacksDummy>();
            auto tms = std::make_shared<TmsSimulator>();
            bool approved = true;
            const Stats sale = stats(sample(runs, [&] {
                LibDataContracts::PayRequest pay;
                pay.paymentType = PaymentType::CREDIT;
                pay.amount = 1000;
                PayOperationRequest request(pay, tables, merchant);
                PayOperation operation(device, callbacks, gateway, tms, unitOfWork, {}, {});
                operation.setSleepFunction([](std::chrono::milliseconds) {});
                const LibDataContracts::PayResponse answer = operation.process(request);
                approved = approved && answer.isApproved && *answer.isApproved;
            }));
            std::printf("%-8d %-6s %12.2f %12.2f%s\n", size, entry == EntryType::EMV ? "chip" : "stripe", sale.median,
                        sale.p95, approved ? "" : "  (a sale was not approved!)");
        }

        // The parts, on their own.
        GatewayDataContracts::Transaction transaction;
        transaction.amount = 1000;
        transaction.merchantTransactionId = QStringLiteral("PP1234561765000000042");
        transaction.card.cardNumber = QStringLiteral("4111111111111111");
        transaction.card.track2 = QStringLiteral("4111111111111111=30121010000000000");
        const Stats mac = stats(sample(runs * 10, [&] { TransactionMac::compute(transaction); }));
        const auto transactions = unitOfWork.Transactions();
        const Stats database = stats(sample(runs, [&] {
            transactions->getLast();
            Entities::Transaction row;
            row.setamount(1000);
            row.setoperationStatus(OperationStatus::PENDING);
            transactions->insert(row);
            row.setoperationStatus(OperationStatus::PROCESSED);
            transactions->update(row);
        }));
        std::printf("%-8d parts: MAC %.3f ms, database (last row, insert, update) %.2f ms (medians)\n", size,
                    mac.median, database.median);
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    }
    return 0;
}
