// Rows that share an NSU, seen from the point of sale's request files (and its local API, for a
// PIX sale) against the built TefStation with its screens (simulated terminal, offscreen platform,
// a home of its own): the simulated gateways, card and QR code, do not hand out again an NSU an
// earlier run stored, and when rows share an NSU all the same (a gateway may repeat one) the
// confirmation, the undo and the cancellation act on the newest row they apply to. Also the customer's CPF asked through the files, which the simulated
// cardholder types on the simulated PIN pad.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <QDateTime>
#include <QSqlError>

#include <set>

using namespace stationtest;
using tarvex::ChargeStatus;
using tarvex::OperationStatus;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using zevorotest::only;

namespace {

constexpr quint32 kActivationCode = 777777777;
constexpr quint32 kPassword = 902741;

// A row of an earlier sale with the given NSU and state.
struct EarlierSale
{
    QString nsu;
    int chargeStatus = ChargeStatus::CANCELED;
    int operationStatus = OperationStatus::PROCESSED;
    bool canceled = true;
};

// Runs `statement` once for each list of bound values, in one transaction, on the program's
// database file, as another program writing to it would (while the program runs or not). The
// error when a statement failed.
QString write(const SimulatedStation &station, const QString &statement, const QList<QVariantList> &bound)
{
    const QString name = QStringLiteral("write-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(station.appData(QStringLiteral("db/tarvex.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open() || !db.transaction()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.prepare(statement))
                error = query.lastError().text();
            for (const QVariantList &values : bound) {
                if (!error.isEmpty())
                    break;
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (!query.exec())
                    error = query.lastError().text();
            }
            query.finish();
            if (error.isEmpty() && !db.commit())
                error = db.lastError().text();
            if (!error.isEmpty())
                db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// Stores the earlier sales (as a terminal stores its card sales), oldest first; created now, so
// that no clean-up of old rows takes them away.
QString storeEarlierSales(const SimulatedStation &station, const QList<EarlierSale> &sales)
{
    const QString created = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    QList<QVariantList> bound;
    for (const EarlierSale &sale : sales) {
        bound << QVariantList{sale.nsu, 700, sale.chargeStatus, sale.operationStatus, sale.canceled,
                              sale.chargeStatus != ChargeStatus::NOT_AUTHORIZED,
                              QUuid::createUuid().toString(QUuid::WithoutBraces),
                              QUuid::createUuid().toString(QUuid::WithoutBraces), created};
    }
    return write(station,
                 QStringLiteral("INSERT INTO Transactions (chargeNsu, amount, chargeStatus, operationStatus, "
                                "isCanceled, isApproved, transactionId, merchantTransactionId, creationDateTime) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 bound);
}

// The stored row with this id; empty when there is none.
QVariantMap rowWithId(const SimulatedStation &station, qlonglong id)
{
    const QList<QVariantMap> found = station.rows(QStringLiteral("WHERE id = ?"), {id});
    return found.isEmpty() ? QVariantMap() : found.front();
}

qlonglong idOfRowWithNsu(const SimulatedStation &station, const QString &nsu)
{
    const QList<QVariantMap> found = station.rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu});
    return found.size() == 1 ? found.front().value("id").toLongLong() : -1;
}

// A debit sale through the files (no choice on the screens); its answer.
ZevoroMap sell(SimulatedStation &station, int identifier, int amount)
{
    return station.exchange(fields({{0, "CRT"}, {1, QString::number(identifier)}, {3, QString::number(amount)}, {731, "2"}}));
}

} // namespace

// A run that made several sales a second stored NSUs that the clock-seeded simulated gateway of
// a later run would hand out again: stored rows hold every NSU the clock gives for the next
// quarter of an hour. The new sale gets an NSU no row holds, and its confirmation and
// cancellation through the files go through.
TEST(RepeatedNsuProcess, TheSimulatedGatewayHandsOutNoNsuTheTerminalStored)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));

    SimulatedStation station(home);
    // The simulated gateway's NSUs count from the seconds since 2025 began, from its start on.
    const qint64 clock = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc());
    std::set<QString> stored;
    QList<EarlierSale> earlier;
    for (qint64 nsu = clock; nsu <= clock + 900; ++nsu) {
        earlier << EarlierSale{QString::number(nsu).rightJustified(9, QLatin1Char('0'))};
        stored.insert(earlier.back().nsu);
    }
    ASSERT_EQ(storeEarlierSales(station, earlier), QString());

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    const ZevoroMap sale = sell(station, 1, 1234);
    ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale) << station.logTail().toStdString();
    const QString nsu = firstValue(sale, 12);
    EXPECT_EQ(stored.count(nsu), 0u) << "the new sale got the stored NSU " << nsu.toStdString();
    EXPECT_EQ(station.rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu}).size(), 1);

    const ZevoroMap confirmed = station.exchange(fields({{0, "CNF"}, {1, "2"}}));
    EXPECT_EQ(firstValue(confirmed, 9), "0") << ::testing::PrintToString(confirmed);
    const ZevoroMap cancelled = station.exchange(fields({{0, "CNC"}, {1, "3"}, {12, nsu}}));
    EXPECT_EQ(firstValue(cancelled, 9), "0") << ::testing::PrintToString(cancelled);
    const QVariantMap row = rowWithId(station, idOfRowWithNsu(station, nsu));
    EXPECT_EQ(row.value("amount").toULongLong(), 1234u);
    EXPECT_EQ(row.value("chargeStatus").toInt(), ChargeStatus::CANCELED);
}

// The same for the simulated QR-code gateway, whose clock-seeded NSUs a later run reaches again
// too: stored rows hold every NSU its clock gives for the next quarter of an hour, and the PIX
// sale taken on the screens gets an NSU no row holds once its QR code is shown.
TEST(RepeatedNsuProcess, TheSimulatedQrCodeGatewayHandsOutNoNsuTheTerminalStored)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));

    SimulatedStation station(home);
    // Its NSUs count from 500000000 plus the seconds since 2025 began, from its start on.
    constexpr qint64 kFirst = 500000000;
    constexpr qint64 kLast = 999999999;
    const qint64 clock = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc());
    std::set<QString> stored;
    QList<EarlierSale> earlier;
    for (qint64 second = clock; second <= clock + 900; ++second) {
        const qint64 nsu = kFirst + second % (kLast - kFirst);
        earlier << EarlierSale{QString::number(nsu).rightJustified(9, QLatin1Char('0'))};
        stored.insert(earlier.back().nsu);
    }
    ASSERT_EQ(storeEarlierSales(station, earlier), QString());

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    // The screens follow the sale app once the start-up's apps have closed.
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const auto qrCodeRows = [&station] {
        return station.rows(QStringLiteral("WHERE entryMode = ?"), {int(tarvex::EntryType::QR_CODE)});
    };
    screens.chooseInTurn({{QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Pix")},
                          {QStringLiteral("GetClearDataPage"), QStringLiteral("52998224725")}});
    const nlohmann::json started =
        station.post(QStringLiteral("/v1/charge/authorization"), R"({"amount":1500,"merchantChargeId":"pix-nsu"})");
    ASSERT_TRUE(started.is_object() && started.value("errors", nlohmann::json::array()).empty()) << started.dump();
    // The QR code is shown once its charge is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !qrCodeRows().isEmpty(); }, 30000))
        << screens.page().toStdString() << station.logTail().toStdString();
    const QString nsu = qrCodeRows().front().value("chargeNsu").toString();
    EXPECT_EQ(nsu.size(), 9) << nsu.toStdString();
    EXPECT_EQ(stored.count(nsu), 0u) << "the PIX sale got the stored NSU " << nsu.toStdString();
    EXPECT_EQ(station.rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu}).size(), 1);

    // Nobody pays the simulated charge: the sale ends by its abort.
    const auto [abortStatus, abortBody] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"));
    EXPECT_EQ(abortStatus, 200) << abortBody.constData();
    const nlohmann::json ended = station.poll(QStringLiteral("/v1/charge/authorization"));
    EXPECT_EQ(ended.value("status", nlohmann::json()), "FINISHED") << ended.dump();
}

// Older rows share the NSU of the newest sale (a gateway handed it out again): the files'
// confirmation confirms the new sale waiting for it and the cancellation by NSU cancels it, though
// an older row with that NSU is cancelled already; the undo of the next sale reverses it, though
// an older row with its NSU is a confirmed sale. The older rows are left as they were.
TEST(RepeatedNsuProcess, ConfirmationUndoAndCancellationActOnTheNewestRowTheyApplyTo)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));

    SimulatedStation station(home);
    // Two earlier rows, with NSUs of their own for now: a cancelled sale and a confirmed one.
    ASSERT_EQ(storeEarlierSales(station, {{QStringLiteral("000000011")},
                                          {QStringLiteral("000000012"), ChargeStatus::AUTHORIZED,
                                           OperationStatus::PROCESSED, false}}),
              QString());
    const qlonglong cancelledEarlier = idOfRowWithNsu(station, QStringLiteral("000000011"));
    const qlonglong confirmedEarlier = idOfRowWithNsu(station, QStringLiteral("000000012"));
    ASSERT_GT(cancelledEarlier, 0);
    ASSERT_GT(confirmedEarlier, 0);

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    // Each earlier row takes over the NSU of a new sale once that sale is stored.
    const auto repeatNsu = [&station](qlonglong earlierRow, const QString &nsu) {
        ASSERT_EQ(write(station, QStringLiteral("UPDATE Transactions SET chargeNsu = ? WHERE id = ?"),
                        {{nsu, earlierRow}}),
                  QString());
        ASSERT_EQ(station.rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu}).size(), 2);
    };

    const ZevoroMap sale = sell(station, 1, 2828);
    ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale) << station.logTail().toStdString();
    const QString nsu = firstValue(sale, 12);
    const qlonglong saleRow = idOfRowWithNsu(station, nsu);
    ASSERT_GT(saleRow, confirmedEarlier);
    ASSERT_NO_FATAL_FAILURE(repeatNsu(cancelledEarlier, nsu));

    const ZevoroMap confirmed = station.exchange(fields({{0, "CNF"}, {1, "2"}}));
    EXPECT_EQ(firstValue(confirmed, 9), "0") << ::testing::PrintToString(confirmed);
    EXPECT_EQ(rowWithId(station, saleRow).value("operationStatus").toInt(), OperationStatus::PROCESSED);
    const ZevoroMap cancelled = station.exchange(fields({{0, "CNC"}, {1, "3"}, {12, nsu}}));
    EXPECT_EQ(firstValue(cancelled, 9), "0") << ::testing::PrintToString(cancelled);
    EXPECT_EQ(firstValue(cancelled, 12).toStdString(), nsu.toStdString());
    EXPECT_EQ(rowWithId(station, saleRow).value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    EXPECT_EQ(rowWithId(station, saleRow).value("amount").toULongLong(), 2828u);

    const ZevoroMap next = sell(station, 4, 3030);
    ASSERT_EQ(firstValue(next, 9), "0") << ::testing::PrintToString(next) << station.logTail().toStdString();
    const QString nextNsu = firstValue(next, 12);
    const qlonglong nextRow = idOfRowWithNsu(station, nextNsu);
    ASSERT_NO_FATAL_FAILURE(repeatNsu(confirmedEarlier, nextNsu));
    const ZevoroMap undone = station.exchange(fields({{0, "NCN"}, {1, "5"}}));
    EXPECT_EQ(firstValue(undone, 9), "0") << ::testing::PrintToString(undone);
    const QVariantMap reversed = rowWithId(station, nextRow);
    EXPECT_EQ(reversed.value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    EXPECT_TRUE(reversed.value("isCanceled").toBool());

    // The older rows are as they were stored.
    const QVariantMap stillCancelled = rowWithId(station, cancelledEarlier);
    EXPECT_EQ(stillCancelled.value("amount").toULongLong(), 700u);
    EXPECT_EQ(stillCancelled.value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    const QVariantMap stillConfirmed = rowWithId(station, confirmedEarlier);
    EXPECT_EQ(stillConfirmed.value("amount").toULongLong(), 700u);
    EXPECT_EQ(stillConfirmed.value("chargeStatus").toInt(), ChargeStatus::AUTHORIZED);
    EXPECT_FALSE(stillConfirmed.value("isCanceled").toBool());
    EXPECT_EQ(stillConfirmed.value("operationStatus").toInt(), OperationStatus::PROCESSED);
}

// "CDP" asking the customer's CPF ("006=F"): the simulated cardholder types a CPF with valid
// check digits on the simulated PIN pad, and the answer carries it.
TEST(RepeatedNsuProcess, TheCustomersCpfAskedThroughTheFilesIsTypedOnTheSimulatedPinPad)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    const ZevoroMap answer = station.exchange(fields({{0, "CDP"}, {1, "1"}, {6, "F"}}));
    EXPECT_EQ(only(answer, {0, 1, 6, 9, 30}), fields({{0, "CDP"}, {1, "1"}, {6, "F"}, {9, "0"}, {30, "OPERACAO REALIZADA COM SUCESSO."}}))
        << ::testing::PrintToString(answer);
    const QString cpf = firstValue(answer, 7);
    ASSERT_EQ(cpf.size(), 11) << cpf.toStdString();
    // The two check digits of a CPF.
    int digits[11];
    for (int i = 0; i < 11; ++i)
        digits[i] = cpf.at(i).digitValue();
    for (int checked = 9; checked <= 10; ++checked) {
        int sum = 0;
        for (int i = 0; i < checked; ++i)
            sum += digits[i] * (checked + 1 - i);
        EXPECT_EQ(digits[checked], sum * 10 % 11 % 10) << cpf.toStdString();
    }
}
