// The first start with screens of a terminal that a point of sale activated through the local
// API without an administrator password, and the README's way to set that password where nobody
// types it on the screens: the built TefStation over the simulators, in a home of its own, its
// screens on the offscreen platform and answered through the program's test-only folder, ended
// by its process id.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <csignal>
#include <functional>
#include <utility>
#include <vector>

using namespace stationtest;
using nlohmann::json;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using zevorotest::only;

namespace {

const QString kSale = QStringLiteral("/v1/charge/authorization");

std::string statusOf(SimulatedStation &station)
{
    const json status = station.post(QStringLiteral("/v1/status"));
    return status.is_object() ? status.value("status", std::string()) : status.dump();
}

} // namespace

// The point of sale's first request activates the terminal and gives no administrator password
// (a client older than the password check). Started with its screens, the terminal asks the
// operator for the first password and offers a test sale; the operator takes it with credit: the
// library was brought up before the offer, so the sale is approved and reversed, the activation
// ends on its success page, the local API reports the terminal initialised and sells.
TEST(FirstStartWithScreensProcess, AfterAnApiActivationTheOfferedTestSaleIsApproved)
{
    StationHome home;
    {
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        station.stop();
    }

    // The operator's choices are written before the start: the first page comes at once.
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_TRUE(QDir().mkpath(screens.folder()));
    screens.chooseInTurn({{QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                          {QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                          {QStringLiteral("TestTransactionPage"), QStringLiteral("Sim")},
                          {QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito")}});
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
    ASSERT_TRUE(station.serving()) << station.errors.constData();

    // Only the approved and reversed test sale leads there: a failed one stays on the offer.
    EXPECT_TRUE(screens.waitForPage(QStringLiteral("ActivationFinishedPage"), 90000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
        << station.logTail().toStdString();
    EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString();
    EXPECT_EQ(statusOf(station), "Initialized");
    const QList<QVariantMap> rows = station.rows();
    ASSERT_EQ(rows.size(), 1) << "the test sale";
    EXPECT_EQ(rows.front().value("amount").toULongLong(), 100u);
    EXPECT_EQ(rows.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);

    // The operator starts selling; the point of sale's sale goes through.
    screens.choose(QStringLiteral("ActivationFinishedPage"), QStringLiteral("Começar a vender!"));
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const json sale = station.poll(QStringLiteral("/v1/charge/authorization"),
                                   R"({"amount":8181,"paymentType":"Credit","installmentType":"None","merchantChargeId":"pdv-1"})");
    ASSERT_TRUE(sale.is_object()) << station.errors.constData();
    EXPECT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
    EXPECT_EQ(sale.value("success", false), true) << sale.dump() << station.logTail().toStdString();
}

// The same first start, with a point of sale writing its request files while the screens wait for
// the operator's first password: each request is answered at once, not done, with what the
// operator has to do, and the next one too (none waits for the operator); the screens stay on the
// operator's page. The local API's sales, with their payment type or leaving it to the operator,
// are refused at once the same way, final, and nothing is charged, while its status still says
// the library is initialised. Once the operator has set the password, the requests are served and
// the local API sells.
TEST(FirstStartWithScreensProcess, RequestsWhileTheFirstStartWaitsForTheOperatorAreAnsweredAtOnce)
{
    StationHome home;
    {
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        station.stop();
    }
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_TRUE(QDir().mkpath(screens.folder()));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    ASSERT_TRUE(screens.waitForPage(QStringLiteral("SetAdminPasswordPage"), 60000))
        << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
    EXPECT_EQ(statusOf(station), "Initialized");

    const QString firstStart = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");
    int identifier = 0;
    for (const char *command : {"ATV", "CRT", "ADM"}) {
        SCOPED_TRACE(command);
        const ZevoroMap answer = station.exchange(
            fields({{0, command}, {1, QString::number(++identifier)}, {3, "1000"}, {731, "2"}}), 10000);
        EXPECT_EQ(only(answer, {0, 9, 30}), fields({{0, command}, {9, "1"}, {30, firstStart}}))
            << ::testing::PrintToString(answer);
    }
    for (const QByteArray body : {QByteArray(R"({"amount":1000,"paymentType":"Credit","installmentType":"None",)"
                                             R"("merchantChargeId":"first-start-1"})"),
                                  QByteArray(R"({"amount":1000,"merchantChargeId":"first-start-2"})")}) {
        SCOPED_TRACE(body.constData());
        const json refused = station.post(kSale, body);
        ASSERT_TRUE(refused.is_object()) << station.errors.constData();
        EXPECT_EQ(refused.value("status", json()), "FINISHED") << refused.dump();
        EXPECT_EQ(refused.value("isApproved", json()), false) << refused.dump();
        const json errors = refused.value("errors", json::array());
        ASSERT_EQ(errors.size(), 1u) << refused.dump();
        EXPECT_EQ(errors[0].value("errorCode", 0), -1000) << refused.dump();
        EXPECT_EQ(errors[0].value("description", std::string()), firstStart.toStdString()) << refused.dump();
        // Final: its follow-up answers the refusal again.
        EXPECT_EQ(station.post(kSale).value("errors", json::array()), errors);
    }
    EXPECT_EQ(statusOf(station), "Initialized");
    EXPECT_EQ(screens.page(), QStringLiteral("SetAdminPasswordPage"));
    EXPECT_TRUE(station.rows().isEmpty()) << "a sale ran";

    screens.chooseInTurn({{QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                          {QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                          {QStringLiteral("TestTransactionPage"), QStringLiteral("Não")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 60000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
    const ZevoroMap served = station.exchange(fields({{0, "ATV"}, {1, "9"}}), 20000);
    EXPECT_EQ(only(served, {0, 1, 9}), fields({{0, "ATV"}, {1, "9"}, {9, "0"}})) << ::testing::PrintToString(served);

    screens.choose(QStringLiteral("ActivationFinishedPage"), QStringLiteral("Começar a vender!"));
    ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();
    const json sale = station.poll(
        kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"first-start-3"})");
    EXPECT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
    EXPECT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
}

// A fresh terminal started with its screens: the point of sale activates it through the local API
// while the screens show their welcome, or after the operator put the activation off ("Ativar mais
// tarde"). The screens ask the operator for the first administrator password at once, as an
// activation on the screens does, and do not bring the library up a second time on their start-up
// page first; until it is set the point of sale is told to wait for it. Once the operator has set
// it (and declined the test sale), the same run sells through the local API and through the
// request files.
TEST(FirstStartWithScreensProcess, AnActivationThroughTheApiAsksForTheFirstPasswordAtOnceThenTheTerminalSells)
{
    const QString firstStart = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");
    for (const bool putOff : {false, true}) {
        SCOPED_TRACE(putOff ? "the activation put off" : "on the welcome");
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
        ASSERT_TRUE(station.serving()) << station.errors.constData();
        ASSERT_TRUE(screens.waitForPage(QStringLiteral("WelcomePage"), 60000))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        if (putOff) {
            const qsizetype shown = screens.pages().size();
            screens.choose(QStringLiteral("WelcomePage"), QStringLiteral("Ativar mais tarde"));
            // The start-up's pending list follows the activation's pages and closes by itself, as
            // nothing waits; on a busy machine the window is empty for a moment in between.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return screens.pages().mid(shown).contains(QStringLiteral("PendingChargesPage"))
                       && screens.page().isEmpty();
            }, 60000)) << "on " << screens.page().toStdString() << " after "
                       << screens.pages().join(QStringLiteral(", ")).toStdString();
        }

        const qsizetype pagesBefore = screens.pages().size();
        const json init =
            station.post(QStringLiteral("/v1/pinpad/init"),
                         R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
        ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();
        EXPECT_EQ(statusOf(station), "Initialized");
        ASSERT_TRUE(screens.waitForPage(QStringLiteral("SetAdminPasswordPage"), 30000))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        // The pages the operator sees from the activation on: the password's at once (through the
        // activation app's entry when the app was closed). The library the local API brought up is
        // not brought up again: no start-up page ("Iniciando..."), where the screens do that.
        EXPECT_EQ(screens.pages().mid(pagesBefore).join(QStringLiteral(", ")).toStdString(),
                  putOff ? "ActivationApp, SetAdminPasswordPage" : "SetAdminPasswordPage")
            << "all pages: " << screens.pages().join(QStringLiteral(", ")).toStdString();
        const json waiting = station.post(
            kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"api-first-0"})");
        EXPECT_EQ(waiting.value("operatorMessage", json()), firstStart.toStdString()) << waiting.dump();

        screens.chooseInTurn({{QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                              {QStringLiteral("SetAdminPasswordPage"), QStringLiteral("482619")},
                              {QStringLiteral("TestTransactionPage"), QStringLiteral("Não")},
                              {QStringLiteral("ActivationFinishedPage"), QStringLiteral("Começar a vender!")}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 60000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
            << "\n" << station.logTail().toStdString();
        ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

        const json sale = station.poll(
            kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"api-first-1"})");
        EXPECT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
        EXPECT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
        const ZevoroMap filesSale = station.exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1200"}, {731, "2"}}));
        EXPECT_EQ(firstValue(filesSale, 9), "0") << ::testing::PrintToString(filesSale) << station.logTail().toStdString();
        EXPECT_FALSE(firstValue(filesSale, 12).isEmpty()) << ::testing::PrintToString(filesSale);
    }
}

namespace {

// Stores what the terminal-management service's answer leaves when it asks for the administrator
// password to be changed: the hash of the password it sends (here of 135790), and the change
// asked for. The simulated service sends neither: written as another program writes the
// program's database, while the program is stopped.
void askForThePasswordChange(const SimulatedStation &station)
{
    const QString sent = QStringLiteral("$2b$05$N3L0IKLWqtwpBz9gluJaxu2300NxBIxAtgiCkMJIJrOOwMB0HTPmu");
    for (const auto &[key, value] : {std::pair{QStringLiteral("admPass"), sent},
                                     std::pair{QStringLiteral("resetAdmPass"), QStringLiteral("1")}}) {
        ASSERT_EQ(station.execute(QStringLiteral("DELETE FROM Config WHERE key = ?"), {key}), QString());
        ASSERT_EQ(station.execute(QStringLiteral("INSERT INTO Config (key, value) VALUES (?, ?)"), {key, value}),
                  QString());
    }
}

} // namespace

// The operator closes the administrator password's page with its X: the first password's, after an
// activation through the local API and at the first start with screens after a headless one, and
// the change the terminal-management service asked for ("Redefinir senha", which asks the password
// the service sent first). While that password waits, every way the operator has back to it
// brings the page again: the next request the point of sale sends, through the local API or the
// files (refused with the words that name the page), and the tray's administrative menu. Once the
// password is set, the test sale offered after it, when the operator takes it, runs as at a page
// never closed: approved, then cancelled at the gateway, and the activation ends on its success
// page; the same run then sells through both, without a restart.
TEST(FirstStartWithScreensProcess, ThePasswordPageClosedComesBackUntilThePasswordIsSet)
{
    enum class Start { ThroughTheApi, Headless, ChangeAsked };
    const QString firstStart = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");
    const QString newPasswordPage = QStringLiteral("SetAdminPasswordPage");
    const struct
    {
        Start start;
        const char *name;
        QString page;
        QString refusal;
        bool testSale;
    } starts[] = {
        {Start::ThroughTheApi, "activated through the local API while the screens ran, the test sale taken",
         newPasswordPage, firstStart, true},
        {Start::Headless, "the first start with screens after a headless activation, the test sale taken",
         newPasswordPage, firstStart, true},
        {Start::ThroughTheApi, "activated through the local API while the screens ran, the test sale declined",
         newPasswordPage, firstStart, false},
        {Start::Headless, "the first start with screens after a headless activation, the test sale declined",
         newPasswordPage, firstStart, false},
        {Start::ChangeAsked, "the service asked for a new password", QStringLiteral("ServicePasswordPage"),
         QStringLiteral("TROQUE A SENHA DO ADMINISTRADOR NAS TELAS"), false},
    };
    for (const auto &[start, name, passwordPage, refusal, testSale] : starts) {
        SCOPED_TRACE(name);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        if (start != Start::ThroughTheApi) {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
            station.stop();
            if (start == Start::ChangeAsked)
                ASSERT_NO_FATAL_FAILURE(askForThePasswordChange(station));
        }
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
        ASSERT_TRUE(station.serving()) << station.errors.constData();
        if (start == Start::ThroughTheApi) {
            ASSERT_TRUE(screens.waitForPage(QStringLiteral("WelcomePage"), 60000))
                << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
            const json init =
                station.post(QStringLiteral("/v1/pinpad/init"),
                             R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
            ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();
        }
        ASSERT_TRUE(screens.waitForPage(passwordPage, 60000))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();

        int identifier = 0;
        const std::vector<std::pair<const char *, std::function<void()>>> waysBack{
            {"a sale through the local API",
             [&] {
                 const json refused = station.post(
                     kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"closed-0"})");
                 EXPECT_EQ(refused.value("operatorMessage", json()), refusal.toStdString()) << refused.dump();
             }},
            {"a sale through the files",
             [&] {
                 const ZevoroMap answer =
                     station.exchange(fields({{0, "CRT"}, {1, QString::number(++identifier)}, {3, "1000"}, {731, "2"}}), 20000);
                 EXPECT_EQ(only(answer, {0, 9, 30}), fields({{0, "CRT"}, {9, "1"}, {30, refusal}}))
                     << ::testing::PrintToString(answer);
             }},
            {"the tray's administrative menu",
             [&] { screens.choose(QStringLiteral("tray"), QStringLiteral("Menu Administrativo")); }},
        };
        for (const auto &[way, takeIt] : waysBack) {
            SCOPED_TRACE(way);
            screens.choose(passwordPage, QStringLiteral("X"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
                << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
            takeIt();
            EXPECT_TRUE(screens.waitForPage(passwordPage, 30000))
                << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
                << "\n" << station.logTail().toStdString();
            if (screens.page() != passwordPage)
                break;
        }
        ASSERT_EQ(screens.page(), passwordPage);

        QList<QPair<QString, QString>> choices;
        // The change asks the password the service sent before the new one.
        if (start == Start::ChangeAsked)
            choices.append({passwordPage, QStringLiteral("135790")});
        choices.append({{newPasswordPage, QStringLiteral("482619")}, {newPasswordPage, QStringLiteral("482619")}});
        if (testSale) {
            choices.append({{QStringLiteral("TestTransactionPage"), QStringLiteral("Sim")},
                            {QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito")}});
            screens.chooseInTurn(choices);
            // Only the approved and cancelled test sale leads there: a failed one stays on the offer.
            const QString finishedPage = QStringLiteral("ActivationFinishedPage");
            [[maybe_unused]] const bool settled = QTest::qWaitFor(
                [&] { return screens.page() == finishedPage || station.process().state() != QProcess::Running; }, 90000);
            ASSERT_EQ(station.process().state(), QProcess::Running) << station.logTail().toStdString();
            const QList<QVariantMap> stored = station.rows();
            ASSERT_EQ(stored.size(), 1) << "the test sale";
            EXPECT_EQ(stored.front().value("amount").toULongLong(), 100u);
            EXPECT_EQ(stored.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
            const json charge = gatewayChargeOf(home, stored.front().value("chargeNsu").toString().toStdString());
            ASSERT_TRUE(charge.is_object()) << "no test charge at the simulated gateway";
            EXPECT_EQ(charge.value("chargeStatus", std::string()), "Canceled") << charge.dump();
            ASSERT_EQ(screens.page(), finishedPage) << "not taken: " << screens.choicesLeft().toStdString() << "\n"
                                                    << station.logTail().toStdString();
            screens.choose(finishedPage, QStringLiteral("Começar a vender!"));
        } else {
            choices.append({{QStringLiteral("TestTransactionPage"), QStringLiteral("Não")},
                            {QStringLiteral("ActivationFinishedPage"), QStringLiteral("Começar a vender!")}});
            screens.chooseInTurn(choices);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 60000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
            << "\n" << station.logTail().toStdString();
        ASSERT_TRUE(screens.waitForPage(QString())) << screens.page().toStdString();

        const json sale = station.poll(
            kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"closed-1"})");
        EXPECT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
        EXPECT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
        const ZevoroMap filesSale =
            station.exchange(fields({{0, "CRT"}, {1, QString::number(++identifier)}, {3, "1200"}, {731, "2"}}));
        EXPECT_EQ(firstValue(filesSale, 9), "0") << ::testing::PrintToString(filesSale) << station.logTail().toStdString();
        EXPECT_FALSE(firstValue(filesSale, 12).isEmpty()) << ::testing::PrintToString(filesSale);
    }
}

namespace {

enum class Route { Api, Files };

// A local API sale the screens were told how to answer: its page is answered, it is approved and
// its point of sale confirms it.
void apiSaleTakesItsPageAndIsConfirmed(SimulatedStation &station, const Screens &screens)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 20000))
        << "no page for the sale; on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
    const json sale = station.poll(kSale);
    ASSERT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
    const QString nsu = QString::fromStdString(sale["charge"].value("nsu", std::string()));
    EXPECT_EQ(station.send("POST", QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).first, 200);
}

// A point-of-sale sale that leaves its payment type to the terminal (through the local API without
// `paymentType`, or a request file without 731): its page comes within a bound (the operator takes
// "Débito" there), it is approved and confirmed, and the page `after` is on top again.
// `identifier` numbers the request files.
void saleShowsItsPage(SimulatedStation &station, const Screens &screens, Route route, const QString &after,
                      int &identifier)
{
    SCOPED_TRACE(route == Route::Api ? "through the local API without paymentType" : "a request file without 731");
    screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
    const int amount = 1300 + (++identifier);
    if (route == Route::Api) {
        const json started = station.post(
            kSale, QStringLiteral(R"({"amount":%1,"merchantChargeId":"open-%2"})").arg(amount).arg(identifier).toUtf8());
        ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
        ASSERT_NO_FATAL_FAILURE(apiSaleTakesItsPageAndIsConfirmed(station, screens));
    } else {
        const ZevoroMap request = fields({{0, "CRT"}, {1, QString::number(identifier)}, {3, QString::number(amount)}});
        station.writeRequest(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 20000))
            << "no page for the sale; on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        const ZevoroMap answer = station.answerTo(request, 30000);
        ASSERT_EQ(firstValue(answer, 9), "0") << ::testing::PrintToString(answer) << station.logTail().toStdString();
        EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, QString::number(++identifier)}})), 9), "0");
    }
    EXPECT_TRUE(screens.waitForPage(after)) << "on " << screens.page().toStdString();
}

// A typed request file (731) sent while `page` shows runs without asking, and `page` stays.
void typedSaleLeavesThePage(SimulatedStation &station, const Screens &screens, const QString &page, int &identifier)
{
    SCOPED_TRACE("a typed request file");
    const ZevoroMap typed =
        station.exchange(fields({{0, "CRT"}, {1, QString::number(++identifier)}, {3, "1500"}, {731, "2"}}), 30000);
    ASSERT_EQ(firstValue(typed, 9), "0") << ::testing::PrintToString(typed) << station.logTail().toStdString();
    EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, QString::number(++identifier)}})), 9), "0");
    EXPECT_TRUE(screens.waitForPage(page)) << "on " << screens.page().toStdString();
    EXPECT_FALSE(QTest::qWaitFor([&] { return screens.page() != page; }, 1000))
        << "the page went: on " << screens.page().toStdString();
}

// The terminal activated without screens and stopped (with `waiting`, a sale approved that waits
// for its confirmation, of R$ 51,00), then started with its screens up to the first password's page.
void startOnTheFirstPasswordsPage(SimulatedStation &station, const StationHome &home, const Screens &screens,
                                  bool waiting, const QProcessEnvironment &extra = {})
{
    {
        SimulatedStation headless(home);
        ASSERT_NO_FATAL_FAILURE(headless.startActivatedWithoutScreens());
        if (waiting) {
            const json sale = headless.poll(
                kSale, R"({"amount":5100,"paymentType":"Credit","installmentType":"None","merchantChargeId":"waiting-1"})");
            ASSERT_EQ(sale.value("isApproved", json()), true) << sale.dump() << headless.logTail().toStdString();
        }
        headless.stop();
    }
    QProcessEnvironment environment = screens.environment();
    environment.insert(extra);
    ASSERT_NO_FATAL_FAILURE(station.start({}, environment));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    ASSERT_TRUE(screens.waitForPage(QStringLiteral("SetAdminPasswordPage"), 60000))
        << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
}

// The operator closes the first password's page with its X (`under` then shows) and a sale refused
// for it brings the page back.
void closeThePasswordPageAndBringItBack(SimulatedStation &station, const Screens &screens, const QString &under)
{
    const QString passwordPage = QStringLiteral("SetAdminPasswordPage");
    screens.choose(passwordPage, QStringLiteral("X"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == under; }, 30000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
    const json refused = station.post(
        kSale, R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"closed-0"})");
    EXPECT_EQ(refused.value("status", json()), "FINISHED") << refused.dump();
    ASSERT_TRUE(screens.waitForPage(passwordPage)) << "on " << screens.page().toStdString();
}

// The operator types the first password twice: the test sale is offered.
void setTheFirstPassword(SimulatedStation &station, const Screens &screens)
{
    const QString passwordPage = QStringLiteral("SetAdminPasswordPage");
    screens.chooseInTurn({{passwordPage, QStringLiteral("482619")}, {passwordPage, QStringLiteral("482619")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == QStringLiteral("TestTransactionPage"); }, 60000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
        << station.logTail().toStdString();
}

// The first start on the screens up to the test sale's offer, its first password set, under one of
// the program's test holds: the variable names it, `holdFile` is the file that lets it go on.
void startOnTheTestSalesOffer(SimulatedStation &station, const StationHome &home, const Screens &screens,
                              const QString &holdVariable, const QString &holdFile)
{
    QProcessEnvironment held;
    held.insert(holdVariable, holdFile);
    ASSERT_NO_FATAL_FAILURE(startOnTheFirstPasswordsPage(station, home, screens, false, held));
    ASSERT_NO_FATAL_FAILURE(setTheFirstPassword(station, screens));
}

} // namespace

// With its screens, right after the first password is set, the activation shows the test-sale
// offer and then its end page ("Pronto! … Começar a vender!"), and the files and the local API
// serve. A point-of-sale sale sent there that leaves its payment type to the terminal (through the
// local API and through the files) gets its page over them within a bound and the activation's page
// comes back; a typed request file runs without asking and leaves the offer where it was. Once
// the operator starts selling, the next such sale shows its page. At a first start whose pages were
// never closed, and after the password's page was closed and brought back.
TEST(FirstStartWithScreensProcess, ASaleSentOnTheActivationsLastPagesGetsItsPagesThere)
{
    for (const bool closedAndBroughtBack : {false, true}) {
        SCOPED_TRACE(closedAndBroughtBack ? "the password page closed and brought back" : "the pages never closed");
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startOnTheFirstPasswordsPage(station, home, screens, false));
        if (closedAndBroughtBack)
            ASSERT_NO_FATAL_FAILURE(closeThePasswordPageAndBringItBack(station, screens, QString()));
        ASSERT_NO_FATAL_FAILURE(setTheFirstPassword(station, screens));

        int identifier = 0;
        const QString offer = QStringLiteral("TestTransactionPage");
        const QString finished = QStringLiteral("ActivationFinishedPage");
        ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Api, offer, identifier));
        ASSERT_NO_FATAL_FAILURE(typedSaleLeavesThePage(station, screens, offer, identifier));
        screens.choose(offer, QStringLiteral("Não"));
        ASSERT_TRUE(screens.waitForPage(finished)) << "on " << screens.page().toStdString();
        ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Files, finished, identifier));
        screens.choose(finished, QStringLiteral("Começar a vender!"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
            << "on " << screens.page().toStdString();
        ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Api, QString(), identifier));
    }
}

// The activation's last pages leave the screens another way than by "Começar a vender!": a sale
// made before the start waits on the start-up's pending list, under the password's page closed and
// brought back; or a request file's administrative menu is opened over the test-sale offer and
// closed with its X (the same list under it). The menu gives the offer back, where a sale still
// gets its page; once the activation ends, the pending list is back with its sale still waiting
// for the operator's decision, a sale shows its page over it, and after the decision the next
// sale shows its page.
TEST(FirstStartWithScreensProcess, AfterTheActivationsPagesTheStartUpsPendingListAndTheNextSaleShow)
{
    for (const bool menuOverTheOffer : {false, true}) {
        SCOPED_TRACE(menuOverTheOffer ? "a request file's menu over the offer closed with its X" : "no menu");
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startOnTheFirstPasswordsPage(station, home, screens, true));
        const QString pendingList = QStringLiteral("PendingChargesPage");
        ASSERT_NO_FATAL_FAILURE(closeThePasswordPageAndBringItBack(station, screens, pendingList));
        ASSERT_NO_FATAL_FAILURE(setTheFirstPassword(station, screens));

        int identifier = 0;
        const QString offer = QStringLiteral("TestTransactionPage");
        const QString finished = QStringLiteral("ActivationFinishedPage");
        if (menuOverTheOffer) {
            screens.choose(QStringLiteral("AppMenuPage"), QStringLiteral("X"));
            const ZevoroMap menu = fields({{0, "ADM"}, {1, QString::number(++identifier)}});
            station.writeRequest(menu);
            const ZevoroMap left = station.answerTo(menu, 30000);
            EXPECT_EQ(firstValue(left, 9), "1") << ::testing::PrintToString(left);
            EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString();
            ASSERT_TRUE(screens.waitForPage(offer)) << "on " << screens.page().toStdString();
            ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Files, offer, identifier));
        }
        screens.chooseInTurn({{offer, QStringLiteral("Não")}, {finished, QStringLiteral("Começar a vender!")}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
        ASSERT_TRUE(screens.waitForPage(pendingList)) << "on " << screens.page().toStdString();
        const auto waiting = [&](tarvex::OperationStatus::CODE status) {
            return station.rows(QStringLiteral("WHERE amount = ? AND operationStatus = ?"), {5100, int(status)}).size();
        };
        EXPECT_EQ(waiting(tarvex::OperationStatus::PENDING_CONFIRMATION), 1);

        ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Api, pendingList, identifier));
        screens.chooseInTurn({{pendingList, QStringLiteral("row:R$ 51,00")},
                              {QStringLiteral("PendingChargesDetailPage"), QStringLiteral("Confirmar")}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
            << "\n" << station.logTail().toStdString();
        EXPECT_EQ(waiting(tarvex::OperationStatus::PROCESSED), 1);
        ASSERT_NO_FATAL_FAILURE(saleShowsItsPage(station, screens, Route::Files, QString(), identifier));
    }
}

// A stop signal while the start waits on an administrator password's page (the first password's,
// or the change the service asked for), also after the page was closed and brought back: the
// program ends in order with 0, both locks gone.
TEST(FirstStartWithScreensProcess, AStopSignalOnAPasswordPageEndsInOrder)
{
    const struct
    {
        const char *name;
        bool changeAsked;
        int signalNumber;
        bool closedAndBroughtBack;
    } cases[] = {
        {"the first password, SIGTERM", false, SIGTERM, false},
        {"the first password brought back by the tray, SIGINT", false, SIGINT, true},
        {"the change the service asked for, SIGINT", true, SIGINT, false},
        {"the change brought back by the tray, SIGTERM", true, SIGTERM, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString passwordPage =
            c.changeAsked ? QStringLiteral("ServicePasswordPage") : QStringLiteral("SetAdminPasswordPage");
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
            station.stop();
            if (c.changeAsked)
                ASSERT_NO_FATAL_FAILURE(askForThePasswordChange(station));
        }
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
        ASSERT_TRUE(screens.waitForPage(passwordPage, 60000))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        if (c.closedAndBroughtBack) {
            screens.choose(passwordPage, QStringLiteral("X"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
                << "on " << screens.page().toStdString();
            screens.choose(QStringLiteral("tray"), QStringLiteral("Menu Administrativo"));
            ASSERT_TRUE(screens.waitForPage(passwordPage, 30000)) << "on " << screens.page().toStdString();
        }
        const QString homeLock = home.home() + QStringLiteral("/TefStation.lock");
        ASSERT_TRUE(QFileInfo::exists(homeLock));

        QProcess &process = station.process();
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signalNumber), 0);
        ASSERT_TRUE(process.waitForFinished(30000)) << station.logTail().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_FALSE(QFileInfo::exists(homeLock));
    }
}

namespace {

// The README's lines that set the first administrator password without screens: the first fenced
// block after the sentence that names this test.
QString headlessPasswordLines()
{
    QFile readme(QStringLiteral(TARVEX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype named = text.indexOf(QStringLiteral("`FirstStartWithScreensProcess.TheReadmeHeadlessPasswordRunsAsWritten`"));
    const qsizetype open = named < 0 ? -1 : text.indexOf(QStringLiteral("\n```\n"), named);
    const qsizetype close = open < 0 ? -1 : text.indexOf(QStringLiteral("\n```\n"), open + 1);
    return close < 0 ? QString() : text.mid(open + 5, close - open - 4);
}

// Runs the lines from the source folder against the station's home and port; their output.
QString runAsWritten(const QString &lines, const StationHome &home, quint16 port)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEX_HOME"), home.home());
    env.insert(QStringLiteral("API_PORT"), QString::number(port));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(QStringLiteral(TARVEX_SOURCE_DIR));
    shell.start(QStringLiteral("bash"), {QStringLiteral("-e"), QStringLiteral("-c"), lines});
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished(10000);
        ADD_FAILURE() << "the lines did not end";
    }
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());
    EXPECT_EQ(shell.exitCode(), 0) << output.toStdString() << shell.readAllStandardError().constData();
    return output;
}

} // namespace

// A terminal without an administrator password where nobody types one on the screens: whether it
// was never activated, activated without screens by a client that sent no password, or activated
// through the local API while its screens ran, the README's lines run without screens set the
// password (the one they name, scrambled as the program unscrambles it), and once the program
// runs with its screens again the request files are served.
TEST(FirstStartWithScreensProcess, TheReadmeHeadlessPasswordRunsAsWritten)
{
    const QString lines = headlessPasswordLines();
    ASSERT_TRUE(lines.contains(QStringLiteral("AdministrativePassword"))) << "no such lines in the README";
    constexpr quint32 kPassword = 482619;
    constexpr quint32 kCode = 777777777;
    const QByteArray scrambled = QByteArray::number(tarvex::EncryptionHelper().simpleNumberEncrypt(kPassword, kCode));
    ASSERT_TRUE(lines.contains(QStringLiteral("PASSWORD=%1").arg(kPassword))
                && lines.contains(QStringLiteral("CODE=%1").arg(kCode)))
        << lines.toStdString();
    const QString firstStart = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");

    for (const char *before : {"never activated", "activated without screens", "activated while the screens ran"}) {
        SCOPED_TRACE(before);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        if (before == std::string("activated without screens")) {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens());
        } else if (before == std::string("activated while the screens ran")) {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(station.start({}, screens.environment()));
            ASSERT_TRUE(station.serving()) << station.errors.constData();
            const json init =
                station.post(QStringLiteral("/v1/pinpad/init"),
                             R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})");
            ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();
            const ZevoroMap answer = station.exchange(fields({{0, "ATV"}, {1, "1"}}), 20000);
            EXPECT_EQ(only(answer, {0, 9, 30}), fields({{0, "ATV"}, {9, "1"}, {30, firstStart}}))
                << ::testing::PrintToString(answer);
        }

        {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}));
            ASSERT_TRUE(station.serving()) << station.errors.constData();
            const QString output = runAsWritten(lines, home, station.port);
            // The README's scrambling is the program's, and it shows what it prints.
            EXPECT_TRUE(output.contains(QStringLiteral("AdministrativePassword: ") + scrambled)) << output.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("# AdministrativePassword: ") + scrambled)) << lines.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("\"success\":true"))) << output.toStdString()
                                                                            << station.logTail().toStdString();
            // The password stored is the one the lines name (with the token they pinned).
            const auto withPassword = [&](quint32 password) {
                return SimulatedStation::Headers{
                    {"Authorization", "Bearer-pdv-1"},
                    {"applicationVersion", "1.4.0"},
                    {"AdministrativePassword",
                     QByteArray::number(tarvex::EncryptionHelper().simpleNumberEncrypt(password, kCode))}};
            };
            EXPECT_EQ(station.send("POST", QStringLiteral("/v1/status"), {}, withPassword(kPassword)).first, 200);
            EXPECT_EQ(station.send("POST", QStringLiteral("/v1/status"), {}, withPassword(529714)).first, 401);
        }

        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
        const ZevoroMap served = station.exchange(fields({{0, "ATV"}, {1, "2"}}), 20000);
        EXPECT_EQ(only(served, {0, 1, 9}), fields({{0, "ATV"}, {1, "2"}, {9, "0"}}))
            << ::testing::PrintToString(served) << station.logTail().toStdString();
    }
}

// A cancellation through the local API sent while the start-up's pages show (the activation's
// test-sale offer, its end page, the start-up's pending list with a sale waiting for the operator's
// decision): its page shows over them, and once it ends, the page the operator was on is back and
// stays, as after a point-of-sale sale.
TEST(FirstStartWithScreensProcess, AnApiCancellationOnTheStartUpsPagesGivesThemBack)
{
    StationHome home;
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_TRUE(QDir().mkpath(screens.folder()));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(startOnTheFirstPasswordsPage(station, home, screens, true));
    ASSERT_NO_FATAL_FAILURE(setTheFirstPassword(station, screens));

    int identifier = 0;
    const auto cancelledOver = [&](const QString &page) {
        SCOPED_TRACE(page.toStdString());
        const json sale = station.poll(
            kSale, QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"undo-%2"})")
                       .arg(1700 + (++identifier))
                       .arg(identifier)
                       .toUtf8());
        ASSERT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
        const QString nsu = QString::fromStdString(sale["charge"].value("nsu", std::string()));
        ASSERT_EQ(station.send("POST", QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).first, 200);
        ASSERT_TRUE(screens.waitForPage(page)) << "on " << screens.page().toStdString();
        const qsizetype shownBefore = screens.pages().count(QStringLiteral("NotificationPage"));

        const json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + nsu);
        EXPECT_EQ(cancelled.value("canceled", json()), true) << cancelled.dump() << station.logTail().toStdString();
        EXPECT_GT(screens.pages().count(QStringLiteral("NotificationPage")), shownBefore)
            << "the cancellation's page showed: " << screens.pages().join(u' ').toStdString();
        EXPECT_TRUE(screens.waitForPage(page)) << "on " << screens.page().toStdString();
        EXPECT_FALSE(QTest::qWaitFor([&] { return screens.page() != page; }, 1000))
            << "the page went: on " << screens.page().toStdString();
    };
    const QString offer = QStringLiteral("TestTransactionPage");
    const QString finished = QStringLiteral("ActivationFinishedPage");
    const QString pendingList = QStringLiteral("PendingChargesPage");
    ASSERT_NO_FATAL_FAILURE(cancelledOver(offer));
    screens.choose(offer, QStringLiteral("Não"));
    ASSERT_TRUE(screens.waitForPage(finished)) << "on " << screens.page().toStdString();
    ASSERT_NO_FATAL_FAILURE(cancelledOver(finished));
    screens.choose(finished, QStringLiteral("Começar a vender!"));
    ASSERT_TRUE(screens.waitForPage(pendingList)) << "on " << screens.page().toStdString();
    ASSERT_NO_FATAL_FAILURE(cancelledOver(pendingList));

    // The list still takes the operator's decision on the sale it waits for.
    screens.chooseInTurn({{pendingList, QStringLiteral("row:R$ 51,00")},
                          {QStringLiteral("PendingChargesDetailPage"), QStringLiteral("Confirmar")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
}

// The operator takes the activation's test sale while a point of sale sends its sale, leaving the
// payment type to the terminal (through the local API, and as a request file without 731), and
// sends it again at each -1994 as the README says; the moment between the test sale's end and its
// undo is held open by the program's test hook until the test lets it go. Every try is refused at
// once, also in that moment; once the test sale is cancelled at the gateway the point of sale's
// sale is taken, gets its page, is approved, and the activation's page comes back.
TEST(FirstStartWithScreensProcess, APointOfSalesSaleSentAgainAtEachRefusalWaitsForTheTestSalesUndo)
{
    const QString refusal = QStringLiteral("UM PAGAMENTO ESTÁ OCORRENDO");
    for (const Route route : {Route::Api, Route::Files}) {
        SCOPED_TRACE(route == Route::Api ? "through the local API" : "through the request files");
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        const QString undoGoesOn = home.root.filePath(QStringLiteral("undo-goes-on"));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(
            startOnTheTestSalesOffer(station, home, screens, QStringLiteral("TARVEX_TEST_TEST_SALE_UNDO_HOLD"), undoGoesOn));

        // The test sale's own payment-type page taken: the test sale holds the PIN pad.
        screens.chooseInTurn({{QStringLiteral("TestTransactionPage"), QStringLiteral("Sim")},
                              {QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito")}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 60000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();

        // One send of the point of sale's sale: true when refused with -1994, false when taken
        // (then `taken` holds its answer: the local API's first, the files' final one).
        int identifier = 0;
        const QByteArray body = R"({"amount":1777,"merchantChargeId":"during-the-test-sale"})";
        json apiTaken;
        ZevoroMap filesTaken;
        std::string came;
        const auto refused = [&]() -> bool {
            if (route == Route::Api) {
                const auto [status, answer] = station.send("POST", kSale, body);
                const json parsed = json::parse(answer.toStdString(), nullptr, false);
                const json errors = parsed.is_object() ? parsed.value("errors", json::array()) : json::array();
                came = std::to_string(status) + " " + answer.toStdString();
                if (status == 400 && errors.size() == 1 && errors[0].value("errorCode", 0) == -1994)
                    return true;
                apiTaken = parsed;
                return false;
            }
            const ZevoroMap answer =
                station.exchange(fields({{0, "CRT"}, {1, QString::number(++identifier)}, {3, "1777"}}), 30000);
            came = ::testing::PrintToString(answer);
            if (firstValue(answer, 9) == QLatin1String("1") && firstValue(answer, 30) == refusal)
                return true;
            filesTaken = answer;
            return false;
        };

        const auto undoWaits = [&] {
            return station.logTail(1000).contains(QStringLiteral("the test sale's undo waits for"));
        };
        for (int tries = 0; tries < 1500 && !undoWaits(); ++tries) {
            ASSERT_TRUE(refused()) << "taken before the test sale was undone: " << came << "\n"
                                   << station.logTail().toStdString();
            QTest::qWait(20);
        }
        ASSERT_TRUE(undoWaits()) << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        // Between the test sale's end and its undo.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(refused()) << "taken between the test sale and its undo: " << came << "\n"
                                   << station.logTail().toStdString();
        const QList<QVariantMap> before = station.rows();
        ASSERT_EQ(before.size(), 1) << "the test sale alone";
        const QString testNsu = before.front().value("chargeNsu").toString();

        screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
        {
            QFile goOn(undoGoesOn);
            ASSERT_TRUE(goOn.open(QIODevice::WriteOnly));
        }
        bool taken = false;
        for (int i = 0; i < 1500 && !taken; ++i) {
            taken = !refused();
            if (!taken)
                QTest::qWait(20);
        }
        ASSERT_TRUE(taken) << "never taken: " << came << "\n" << station.logTail().toStdString();

        // Taken only once the test sale was cancelled at the gateway.
        const json testCharge = gatewayChargeOf(home, testNsu.toStdString());
        EXPECT_EQ(testCharge.value("chargeStatus", std::string()), "Canceled") << testCharge.dump();
        const QList<QVariantMap> testRow = station.rows(QStringLiteral("WHERE chargeNsu = ?"), {testNsu});
        ASSERT_EQ(testRow.size(), 1);
        EXPECT_EQ(testRow.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);

        // The point of sale's sale with its page.
        if (route == Route::Api) {
            ASSERT_TRUE(apiTaken.is_object() && apiTaken.value("errors", json::array()).empty()) << came;
            ASSERT_NO_FATAL_FAILURE(apiSaleTakesItsPageAndIsConfirmed(station, screens));
        } else {
            EXPECT_TRUE(screens.choiceTaken()) << "no page for the sale: " << screens.choicesLeft().toStdString();
            ASSERT_EQ(firstValue(filesTaken, 9), "0") << came << station.logTail().toStdString();
            EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, QString::number(++identifier)}})), 9), "0");
        }
        EXPECT_TRUE(screens.waitForPage(QStringLiteral("ActivationFinishedPage")))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        EXPECT_EQ(station.rows(QStringLiteral("WHERE amount = ?"), {1777}).size(), 1);
    }
}

// The operator takes the activation's test sale; its cancellation is held open by the program's
// test hook ("Cancelando transação" shows) while the operator tries the page's X. Nothing takes the
// page away: the start-up's pending list does not come with the R$ 1,00 waiting for a decision.
// Once the cancellation ends, the activation's end page says it went through, and the gateway and
// the row hold the test sale cancelled.
TEST(FirstStartWithScreensProcess, TheTestSalesPageStaysUntilItsCancellationHasEnded)
{
    StationHome home;
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    ASSERT_TRUE(QDir().mkpath(screens.folder()));
    const QString undoGoesOn = home.root.filePath(QStringLiteral("undo-goes-on"));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(
        startOnTheTestSalesOffer(station, home, screens, QStringLiteral("TARVEX_TEST_TEST_SALE_UNDO_HOLD"), undoGoesOn));

    const QString offer = QStringLiteral("TestTransactionPage");
    screens.chooseInTurn({{offer, QStringLiteral("Sim")}, {QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito")}});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return station.logTail(1000).contains(QStringLiteral("the test sale's undo waits for"));
    }, 60000)) << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
               << "\n" << station.logTail().toStdString();
    ASSERT_TRUE(screens.waitForPage(offer)) << "on " << screens.page().toStdString();
    const qsizetype shownBefore = screens.pages().size();

    screens.choose(offer, QStringLiteral("X"));
    EXPECT_FALSE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 1000))
        << "the X was taken while the cancellation ran; then on " << screens.page().toStdString();
    QFile::remove(QDir(screens.folder()).filePath(QStringLiteral("choose")));
    EXPECT_EQ(screens.page(), offer);
    {
        QFile goOn(undoGoesOn);
        ASSERT_TRUE(goOn.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(screens.waitForPage(QStringLiteral("ActivationFinishedPage"), 30000))
        << "on " << screens.page().toStdString() << " after " << screens.pages().mid(shownBefore).join(u' ').toStdString()
        << "\n" << station.logTail().toStdString();
    EXPECT_FALSE(screens.pages().mid(shownBefore).contains(QStringLiteral("PendingChargesPage")))
        << "the pending list came during the cancellation: " << screens.pages().mid(shownBefore).join(u' ').toStdString();

    const QList<QVariantMap> rows = station.rows();
    ASSERT_EQ(rows.size(), 1) << "the test sale alone";
    EXPECT_EQ(rows.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
    const json charge = gatewayChargeOf(home, rows.front().value("chargeNsu").toString().toStdString());
    EXPECT_EQ(charge.value("chargeStatus", std::string()), "Canceled") << charge.dump();
}

namespace {

// The NSU of the one charge the simulated gateway keeps; empty when it keeps none or several.
std::string onlyGatewayNsu(const StationHome &home)
{
    QFile file(home.home() + QStringLiteral("/AppData/simulated-gateway-charges.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const json kept = json::parse(file.readAll().toStdString(), nullptr, false);
    const json charges = kept.is_object() ? kept.value("charges", json::array()) : json::array();
    if (!charges.is_array() || charges.size() != 1 || !charges.front().is_object())
        return {};
    return charges.front().value("nsu", std::string());
}

} // namespace

// The operator takes the activation's test sale, and the program is killed (a power cut): while
// the gateway's approval is on its way back (the gateway holds the R$ 1,00, the terminal's row has
// no answer yet), once it is approved and before its undo has started, or while "Cancelando
// transação" shows, its undo held open; each moment held by one of the program's test hooks.
// Started again, the R$ 1,00 is undone at the gateway by the terminal itself, and the start-up's
// list of pending sales never offers it to the operator for a confirmation or an undo.
TEST(FirstStartWithScreensProcess, ATestSaleCutOffInItsCancellationIsUndoneAtTheNextStart)
{
    const struct
    {
        const char *name;
        const char *holdVariable;
        const char *heldLine;
        // The row holds the gateway's answer when the program is killed.
        bool answered;
    } cases[] = {
        {"killed during its charge's round trip", "TARVEX_TEST_SALE_ANSWER_HOLD",
         "the simulated gateway made and kept a sale", false},
        {"killed after its approval, before its undo started", "TARVEX_TEST_TEST_SALE_UNDO_START_HOLD",
         "the test sale's undo waits for", true},
        {"killed in its undo", "TARVEX_TEST_TEST_SALE_UNDO_HOLD", "the test sale's undo waits for", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        const QString goesOn = home.root.filePath(QStringLiteral("hold-goes-on"));
        std::string testNsu;
        {
            SimulatedStation station(home);
            ASSERT_NO_FATAL_FAILURE(
                startOnTheTestSalesOffer(station, home, screens, QString::fromLatin1(c.holdVariable), goesOn));
            const QString offer = QStringLiteral("TestTransactionPage");
            screens.chooseInTurn(
                {{offer, QStringLiteral("Sim")}, {QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Crédito")}});
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return station.logTail(1000).contains(QLatin1String(c.heldLine));
            }, 60000)) << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
                       << "\n" << station.logTail().toStdString();
            if (c.answered)
                ASSERT_TRUE(screens.waitForPage(offer)) << "on " << screens.page().toStdString();
            const QList<QVariantMap> rows = station.rows();
            ASSERT_EQ(rows.size(), 1) << "the test sale alone";
            testNsu = onlyGatewayNsu(home);
            ASSERT_FALSE(testNsu.empty()) << "the gateway holds no test sale";
            EXPECT_EQ(rows.front().value("chargeNsu").toString().toStdString(), c.answered ? testNsu : std::string());

            QProcess &process = station.process();
            ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
            ASSERT_TRUE(process.waitForFinished(30000));
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        }
        EXPECT_EQ(gatewayChargeOf(home, testNsu).value("chargeStatus", std::string()), "Authorized");

        // Were the R$ 1,00 listed at the start, the operator's touch would take it.
        const qsizetype shownBefore = screens.pages().size();
        screens.choose(QStringLiteral("PendingChargesPage"), QStringLiteral("row:R$ 1,00"));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
        const auto cancelled = [&] {
            return gatewayChargeOf(home, testNsu).value("chargeStatus", std::string()) == "Canceled";
        };
        // The start-up's list has come and closed by itself, and the settlement has had its pass.
        const bool settled = QTest::qWaitFor([&] {
            return screens.choiceTaken()
                   || (cancelled() && screens.pages().mid(shownBefore).contains(QStringLiteral("PendingChargesPage"))
                       && screens.page().isEmpty());
        }, 60000);
        EXPECT_FALSE(screens.choiceTaken()) << "the test sale was offered on the start-up's list; then on "
                                            << screens.page().toStdString();
        EXPECT_TRUE(settled) << "on " << screens.page().toStdString() << " after "
                             << screens.pages().mid(shownBefore).join(u' ').toStdString() << "\n"
                             << station.logTail().toStdString();
        const json charge = gatewayChargeOf(home, testNsu);
        EXPECT_EQ(charge.value("chargeStatus", std::string()), "Canceled") << charge.dump();
        const QList<QVariantMap> rows = station.rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().value("chargeNsu").toString().toStdString(), testNsu);
        EXPECT_EQ(rows.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
        EXPECT_NE(rows.front().value("operationStatus").toInt(), int(tarvex::OperationStatus::PENDING_CONFIRMATION));
    }
}

// While an operation that shows pages holds the PIN pad and its card is being read (the
// activation's test sale taken with "Sim", or a point of sale's sale through the local API that
// left its payment type to the operator), a point of sale writes a request file "ADM" for the
// administrative menu: it is answered at once as any request while the PIN pad is held, and no
// menu shows over that operation. Once the card is read the test sale is approved and undone at the
// gateway and the activation's last page shows (the point of sale's sale is approved and the offer
// is back), and a SIGTERM ends the program in order; a SIGTERM while the test sale still waits for
// its card ends it there, in order, without a charge. Nothing is left approved and pending.
TEST(FirstStartWithScreensProcess, ARequestsMenuDuringAnOperationWithPagesIsAnsweredAtOnce)
{
    const QString refusal = QStringLiteral("UM PAGAMENTO ESTÁ OCORRENDO");
    const QString offer = QStringLiteral("TestTransactionPage");
    const struct
    {
        const char *name;
        bool testSale;
        bool stoppedBeforeTheCard;
    } cases[] = {
        {"the activation's test sale", true, false},
        {"the activation's test sale, stopped before its card is read", true, true},
        {"a point of sale's sale with its page", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        ASSERT_TRUE(QDir().mkpath(screens.folder()));
        const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(
            startOnTheTestSalesOffer(station, home, screens, QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), cardInserted));

        const QString typePage = QStringLiteral("SelectPaymentTypePage");
        if (c.testSale) {
            screens.chooseInTurn({{offer, QStringLiteral("Sim")}, {typePage, QStringLiteral("Crédito")}});
        } else {
            screens.choose(typePage, QStringLiteral("Débito"));
            const json started = station.post(kSale, R"({"amount":1777,"merchantChargeId":"under-no-menu"})");
            ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
        }
        // The payment type taken, the sale goes on to its card read, which waits for the card.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 60000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
        if (!c.testSale) {
            json progress;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                progress = station.post(kSale);
                return progress.is_object() && progress.value("status", json()) == "CHECK_CARD_EVENT";
            }, 60000)) << progress.dump() << station.logTail().toStdString();
        }

        const ZevoroMap menu = fields({{0, "ADM"}, {1, "1"}});
        station.writeRequest(menu);
        const ZevoroMap answered = station.answerTo(menu, 20000);
        EXPECT_EQ(only(answered, {0, 1, 9, 30}), fields({{0, "ADM"}, {1, "1"}, {9, "1"}, {30, refusal}}))
            << ::testing::PrintToString(answered) << "\n" << station.logTail().toStdString();
        EXPECT_FALSE(screens.pages().contains(QStringLiteral("AppMenuPage"))) << screens.pages().join(u' ').toStdString();

        if (!c.stoppedBeforeTheCard) {
            {
                QFile card(cardInserted);
                ASSERT_TRUE(card.open(QIODevice::WriteOnly));
            }
            if (c.testSale) {
                ASSERT_TRUE(screens.waitForPage(QStringLiteral("ActivationFinishedPage"), 60000))
                    << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
                const QList<QVariantMap> rows = station.rows();
                ASSERT_EQ(rows.size(), 1) << "the test sale alone";
                EXPECT_EQ(rows.front().value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
                const json charge = gatewayChargeOf(home, rows.front().value("chargeNsu").toString().toStdString());
                EXPECT_EQ(charge.value("chargeStatus", std::string()), "Canceled") << charge.dump();
            } else {
                const json sale = station.poll(kSale);
                ASSERT_EQ(sale.value("isApproved", json()), true) << sale.dump() << station.logTail().toStdString();
                const QString nsu = QString::fromStdString(sale["charge"].value("nsu", std::string()));
                EXPECT_EQ(station.send("POST", QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).first, 200);
                EXPECT_TRUE(screens.waitForPage(offer)) << "on " << screens.page().toStdString();
            }
            EXPECT_FALSE(screens.pages().contains(QStringLiteral("AppMenuPage")))
                << screens.pages().join(u' ').toStdString();
        }

        QProcess &process = station.process();
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        ASSERT_TRUE(process.waitForFinished(30000)) << station.logTail().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << station.logTail().toStdString();
        // Its closing line, after the one of the start without screens before it.
        EXPECT_EQ(station.logTail(100000).count(QStringLiteral("Aplicacao encerrada: 0")), 2)
            << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        for (const QVariantMap &row : station.rows()) {
            EXPECT_NE(row.value(QStringLiteral("operationStatus")).toInt(), int(tarvex::OperationStatus::PENDING_CONFIRMATION))
                << "left pending: " << row.value(QStringLiteral("chargeNsu")).toString().toStdString();
            if (c.stoppedBeforeTheCard)
                EXPECT_NE(row.value(QStringLiteral("chargeStatus")).toInt(), int(tarvex::ChargeStatus::AUTHORIZED));
        }
    }
}
