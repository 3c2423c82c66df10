// How a sale's end reaches the point of sale from the built TefStation (simulated terminal,
// offscreen platform, a home of its own, ended by its process id). With screens: an API sale that
// leaves its payment type open, ended on the list of payment types by the API's abort or by the
// list's X, and a PIX sale ended by the API's abort on its CPF/CNPJ page, each end as the README's
// own finish() helper follows the sale to its end: FINISHED, not approved, with the reason.
// Without screens: a QR-code sale (PIX, wallet) is refused at once, naming the QR-code payment.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexCommon/Enums/EntryType.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace stationtest;
using nlohmann::json;

namespace {

// The README's finish() helper, as its walk through the local API defines it.
QString readmeFinish()
{
    QFile readme(QStringLiteral(TARVEX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("finish() {")))
            return line;
    }
    return {};
}

// Runs the README's finish() on the sale route with the terminal's pinned certificate and the
// token the tests' client was pinned with, and gives what it printed last (its final answer).
json finishAsTheReadme(const StationHome &home, quint16 port)
{
    const QString finish = readmeFinish();
    EXPECT_FALSE(finish.isEmpty()) << "no finish() in the README";
    // `$API` as the README's finish() calls it; the README's own line pins another token.
    const QString script =
        QStringLiteral("pdv() { curl -s -w '\\n' --cacert \"$CERT\" -H 'Authorization: Bearer pdv' \"$@\"; }\n"
                       "API=pdv\n%1\nfinish https://127.0.0.1:%2/v1/charge/authorization\n")
            .arg(finish)
            .arg(port);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CERT"), home.home() + QStringLiteral("/AppData/localapi-certificate.pem"));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    // finish() gives up after its minute of polls.
    EXPECT_TRUE(shell.waitForFinished(120000));
    const QStringList printed =
        QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return json::parse(printed.isEmpty() ? std::string() : printed.last().toStdString(), nullptr, false);
}

// FINISHED, not approved, with the error `code` (any error when 0).
void expectEndedNotApproved(const json &answer, int code)
{
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
    EXPECT_EQ(answer.value("isApproved", json()), false) << answer.dump();
    const json errors = answer.value("errors", json::array());
    ASSERT_FALSE(errors.empty()) << answer.dump();
    if (code != 0)
        EXPECT_EQ(errors[0].value("errorCode", 0), code) << answer.dump();
}

} // namespace

TEST(SaleEndsProcess, ASaleEndedOnTheListOfTypesOrTheDocumentPageAnswersFinishedToTheReadmesFinish)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const auto abort = [&station] {
        const auto [status, body] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 10000);
        EXPECT_EQ(status, 200) << body.constData();
    };
    const auto start = [&station](const char *merchantChargeId) {
        const json started = station.post(QStringLiteral("/v1/charge/authorization"),
                                          QByteArray(R"({"amount":1500,"merchantChargeId":")") + merchantChargeId
                                              + R"("})");
        EXPECT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
    };
    const QString list = QStringLiteral("SelectPaymentTypePage");

    {
        SCOPED_TRACE("the API's abort on the list");
        start("list-abort");
        ASSERT_TRUE(screens.waitForPage(list)) << screens.page().toStdString() << station.logTail().toStdString();
        abort();
        expectEndedNotApproved(finishAsTheReadme(home, station.port), 13);
        EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    }
    {
        SCOPED_TRACE("the list's X");
        screens.choose(list, QStringLiteral("X"));
        start("list-x");
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 30000))
            << screens.page().toStdString() << station.logTail().toStdString();
        expectEndedNotApproved(finishAsTheReadme(home, station.port), 13);
        EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    }
    {
        SCOPED_TRACE("the API's abort on the PIX sale's document page");
        screens.choose(list, QStringLiteral("Pix"));
        start("pix-document");
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return screens.choiceTaken() && screens.page() == QLatin1String("GetClearDataPage");
        }, 30000)) << screens.page().toStdString() << station.logTail().toStdString();
        abort();
        expectEndedNotApproved(finishAsTheReadme(home, station.port), 0);
        EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
        EXPECT_TRUE(station.rows(QStringLiteral("WHERE entryMode = ?"), {int(tarvex::EntryType::QR_CODE)}).isEmpty());
    }
}

TEST(SaleEndsProcess, WithoutScreensAQrCodeSaleIsRefusedAtOnceNamingTheQrCodePayment)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    const json init = station.post(QStringLiteral("/v1/pinpad/init"),
                                   R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
    ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump();

    for (const char *type : {"Pix", "Wallet"}) {
        SCOPED_TRACE(type);
        const auto [status, body] =
            station.send("POST", QStringLiteral("/v1/charge/authorization"),
                         QByteArray(R"({"amount":1500,"paymentType":")") + type + R"(","merchantChargeId":"qr-1"})");
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = json::parse(body.toStdString(), nullptr, false);
        expectEndedNotApproved(refused, -1947);
        if (!refused.is_object() || refused.value("errors", json::array()).empty())
            continue;
        const json error = refused["errors"][0];
        const QString message = QString::fromStdString(error.value("message", std::string()));
        EXPECT_TRUE(message.contains(QStringLiteral("PIX/CARTEIRA"))) << body.constData();
        EXPECT_FALSE(message.contains(QStringLiteral("VOUCHER"))) << body.constData();
        EXPECT_NE(error.value("description", std::string()).find("QR-code payment"), std::string::npos) << body.constData();
        EXPECT_NE(refused.value("operatorMessage", std::string()).find("QR code"), std::string::npos) << body.constData();
        // The README's finish() stops on the refusal.
        EXPECT_EQ(finishAsTheReadme(home, station.port), refused);
    }
    EXPECT_TRUE(station.rows().isEmpty()) << station.logTail().toStdString();

    // Nothing was left holding the PIN pad: a card sale follows.
    const json sale = station.poll(QStringLiteral("/v1/charge/authorization"),
                                   R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"card-1"})");
    EXPECT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
    EXPECT_EQ(station.rows().size(), 1) << station.logTail().toStdString();
}
