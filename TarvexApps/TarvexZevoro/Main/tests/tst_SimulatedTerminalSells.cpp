// The simulated terminal as a newcomer and a point-of-sale integrator meet it: TefStation over the
// simulators, in a home of its own, sells, confirms, cancels and reverses through the request
// files (its screens on the offscreen platform) and through the local API (with screens and
// without), each sale with an NSU, amount and merchant charge id of its own.

#include "SimulatedStation.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <set>

using namespace stationtest;
using tarvex::ChargeStatus;
using tarvex::OperationStatus;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using nlohmann::json;

namespace {

constexpr quint32 kActivationCode = 777777777;
constexpr quint32 kPassword = 902741;

QString text(const json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Through the API: a sale, its confirmation and its cancellation; a second sale and its
// reversal; the lists show each sale with its own NSU, amount and merchant charge id.
void sellThroughTheApi(SimulatedStation &station)
{
    struct Sale
    {
        quint64 amount;
        std::string merchantChargeId;
        int installments;
        QString nsu;
    };
    // The kind of credit is given: with screens, a credit sale without it asks the operator.
    auto sell = [&station](Sale &sale) {
        const QString kind = sale.installments > 1
                                 ? QStringLiteral(R"("installmentType":"Merchant","installmentNumber":%1)").arg(sale.installments)
                                 : QStringLiteral(R"("installmentType":"None")");
        const json answer = station.poll(QStringLiteral("/v1/charge/authorization"),
                                         QStringLiteral(R"({"amount":%1,"paymentType":"Credit",%2,"merchantChargeId":"%3"})")
                                             .arg(sale.amount)
                                             .arg(kind, QString::fromStdString(sale.merchantChargeId))
                                             .toUtf8());
        ASSERT_TRUE(answer.is_object()) << station.errors.constData();
        ASSERT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
        EXPECT_EQ(answer.value("success", false), true) << answer.dump();
        ASSERT_TRUE(answer["charge"].is_object()) << answer.dump();
        EXPECT_EQ(answer["charge"]["merchantChargeId"], sale.merchantChargeId);
        EXPECT_EQ(answer["charge"]["cardNumber"], "411111******1111");
        sale.nsu = text(answer["charge"]["nsu"]);
        EXPECT_EQ(sale.nsu.size(), 9) << answer.dump();
    };

    Sale first{2500, "api-1", 0, {}};
    ASSERT_NO_FATAL_FAILURE(sell(first));
    const json confirmed = station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + first.nsu);
    EXPECT_EQ(confirmed.value("confirmed", false), true) << confirmed.dump();
    EXPECT_EQ(confirmed.value("success", false), true) << confirmed.dump();
    const json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + first.nsu);
    EXPECT_EQ(cancelled.value("status", json()), "FINISHED") << cancelled.dump();
    EXPECT_EQ(cancelled.value("canceled", false), true) << cancelled.dump();

    Sale second{4200, "api-2", 2, {}};
    ASSERT_NO_FATAL_FAILURE(sell(second));
    EXPECT_NE(second.nsu, first.nsu);
    const json pending = station.post(QStringLiteral("/v1/charge/pending?currentPage=0&pageSize=50"));
    ASSERT_TRUE(pending.is_object() && pending["charges"].is_array()) << pending.dump();
    bool secondPending = false;
    for (const json &charge : pending["charges"]) {
        EXPECT_NE(text(charge["nsu"]), first.nsu) << "the cancelled sale is settled";
        secondPending = secondPending || text(charge["nsu"]) == second.nsu;
    }
    EXPECT_TRUE(secondPending) << pending.dump();
    const json reversed = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + second.nsu);
    EXPECT_EQ(reversed.value("canceled", false), true) << reversed.dump();

    const json list = station.post(QStringLiteral("/v1/charge?currentPage=0&pageSize=50"));
    ASSERT_TRUE(list.is_object() && list["charges"].is_array()) << list.dump();
    std::set<QString> nsus;
    for (const Sale &sale : {first, second}) {
        SCOPED_TRACE(sale.merchantChargeId);
        const json *found = nullptr;
        for (const json &charge : list["charges"]) {
            nsus.insert(text(charge["nsu"]));
            if (text(charge["nsu"]) == sale.nsu)
                found = &charge;
        }
        ASSERT_NE(found, nullptr) << list.dump();
        EXPECT_EQ((*found)["amount"], sale.amount);
        EXPECT_EQ((*found)["installmentNumber"], sale.installments);
        EXPECT_EQ((*found)["merchantChargeId"], sale.merchantChargeId);
        EXPECT_EQ((*found)["isCanceled"], true);
    }
    EXPECT_EQ(nsus.size(), list["charges"].size()) << "no two stored sales share an NSU: " << list.dump();
}

} // namespace

TEST(SimulatedTerminalSells, ThroughTheFilesAndThenTheApiWithScreens)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));

    SimulatedStation station(home);
    // The screens bring the payment library up with the stored activation.
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell());

    // A debit sale (the PIN typed on the simulated PIN pad), then its confirmation.
    const ZevoroMap debit = station.exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}}));
    ASSERT_EQ(firstValue(debit, 9), "0") << ::testing::PrintToString(debit) << station.errors.constData();
    const QString debitNsu = firstValue(debit, 12);
    EXPECT_EQ(station.row(debitNsu).value("operationStatus").toInt(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_EQ(station.row(debitNsu).value("amount").toULongLong(), 1000u);
    EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, "2"}})), 9), "0");
    EXPECT_EQ(station.row(debitNsu).value("operationStatus").toInt(), OperationStatus::PROCESSED);

    // A credit sale in three instalments, then undone: reversed at the gateway, the row cancelled.
    const ZevoroMap credit =
        station.exchange(fields({{0, "CRT"}, {1, "3"}, {3, "3000"}, {731, "1"}, {732, "3"}, {18, "3"}}));
    ASSERT_EQ(firstValue(credit, 9), "0") << ::testing::PrintToString(credit);
    const QString creditNsu = firstValue(credit, 12);
    EXPECT_NE(creditNsu, debitNsu);
    EXPECT_EQ(station.row(creditNsu).value("installmentNumber").toInt(), 3);
    EXPECT_EQ(station.row(creditNsu).value("operationStatus").toInt(), OperationStatus::PENDING_CONFIRMATION);
    const ZevoroMap undone = station.exchange(fields({{0, "NCN"}, {1, "4"}}));
    EXPECT_EQ(firstValue(undone, 9), "0") << ::testing::PrintToString(undone);
    const QVariantMap reversedRow = station.row(creditNsu);
    EXPECT_EQ(reversedRow.value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    EXPECT_TRUE(reversedRow.value("isCanceled").toBool());
    EXPECT_EQ(reversedRow.value("operationStatus").toInt(), OperationStatus::PROCESSED);

    // The confirmed debit sale cancelled by its NSU (as the point of sale may type it, without
    // its leading zeros).
    const ZevoroMap cancelled =
        station.exchange(fields({{0, "CNC"}, {1, "5"}, {12, QString::number(debitNsu.toLongLong())}}));
    EXPECT_EQ(firstValue(cancelled, 9), "0") << ::testing::PrintToString(cancelled);
    EXPECT_EQ(firstValue(cancelled, 12), debitNsu);
    EXPECT_EQ(station.row(debitNsu).value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    EXPECT_EQ(station.row(creditNsu).value("amount").toULongLong(), 3000u) << "each row keeps its own charge";

    // A voucher sale with the voucher test card: an NSU of its own, confirmed.
    const ZevoroMap voucher = station.exchange(fields({{0, "CRT"}, {1, "6"}, {3, "1500"}, {731, "3"}}));
    ASSERT_EQ(firstValue(voucher, 9), "0") << ::testing::PrintToString(voucher);
    const QString voucherNsu = firstValue(voucher, 12);
    EXPECT_EQ((std::set<QString>{debitNsu, creditNsu, voucherNsu}).size(), 3u);
    EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, "7"}})), 9), "0");
    EXPECT_EQ(station.row(voucherNsu).value("operationStatus").toInt(), OperationStatus::PROCESSED);
    EXPECT_EQ(station.row(voucherNsu).value("amount").toULongLong(), 1500u);

    // Then the local API on the same program.
    sellThroughTheApi(station);
}

TEST(SimulatedTerminalSells, ThroughTheApiWithoutScreens)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    sellThroughTheApi(station);

    // This platform has no encrypting SQLite driver: the program does not try it, so its first
    // start reports neither driver errors nor a database to restore.
    station.stop();
    for (const char *text : {"Driver not loaded", "Error while opening database", "No retoration file available",
                             "Creating a new empty database"})
        EXPECT_FALSE(station.errors.contains(text)) << station.errors.constData();
}

// Without screens, a sale that names no payment type: the PIN pad asks the cardholder to choose,
// and the simulated cardholder takes the first option (credit).
TEST(SimulatedTerminalSells, WithoutAPaymentTypeTheCardholderChoosesOnThePinPad)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());

    const json answer = station.poll(QStringLiteral("/v1/charge/authorization"),
                                     R"({"amount":1800,"installmentType":"None","merchantChargeId":"api-choice"})");
    ASSERT_TRUE(answer.is_object()) << station.errors.constData();
    ASSERT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
    EXPECT_EQ(answer.value("success", false), true) << answer.dump() << station.logTail().toStdString();
    ASSERT_TRUE(answer["charge"].is_object()) << answer.dump();
    EXPECT_EQ(answer["charge"]["cardNumber"], "411111******1111");
    EXPECT_EQ(answer["charge"]["amount"], 1800);
    const QVariantMap row = station.row(text(answer["charge"]["nsu"]));
    EXPECT_EQ(row.value("paymentType").toInt(), tarvex::PaymentType::CREDIT);
    EXPECT_EQ(row.value("chargeStatus").toInt(), ChargeStatus::AUTHORIZED);
}
