// The operator's choices on the screens of the built TefStation (simulated terminal, offscreen
// platform, a home of its own, ended by its process id): a point-of-sale request that leaves the
// payment type open is answered with the type chosen on the screen, the local API's abort of a
// sale that waits for the operator's credit kind, or of a PIX sale on its document page or with
// its QR code shown, answers at once, and a number of installments the page refuses is corrected
// and confirmed with clicks alone. The screens are seen and answered through the program's
// test-only folder (TARVEX_TEST_SCREENS).

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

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
    // The screens follow the sale app once the start-up's apps have closed.
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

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
    // The screens follow the sale app only once the start-up's apps have closed, and the program
    // answers before that (its activation and pending-charges pages may still show on a loaded
    // machine): a sale sent earlier would ask its credit kind of nobody.
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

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

// A point-of-sale credit sale at sight without its amount (003 left out, 0 or 00, with 731 = 1 and
// 732 = 1): the operator is asked the amount and nothing else; the sale is approved at sight for
// the amount typed. The pages are watched as they come; a page that asks the credit kind is
// closed with its X at once, so that the sale ends rather than waits.
TEST(ScreenChoicesProcess, AFileCreditSaleOfAKnownKindWithoutItsAmountAsksOnlyTheAmount)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

    QStringList shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The sale app's own root page stays under the pages that ask.
        const QString page = screens.page();
        if (page.isEmpty() || page == QLatin1String("PaymentApp") || (!shown.isEmpty() && shown.back() == page))
            return;
        shown << page;
        if (page == QLatin1String("SelectInstallmentTypePage"))
            screens.choose(page, QStringLiteral("X"));
    });

    struct Case
    {
        const char *what;
        std::optional<QString> amountField;
    };
    const Case cases[] = {{"without 003", std::nullopt}, {"003 = 0", QStringLiteral("0")}, {"003 = 00", QStringLiteral("00")}};
    int identifier = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        const QString typed = QString::number(2500 + identifier);
        screens.chooseInTurn({{QStringLiteral("GetAmountPage"), QStringLiteral("keys:") + typed},
                              {QStringLiteral("GetAmountPage"), QStringLiteral("Pagar")}});
        ZevoroMap request = fields({{0, "CRT"}, {1, QString::number(++identifier)}, {731, "1"}, {732, "1"}});
        if (c.amountField)
            tarvex::zevoro::appendValue(request, 3, *c.amountField);
        watch.start(10);
        const ZevoroMap sale = station.exchange(request, 60000);
        watch.stop();
        EXPECT_FALSE(shown.contains(QStringLiteral("SelectInstallmentTypePage"))) << qPrintable(shown.join(" > "));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.front().toStdString(), "GetAmountPage") << qPrintable(shown.join(" > "));
        EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString();
        ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale) << station.logTail().toStdString();
        EXPECT_EQ(firstValue(sale, 3), typed);
        EXPECT_EQ(firstValue(sale, 731), "1");
        EXPECT_EQ(firstValue(sale, 732), "1");
        const QVariantMap row = station.row(firstValue(sale, 12));
        EXPECT_EQ(row.value("amount").toULongLong(), typed.toULongLong());
        EXPECT_EQ(row.value("paymentType").toInt(), tarvex::PaymentType::CREDIT);
        EXPECT_EQ(row.value("installmentType").toInt(), tarvex::InstallmentType::NONE);
        EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, QString::number(++identifier)},
                                                      {27, firstValue(sale, 27)}})), 9), "0");
        ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    }
}

// A PIX sale of the local API, "Pix" taken on the screen: the API's abort on its "CPF/CNPJ" page
// answers at once, the page closes and no QR charge is created; once the customer's document is
// typed and the QR code is shown, the API's abort answers at once, the page closes and the charge
// is cancelled, so that nobody can pay it. Neither sale ends approved, and a card sale follows.
TEST(ScreenChoicesProcess, TheApisAbortEndsAPixSaleOnItsDocumentPageAndWhileItsQrCodeIsShown)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    // The screens follow the sale app once the start-up's apps have closed.
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const auto qrCodeRows = [&station] {
        return station.rows(QStringLiteral("WHERE entryMode = ?"), {int(tarvex::EntryType::QR_CODE)});
    };
    // The API's abort: answered at once, with success.
    const auto abortAtOnce = [&station] {
        QElapsedTimer clock;
        clock.start();
        const auto [status, body] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 10000);
        EXPECT_LT(clock.elapsed(), 5000) << body.constData();
        EXPECT_EQ(status, 200) << body.constData();
        const json answer = json::parse(body.toStdString(), nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.value("success", false)) << body.constData();
    };

    struct Step
    {
        const char *merchantChargeId;
        QList<QPair<QString, QString>> choices;
        const char *pageAborted;
    };
    const Step steps[] = {
        {"pix-document", {{QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Pix")}}, "GetClearDataPage"},
        {"pix-shown",
         {{QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Pix")},
          {QStringLiteral("GetClearDataPage"), QStringLiteral("52998224725")}},
         "QRCodePage"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.merchantChargeId);
        screens.chooseInTurn(step.choices);
        const json started = station.post(QStringLiteral("/v1/charge/authorization"),
                                          QByteArray(R"({"amount":1500,"merchantChargeId":")") + step.merchantChargeId
                                              + R"("})");
        ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
        // The QR code's page comes first; the document's page opens over it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == QLatin1String(step.pageAborted); },
                                    30000))
            << screens.page().toStdString() << station.logTail().toStdString();
        // The QR code is shown once its charge is stored.
        if (step.pageAborted == QLatin1String("QRCodePage"))
            ASSERT_TRUE(QTest::qWaitFor([&] { return !qrCodeRows().isEmpty(); }, 30000)) << station.logTail().toStdString();

        abortAtOnce();
        const json ended = station.poll(QStringLiteral("/v1/charge/authorization"));
        EXPECT_FALSE(approved(ended)) << ended.dump();
        EXPECT_FALSE(ended.value("errors", json::array()).empty()) << ended.dump();
        EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    }
    // No charge after the document page; the charge whose QR code was shown is cancelled.
    const QList<QVariantMap> charges = qrCodeRows();
    ASSERT_EQ(charges.size(), 1) << station.logTail().toStdString();
    EXPECT_EQ(charges[0].value("chargeStatus").toInt(), int(tarvex::ChargeStatus::CANCELED));
    EXPECT_TRUE(charges[0].value("isCanceled").toBool());

    screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
    const json next = station.poll(QStringLiteral("/v1/charge/authorization"),
                                   R"({"amount":2000,"merchantChargeId":"card-next"})");
    EXPECT_TRUE(approved(next)) << next.dump() << station.logTail().toStdString();
}
