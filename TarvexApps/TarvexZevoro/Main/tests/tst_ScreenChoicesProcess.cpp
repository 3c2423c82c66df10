// The operator's choices on the screens of the built TefStation (simulated terminal, offscreen
// platform, a home of its own, ended by its process id): a point-of-sale request that leaves the
// payment type open is answered with the type chosen on the screen, the local API's abort of a
// sale that waits for the operator's credit kind answers at once, and a number of installments
// the page refuses is corrected and confirmed with clicks alone. The screens are seen and
// answered through the program's test-only folder (TARVEX_TEST_SCREENS).

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QElapsedTimer>

using namespace stationtest;
using tarvex::OperationStatus;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using nlohmann::json;

namespace {

bool approved(const json &answer)
{
    return answer.is_object() && answer.value("success", false) && answer["charge"].is_object()
           && answer["charge"].value("isApproved", false);
}

} // namespace

TEST(ScreenChoicesProcess, TheOperatorsChoiceReachesTheSaleAndTheApisAbortAnswersAtOnce)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    // A point-of-sale sale without its payment type: the operator takes "Débito" on the screen.
    screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
    const ZevoroMap sale = station.exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}}), 30000);
    ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale) << station.logTail().toStdString();
    EXPECT_TRUE(screens.choiceTaken());
    const QString nsu = firstValue(sale, 12);
    EXPECT_EQ(station.row(nsu).value("paymentType").toInt(), tarvex::PaymentType::DEBIT);
    EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, "2"}})), 9), "0");
    EXPECT_EQ(station.row(nsu).value("operationStatus").toInt(), OperationStatus::PROCESSED);
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

    // An API credit sale that does not say its kind waits for the operator's credit kind; the
    // API's abort answers at once, the screen closes and the sale ends not approved.
    const json started = station.post(QStringLiteral("/v1/charge/authorization"),
                                      R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"api-abort"})");
    ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
    ASSERT_TRUE(screens.waitForPage(QStringLiteral("SelectInstallmentTypePage")))
        << screens.page().toStdString() << station.logTail().toStdString();
    QElapsedTimer clock;
    clock.start();
    const auto [abortStatus, abortBody] =
        station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 10000);
    const qint64 abortMs = clock.elapsed();
    EXPECT_EQ(abortStatus, 200) << abortBody.constData();
    EXPECT_LT(abortMs, 5000) << abortBody.constData();
    const json ended = station.poll(QStringLiteral("/v1/charge/authorization"));
    EXPECT_FALSE(approved(ended)) << ended.dump();
    EXPECT_FALSE(ended.value("errors", json::array()).empty()) << ended.dump();
    EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

    // The next sale works: an API sale without its payment type, debit taken on the screen.
    screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
    const json next = station.poll(QStringLiteral("/v1/charge/authorization"),
                                   R"({"amount":2000,"merchantChargeId":"api-next"})");
    EXPECT_TRUE(approved(next)) << next.dump() << station.logTail().toStdString();
    EXPECT_TRUE(screens.choiceTaken());
}

// On a touch screen: the number of installments typed, refused by the page on the click of
// "Confirmar" (below the minimum of 2), corrected, and confirmed by a second click; the sale is
// approved in 3 installments.
TEST(ScreenChoicesProcess, InstallmentsRefusedByThePageAreCorrectedAndConfirmedWithClicks)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    const QString page = QStringLiteral("InstallmentNumberPage");
    screens.chooseInTurn({{QStringLiteral("SelectInstallmentTypePage"), QStringLiteral("Parcelado s/ juros")},
                          {page, QStringLiteral("keys:1")},
                          {page, QStringLiteral("Confirmar")},
                          {page, QStringLiteral("keys:3")},
                          {page, QStringLiteral("Confirmar")}});
    const json sale = station.poll(QStringLiteral("/v1/charge/authorization"),
                                   R"({"amount":6000,"paymentType":"Credit","merchantChargeId":"api-installments"})");
    ASSERT_TRUE(approved(sale)) << sale.dump() << " on " << screens.page().toStdString() << ", not taken:\n"
                                << screens.choicesLeft().toStdString() << "\n" << station.logTail().toStdString();
    EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString();
    EXPECT_EQ(sale["charge"].value("installmentNumber", 0), 3) << sale.dump();
    const QVariantMap row = station.row(QString::fromStdString(sale["charge"].value("nsu", std::string())));
    EXPECT_EQ(row.value("installmentNumber").toInt(), 3);
}
