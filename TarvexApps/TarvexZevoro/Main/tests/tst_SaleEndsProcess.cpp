// How a sale's end reaches the point of sale from the built TefStation (simulated terminal,
// offscreen platform, a home of its own, ended by its process id). With screens: an API sale that
// leaves its payment type open, ended on the list of payment types by the API's abort or by the
// list's X, and a PIX sale ended by the API's abort on its CPF/CNPJ page, each end as the README's
// own finish() helper follows the sale to its end: FINISHED, not approved, with the reason.
// Without screens: a QR-code sale (PIX, wallet) is refused at once, naming the QR-code payment;
// every answer belongs to the request that asked (a request for another sale never gets the held
// sale's progress or end, a refused request is what its follow-up answers, an ended sale's end stays
// the answer to its own repetition, and after a restart a follow-up with nothing to follow gives no
// verdict). With and without screens, the abort of a sale that was approved and whose end was not
// answered yet says the sale stands, unless another operation runs beside it (then the abort is that
// operation's). A sale approved and waiting for its confirmation, a pre-authorisation standing and
// a capture waiting for its confirmation are the answer to their request across a restart and
// however many ends were set aside since, until their end was answered in any run: an order's next
// payment after a restart is a sale of its own. A capture or an increment cut off by a crash the
// moment the gateway made it answers its request the same way once the next start has settled it;
// one the gateway refuses is told not approved with the gateway's error, through the API and a file.
// A request file's sale undone while its approved answer waits unread is read as a sale not made,
// and its CNF or NCN is told it was undone. A capture or an increment whose chip card does not
// complete it is told its pre-authorisation undone, as the gateway then holds it.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <optional>

#include <sys/types.h>

using namespace stationtest;
using nlohmann::json;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using zevorotest::only;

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
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());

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

namespace {

const QString kSale = QStringLiteral("/v1/charge/authorization");

json parsedBody(const QByteArray &body)
{
    return json::parse(body.toStdString(), nullptr, false);
}

// The program's initialisation through the API, the prompt relay on or off.
void initialiseThroughTheApi(SimulatedStation &station, bool relay)
{
    const json init = station.post(QStringLiteral("/v1/pinpad/init"),
                                   QByteArray(R"({"applicationName":"PDV","applicationVersion":"1.0",)"
                                              R"("activationCode":"777777777","enableUserInput":)")
                                       + (relay ? "true" : "false") + "}");
    ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();
}

// An approved sale's end, as the README's finish() printed it.
void expectApproved(const json &answer)
{
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
    EXPECT_EQ(answer.value("isApproved", json()), true) << answer.dump();
    ASSERT_TRUE(answer.value("charge", json()).is_object()) << answer.dump();
}

// Creates the file whose absence holds the simulated card read.
void insertCard(const QString &path)
{
    QFile card(path);
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
}

// Starts the station without screens, its simulated card read held while `cardInserted` (a file
// in its home) does not exist.
void startHoldingTheCardRead(SimulatedStation &station, const QString &cardInserted)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), cardInserted);
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, env));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
}

} // namespace

// Without screens: sale A waits for the card, and requests for other sales (another charge id,
// none, a body that cannot be read) are refused, final and not approved: the README's finish() on
// them ends on that refusal, while A's own client, sending A's request again, still follows A. Once
// A has ended, not followed up yet, a body that cannot be read is refused and finish() ends on that
// refusal, never on A's approval; a sale without a charge id is sold as itself (its own amount and
// NSU, never A's), and A's request sent again afterwards gets A's end, never a second charge.
TEST(SaleEndsProcess, ANewSaleIsNeverAnsweredWithTheEarlierSalesProgressOrEnd)
{
    StationHome home;
    SimulatedStation station(home);
    const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
    ASSERT_NO_FATAL_FAILURE(startHoldingTheCardRead(station, cardInserted));
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));

    const QByteArray saleA = R"({"amount":2828,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})";
    const json startedA = station.post(kSale, saleA);
    ASSERT_EQ(startedA.value("status", json()), "STARTING_TRANSACTION") << startedA.dump();
    json progress;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = station.post(kSale);
        return progress.value("status", json()) == "CHECK_CARD_EVENT";
    }, 60000)) << progress.dump() << station.logTail().toStdString();

    const QByteArray unnamedB = R"({"amount":9999,"paymentType":"Debit","installmentType":"None"})";
    const struct
    {
        QByteArray body;
        int code;
    } others[] = {
        {unnamedB, -1994},
        {R"({"amount":9999,)", -2000},
        {R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":12345})", -2000},
    };
    for (const auto &other : others) {
        SCOPED_TRACE(other.body.toStdString());
        const auto [status, body] = station.send("POST", kSale, other.body);
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = parsedBody(body);
        expectEndedNotApproved(refused, other.code);
        EXPECT_EQ(finishAsTheReadme(home, station.port), refused);
        EXPECT_EQ(station.post(kSale, saleA).value("status", json()), "CHECK_CARD_EVENT");
    }

    ASSERT_NO_FATAL_FAILURE(insertCard(cardInserted));
    // A's row, once its NSU is stored.
    const QString withNsu = QStringLiteral("WHERE chargeNsu <> ''");
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.rows(withNsu).size() == 1; }, 60000))
        << station.logTail().toStdString();
    const QString nsuA = station.rows(withNsu).front().value(QStringLiteral("chargeNsu")).toString();
    {
        SCOPED_TRACE("a body that cannot be read, once A has ended");
        const auto [status, body] = station.send("POST", kSale, R"({"amount":9999,)");
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = parsedBody(body);
        expectEndedNotApproved(refused, -2000);
        EXPECT_EQ(finishAsTheReadme(home, station.port), refused);
    }
    // Refused while A is still ending; sold as itself once A has ended.
    json startedB;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto [status, body] = station.send("POST", kSale, unnamedB);
        startedB = parsedBody(body);
        return !(status == 400 && startedB.value("errors", json::array()).size() == 1
                 && startedB["errors"][0].value("errorCode", 0) == -1994);
    }, 30000)) << startedB.dump();
    EXPECT_EQ(startedB.value("status", json()), "STARTING_TRANSACTION") << startedB.dump();
    const json endB = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(endB));
    EXPECT_EQ(endB["charge"].value("amount", 0), 9999) << endB.dump();
    EXPECT_NE(endB["charge"].value("nsu", std::string()), nsuA.toStdString()) << endB.dump();
    EXPECT_EQ(station.rows(QStringLiteral("WHERE amount = ?"), {9999}).size(), 1) << station.logTail().toStdString();

    // A's request again: A's end, never a second charge.
    const json againA = station.post(kSale, saleA);
    ASSERT_NO_FATAL_FAILURE(expectApproved(againA));
    EXPECT_EQ(againA["charge"].value("nsu", std::string()), nsuA.toStdString()) << againA.dump();
    EXPECT_EQ(station.rows(QStringLiteral("WHERE amount = ?"), {2828}).size(), 1) << station.logTail().toStdString();
}

// A sale approved and stored whose end the point of sale has not collected yet (the README's
// finish() polls once a second): the abort answers false, for the sale stands, and the next
// follow-up gives its approval and NSU; with and without screens.
TEST(SaleEndsProcess, TheAbortOfASaleApprovedAndNotYetAnsweredSaysItStands)
{
    for (const bool withScreens : {false, true}) {
        SCOPED_TRACE(withScreens ? "with screens" : "without screens");
        StationHome home;
        std::optional<Screens> screens;
        SimulatedStation station(home);
        if (withScreens) {
            ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
            screens.emplace(home.root.filePath(QStringLiteral("screens")));
            ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens->environment()));
        } else {
            ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
            ASSERT_TRUE(station.serving()) << station.errors.constData();
            ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));
        }
        const json started = station.post(
            kSale, R"({"amount":4321,"paymentType":"Credit","installmentType":"None","merchantChargeId":"abort-1"})");
        ASSERT_EQ(started.value("status", json()), "STARTING_TRANSACTION") << started.dump();
        // Stored approved; the follow-up has not come yet.
        const QString approved = QStringLiteral("WHERE isApproved AND chargeNsu <> ''");
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.rows(approved).size() == 1; }, 60000))
            << station.logTail().toStdString();
        const QString nsu = station.rows(approved).front().value(QStringLiteral("chargeNsu")).toString();
        // The sale's task has returned once a PIN-pad command is no longer refused for it.
        json shown;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            shown = station.post(QStringLiteral("/v1/pinpad/display?message=OK"));
            return shown.value("success", false);
        }, 30000)) << shown.dump() << station.logTail().toStdString();

        const auto [status, body] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 10000);
        EXPECT_EQ(status, 200) << body.constData();
        EXPECT_EQ(parsedBody(body).value("success", json()), false) << body.constData();
        const json end = finishAsTheReadme(home, station.port);
        ASSERT_NO_FATAL_FAILURE(expectApproved(end));
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu.toStdString()) << end.dump();
        EXPECT_EQ(station.rows(QStringLiteral("WHERE isApproved")).size(), 1) << station.logTail().toStdString();
    }
}

// With screens: sale A waits for the operator on the list of payment types, and requests for other
// sales (another charge id, none) are refused -1994; the README's finish() on them ends at once on
// that refusal, never on A's progress. Once the operator takes "Débito", A's own request sent again
// gets A's approval: A's end never went to another request's follow-up, nor is A started again.
TEST(SaleEndsProcess, WithScreensARefusedRequestNeverFollowsTheSaleOnTheOperatorsList)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const QString list = QStringLiteral("SelectPaymentTypePage");

    const QByteArray saleA = R"({"amount":2828,"installmentType":"None","merchantChargeId":"A-1"})";
    const json startedA = station.post(kSale, saleA);
    ASSERT_EQ(startedA.value("status", json()), "STARTING_TRANSACTION") << startedA.dump();
    ASSERT_TRUE(screens.waitForPage(list)) << screens.page().toStdString() << station.logTail().toStdString();
    for (const QByteArray &other : {QByteArray(R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":"B-1"})"),
                                    QByteArray(R"({"amount":9999,"paymentType":"Debit","installmentType":"None"})")}) {
        SCOPED_TRACE(other.toStdString());
        const auto [status, body] = station.send("POST", kSale, other);
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = parsedBody(body);
        expectEndedNotApproved(refused, -1994);
        EXPECT_EQ(finishAsTheReadme(home, station.port), refused);
    }
    EXPECT_EQ(screens.page(), list);

    screens.choose(list, QStringLiteral("Débito"));
    json endA;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        endA = station.post(kSale, saleA);
        return endA.value("status", json()) == "FINISHED";
    }, 60000)) << endA.dump() << station.logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectApproved(endA));
    EXPECT_EQ(endA["charge"].value("amount", 0), 2828) << endA.dump();
    EXPECT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    EXPECT_EQ(station.rows().size(), 1) << station.logTail().toStdString();
}

// With the prompt relay on (as the README's walk turns it on): a payment request refused before it
// reaches the payment handler (-1000 before the activation, -1958 while another request of the
// client holds the relay) is answered final, and the README's finish() then answers that refusal,
// at once, never the earlier sale's approval.
TEST(SaleEndsProcess, ARefusedPaymentRequestEndsTheRepetitionOfTheEarlierSale)
{
    StationHome home;
    SimulatedStation station(home);
    const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
    ASSERT_NO_FATAL_FAILURE(startHoldingTheCardRead(station, cardInserted));
    const QByteArray saleB = R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":"B-1"})";

    {
        SCOPED_TRACE("before the activation");
        const auto [status, body] = station.send("POST", kSale, saleB);
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = parsedBody(body);
        expectEndedNotApproved(refused, -1000);
        EXPECT_EQ(finishAsTheReadme(home, station.port), refused);
    }

    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, true));
    ASSERT_NO_FATAL_FAILURE(insertCard(cardInserted));
    const json startedA = station.post(
        kSale, R"({"amount":2828,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})");
    ASSERT_EQ(startedA.value("status", json()), "STARTING_TRANSACTION") << startedA.dump();
    const json endA = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(endA));

    {
        SCOPED_TRACE("while another request holds the relay");
        // The client waits for a card on the PIN pad; the card is not there yet. Asked again when
        // it was answered at once (the PIN pad taken by the terminal's own work a moment).
        ASSERT_TRUE(QFile::remove(cardInserted));
        QProcess waitsForTheCard;
        QByteArray answered;
        const auto atTheEnd = qScopeGuard([&] {
            if (!QFile::exists(cardInserted))
                insertCard(cardInserted);
            waitsForTheCard.waitForFinished(30000);
        });
        json probe;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (waitsForTheCard.state() == QProcess::NotRunning) {
                answered += waitsForTheCard.readAll();
                waitsForTheCard.start(
                    QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("--cacert"),
                     station.appData(QStringLiteral("localapi-certificate.pem")), QStringLiteral("-H"),
                     QStringLiteral("Authorization: Bearer pdv"), QStringLiteral("-X"), QStringLiteral("POST"),
                     QStringLiteral("https://127.0.0.1:%1/v1/pinpad/input/events?magnetic_stripe=true").arg(station.port)});
                if (!waitsForTheCard.waitForStarted())
                    return false;
            }
            probe = station.post(QStringLiteral("/v1/charge?currentPage=0&pageSize=1"));
            return probe.value("errors", json::array()).size() == 1 && probe["errors"][0].value("errorCode", 0) == -1958;
        }, 60000)) << probe.dump() << "\nthe waiting request answered: " << answered.constData() << "\n"
                   << station.logTail().toStdString();

        const auto [status, body] = station.send("POST", kSale, saleB);
        EXPECT_EQ(status, 400) << body.constData();
        const json refused = parsedBody(body);
        expectEndedNotApproved(refused, -1958);

        ASSERT_NO_FATAL_FAILURE(insertCard(cardInserted));
        ASSERT_TRUE(waitsForTheCard.waitForFinished(30000));
        const json followed = finishAsTheReadme(home, station.port);
        EXPECT_EQ(followed, refused);
        EXPECT_NE(followed.value("isApproved", json()), true) << followed.dump();
    }
    EXPECT_EQ(station.rows().size(), 1) << station.logTail().toStdString();
}

// Across a restart: the client follows a sale that was approved before the program restarted and
// waits in the pending list. The restarted program cannot tie the follow-up to a payment: the
// README's finish() ends at once with "nothing to follow", which gives no verdict (FINISHED,
// `isApproved` null), before and after the activation; the pending list shows the sale.
TEST(SaleEndsProcess, AfterARestartNothingToFollowGivesNoVerdict)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));
    const json started = station.post(
        kSale, R"({"amount":2828,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})");
    ASSERT_EQ(started.value("status", json()), "STARTING_TRANSACTION") << started.dump();
    const json approved = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(approved));
    const std::string nsu = approved["charge"].value("nsu", std::string());
    station.stop();

    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    const auto expectNoVerdict = [](const json &answer) {
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
        EXPECT_TRUE(answer.contains("isApproved") && answer["isApproved"].is_null()) << answer.dump();
        EXPECT_TRUE(answer.value("charge", json()).is_null()) << answer.dump();
        const json errors = answer.value("errors", json::array());
        ASSERT_EQ(errors.size(), 1u) << answer.dump();
        EXPECT_EQ(errors[0].value("errorCode", 0), -1987) << answer.dump();
    };
    {
        SCOPED_TRACE("before the activation");
        expectNoVerdict(finishAsTheReadme(home, station.port));
    }
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));
    {
        SCOPED_TRACE("activated");
        expectNoVerdict(finishAsTheReadme(home, station.port));
    }
    const json pending = station.post(QStringLiteral("/v1/charge/pending?currentPage=0&pageSize=10"));
    ASSERT_TRUE(pending.value("charges", json()).is_array()) << pending.dump();
    ASSERT_EQ(pending["charges"].size(), 1u) << pending.dump();
    EXPECT_EQ(pending["charges"][0].value("nsu", std::string()), nsu) << pending.dump();
}

namespace {

// The stored sale under `merchantChargeId` once it is approved and waits for its confirmation: its
// NSU (empty when none came in time).
QString approvedAndWaiting(const SimulatedStation &station, const QString &merchantChargeId)
{
    const QString waiting = QStringLiteral("WHERE merchantChargeId = ? AND isApproved AND chargeNsu <> '' "
                                           "AND operationStatus = ?");
    const QVariantList values{merchantChargeId, int(tarvex::OperationStatus::PENDING_CONFIRMATION)};
    if (!QTest::qWaitFor([&] { return station.rows(waiting, values).size() == 1; }, 60000))
        return {};
    return station.rows(waiting, values).front().value(QStringLiteral("chargeNsu")).toString();
}

int rowsOf(const SimulatedStation &station, const QString &merchantChargeId)
{
    return int(station.rows(QStringLiteral("WHERE merchantChargeId = ?"), {merchantChargeId}).size());
}

// Waits (bounded) for the child's end.
bool ended(SimulatedStation &station)
{
    return station.process().waitForFinished(30000) || station.process().state() == QProcess::NotRunning;
}

// Ends the program under an end its point of sale has not collected, killed or by two SIGTERMs a
// second apart (the second ends the wait for that point of sale), then starts it again without
// screens (with the given variables) and initialises it, ready for the request sent again.
void endAndStartAgain(SimulatedStation &station, bool killed, const QProcessEnvironment &extra = {})
{
    if (killed) {
        station.kill();
    } else {
        ASSERT_EQ(::kill(static_cast<pid_t>(station.process().processId()), SIGTERM), 0);
        QTest::qWait(1000);
        if (station.process().state() != QProcess::NotRunning)
            ASSERT_EQ(::kill(static_cast<pid_t>(station.process().processId()), SIGTERM), 0);
        ASSERT_TRUE(ended(station)) << station.logTail().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, extra));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));
}

} // namespace

// A sale approved whose end the point of sale never collected, and the program ends under it (a
// crash, or a second stop signal that ends the wait for its point of sale). Started again and
// initialised, the same request is that sale's repetition: answered with its end, no second
// charge; the same merchant charge id with another amount is refused, final, nothing charged.
// Within one run, a sale whose end was collected is not repeated: the same body is a new sale.
TEST(SaleEndsProcess, ASaleLeftUncollectedWhenTheProgramEndedAnswersItsRequestAfterTheRestart)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "SIGKILL" : "two SIGTERMs a second apart");
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        const QByteArray body = R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})";
        ASSERT_EQ(station.post(kSale, body).value("status", json()), "STARTING_TRANSACTION");
        const QString nsu = approvedAndWaiting(station, QStringLiteral("l1"));
        ASSERT_FALSE(nsu.isEmpty()) << station.logTail().toStdString();
        ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, killed));
        const auto [status, answer] = station.send("POST", kSale, body);
        const json end = parsedBody(answer);
        EXPECT_EQ(status, 200) << answer.constData();
        ASSERT_NO_FATAL_FAILURE(expectApproved(end));
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu.toStdString()) << end.dump();
        EXPECT_EQ(end["charge"].value("amount", 0), 4242) << end.dump();
        EXPECT_EQ(finishAsTheReadme(home, station.port), end) << "its follow-up answers its end";
        EXPECT_EQ(rowsOf(station, QStringLiteral("l1")), 1) << station.logTail().toStdString();

        {
            SCOPED_TRACE("the same id with another amount");
            // Answered once, the sale is not repeated again; it still waits, so its id asking
            // another amount is refused.
            const auto [refusedStatus, refusedBody] = station.send(
                "POST", kSale, R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})");
            EXPECT_EQ(refusedStatus, 400) << refusedBody.constData();
            expectEndedNotApproved(parsedBody(refusedBody), -1968);
            EXPECT_EQ(rowsOf(station, QStringLiteral("l1")), 1) << station.logTail().toStdString();
        }
        {
            SCOPED_TRACE("a sale whose end was collected, within one run");
            const QByteArray other = R"({"amount":5151,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1-c"})";
            ASSERT_EQ(station.post(kSale, other).value("status", json()), "STARTING_TRANSACTION");
            const json first = finishAsTheReadme(home, station.port);
            ASSERT_NO_FATAL_FAILURE(expectApproved(first));
            ASSERT_EQ(station.post(kSale, other).value("status", json()), "STARTING_TRANSACTION")
                << station.logTail().toStdString();
            const json second = finishAsTheReadme(home, station.port);
            ASSERT_NO_FATAL_FAILURE(expectApproved(second));
            EXPECT_NE(second["charge"].value("nsu", std::string()), first["charge"].value("nsu", std::string()));
            EXPECT_EQ(rowsOf(station, QStringLiteral("l1-c")), 2) << station.logTail().toStdString();
        }
    }
}

// Ten sales, each approved and set aside uncollected by the next request: the first sale's request
// sent again gets its own end, and no card is charged a second time.
TEST(SaleEndsProcess, TheFirstOfTenSalesSetAsideStillAnswersItsRequest)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    const auto bodyOf = [](int i) {
        return QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l2-%2"})")
            .arg(3000 + i)
            .arg(i)
            .toUtf8();
    };
    QStringList nsus;
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // The sale before has ended: the request starts a new sale and sets that one aside.
        json started;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            started = station.post(kSale, bodyOf(i));
            return started.value("status", json()) == "STARTING_TRANSACTION";
        }, 30000)) << started.dump() << station.logTail().toStdString();
        nsus << approvedAndWaiting(station, QStringLiteral("l2-%1").arg(i));
        ASSERT_FALSE(nsus.back().isEmpty()) << station.logTail().toStdString();
    }
    for (const int i : {1, 2}) {
        SCOPED_TRACE(i);
        const json end = station.post(kSale, bodyOf(i));
        ASSERT_NO_FATAL_FAILURE(expectApproved(end));
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsus[i - 1].toStdString()) << end.dump();
        EXPECT_EQ(rowsOf(station, QStringLiteral("l2-%1").arg(i)), 1) << station.logTail().toStdString();
    }
    EXPECT_EQ(station.rows().size(), 10) << station.logTail().toStdString();
}

namespace {

// What the simulated gateway answered for the charge of `nsu`, as it keeps it in its file: the
// transaction the sale's own end was made of.
json gatewayTransactionOf(const StationHome &home, const std::string &nsu)
{
    const json charge = gatewayChargeOf(home, nsu);
    const json transactions = charge.is_object() ? charge.value("transactions", json()) : json();
    return transactions.is_array() && !transactions.empty() ? transactions[0] : json();
}

// The row of `nsu` in a list of charges (`/v1/charge` or `/v1/charge/pending`).
json listedCharge(SimulatedStation &station, const QString &route, const std::string &nsu)
{
    const json list = station.post(route + QStringLiteral("?currentPage=0&pageSize=0"));
    for (const json &charge : list.value("charges", json::array())) {
        if (charge.value("nsu", std::string()) == nsu)
            return charge;
    }
    ADD_FAILURE() << nsu << " not in " << list.dump();
    return {};
}

} // namespace

// A point of sale prints the authorisation code on its fiscal documents. A sale collected as usual
// shows what an end carries: the gateway's authorisation code, its transaction id as the host NSU,
// its response code and its time with the offset. A sale approved whose end the point of sale
// never collected, the program killed under it (SIGKILL): started again, in another time zone, the
// sale's request is answered with an end that carries the same, its time the same instant, and so
// do both lists of charges.
TEST(SaleEndsProcess, TheEndAnsweredAfterARestartCarriesTheSalesAuthorisation)
{
    StationHome home;
    SimulatedStation station(home);
    // Three hours behind UTC, then five and a half ahead of it.
    const int offsetBefore = -3 * 3600;
    QProcessEnvironment before;
    before.insert(QStringLiteral("TZ"), QStringLiteral("<-03>3"));
    QProcessEnvironment after;
    after.insert(QStringLiteral("TZ"), QStringLiteral("<+0530>-5:30"));
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(before));
    const auto expectTheGatewaysAuthorisation = [&home](const json &charge) {
        const std::string nsu = charge.value("nsu", std::string());
        const json gateway = gatewayTransactionOf(home, nsu);
        ASSERT_TRUE(gateway.is_object()) << "no charge " << nsu << " at the simulated gateway";
        EXPECT_FALSE(gateway.value("authorizationCode", std::string()).empty()) << gateway.dump();
        EXPECT_EQ(charge.value("authorizationCode", json()), gateway["authorizationCode"]) << charge.dump();
        EXPECT_EQ(charge.value("hostNsu", json()), gateway["transactionId"]) << charge.dump();
        EXPECT_EQ(charge.value("authorizationResponseCode", json()), gateway["authorizationResponseCode"])
            << charge.dump();
    };
    const auto timeOf = [](const json &text) {
        return QDateTime::fromString(QString::fromStdString(text.is_string() ? text.get<std::string>() : std::string()),
                                     Qt::ISODateWithMs);
    };

    const json collected = station.poll(
        kSale, R"({"amount":1111,"paymentType":"Credit","installmentType":"None","merchantChargeId":"au-collected"})");
    ASSERT_NO_FATAL_FAILURE(expectApproved(collected));
    {
        SCOPED_TRACE("the end of a sale collected as usual");
        expectTheGatewaysAuthorisation(collected["charge"]);
    }

    const QByteArray body = R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"au-1"})";
    ASSERT_EQ(station.post(kSale, body).value("status", json()), "STARTING_TRANSACTION");
    const std::string nsu = approvedAndWaiting(station, QStringLiteral("au-1")).toStdString();
    ASSERT_FALSE(nsu.empty()) << station.logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, true, after));
    const json end = station.post(kSale, body);
    ASSERT_NO_FATAL_FAILURE(expectApproved(end));
    ASSERT_EQ(end["charge"].value("nsu", std::string()), nsu) << end.dump();
    {
        SCOPED_TRACE("the end answered after the restart");
        expectTheGatewaysAuthorisation(end["charge"]);
        // The same instant as the gateway's, told with its offset as every end tells it. The
        // gateway wrote its time without an offset, in the zone the terminal was in then.
        const QDateTime told = timeOf(end["charge"].value("creationDateTime", json()));
        EXPECT_NE(told.timeSpec(), Qt::LocalTime) << end.dump();
        const QDateTime written = timeOf(gatewayTransactionOf(home, nsu).value("creationDateTime", json()));
        ASSERT_EQ(written.timeSpec(), Qt::LocalTime) << "the simulated gateway's time names no zone";
        const QDateTime thatInstant(written.date(), written.time(), Qt::OffsetFromUTC, offsetBefore);
        EXPECT_EQ(told, thatInstant) << told.toString(Qt::ISODateWithMs).toStdString() << " is not "
                                     << thatInstant.toString(Qt::ISODateWithMs).toStdString() << ": " << end.dump();
        EXPECT_EQ(timeOf(collected["charge"].value("creationDateTime", json())).timeSpec(), told.timeSpec());
    }
    for (const QString &route : {QStringLiteral("/v1/charge/pending"), QStringLiteral("/v1/charge")}) {
        SCOPED_TRACE(route.toStdString());
        expectTheGatewaysAuthorisation(listedCharge(station, route, nsu));
    }
    expectTheGatewaysAuthorisation(listedCharge(station, QStringLiteral("/v1/charge"),
                                                collected["charge"].value("nsu", std::string())));
    EXPECT_EQ(rowsOf(station, QStringLiteral("au-1")), 1) << station.logTail().toStdString();
}

// One order paid in two payments with the same body, the program stopped (SIGTERM, as a daily
// restart or a service stop ends it) after the first payment's end was collected: the second
// payment is a sale of its own, with its own NSU, and the order lists two charges.
TEST(SaleEndsProcess, AnOrdersNextPaymentAfterARestartIsASaleOfItsOwn)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    const QByteArray body = R"({"amount":1717,"paymentType":"Credit","installmentType":"None","merchantChargeId":"t3-order"})";
    ASSERT_EQ(station.post(kSale, body).value("status", json()), "STARTING_TRANSACTION");
    const json first = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(first));
    station.stop();
    ASSERT_TRUE(ended(station)) << station.logTail().toStdString();
    EXPECT_EQ(station.process().exitCode(), 0) << station.errors.constData();

    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));
    const json started = station.post(kSale, body);
    EXPECT_EQ(started.value("status", json()), "STARTING_TRANSACTION") << started.dump();
    const json second = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(second));
    EXPECT_NE(second["charge"].value("nsu", std::string()), first["charge"].value("nsu", std::string()))
        << second.dump();

    const json charges = station.post(QStringLiteral("/v1/charge?currentPage=0&pageSize=10"));
    ASSERT_TRUE(charges.value("charges", json()).is_array()) << charges.dump();
    int ofTheOrder = 0;
    for (const json &charge : charges["charges"])
        ofTheOrder += charge.value("merchantChargeId", std::string()) == "t3-order" ? 1 : 0;
    EXPECT_EQ(ofTheOrder, 2) << charges.dump();
    EXPECT_EQ(rowsOf(station, QStringLiteral("t3-order")), 2) << station.logTail().toStdString();
}

// Orders paid in two equal payments with the same body, each payment followed to its end as a
// point of sale follows it (every 20 ms), while the settlement passes run back to back over the
// sales waiting for their confirmation (each pass asks the gateway about every such sale and
// writes its row): every second payment is a sale of its own, charged under an NSU of its own.
TEST(SaleEndsProcess, EveryOrdersSecondPaymentIsASaleOfItsOwnWhileSettlementPassesRun)
{
    StationHome home;
    SimulatedStation station(home);
    QProcessEnvironment settlingAtOnce;
    settlingAtOnce.insert(QStringLiteral("TARVEX_TEST_SETTLEMENT_MS"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(settlingAtOnce));
    for (int order = 1; order <= 12; ++order) {
        SCOPED_TRACE(order);
        const QString id = QStringLiteral("u1-order-%1").arg(order);
        const QByteArray body =
            QStringLiteral(R"({"amount":1701,"paymentType":"Credit","installmentType":"None","merchantChargeId":"%1"})")
                .arg(id)
                .toUtf8();
        const json first = station.poll(kSale, body);
        ASSERT_NO_FATAL_FAILURE(expectApproved(first));
        const json second = station.poll(kSale, body);
        ASSERT_NO_FATAL_FAILURE(expectApproved(second));
        EXPECT_NE(second["charge"].value("nsu", std::string()), first["charge"].value("nsu", std::string()))
            << "answered with the first payment's end: " << second.dump();
        EXPECT_EQ(rowsOf(station, id), 2) << station.logTail().toStdString();
    }
}

namespace {

const QString kPreAuthorization = QStringLiteral("/v1/charge/preauthorization");
const QString kCapture = QStringLiteral("/v1/charge/capture");

// A capture of R$ 380,00 or an increment of R$ 15,00 of the pre-authorisation `nsu`, under the
// merchant charge id `<id>-capture` or `<id>-increment`: its route and its body.
std::pair<QString, QByteArray> captureOrIncrement(bool capture, const QString &nsu, const QString &id)
{
    if (capture)
        return {kCapture, QStringLiteral(R"({"amount":38000,"paymentType":"Credit","installmentType":"None",)"
                                         R"("originalNsu":"%1","merchantChargeId":"%2-capture"})")
                              .arg(nsu, id)
                              .toUtf8()};
    return {kPreAuthorization + QStringLiteral("?nsu=") + nsu,
            QStringLiteral(R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                           R"("merchantChargeId":"%1-increment"})")
                .arg(id)
                .toUtf8()};
}

// The one stored row that `where` selects, once there is one (read straight from the program's
// database); empty when none came in time.
QVariantMap storedOnce(const SimulatedStation &station, const QString &where, const QVariantList &values)
{
    QList<QVariantMap> found;
    if (!QTest::qWaitFor([&] {
            found = station.rows(where, values);
            return found.size() == 1;
        }, 60000))
        return {};
    return found.front();
}

} // namespace

// A pre-authorisation approved whose end the point of sale never collected, the program killed
// (SIGKILL): started again, the same body is answered with that pre-authorisation's end, and the
// cardholder's money is held once.
TEST(SaleEndsProcess, APreAuthorisationLeftUncollectedAnswersItsRequestAfterTheRestart)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    const QByteArray body = R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"n1"})";
    ASSERT_EQ(station.post(kPreAuthorization, body).value("status", json()), "STARTING_TRANSACTION");
    const QVariantMap held = storedOnce(station, QStringLiteral("WHERE merchantChargeId = ? AND isApproved AND chargeStatus = ?"),
                                        {QStringLiteral("n1"), int(tarvex::ChargeStatus::PRE_AUTHORIZED)});
    ASSERT_FALSE(held.isEmpty()) << station.logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, true));
    const auto [status, answer] = station.send("POST", kPreAuthorization, body);
    const json end = parsedBody(answer);
    EXPECT_EQ(status, 200) << answer.constData();
    ASSERT_NO_FATAL_FAILURE(expectApproved(end));
    EXPECT_EQ(end["charge"].value("nsu", std::string()), held.value(QStringLiteral("chargeNsu")).toString().toStdString())
        << end.dump();
    EXPECT_EQ(end["charge"].value("amount", 0), 9000) << end.dump();
    EXPECT_EQ(station.post(kPreAuthorization), end) << "its follow-up answers its end";
    EXPECT_EQ(rowsOf(station, QStringLiteral("n1")), 1) << "a second hold: " << station.logTail().toStdString();
}

// A pre-authorisation collected, and its capture approved whose end the point of sale never
// collected, the program killed (SIGKILL): started again, the capture's own body (its own merchant
// charge id) is answered with the capture's end, and the pre-authorisation is captured once.
TEST(SaleEndsProcess, ACaptureLeftUncollectedAnswersItsRequestAfterTheRestart)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    const json preAuthorised = station.poll(
        kPreAuthorization, R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"n4-pre"})");
    ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
    const QString nsu = QString::fromStdString(preAuthorised["charge"].value("nsu", std::string()));

    const QByteArray capture =
        QStringLiteral(R"({"amount":8000,"paymentType":"Credit","installmentType":"None","originalNsu":"%1",)"
                       R"("merchantChargeId":"n4-cap"})").arg(nsu).toUtf8();
    ASSERT_EQ(station.post(kCapture, capture).value("status", json()), "STARTING_TRANSACTION");
    const QVariantMap captured = storedOnce(
        station, QStringLiteral("WHERE chargeNsu = ? AND isApproved AND operationType = ? AND operationStatus = ?"),
        {nsu, int(tarvex::PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE),
         int(tarvex::OperationStatus::PENDING_CONFIRMATION)});
    ASSERT_FALSE(captured.isEmpty()) << station.logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, true));
    const auto [status, answer] = station.send("POST", kCapture, capture);
    const json end = parsedBody(answer);
    EXPECT_EQ(status, 200) << answer.constData();
    ASSERT_NO_FATAL_FAILURE(expectApproved(end));
    EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu.toStdString()) << end.dump();
    EXPECT_EQ(end["charge"].value("amount", 0), 8000) << end.dump();
    const QList<QVariantMap> rows = station.rows(QStringLiteral("WHERE chargeNsu = ?"), {nsu});
    ASSERT_EQ(rows.size(), 1) << station.logTail().toStdString();
    EXPECT_EQ(rows.front().value(QStringLiteral("amount")).toLongLong(), 8000);
    EXPECT_EQ(rows.front().value(QStringLiteral("operationStatus")).toInt(),
              int(tarvex::OperationStatus::PENDING_CONFIRMATION))
        << "the capture stands, waiting for its confirmation";
}

// A pre-authorisation of 9000 collected, and an increment of 1000 on it approved whose end the point
// of sale never collected; the program ends under it (a crash, or a second stop signal that ends
// the wait for its point of sale). Started again, the increment's own body is answered with the
// increment's end (the whole amount held, the increment's merchant charge id), and the cardholder's
// card holds one increment: 10000 at the gateway, not 11000.
TEST(SaleEndsProcess, AnIncrementLeftUncollectedAnswersItsRequestAfterTheRestart)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "SIGKILL" : "two SIGTERMs a second apart");
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        const json preAuthorised = station.poll(
            kPreAuthorization, R"({"amount":9000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"incr"})");
        ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
        const std::string nsu = preAuthorised["charge"].value("nsu", std::string());
        const QString increment = kPreAuthorization + QStringLiteral("?nsu=") + QString::fromStdString(nsu);
        const QByteArray body = R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"incr-1"})";
        ASSERT_EQ(station.post(increment, body).value("status", json()), "STARTING_TRANSACTION");
        const QVariantMap incremented = storedOnce(
            station,
            QStringLiteral("WHERE chargeNsu = ? AND isApproved AND operationType = ? AND amount = ? AND operationStatus = ?"),
            {QString::fromStdString(nsu), int(tarvex::PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION), 10000,
             int(tarvex::OperationStatus::PROCESSED)});
        ASSERT_FALSE(incremented.isEmpty()) << station.logTail().toStdString();
        ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, killed));
        const auto [status, answer] = station.send("POST", increment, body);
        const json first = parsedBody(answer);
        EXPECT_EQ(status, 200) << answer.constData();
        EXPECT_EQ(first.value("status", json()), "FINISHED") << "the increment started again: " << answer.constData();
        // Started again, it is followed to its end: what it holds then shows.
        const json end = first.value("status", json()) == "FINISHED" ? first : station.poll(increment);
        ASSERT_NO_FATAL_FAILURE(expectApproved(end));
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu) << end.dump();
        EXPECT_EQ(end["charge"].value("amount", 0), 10000) << end.dump();
        EXPECT_EQ(end["charge"].value("merchantChargeId", std::string()), "incr-1") << end.dump();
        EXPECT_EQ(station.post(increment), end) << "its follow-up answers its end";
        EXPECT_EQ(gatewayTransactionOf(home, nsu).value("amount", 0), 10000)
            << "the card holds the increment twice: " << station.logTail().toStdString();
        const QList<QVariantMap> rows = station.rows(QStringLiteral("WHERE chargeNsu = ?"), {QString::fromStdString(nsu)});
        ASSERT_EQ(rows.size(), 1) << station.logTail().toStdString();
        EXPECT_EQ(rows.front().value(QStringLiteral("amount")).toLongLong(), 10000);
    }
}

// A capture of a pre-authorisation of 40070, and an increment of 1500 on one, each cut off the moment
// the gateway made it: the simulated gateway keeps it and holds its answer, and the program is killed
// (SIGKILL) before it stores the outcome. Started again, the operation's own body (its own merchant
// charge id) sent at once is asked to try again until the start's settlement has written what the
// gateway holds, then answered with its end (approved, its NSU, the whole amount held), and its
// follow-up with the same; both lists show what the gateway holds, and nothing more is charged: the
// gateway holds the capture of 38000 once, and 41570 after the increment, not 43070.
TEST(SaleEndsProcess, ACaptureOrAnIncrementCutOffByACrashAtTheGatewayAnswersItsRequestAfterTheRestart)
{
    const struct
    {
        const char *name;
        bool capture;
        quint64 asked;
        quint64 held; // the whole amount held once it is made
        tarvex::OperationStatus::CODE settledAs;
        const char *listedOn;
    } cases[] = {
        {"capture", true, 38000, 38000, tarvex::OperationStatus::PENDING_CONFIRMATION, "/v1/charge/pending"},
        {"increment", false, 1500, 41570, tarvex::OperationStatus::PROCESSED, "/v1/charge"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        SimulatedStation station(home);
        QProcessEnvironment held;
        held.insert(QStringLiteral("TARVEX_TEST_CAPTURE_INCREMENT_ANSWER_HOLD"), home.root.filePath(QStringLiteral("never")));
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(held));
        const json preAuthorised = station.poll(
            kPreAuthorization, R"({"amount":40070,"paymentType":"Credit","installmentType":"None","merchantChargeId":"cut"})");
        ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
        const std::string nsu = preAuthorised["charge"].value("nsu", std::string());
        const QString qNsu = QString::fromStdString(nsu);

        const QString route = c.capture ? kCapture : kPreAuthorization + QStringLiteral("?nsu=") + qNsu;
        const QByteArray body =
            c.capture ? QStringLiteral(R"({"amount":38000,"paymentType":"Credit","installmentType":"None",)"
                                       R"("originalNsu":"%1","merchantChargeId":"cut-capture"})")
                            .arg(qNsu)
                            .toUtf8()
                      : QByteArray(R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"cut-increment"})");
        ASSERT_EQ(station.post(route, body).value("status", json()), "STARTING_TRANSACTION");
        const auto gatewayHoldsIt = [&] {
            const json charge = gatewayChargeOf(home, nsu);
            return gatewayTransactionOf(home, nsu).value("amount", 0ull) == c.held
                   && charge.value("chargeStatus", json()) == (c.capture ? "Authorized" : "PreAuthorized");
        };
        ASSERT_TRUE(QTest::qWaitFor(gatewayHoldsIt, 60000))
            << gatewayChargeOf(home, nsu).dump() << "\n" << station.logTail().toStdString();
        station.kill();
        EXPECT_EQ(station.row(qNsu).value(QStringLiteral("operationStatus")).toInt(), int(tarvex::OperationStatus::PENDING))
            << "the outcome was never written";

        ASSERT_NO_FATAL_FAILURE(endAndStartAgain(station, true));
        // Sent again at once, as its point of sale does: asked to try again (-1958, no status,
        // nothing charged) for as long as the start's settlement has not written what the gateway
        // holds, then answered.
        int status = 0;
        QByteArray answer;
        json first;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            std::tie(status, answer) = station.send("POST", route, body);
            first = parsedBody(answer);
            const json errors = first.is_object() ? first.value("errors", json::array()) : json::array();
            const bool askedAgain = !first.contains("status") && errors.is_array() && !errors.empty()
                                    && errors[0].value("errorCode", 0) == -1958;
            return !askedAgain;
        }, 60000)) << answer.constData() << "\n" << station.logTail().toStdString();
        EXPECT_EQ(status, 200) << answer.constData();
        EXPECT_EQ(first.value("status", json()), "FINISHED") << "not answered with its end: " << answer.constData();
        // Started again, it is followed to its end: what it charged then shows.
        const json end = first.value("status", json()) == "FINISHED" ? first : station.poll(route);
        EXPECT_EQ(gatewayTransactionOf(home, nsu).value("amount", 0ull), c.held)
            << "charged again: " << gatewayChargeOf(home, nsu).dump() << "\n" << station.logTail().toStdString();
        const json increments = gatewayTransactionOf(home, nsu).value("preAuthorizations", json::array());
        EXPECT_EQ(increments.size(), c.capture ? 1u : 2u) << increments.dump();
        EXPECT_EQ(station.rows(QStringLiteral("WHERE chargeNsu = ?"), {qNsu}).size(), 1) << station.logTail().toStdString();

        const auto settled = [&] {
            const QVariantMap row = station.row(qNsu);
            return row.value(QStringLiteral("operationStatus")).toInt() == int(c.settledAs)
                   && row.value(QStringLiteral("amount")).toULongLong() == c.held;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 60000))
            << "the row still says: " << station.row(qNsu).value(QStringLiteral("operationStatus")).toInt() << ", "
            << station.row(qNsu).value(QStringLiteral("amount")).toULongLong() << "\n" << station.logTail().toStdString();
        const json listed = listedCharge(station, QString::fromLatin1(c.listedOn), nsu);
        EXPECT_EQ(listed.value("amount", 0ull), c.held) << listed.dump();
        const json captured = listed.value("captureDateTime", json());
        EXPECT_EQ(captured.is_string() && !captured.get<std::string>().empty(), c.capture) << listed.dump();

        EXPECT_NO_FATAL_FAILURE(expectApproved(end));
        if (!end.value("charge", json()).is_object())
            continue;
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu) << end.dump();
        EXPECT_EQ(end["charge"].value("amount", 0ull), c.held) << end.dump();
        EXPECT_EQ(end["charge"].value("merchantChargeId", std::string()), c.capture ? "cut-capture" : "cut-increment")
            << end.dump();
        EXPECT_EQ(station.post(route), end) << "its follow-up answers its end";
    }
}

namespace {

// A capture's or an increment's end that failed, answered again: not approved with its error, never
// the words of an operation approved then undone, and no receipt.
void expectFailedAgain(const json &end, int code)
{
    ASSERT_NO_FATAL_FAILURE(expectEndedNotApproved(end, code));
    EXPECT_NE(end.value("operatorMessage", json()), "DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO") << end.dump();
    const json charge = end.value("charge", json());
    ASSERT_TRUE(charge.is_object()) << end.dump();
    EXPECT_NE(charge.value("isApproved", json()), true) << end.dump();
    for (const char *receipt : {"merchantReceipt", "cardholderReceipt"}) {
        const json lines = charge.value(receipt, json());
        EXPECT_TRUE(lines.is_null() || lines.empty()) << receipt << ": " << end.dump();
    }
}

// The message of an answer's first error; empty when it has none.
std::string firstErrorMessage(const json &answer)
{
    const json errors = answer.value("errors", json::array());
    return errors.is_array() && !errors.empty() && errors[0].is_object() ? errors[0].value("message", std::string())
                                                                         : std::string();
}

// Waits until the row of pre-authorisation `nsu` holds the outcome of the capture or increment
// that failed on it: the pre-authorisation cancelled, nothing owed.
bool undoneOnItsRow(SimulatedStation &station, const QString &nsu)
{
    return QTest::qWaitFor([&] {
        const QVariantMap row = station.row(nsu);
        return row.value(QStringLiteral("chargeStatus")).toInt() == int(tarvex::ChargeStatus::CANCELED)
               && row.value(QStringLiteral("operationStatus")).toInt() == int(tarvex::OperationStatus::PROCESSED);
    }, 60000);
}

} // namespace

// With screens, a pre-authorisation of 40070, then its capture of 38000 or an increment of 1500 that
// the simulated gateway refuses, asked through the local API and through the request files: the
// pre-authorisation ended at the gateway meanwhile (it holds it cancelled), or the issuer declines
// the increment (it holds 40070 as before). Each is told not approved with the gateway's error (the API's end:
// "FINISHED", isApproved false, the error, no receipt; the file's answer: 009 = 1, 030 the error,
// no receipt), and its row and the list of charges show the pre-authorisation as the gateway holds it.
// A refusal that carries no error is told in the terminal's words, "CAPTURA NÃO REALIZADA" or
// "INCREMENTO NÃO REALIZADO" (the file's 030 never the generic refusal).
// A capture refused on an ended pre-authorisation, sent again once its end was collected (under its
// own merchant charge id or another), and one whose end was never collected, sent again after a
// restart, is answered with that end again.
TEST(SaleEndsProcess, ACaptureOrAnIncrementTheGatewayRefusesIsToldNotApprovedWithItsError)
{
    const struct
    {
        const char *refusal;
        const char *captureError;
        const char *incrementError;
        tarvex::ChargeStatus::CODE held;
        const char *heldWord;
        std::vector<std::pair<bool, bool>> asked; // {capture, through a file}
    } refusals[] = {
        {"ended", "Charge is not pre-authorized", "Charge is not pre-authorized", tarvex::ChargeStatus::CANCELED,
         "Canceled", {{true, false}, {true, true}, {false, false}, {false, true}}},
        {"declined", "", "INCREMENTO NEGADO PELO EMISSOR", tarvex::ChargeStatus::PRE_AUTHORIZED, "PreAuthorized",
         {{false, false}, {false, true}}},
        {"ended-without-words", "CAPTURA NÃO REALIZADA", "INCREMENTO NÃO REALIZADO", tarvex::ChargeStatus::CANCELED,
         "Canceled", {{true, false}, {true, true}, {false, false}, {false, true}}},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.refusal);
        StationHome home;
        ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
        SimulatedStation station(home);
        QProcessEnvironment refusing;
        refusing.insert(QStringLiteral("TARVEX_TEST_CAPTURE_INCREMENT_REFUSAL"), QString::fromLatin1(r.refusal));
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(refusing));
        int identifier = 0;
        for (const auto &[capture, file] : r.asked) {
            SCOPED_TRACE(std::string(capture ? "capture" : "increment") + (file ? ", a file" : ", the API"));
            const json preAuthorised = station.poll(
                kPreAuthorization, QStringLiteral(R"({"amount":40070,"paymentType":"Credit","installmentType":"None",)"
                                                  R"("merchantChargeId":"held-%1"})")
                                       .arg(++identifier)
                                       .toUtf8());
            ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
            const std::string nsu = preAuthorised["charge"].value("nsu", std::string());
            const QString qNsu = QString::fromStdString(nsu);
            const QString amount = capture ? QStringLiteral("38000") : QStringLiteral("1500");
            const QString error = QString::fromUtf8(capture ? r.captureError : r.incrementError);

            if (file) {
                const ZevoroMap answer = station.exchange(fields({{0, "CRT"}, {1, QString::number(++identifier)},
                                                                  {3, amount}, {731, "1"}, {732, "1"},
                                                                  {801, capture ? "3" : "2"}, {25, qNsu}}));
                EXPECT_EQ(only(answer, {9, 30}), fields({{9, "1"}, {30, error}})) << ::testing::PrintToString(answer);
                for (const int receipt : {29, 713, 715})
                    EXPECT_FALSE(answer.contains(receipt)) << receipt << ::testing::PrintToString(answer);
            } else {
                const auto [route, body] = captureOrIncrement(capture, qNsu, QStringLiteral("refused"));
                const json end = station.poll(route, body);
                EXPECT_NO_FATAL_FAILURE(expectEndedNotApproved(end, 422));
                const json errors = end.value("errors", json::array());
                EXPECT_TRUE(!errors.empty() && errors[0].value("message", std::string()) == error.toStdString())
                    << end.dump();
                const json charge = end.value("charge", json());
                if (charge.is_object()) {
                    EXPECT_NE(charge.value("isApproved", json()), true) << end.dump();
                    for (const char *receipt : {"merchantReceipt", "cardholderReceipt"}) {
                        const json lines = charge.value(receipt, json());
                        EXPECT_TRUE(lines.is_null() || lines.empty()) << receipt << ": " << end.dump();
                    }
                }
                if (capture && r.held == tarvex::ChargeStatus::CANCELED) {
                    for (const QByteArray &again : {body, QByteArray(body).replace("refused-capture", "other-capture")}) {
                        SCOPED_TRACE("sent again once its end was collected: " + again.toStdString());
                        const json repeated = station.poll(route, again);
                        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(repeated, 422));
                        EXPECT_EQ(repeated.value("errors", json()), end.value("errors", json())) << repeated.dump();
                    }
                }
            }

            EXPECT_EQ(gatewayChargeOf(home, nsu).value("chargeStatus", json()), r.heldWord);
            EXPECT_EQ(gatewayTransactionOf(home, nsu).value("amount", 0ull), 40070u);
            const QVariantMap row = station.row(qNsu);
            EXPECT_EQ(row.value(QStringLiteral("chargeStatus")).toInt(), int(r.held))
                << station.logTail().toStdString();
            EXPECT_EQ(row.value(QStringLiteral("amount")).toULongLong(), 40070u);
            const json listed = listedCharge(station, QStringLiteral("/v1/charge"), nsu);
            EXPECT_EQ(listed.value("isCanceled", json()), r.held == tarvex::ChargeStatus::CANCELED) << listed.dump();
            EXPECT_EQ(listed.value("amount", 0ull), 40070u) << listed.dump();
        }
        if (r.held != tarvex::ChargeStatus::CANCELED)
            continue;
        SCOPED_TRACE("a capture left uncollected, sent again after a restart");
        const json preAuthorised = station.poll(
            kPreAuthorization, R"({"amount":40070,"paymentType":"Credit","installmentType":"None","merchantChargeId":"held-left"})");
        ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
        const QString qNsu = QString::fromStdString(preAuthorised["charge"].value("nsu", std::string()));
        const QByteArray body = QStringLiteral(R"({"amount":40070,"paymentType":"Credit","installmentType":"None",)"
                                               R"("originalNsu":"%1","merchantChargeId":"left-capture"})")
                                    .arg(qNsu)
                                    .toUtf8();
        ASSERT_EQ(station.post(kCapture, body).value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(undoneOnItsRow(station, qNsu)) << station.logTail().toStdString();
        station.stop();
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(refusing));
        const json end = station.post(kCapture, body);
        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(end, 422));
        const json errors = end.value("errors", json::array());
        EXPECT_TRUE(!errors.empty() && errors[0].value("message", std::string()) == r.captureError) << end.dump();
    }
}

// A capture of 38000 and an increment of 1500 that the simulated gateway refuses because the
// pre-authorisation of 40070 ended there, the refusal lost on its way back: the point of sale is told
// -1957 and sends the request again. Once the settlement has written what the gateway holds (the
// pre-authorisation cancelled), the body sent again is answered not made, with the error that says
// why (-1968, "CAPTURA NÃO REALIZADA" or "INCREMENTO NÃO REALIZADO"), no receipt, never an approval
// undone, and the increment's is not made anew; so after a restart too.
TEST(SaleEndsProcess, ACaptureOrAnIncrementWhoseRefusalIsLostIsToldNotMadeOnceSettled)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    SimulatedStation station(home);
    QProcessEnvironment lost;
    lost.insert(QStringLiteral("TARVEX_TEST_CAPTURE_INCREMENT_REFUSAL"), QStringLiteral("ended-answer-lost"));
    lost.insert(QStringLiteral("TARVEX_TEST_SETTLEMENT_MS"), QStringLiteral("100"));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(lost));
    struct Sent
    {
        std::string nsu;
        QString route;
        QByteArray body;
        const char *words;
    };
    std::vector<Sent> sent;
    for (const bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "capture" : "increment");
        const json preAuthorised = station.poll(
            kPreAuthorization, QStringLiteral(R"({"amount":40070,"paymentType":"Credit","installmentType":"None",)"
                                              R"("merchantChargeId":"held-lost-%1"})")
                                   .arg(sent.size())
                                   .toUtf8());
        ASSERT_NO_FATAL_FAILURE(expectApproved(preAuthorised));
        const std::string nsu = preAuthorised["charge"].value("nsu", std::string());
        const QString qNsu = QString::fromStdString(nsu);
        const auto [route, body] = captureOrIncrement(capture, qNsu, QStringLiteral("lost"));
        const json end = station.poll(route, body);
        ASSERT_NO_FATAL_FAILURE(expectEndedNotApproved(end, -1957));
        ASSERT_TRUE(undoneOnItsRow(station, qNsu)) << station.logTail().toStdString();
        const char *words = capture ? "CAPTURA NÃO REALIZADA" : "INCREMENTO NÃO REALIZADO";
        const json again = station.poll(route, body);
        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(again, -1968));
        EXPECT_EQ(firstErrorMessage(again), words)
            << again.dump();
        EXPECT_EQ(gatewayChargeOf(home, nsu).value("chargeStatus", json()), "Canceled");
        EXPECT_EQ(gatewayTransactionOf(home, nsu).value("amount", 0ull), 40070u) << "made on the gateway";
        sent.push_back({nsu, route, body, words});
    }

    station.stop();
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(lost));
    for (const Sent &s : sent) {
        SCOPED_TRACE("sent again after a restart: " + s.body.toStdString());
        const json again = station.post(s.route, s.body);
        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(again, -1968));
        EXPECT_EQ(firstErrorMessage(again), s.words)
            << again.dump();
        EXPECT_EQ(gatewayTransactionOf(home, s.nsu).value("amount", 0ull), 40070u);
    }
}

// Beside a sale approved whose end was not collected, the point of sale starts a cancellation that
// waits for the card: the abort ends the cancellation (nothing cancelled) and the sale stands.
TEST(SaleEndsProcess, TheAbortEndsACancellationWaitingBesideAnApprovedSale)
{
    StationHome home;
    SimulatedStation station(home);
    const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
    ASSERT_NO_FATAL_FAILURE(insertCard(cardInserted));
    ASSERT_NO_FATAL_FAILURE(startHoldingTheCardRead(station, cardInserted));
    ASSERT_NO_FATAL_FAILURE(initialiseThroughTheApi(station, false));

    // A confirmed sale to cancel, then sale A, approved and not followed up.
    const json toCancel = station.poll(kSale, R"({"amount":1212,"paymentType":"Credit","installmentType":"None","merchantChargeId":"c-1"})");
    ASSERT_NO_FATAL_FAILURE(expectApproved(toCancel));
    const QString cancelNsu = QString::fromStdString(toCancel["charge"].value("nsu", std::string()));
    const json confirmed = station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + cancelNsu);
    ASSERT_TRUE(confirmed.value("success", false)) << confirmed.dump();
    ASSERT_EQ(station.post(kSale, R"({"amount":2323,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-4"})")
                  .value("status", json()),
              "STARTING_TRANSACTION");
    const QString nsuA = approvedAndWaiting(station, QStringLiteral("A-4"));
    ASSERT_FALSE(nsuA.isEmpty()) << station.logTail().toStdString();

    // The cancellation waits for the card.
    ASSERT_TRUE(QFile::remove(cardInserted));
    const QString cancellation = QStringLiteral("/v1/charge/cancelation?nsu=") + cancelNsu;
    json progress;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = station.post(cancellation);
        return progress.value("status", json()) == "CHECK_CARD_EVENT";
    }, 30000)) << progress.dump() << station.logTail().toStdString();

    const auto [status, body] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 10000);
    EXPECT_EQ(status, 200) << body.constData();
    EXPECT_EQ(parsedBody(body).value("success", json()), true) << body.constData();
    json cancelled;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        cancelled = station.post(cancellation);
        return cancelled.value("status", json()) == "FINISHED";
    }, 30000)) << cancelled.dump() << station.logTail().toStdString();
    EXPECT_NE(cancelled.value("canceled", json()), true) << cancelled.dump();
    EXPECT_EQ(station.row(cancelNsu).value(QStringLiteral("isCanceled")).toBool(), false);

    const json endA = finishAsTheReadme(home, station.port);
    ASSERT_NO_FATAL_FAILURE(expectApproved(endA));
    EXPECT_EQ(endA["charge"].value("nsu", std::string()), nsuA.toStdString()) << endA.dump();
    EXPECT_EQ(station.row(nsuA).value(QStringLiteral("operationStatus")).toInt(),
              int(tarvex::OperationStatus::PENDING_CONFIRMATION));
}

namespace {

// The README's entry that lists what -1968 answers.
QString readmeMinus1968Entry()
{
    QFile readme(QStringLiteral(TARVEX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QLatin1String("\n- -1968 "));
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(QLatin1String("\n- "), start + 1);
    return text.mid(start, end - start).simplified();
}

int firstErrorCode(const json &answer)
{
    const json errors = answer.is_object() ? answer.value("errors", json::array()) : json::array();
    return errors.empty() ? 0 : errors[0].value("errorCode", 0);
}

} // namespace

// Every case in which the local API answers -1968 is one the README names, so that a point of sale
// reading it does not take a refusal of its sale's state for a malformed request of its own.
TEST(SaleEndsProcess, EveryMinus1968OfTheApiIsACaseTheReadmeNames)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
    const auto sell = [&](const char *merchantChargeId) {
        const json end = station.poll(kSale, QByteArray(R"({"amount":1700,"paymentType":"Credit","installmentType":"None","merchantChargeId":")")
                                                 + merchantChargeId + R"("})");
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump() << station.logTail().toStdString();
        return QString::fromStdString(end.value("charge", json::object()).value("nsu", std::string()));
    };
    const auto confirm = [&](const QString &nsu) {
        return station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
    };
    const QString entry = readmeMinus1968Entry();
    ASSERT_FALSE(entry.isEmpty()) << "the README lists no -1968 cases";

    const QString reversed = sell("m-reversed");
    const json reversal = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + reversed);
    ASSERT_TRUE(reversal.value("success", false)) << reversal.dump();
    const QString confirmed = sell("m-confirmed");
    ASSERT_TRUE(confirm(confirmed).value("success", false));
    const QString waiting = sell("m-waiting");

    const struct
    {
        const char *name;
        std::function<json()> ask;
        const char *readmeSays;
    } cases[] = {
        {"an NSU of letters", [&] { return confirm(QStringLiteral("12a")); }, "an NSU that is not 1 to 9 digits"},
        {"the confirmation of a sale reversed", [&] { return confirm(reversed); },
         "a confirmation of a sale that no longer waits for its confirmation (already confirmed, undone, reversed"},
        {"a second confirmation", [&] { return confirm(confirmed); }, "already confirmed"},
        {"a waiting sale's id with another amount", [&] {
             return parsedBody(station.send("POST", kSale,
                                            R"({"amount":1701,"paymentType":"Credit","installmentType":"None","merchantChargeId":"m-waiting"})")
                                   .second);
         }, "a payment whose `merchantChargeId` names a sale approved and waiting for its confirmation that asked "
            "another amount, payment type or instalments"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = c.ask();
        EXPECT_EQ(firstErrorCode(answer), -1968) << answer.dump() << station.logTail().toStdString();
        EXPECT_TRUE(entry.contains(QString::fromUtf8(c.readmeSays))) << "the README's -1968 entry: " << entry.toStdString();
    }
    EXPECT_EQ(station.row(waiting).value(QStringLiteral("operationStatus")).toInt(),
              int(tarvex::OperationStatus::PENDING_CONFIRMATION));
}

namespace {

// How the merchant undoes a sale approved: on the pending list of a request file's administrative
// menu or of the tray's, by its NSU through the local API, or by a request file's NCN.
enum class Undo { PendingList, TrayPendingList, ApiReversal, ApiCancellation, FileNcn };

// Waits until no operation holds the PIN pad (a PIN-pad command is no longer refused): the sale's
// task has returned and the screens are free.
void waitUntilIdle(SimulatedStation &station)
{
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return station.post(QStringLiteral("/v1/pinpad/display?message=OK")).value("success", false);
    }, 30000)) << station.logTail().toStdString();
}

// Undoes the sale of `nsu` (`shown` its amount as the pending list shows it) as `undo` says, with
// screens: on the pending list that a request file's administrative menu opens ("Transações
// Pendentes" → its row → "Estornar"), by its NSU through the local API (reversed, or cancelled to
// its end), or by a request file's NCN that names it by its 027. `request` numbers the request
// files.
void undoTheSale(SimulatedStation &station, const Screens &screens, Undo undo, const QString &nsu, const QString &shown,
                 int request)
{
    switch (undo) {
    case Undo::PendingList: {
        screens.chooseInTurn({{QStringLiteral("AppMenuPage"), QStringLiteral("Transações Pendentes")},
                              {QStringLiteral("PendingChargesPage"), QStringLiteral("row:") + shown},
                              {QStringLiteral("PendingChargesDetailPage"), QStringLiteral("Estornar")},
                              {QStringLiteral("PendingChargesPage"), QStringLiteral("X")}});
        const ZevoroMap menu = fields({{0, "ADM"}, {1, QString::number(request)}});
        station.writeRequest(menu);
        station.answerTo(menu);
        EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString() << " on "
                                           << screens.page().toStdString();
        break;
    }
    case Undo::TrayPendingList: {
        EXPECT_TRUE(screens.settleOnTheTraysPendingList(shown, QStringLiteral("Estornar")))
            << screens.choicesLeft().toStdString() << " on " << screens.page().toStdString() << "\n"
            << station.logTail(80).toStdString();
        break;
    }
    case Undo::ApiReversal: {
        const json reversal = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + nsu);
        EXPECT_EQ(reversal.value("canceled", json()), true) << reversal.dump();
        break;
    }
    case Undo::ApiCancellation: {
        const json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + nsu);
        EXPECT_EQ(cancelled.value("canceled", json()), true) << cancelled.dump() << station.logTail().toStdString();
        break;
    }
    case Undo::FileNcn: {
        const QString reference = station.row(nsu).value(QStringLiteral("merchantTransactionId")).toString();
        ASSERT_FALSE(reference.isEmpty());
        const ZevoroMap undone = station.exchange(fields({{0, "NCN"}, {1, QString::number(request)}, {27, reference}}));
        EXPECT_EQ(only(undone, {9, 12}), fields({{9, "0"}, {12, nsu}})) << ::testing::PrintToString(undone);
        break;
    }
    }
    EXPECT_EQ(station.row(nsu).value(QStringLiteral("chargeStatus")).toInt(), int(tarvex::ChargeStatus::CANCELED))
        << station.logTail().toStdString();
}

// The end of a sale undone after its approval: final, not approved, its charge cancelled with its
// time, the operator told it was undone at the terminal; the simulated gateway shows it cancelled.
void expectUndone(const StationHome &home, const json &answer, const QString &nsu)
{
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
    EXPECT_EQ(answer.value("isApproved", json()), false) << answer.dump();
    EXPECT_EQ(answer.value("operatorMessage", json()), "DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO")
        << answer.dump();
    const json charge = answer.value("charge", json());
    ASSERT_TRUE(charge.is_object()) << answer.dump();
    EXPECT_EQ(charge.value("nsu", json()), nsu.toStdString()) << answer.dump();
    EXPECT_EQ(charge.value("isCanceled", json()), true) << answer.dump();
    EXPECT_TRUE(charge.value("cancelationDateTime", json()).is_string()) << answer.dump();
    EXPECT_EQ(gatewayTransactionOf(home, nsu.toStdString()).value("isCanceled", json()), true);
}

} // namespace

// An API sale approved whose end its point of sale has not collected yet is reversed by the
// merchant: on the screens' pending list, by its NSU through the local API, or by a request file's
// NCN. Its point of sale then follows it (no body) or sends its request again, and is told what
// became of it: not approved, its charge cancelled, nothing charged again. Sales reversed so and
// never followed until the program stops (SIGTERM): the stop does not wait for the one held, and
// its log says it was undone; after the start, the request of each is answered the same.
TEST(SaleEndsProcess, ASaleReversedBeforeItsEndWasCollectedIsAnsweredUndone)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    // A probe of the start-up written twice may still be answered: taken away before the menus.
    ASSERT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "1"}})), {9}), fields({{9, "0"}}));

    enum class Then { Followed, Repeated, AfterTheRestart };
    const struct
    {
        const char *name;
        Undo undo;
        Then then;
    } cases[] = {
        {"on the pending list, followed", Undo::PendingList, Then::Followed},
        {"on the pending list, repeated", Undo::PendingList, Then::Repeated},
        {"by NSU through the API, followed", Undo::ApiReversal, Then::Followed},
        {"by NSU through the API, repeated", Undo::ApiReversal, Then::Repeated},
        {"by a file NCN, followed", Undo::FileNcn, Then::Followed},
        {"by a file NCN, repeated", Undo::FileNcn, Then::Repeated},
        // Each left for the restart is set aside by the next sale; the last one is held at the stop.
        {"on the pending list, after the restart", Undo::PendingList, Then::AfterTheRestart},
        {"by NSU through the API, after the restart", Undo::ApiReversal, Then::AfterTheRestart},
        {"by a file NCN, after the restart", Undo::FileNcn, Then::AfterTheRestart},
    };
    struct Left
    {
        const char *name;
        QByteArray body;
        QString merchantChargeId;
        QString nsu;
    };
    std::vector<Left> left;
    int request = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++request;
        const int amount = 7300 + 100 * request;
        const QString merchantChargeId = QStringLiteral("kscr-%1").arg(request);
        const QByteArray body =
            QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"%2"})")
                .arg(amount)
                .arg(merchantChargeId)
                .toUtf8();
        json started;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            started = station.post(kSale, body);
            return started.value("status", json()) == "STARTING_TRANSACTION";
        }, 30000)) << started.dump() << station.logTail().toStdString();
        const QString nsu = approvedAndWaiting(station, merchantChargeId);
        ASSERT_FALSE(nsu.isEmpty()) << station.logTail().toStdString();
        ASSERT_NO_FATAL_FAILURE(waitUntilIdle(station));
        ASSERT_NO_FATAL_FAILURE(
            undoTheSale(station, screens, c.undo, nsu, QStringLiteral("R$ %1,00").arg(amount / 100), ++request));

        if (c.then == Then::AfterTheRestart) {
            left.push_back({c.name, body, merchantChargeId, nsu});
            continue;
        }
        const json end = station.post(kSale, c.then == Then::Repeated ? body : QByteArray());
        expectUndone(home, end, nsu);
        EXPECT_EQ(station.post(kSale), end) << "its follow-up answers the same";
        EXPECT_EQ(rowsOf(station, merchantChargeId), 1) << "charged again: " << station.logTail().toStdString();
    }
    ASSERT_EQ(left.size(), 3u);

    // Nobody follows the sale held: the stop does not wait for it.
    ASSERT_EQ(::kill(static_cast<pid_t>(station.process().processId()), SIGTERM), 0);
    ASSERT_TRUE(ended(station)) << station.logTail().toStdString();
    EXPECT_EQ(station.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.process().exitCode(), 0) << station.errors.constData();
    const QString heldNsu = left.back().nsu;
    EXPECT_TRUE(station.logTail(400).contains(
        QStringLiteral("Interrupção: a venda NSU %1 foi aprovada e depois desfeita no terminal").arg(heldNsu)))
        << station.logTail().toStdString();
    EXPECT_FALSE(station.logTail(400).contains(QStringLiteral("fica de pé"))) << station.logTail().toStdString();

    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    for (const Left &sale : left) {
        SCOPED_TRACE(sale.name);
        const json end = station.post(kSale, sale.body);
        expectUndone(home, end, sale.nsu);
        EXPECT_EQ(station.post(kSale), end) << "its follow-up answers the same";
        EXPECT_EQ(rowsOf(station, sale.merchantChargeId), 1) << "charged again: " << station.logTail().toStdString();
    }
}

namespace {

const QString kUndoneText = QStringLiteral("DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO");

// The answer in "resp" as it is now, read without taking it (the point of sale has not read it).
ZevoroMap answerWaiting(const StationHome &home)
{
    QFile file(home.home() + QStringLiteral("/resp/zevoro.001"));
    return file.open(QIODevice::ReadOnly) ? tarvex::zevoro::ZevoroSerializer::read(file) : ZevoroMap();
}

} // namespace

// A point of sale's file sale ("CRT", approved and waiting with 729 = 2) or pre-authorisation
// ("ADM", approved and standing with 729 = 1) has its answer waiting unread in "resp" when the
// merchant undoes it: the sale on the pending list opened from the tray's menu or by its NSU through
// the local API's reversal, the pre-authorisation (on no pending list, never reversed) by the local
// API's cancellation. The answer the point of sale then reads is that of a sale not made (009 = 1,
// the undone text, its NSU and 027, nothing of the charge), and its CNF by 027 is told it was
// undone; after a restart its CNF and NCN are told the same, and nothing is confirmed.
TEST(SaleEndsProcess, AFileSaleUndoneWhileItsAnswerWaitsUnreadIsReadAsNotMade)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "1"}})), {9}), fields({{9, "0"}}));
    // The start's own pages (the pending list it shows when charges wait) have gone.
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

    const struct
    {
        const char *name;
        Undo undo;
        ZevoroMap operation;
        const char *mark729;
    } cases[] = {
        {"on the pending list opened from the tray", Undo::TrayPendingList, fields({{0, "CRT"}, {731, "1"}, {732, "1"}}), "2"},
        {"by NSU through the API", Undo::ApiReversal, fields({{0, "CRT"}, {731, "1"}, {732, "1"}}), "2"},
        {"a pre-authorisation, cancelled by NSU through the API", Undo::ApiCancellation, fields({{0, "ADM"}, {11, "13"}}),
         "1"},
    };
    struct Undone
    {
        const char *name;
        QString nsu;
        QString reference;
    };
    std::vector<Undone> undone;
    int request = 1;
    const auto expectTold = [&](const char *command, const QString &reference) {
        SCOPED_TRACE(command);
        const ZevoroMap answer = station.exchange(fields({{0, command}, {1, QString::number(++request)}, {27, reference}}));
        EXPECT_EQ(only(answer, {9, 30}), fields({{9, "1"}, {30, kUndoneText}})) << ::testing::PrintToString(answer);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString identifier = QString::number(++request);
        const int amount = 9100 + 100 * request;
        ZevoroMap sale = c.operation;
        sale.insert(1, {identifier});
        sale.insert(3, {QString::number(amount)});
        station.writeRequest(sale);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answerWaiting(home).isEmpty(); }, 60000)) << station.logTail().toStdString();
        const ZevoroMap approved = answerWaiting(home);
        ASSERT_EQ(only(approved, {1, 9, 729}), fields({{1, identifier}, {9, "0"}, {729, c.mark729}}))
            << ::testing::PrintToString(approved);
        const QString nsu = tarvex::zevoro::firstValue(approved, 12);
        const QString reference = tarvex::zevoro::firstValue(approved, 27);
        ASSERT_FALSE(nsu.isEmpty() || reference.isEmpty()) << ::testing::PrintToString(approved);
        ASSERT_NO_FATAL_FAILURE(waitUntilIdle(station));

        ASSERT_NO_FATAL_FAILURE(undoTheSale(station, screens, c.undo, nsu, QStringLiteral("R$ %1,00").arg(amount / 100), 0));
        // The point of sale reads its answer now (the replacement is written once the undo has
        // stored its row); read as it stands when that has not come.
        static_cast<void>(QTest::qWaitFor([&] { return tarvex::zevoro::firstValue(answerWaiting(home), 9) != QLatin1String("0"); }, 10000));
        ZevoroMap read = station.answerTo(sale);
        read.remove(999);
        EXPECT_EQ(read, fields({{0, tarvex::zevoro::firstValue(sale, 0)}, {1, identifier}, {9, "1"}, {12, nsu},
                                {27, reference}, {30, kUndoneText}}))
            << ::testing::PrintToString(read) << station.logTail().toStdString();

        expectTold("CNF", reference);
        EXPECT_EQ(station.row(nsu).value(QStringLiteral("chargeStatus")).toInt(), int(tarvex::ChargeStatus::CANCELED));
        undone.push_back({c.name, nsu, reference});
    }

    station.stop();
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    for (const Undone &sale : undone) {
        SCOPED_TRACE(std::string(sale.name) + ", after the restart");
        expectTold("CNF", sale.reference);
        expectTold("NCN", sale.reference);
        EXPECT_EQ(station.row(sale.nsu).value(QStringLiteral("chargeStatus")).toInt(),
                  int(tarvex::ChargeStatus::CANCELED));
        EXPECT_NE(station.row(sale.nsu).value(QStringLiteral("operationStatus")).toInt(),
                  int(tarvex::OperationStatus::PENDING_CONFIRMATION));
    }
}

// Pre-authorisations of 40070 read from the simulated chip card, then a capture of 30000 and an
// increment of 1500 through the API, and a whole capture through a request file, each with the card
// refusing at its end or pulled out before it. The reversal the card calls for releases the whole
// pre-authorisation: the gateway then holds it cancelled, and each point of sale is told so (not
// approved, -1942 and the charge cancelled; the request file's 030 the words), and the row and the
// list of charges show it cancelled. The -1942 tells the undo's time with its offset. Each sent again
// once its end was collected, and another capture and increment whose end was never collected,
// sent again after a restart, are answered with that end again: not approved, -1942, no receipt.
// So is one whose program is killed (SIGKILL) while the reversal the card called for waits for the
// gateway's answer (the gateway made it): after the next start its body sent again is told -1942,
// never an approval undone, nor made as a new increment.
TEST(SaleEndsProcess, AChipCardNotCompletingACaptureOrAnIncrementTellsThePreAuthorisationUndone)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    // With the screens, so that the request files are served too.
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    const QString cardSays = home.root.filePath(QStringLiteral("chip-card-refuses"));
    QProcessEnvironment chip = screens.environment();
    chip.insert(QStringLiteral("TARVEX_TEST_CHIP_CARD_REFUSAL"), cardSays);
    // Reversals are answered while this file exists.
    const QString reversalAnswered = home.root.filePath(QStringLiteral("reversal-answered"));
    chip.insert(QStringLiteral("TARVEX_TEST_REVERSAL_ANSWER_HOLD"), reversalAnswered);
    {
        QFile file(reversalAnswered);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(chip));
    const auto cardWill = [&](const QByteArray &said) {
        QFile::remove(cardSays);
        if (said.isNull())
            return;
        QFile file(cardSays);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(said);
    };
    const auto preAuthorise = [&](const std::string &id) {
        cardWill(QByteArray());
        const json held = station.poll(
            kPreAuthorization,
            QByteArray::fromStdString(R"({"amount":40070,"paymentType":"Credit","installmentType":"None","merchantChargeId":")"
                                      + id + R"("})"));
        EXPECT_EQ(held.value("isApproved", json()), true) << held.dump() << station.logTail().toStdString();
        return held.value("charge", json::object()).value("nsu", std::string());
    };
    const auto expectUndone = [&](const std::string &nsu) {
        EXPECT_TRUE(gatewayTransactionOf(home, nsu).value("isCanceled", false))
            << "the gateway holds " << gatewayChargeOf(home, nsu).dump();
        const QVariantMap row = station.row(QString::fromStdString(nsu));
        EXPECT_EQ(row.value(QStringLiteral("chargeStatus")).toInt(), int(tarvex::ChargeStatus::CANCELED));
        EXPECT_EQ(row.value(QStringLiteral("operationStatus")).toInt(), int(tarvex::OperationStatus::PROCESSED));
        EXPECT_EQ(listedCharge(station, QStringLiteral("/v1/charge"), nsu).value("isCanceled", json()), true);
    };

    struct Case
    {
        const char *name;
        QByteArray card;
        bool increment;
        int amount;
    };
    const Case cases[] = {
        {"capture of 30000, the card refuses", "refuses", false, 30000},
        {"increment of 1500, the card pulled out", "pulled", true, 1500},
    };
    int order = 0;
    // The case's capture or increment of the pre-authorisation `nsu`: its route and its body,
    // under a merchant charge id of its own (`tag` tells the stage).
    const auto continuation = [&](const Case &c, const std::string &nsu, const char *tag) {
        const QString route = c.increment ? kPreAuthorization + QStringLiteral("?nsu=") + QString::fromStdString(nsu)
                                          : kCapture;
        const QByteArray body = QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None",)"
                                               R"("merchantChargeId":"chip-%2-%3"%4})")
                                    .arg(c.amount)
                                    .arg(order)
                                    .arg(QLatin1String(tag))
                                    .arg(c.increment ? QString() : QStringLiteral(R"(,"originalNsu":"%1")")
                                                                       .arg(QString::fromStdString(nsu)))
                                    .toUtf8();
        return std::make_pair(route, body);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nsu = preAuthorise("chip-" + std::to_string(++order));
        ASSERT_FALSE(nsu.empty());
        ASSERT_NO_FATAL_FAILURE(cardWill(c.card));
        const auto [route, body] = continuation(c, nsu, "next");
        const json end = station.poll(route, body);
        ASSERT_NO_FATAL_FAILURE(expectEndedNotApproved(end, -1942));
        EXPECT_EQ(end["errors"][0].value("message", std::string()).find("DESFEITA") != std::string::npos, true)
            << end.dump();
        const json charge = end.value("charge", json());
        ASSERT_TRUE(charge.is_object()) << end.dump();
        EXPECT_EQ(charge.value("nsu", std::string()), nsu) << end.dump();
        EXPECT_EQ(charge.value("isCanceled", json()), true) << end.dump();
        const json canceledAt = charge.value("cancelationDateTime", json());
        EXPECT_TRUE(canceledAt.is_null()
                    || QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"))
                           .match(QString::fromStdString(canceledAt.get<std::string>()))
                           .hasMatch())
            << "the undo's time with its offset: " << end.dump();
        expectUndone(nsu);
        {
            SCOPED_TRACE("sent again once its end was collected");
            ASSERT_NO_FATAL_FAILURE(cardWill(QByteArray()));
            const json again = station.poll(route, body);
            EXPECT_NO_FATAL_FAILURE(expectFailedAgain(again, -1942));
            EXPECT_EQ(again.value("operatorMessage", json()), end.value("operatorMessage", json())) << again.dump();
        }
    }

    // Left uncollected, each sent again after a restart.
    std::vector<std::pair<QString, QByteArray>> left;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", left uncollected");
        const std::string nsu = preAuthorise("chip-left-" + std::to_string(++order));
        ASSERT_FALSE(nsu.empty());
        ASSERT_NO_FATAL_FAILURE(cardWill(c.card));
        const auto [route, body] = continuation(c, nsu, "left");
        ASSERT_EQ(station.post(route, body).value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(undoneOnItsRow(station, QString::fromStdString(nsu))) << station.logTail().toStdString();
        left.emplace_back(route, body);
    }
    ASSERT_NO_FATAL_FAILURE(cardWill(QByteArray()));
    station.stop();
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(chip));
    for (const auto &[route, body] : left) {
        SCOPED_TRACE("sent again after a restart: " + body.toStdString());
        const json again = station.post(route, body);
        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(again, -1942));
        EXPECT_NE(again.value("operatorMessage", std::string()).find("PRÉ-AUTORIZAÇÃO DESFEITA"), std::string::npos)
            << again.dump();
    }

    const std::string nsu = preAuthorise("chip-file");
    ASSERT_FALSE(nsu.empty());
    ASSERT_NO_FATAL_FAILURE(cardWill("refuses"));
    const ZevoroMap answer = station.exchange(fields({{0, "CRT"}, {1, "70"}, {3, "40070"}, {731, "1"}, {732, "1"},
                                                      {801, "3"}, {25, QString::fromStdString(nsu)}}));
    EXPECT_EQ(tarvex::zevoro::firstValue(answer, 9), QStringLiteral("1")) << ::testing::PrintToString(answer);
    EXPECT_EQ(tarvex::zevoro::firstValue(answer, 30), QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA"))
        << ::testing::PrintToString(answer);
    expectUndone(nsu);

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", killed while its reversal's answer waits");
        const std::string held = preAuthorise("chip-killed-" + std::to_string(++order));
        ASSERT_FALSE(held.empty());
        ASSERT_TRUE(QFile::remove(reversalAnswered));
        ASSERT_NO_FATAL_FAILURE(cardWill(c.card));
        const auto [route, body] = continuation(c, held, "killed");
        ASSERT_EQ(station.post(route, body).value("status", json()), "STARTING_TRANSACTION");
        // The gateway keeps the reversal before it answers: from then on the terminal waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gatewayTransactionOf(home, held).value("isCanceled", false); }, 60000))
            << station.logTail().toStdString();
        station.kill();
        {
            QFile file(reversalAnswered);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_NO_FATAL_FAILURE(cardWill(QByteArray()));
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(chip));
        const json again = station.post(route, body);
        EXPECT_NO_FATAL_FAILURE(expectFailedAgain(again, -1942));
        EXPECT_NE(again.value("operatorMessage", std::string()).find("PRÉ-AUTORIZAÇÃO DESFEITA"), std::string::npos)
            << again.dump();
        ASSERT_TRUE(undoneOnItsRow(station, QString::fromStdString(held))) << station.logTail().toStdString();
        expectUndone(held);
    }
}
