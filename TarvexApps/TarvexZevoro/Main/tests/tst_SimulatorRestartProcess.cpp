// The simulated terminal across restarts, driven through the local API as a point of sale drives
// the built TefStation without screens (a home of its own, ended by its process id, by SIGTERM or
// by SIGKILL): the simulated gateway never hands out again an NSU it handed out before, however
// fast the sales came and however the program ended, and the charges it approved outlive the
// program, so that the settlement worker keeps a sale left pending and a sale confirmed earlier
// can still be cancelled. With screens, the start's settlement pass reaches a PIX sale left marked
// by an earlier run through the QR-code gateway, as the program wires them.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QDateTime>

#include <map>
#include <set>
#include <vector>

using namespace stationtest;
using nlohmann::json;
using tarvex::ChargeStatus;
using tarvex::EntryType;
using tarvex::OperationStatus;
using tarvex::PaymentType;

namespace {

// A credit sale in one payment (the simulated card asks no PIN for it) followed to its end; its
// NSU (empty when it was not approved).
QString sell(SimulatedStation &station, int amount, const QString &merchantChargeId)
{
    const QByteArray body = QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"%2"})")
                                .arg(amount)
                                .arg(merchantChargeId)
                                .toUtf8();
    const json sale = station.poll(QStringLiteral("/v1/charge/authorization"), body);
    EXPECT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
    EXPECT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
    if (!sale.contains("charge") || !sale["charge"].is_object() || !sale["charge"].value("nsu", json()).is_string())
        return {};
    return QString::fromStdString(sale["charge"]["nsu"].get<std::string>());
}

bool confirm(SimulatedStation &station, const QString &nsu)
{
    const json confirmed = station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
    EXPECT_EQ(confirmed.value("confirmed", json()), true) << nsu.toStdString() << " " << confirmed.dump();
    return confirmed.value("confirmed", json()) == true;
}

// The NSUs of a list of charges (`/v1/charge` or `/v1/charge/pending`), every row of it.
std::multiset<std::string> listedNsus(SimulatedStation &station, const QString &route)
{
    const json list = station.post(route + QStringLiteral("?currentPage=0&pageSize=0"));
    EXPECT_TRUE(list.contains("charges") && list["charges"].is_array()) << list.dump();
    std::multiset<std::string> nsus;
    if (list.contains("charges") && list["charges"].is_array()) {
        for (const json &charge : list["charges"])
            nsus.insert(charge.value("nsu", std::string()));
    }
    return nsus;
}

} // namespace

// Runs that sell several times a second, ended by SIGTERM with their sales confirmed and by
// SIGKILL with their sales left pending, then a run that sells again: the simulated gateway's
// NSUs start from the clock at each start, below the last NSUs of a run that sold faster than
// one a second, yet no sale gets an NSU an earlier sale got, and no NSU is listed twice among
// the terminal's charges.
TEST(SimulatorRestartProcess, NoNsuIsHandedOutTwiceAcrossQuickRestarts)
{
    StationHome home;
    SimulatedStation station(home);
    struct Run
    {
        int sales;
        bool confirmed;
        bool killed;
    };
    // NSU -> the merchant charge id of the sale that got it.
    std::map<QString, QString> handedOut;
    int sold = 0;
    // The last run is left running: its charges are listed below.
    const std::vector<Run> runs{{12, true, false}, {12, false, true}, {4, true, false}, {1, false, false}};
    for (const Run &run : runs) {
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        for (int i = 0; i < run.sales; ++i) {
            const QString merchantChargeId = QStringLiteral("k-%1").arg(++sold);
            const QString nsu = sell(station, 1000 + sold, merchantChargeId);
            ASSERT_FALSE(nsu.isEmpty()) << merchantChargeId.toStdString();
            const auto [earlier, isNew] = handedOut.emplace(nsu, merchantChargeId);
            EXPECT_TRUE(isNew) << merchantChargeId.toStdString() << " got NSU " << nsu.toStdString()
                               << ", handed out before to " << earlier->second.toStdString();
            if (run.confirmed)
                ASSERT_TRUE(confirm(station, nsu));
        }
        if (&run == &runs.back())
            break;
        if (run.killed)
            station.kill();
        else
            station.stop();
    }

    const std::multiset<std::string> listed = listedNsus(station, QStringLiteral("/v1/charge"));
    EXPECT_EQ(listed.size(), std::size_t(sold));
    for (const std::string &nsu : std::set<std::string>(listed.begin(), listed.end()))
        EXPECT_EQ(listed.count(nsu), 1u) << "NSU " << nsu << " is listed " << listed.count(nsu) << " times";
}

// A sale confirmed and a sale left pending, then a restart; the settlement worker's time-out for
// a charge the gateway does not know is cut short, and a row the simulated gateway never saw
// (stored behind both sales) shows when a settlement pass has gone past them. After that pass
// the pending sale is still listed as pending and its confirmation by NSU goes through, and the
// sale confirmed before the restart is cancelled.
TEST(SimulatorRestartProcess, ChargesOfAnEarlierRunOutliveTheSettlementTimeOut)
{
    StationHome home;
    SimulatedStation station(home);
    QProcessEnvironment shortTimeOut;
    shortTimeOut.insert(QStringLiteral("TARVEX_TEST_SETTLEMENT_MS"), QStringLiteral("100"));

    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(shortTimeOut));
    const QString confirmedNsu = sell(station, 1501, QStringLiteral("confirmed-before"));
    ASSERT_FALSE(confirmedNsu.isEmpty());
    ASSERT_TRUE(confirm(station, confirmedNsu));
    const QString pendingNsu = sell(station, 1502, QStringLiteral("pending-before"));
    ASSERT_FALSE(pendingNsu.isEmpty());
    station.stop();

    // A sale whose charge the gateway never received, waiting for its confirmation.
    const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(station.execute(QStringLiteral("INSERT INTO Transactions (chargeNsu, amount, chargeStatus, "
                                             "operationStatus, isCanceled, isApproved, transactionId, "
                                             "merchantTransactionId, creationDateTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                              {QStringLiteral("000000007"), 700, int(ChargeStatus::AUTHORIZED),
                               int(OperationStatus::PENDING_CONFIRMATION), false, true,
                               QUuid::createUuid().toString(QUuid::WithoutBraces), unknown,
                               QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}),
              QString());

    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(shortTimeOut));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return station.rows(QStringLiteral("WHERE merchantTransactionId = ?"), {unknown}).isEmpty();
    }, 60000)) << "no settlement pass dropped the unknown sale\n" << station.logTail().toStdString();

    EXPECT_EQ(listedNsus(station, QStringLiteral("/v1/charge/pending")).count(pendingNsu.toStdString()), 1u)
        << station.logTail().toStdString();
    const std::multiset<std::string> listed = listedNsus(station, QStringLiteral("/v1/charge"));
    EXPECT_EQ(listed.count(pendingNsu.toStdString()), 1u);
    EXPECT_EQ(listed.count(confirmedNsu.toStdString()), 1u);
    EXPECT_TRUE(confirm(station, pendingNsu)) << station.logTail().toStdString();
    EXPECT_EQ(station.row(pendingNsu).value("operationStatus").toInt(), int(OperationStatus::PROCESSED));

    const json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + confirmedNsu);
    EXPECT_EQ(cancelled.value("status", json()), "FINISHED") << cancelled.dump();
    EXPECT_EQ(cancelled.value("canceled", json()), true) << cancelled.dump() << station.logTail().toStdString();
    EXPECT_EQ(station.row(confirmedNsu).value("chargeStatus").toInt(), int(ChargeStatus::CANCELED));
}

// A PIX sale cut off while its QR code waited leaves its row marked, its charge to be withdrawn; the
// simulated QR-code gateway keeps its charges only while the program runs, so the next start's
// gateway does not know that charge. The start with screens settles the row through the QR-code
// gateway, as the program hands that gateway's settlement to its settlement passes: the row comes
// out unmarked and still there, as it was stored.
TEST(SimulatorRestartProcess, AMarkedPixSaleOfAnEarlierRunIsSettledByTheStartWithScreens)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    SimulatedStation station(home);
    const QString nsu = QStringLiteral("000000031");
    const QString chargeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(station.execute(QStringLiteral("INSERT INTO Transactions (chargeNsu, amount, paymentType, chargeStatus, "
                                             "operationStatus, entryMode, isCanceled, isApproved, transactionId, "
                                             "merchantChargeId, cancelationSent, creationDateTime) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                              {nsu, 4990, int(PaymentType::PIX), int(ChargeStatus::PENDING),
                               int(OperationStatus::UNDEFINED), int(EntryType::QR_CODE), false, false, chargeId,
                               QStringLiteral("pix-cut-off"), true,
                               QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}),
              QString());

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    QVariantMap row;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        row = station.row(nsu);
        return !row.isEmpty() && !row.value(QStringLiteral("cancelationSent")).toBool();
    }, 60000)) << "the start's pass left the marked row\n" << station.logTail().toStdString();
    ASSERT_FALSE(row.isEmpty()) << "the row is kept";
    EXPECT_EQ(row.value(QStringLiteral("transactionId")).toString(), chargeId);
    EXPECT_EQ(row.value(QStringLiteral("chargeStatus")).toInt(), int(ChargeStatus::PENDING));
    EXPECT_FALSE(row.value(QStringLiteral("isCanceled")).toBool());
    EXPECT_EQ(station.rows().size(), 1);
}
