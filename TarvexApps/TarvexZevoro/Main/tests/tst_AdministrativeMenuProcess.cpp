// The administrative menu of the file exchange as a point-of-sale program and an operator meet
// it: the built TefStation over the simulators with its screens on the offscreen platform, in a
// home of its own, ended by its process id; the operator's choice on the menu's page is taken
// through the program's test-only screens folder; the point of sale sends "ADM" and reads the
// answer of the method the operator ran (the cancellation with the simulated cardholder typing
// the transaction number on the PIN pad).

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

using namespace stationtest;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using zevorotest::only;

namespace {

// A receipt's lines, one a line, without the reprint's mark.
std::string withoutReprintMark(QStringList lines)
{
    lines.removeIf([](const QString &line) { return line.contains(QLatin1String("REIMPRESSAO")); });
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string receipt(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The lines of the program's log files that hold one of `texts`.
QStringList logLinesWith(const QString &logFolder, const QList<QByteArray> &texts)
{
    QStringList lines;
    QDirIterator entries(logFolder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (std::any_of(texts.cbegin(), texts.cend(), [&line](const QByteArray &text) { return line.contains(text); }))
                lines << QString::fromUtf8(line);
        }
    }
    return lines;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// "ADM", and the operator picks "Reimpressão": the answer is the last sale's receipt, marked as
// a reprint, with 009 "0"; the menu's page leaving afterwards changes nothing.
TEST(AdministrativeMenuProcess, ReprintAnswersTheLastSalesReceipt)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    const ZevoroMap sale = station.exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}}));
    ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale);
    ASSERT_FALSE(sale.value(713).isEmpty()) << ::testing::PrintToString(sale);
    EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, "2"}})), 9), "0");

    screens.choose(QStringLiteral("AppMenuPage"), QStringLiteral("Reimpressão"));
    const ZevoroMap reprint = station.exchange(fields({{0, "ADM"}, {1, "3"}}));
    EXPECT_TRUE(screens.choiceTaken());
    EXPECT_EQ(only(reprint, {0, 1, 9, 11}), fields({{0, "ADM"}, {1, "3"}, {9, "0"}, {11, firstValue(sale, 11)}}))
        << ::testing::PrintToString(reprint) << "\n" << station.logTail().toStdString();
    EXPECT_EQ(withoutReprintMark(reprint.value(713)), receipt(sale.value(713)));
    EXPECT_EQ(withoutReprintMark(reprint.value(715)), receipt(sale.value(715)));
    EXPECT_NE(receipt(reprint.value(713)), receipt(sale.value(713))) << "the cardholder's copy is marked as a reprint";

    // The page's leaving after the answer is logged as ignored; the pages of the menu's path
    // raise no QML warning. The page leaves once the answer is out, so the line is waited for
    // before the station stops.
    const QString logs = station.appData(QStringLiteral("logs"));
    EXPECT_TRUE(QTest::qWaitFor([&logs] { return !logLinesWith(logs, {"a later answer is ignored"}).isEmpty(); },
                                30000))
        << station.logTail().toStdString();
    station.stop();
    EXPECT_EQ(logLinesWith(logs, {"a later answer is ignored"}).size(), 1);
    const QStringList qml = logLinesWith(logs, {"ReprintApp", "AppMenuPage", "Launcher.qml", "Loading.qml"});
    EXPECT_TRUE(qml.isEmpty()) << qPrintable(qml.join('\n'));
}

// "ADM", and the operator picks "Cancelamento", types the administrator password and confirms
// the charge on the screens, while the simulated cardholder types on the PIN pad the newest sale
// that can still be cancelled: the answer is that sale's cancellation, cancelled at the simulated
// gateway; the next "ADM" cancels the sale before it.
TEST(AdministrativeMenuProcess, CancellationCancelsTheNewestSaleStillCancellable)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    // The simulators' card key was made at that first start, for its owner's eyes only; the start
    // with screens takes the same key again, as the activated terminal's stored tables may hold
    // its public half until their next download.
    const QString cardKeyPath = home.home() + QStringLiteral("/AppData/simulator-card-key.pem");
    const QByteArray cardKey = readAll(cardKeyPath);
    ASSERT_TRUE(cardKey.startsWith("-----BEGIN PRIVATE KEY-----")) << cardKey.left(27).constData();
    EXPECT_EQ(QFile::permissions(cardKeyPath)
                  & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFile::Permissions());

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    // Two confirmed credit sales.
    QStringList nsus;
    for (const int identifier : {1, 3}) {
        const ZevoroMap sale = station.exchange(fields({{0, "CRT"}, {1, QString::number(identifier)},
                                                        {3, QString::number(1000 + identifier)}, {731, "1"}, {732, "1"}}));
        ASSERT_EQ(firstValue(sale, 9), "0") << ::testing::PrintToString(sale) << station.logTail().toStdString();
        nsus << firstValue(sale, 12);
        EXPECT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, QString::number(identifier + 1)}})), 9), "0");
    }

    int identifier = 10;
    for (const QString &nsu : {nsus.at(1), nsus.at(0)}) {
        SCOPED_TRACE(nsu.toStdString());
        screens.chooseInTurn({{QStringLiteral("AppMenuPage"), QStringLiteral("Cancelamento")},
                              {QStringLiteral("AuthenticationPage"), QStringLiteral("902741")},
                              {QStringLiteral("CancelationConfirmationPage"), QStringLiteral("Sim")}});
        const ZevoroMap answer = station.exchange(fields({{0, "ADM"}, {1, QString::number(++identifier)}}), 20000);
        EXPECT_TRUE(screens.choiceTaken()) << screens.page().toStdString();
        EXPECT_EQ(only(answer, {0, 1, 9, 12, 30}),
                  fields({{0, "ADM"}, {1, QString::number(identifier)}, {9, "0"}, {12, nsu}, {30, "CANCELAMENTO APROVADO"}}))
            << ::testing::PrintToString(answer) << "\n" << station.logTail().toStdString();
        const QVariantMap row = station.row(nsu);
        EXPECT_EQ(row.value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
        EXPECT_TRUE(row.value("isCanceled").toBool());
    }

    // The password page hands over to the cancellation app without a QML warning.
    station.stop();
    const QStringList qml = logLinesWith(station.appData(QStringLiteral("logs")),
                                         {"Launcher.qml", "AppMenuPage", "AuthenticationPage", "CancelationApp"});
    EXPECT_TRUE(qml.isEmpty()) << qPrintable(qml.join('\n'));
    // Compared, not printed: the key stays out of the test's output.
    EXPECT_TRUE(readAll(cardKeyPath) == cardKey) << "made once per installation";
    EXPECT_TRUE(logLinesWith(station.appData(QStringLiteral("logs")), {"PRIVATE KEY"}).isEmpty());
}

namespace {

const QString kSale = QStringLiteral("/v1/charge/authorization");

// A page of an administrative menu on the screens, and the choices that lead there from the menu.
struct MenuPage
{
    const char *name;
    QList<QPair<QString, QString>> path;
    QString page;
};

enum class ApiOperation { Cancellation, Sale };

const QString kMenu = QStringLiteral("AppMenuPage");

enum class WithCancellation { No, Yes };

// The pages of the administrative menu an operation can find showing, each with the choices that
// open it; a request's menu also offers the cancellation, whose password page is one of them.
QList<MenuPage> menuPages(WithCancellation withCancellation)
{
    QList<MenuPage> pages = {
        {"the menu", {}, kMenu},
        {"the settings", {{kMenu, QStringLiteral("Configurações")}}, QStringLiteral("ConfigurationsApp")},
        {"the settings' password change",
         {{kMenu, QStringLiteral("Configurações")},
          {QStringLiteral("ConfigurationsApp"), QStringLiteral("Trocar Senha")},
          {QStringLiteral("AuthenticationPage"), QStringLiteral("902741")}},
         QStringLiteral("PasswordConfiguration")},
        {"the pending list", {{kMenu, QStringLiteral("Transações Pendentes")}}, QStringLiteral("PendingChargesPage")},
    };
    if (withCancellation == WithCancellation::Yes)
        pages.insert(1, {"the cancellation's password", {{kMenu, QStringLiteral("Cancelamento")}},
                         QStringLiteral("AuthenticationPage")});
    return pages;
}


const char *nameOf(ApiOperation operation)
{
    return operation == ApiOperation::Cancellation ? "an API cancellation" : "an API sale";
}

// A confirmed credit sale through the local API, for a cancellation; its NSU. Use under
// ASSERT_NO_FATAL_FAILURE.
void confirmedApiSale(SimulatedStation &station, int identifier, QString &nsu)
{
    const nlohmann::json sale = station.poll(
        kSale, QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"menu-%2"})")
                   .arg(2000 + identifier)
                   .arg(identifier)
                   .toUtf8());
    ASSERT_TRUE(sale.is_object() && sale.value("isApproved", nlohmann::json()) == true)
        << sale.dump() << station.logTail().toStdString();
    nsu = QString::fromStdString(sale["charge"].value("nsu", std::string()));
    ASSERT_EQ(station.send("POST", QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).first, 200);
}

// While `page` shows (the operator took `path` from the menu a request or the tray opened; the
// choices are queued before the menu is asked for), a point of sale sends `operation` through the
// local API: a cancellation of the confirmed sale `nsu`, or a sale that leaves its payment type to
// the terminal (the operator takes "Débito" on its page). Its end is told: approved, the sale
// confirmed.
void apiOperationOverThePage(SimulatedStation &station, const Screens &screens, ApiOperation operation,
                             const QString &page, const QString &nsu, int identifier)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == page; }, 30000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
        << station.logTail().toStdString();
    if (operation == ApiOperation::Cancellation) {
        const nlohmann::json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + nsu);
        ASSERT_TRUE(cancelled.is_object()) << "no answer: " << station.logTail().toStdString();
        EXPECT_EQ(cancelled.value("status", nlohmann::json()), "FINISHED") << cancelled.dump();
        EXPECT_EQ(cancelled.value("canceled", nlohmann::json()), true)
            << cancelled.dump() << "\n" << station.logTail().toStdString();
        return;
    }
    screens.choose(QStringLiteral("SelectPaymentTypePage"), QStringLiteral("Débito"));
    const nlohmann::json started = station.post(
        kSale, QStringLiteral(R"({"amount":%1,"merchantChargeId":"over-%2"})").arg(3000 + identifier).arg(identifier).toUtf8());
    ASSERT_TRUE(started.is_object() && started.value("errors", nlohmann::json::array()).empty()) << started.dump();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken(); }, 20000))
        << "no page for the sale; on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
    const nlohmann::json sale = station.poll(kSale);
    ASSERT_TRUE(sale.is_object() && sale.value("isApproved", nlohmann::json()) == true)
        << sale.dump() << "\n" << station.logTail().toStdString();
    EXPECT_EQ(station.send("POST", QStringLiteral("/v1/charge/confirmation?nsu=")
                                       + QString::fromStdString(sale["charge"].value("nsu", std::string())))
                  .first,
              200);
}


} // namespace

// A point of sale's "ADM" has the administrative menu on the screens, on one of its pages (the
// menu itself, the cancellation's password page, the settings, their password change, the pending
// list), when a point of sale sends a cancellation or a sale through the local API. The operation
// runs over the page and its point of sale is told its end; the menu counts as left with its pages:
// the request is answered "not done" as when the menu is left, and the program goes on (the next
// row runs on the same program).
TEST(AdministrativeMenuProcess, AnApiOperationOverARequestsMenuPageLeavesTheMenuAndIsToldItsEnd)
{
    const QList<MenuPage> pages = menuPages(WithCancellation::Yes);
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    // A probe of the start-up written twice may still be answered: the exchange takes that answer
    // away, so that nothing holds the menu's request back.
    ASSERT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "1"}})), {9}), fields({{9, "0"}}));

    int identifier = 1;
    for (const ApiOperation operation : {ApiOperation::Cancellation, ApiOperation::Sale}) {
        for (const MenuPage &menuPage : pages) {
            SCOPED_TRACE(std::string(nameOf(operation)) + " over " + menuPage.name);
            ++identifier;
            QString nsu;
            if (operation == ApiOperation::Cancellation)
                ASSERT_NO_FATAL_FAILURE(confirmedApiSale(station, identifier, nsu));
            if (!menuPage.path.isEmpty())
                screens.chooseInTurn(menuPage.path);
            const ZevoroMap menu = fields({{0, "ADM"}, {1, QString::number(identifier)}});
            station.writeRequest(menu);
            ASSERT_NO_FATAL_FAILURE(apiOperationOverThePage(station, screens, operation, menuPage.page, nsu, identifier));

            const ZevoroMap answer = station.answerTo(menu, 30000);
            EXPECT_EQ(only(answer, {0, 1, 9, 30}), fields({{0, "ADM"}, {1, QString::number(identifier)}, {9, "1"},
                                                           {30, QStringLiteral("OPERAÇÃO CANCELADA")}}))
                << ::testing::PrintToString(answer) << "\n" << station.logTail().toStdString();
            ASSERT_EQ(station.process().state(), QProcess::Running) << station.logTail().toStdString();
            EXPECT_TRUE(screens.waitForPage(QString())) << "on " << screens.page().toStdString();
            if (operation == ApiOperation::Cancellation)
                EXPECT_EQ(station.row(nsu).value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
        }
    }
    station.stop();
    const QStringList fatal = logLinesWith(station.appData(QStringLiteral("logs")), {"FATAL", "destroyed while"});
    EXPECT_TRUE(fatal.isEmpty()) << qPrintable(fatal.join('\n'));
}

// The same over the tray's administrative menu (on the menu, the settings, their password change,
// the pending list, a pending sale's decision page): the operation runs over the page, its point of
// sale is told its end, and the page the operator was on comes back, with the menu still open and
// its page still working; its X then leaves it.
TEST(AdministrativeMenuProcess, AnApiOperationOverTheTraysMenuGivesTheOperatorsPageBack)
{
    const QList<MenuPage> pages = menuPages(WithCancellation::No);
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(station.exchangeReady());

    int identifier = 1;
    for (const ApiOperation operation : {ApiOperation::Cancellation, ApiOperation::Sale}) {
        for (const MenuPage &menuPage : pages) {
            SCOPED_TRACE(std::string(nameOf(operation)) + " over " + menuPage.name);
            ++identifier;
            QString nsu;
            if (operation == ApiOperation::Cancellation)
                ASSERT_NO_FATAL_FAILURE(confirmedApiSale(station, identifier, nsu));
            QList<QPair<QString, QString>> path{{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")}};
            path += menuPage.path;
            screens.chooseInTurn(path);
            ASSERT_NO_FATAL_FAILURE(apiOperationOverThePage(station, screens, operation, menuPage.page, nsu, identifier));

            ASSERT_EQ(station.process().state(), QProcess::Running) << station.logTail().toStdString();
            EXPECT_TRUE(screens.waitForPage(menuPage.page))
                << "the page is not back; on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
            if (operation == ApiOperation::Cancellation)
                EXPECT_EQ(station.row(nsu).value("chargeStatus").toInt(), tarvex::ChargeStatus::CANCELED);
            // The menu is still open: its X (or the page's) leaves it, and the window empties.
            screens.choose(screens.page(), QStringLiteral("X"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
                << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString()
                << "\n" << station.logTail().toStdString();
        }
    }

    // A sale waits for its confirmation, and the operator has its Confirmar/Estornar page open from
    // the tray's pending list: that page comes back after the cancellation, and still decides.
    {
        SCOPED_TRACE("an API cancellation over the pending sale's decision page");
        QString nsu;
        ASSERT_NO_FATAL_FAILURE(confirmedApiSale(station, ++identifier, nsu));
        const nlohmann::json waiting = station.poll(
            kSale, R"({"amount":5252,"paymentType":"Credit","installmentType":"None","merchantChargeId":"menu-waiting"})");
        ASSERT_TRUE(waiting.is_object() && waiting.value("isApproved", nlohmann::json()) == true) << waiting.dump();
        const QString waitingNsu = QString::fromStdString(waiting["charge"].value("nsu", std::string()));
        const QString decision = QStringLiteral("PendingChargesDetailPage");
        screens.chooseInTurn({{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")},
                              {kMenu, QStringLiteral("Transações Pendentes")},
                              {QStringLiteral("PendingChargesPage"), QStringLiteral("row:R$ 52,52")}});
        ASSERT_NO_FATAL_FAILURE(
            apiOperationOverThePage(station, screens, ApiOperation::Cancellation, decision, nsu, identifier));
        EXPECT_TRUE(screens.waitForPage(decision))
            << "the page is not back; on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();
        screens.chooseInTurn({{decision, QStringLiteral("Confirmar")}, {QStringLiteral("PendingChargesPage"), QStringLiteral("X")}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString();
        EXPECT_EQ(station.row(waitingNsu).value("operationStatus").toInt(), int(tarvex::OperationStatus::PROCESSED));
    }
    station.stop();
    const QStringList fatal = logLinesWith(station.appData(QStringLiteral("logs")), {"FATAL", "destroyed while"});
    EXPECT_TRUE(fatal.isEmpty()) << qPrintable(fatal.join('\n'));
}

// A point of sale's "ADM" opens its menu over the tray's administrative menu, on one of its pages
// (the menu, the settings, their password change with the new password typed and its confirmation
// asked for, the pending list), and the operator leaves the request's menu by its X: the request
// is answered once, "not done", and the page the operator was on comes back as it was and still
// works (the password change goes on with its confirmation, and the new password then opens the
// change again); its X then leaves it, and the window empties.
TEST(AdministrativeMenuProcess, ARequestsMenuLeftByItsXGivesTheTraysPageBack)
{
    const QString passwordPage = QStringLiteral("PasswordConfiguration");
    const QString newPassword = QStringLiteral("135790");
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(station.exchangeReady());

    int identifier = 1;
    const QList<MenuPage> pages = menuPages(WithCancellation::No);
    for (const MenuPage &menuPage : pages) {
        SCOPED_TRACE(std::string("a request's menu over ") + menuPage.name);
        const bool passwordChange = menuPage.page == passwordPage;
        QList<QPair<QString, QString>> path{{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")}};
        path += menuPage.path;
        // Half the change done: the new password typed, its confirmation asked for.
        if (passwordChange)
            path.append({passwordPage, newPassword});
        screens.chooseInTurn(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == menuPage.page; }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
            << station.logTail().toStdString();

        const qsizetype shown = screens.pages().size();
        const ZevoroMap menu = fields({{0, "ADM"}, {1, QString::number(++identifier)}});
        station.writeRequest(menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.pages().mid(shown).contains(kMenu) && screens.page() == kMenu; },
                                    30000))
            << "the request's menu did not show; on " << screens.page().toStdString() << "\n"
            << station.logTail().toStdString();
        const qsizetype shownBeforeX = screens.pages().size();
        screens.choose(kMenu, QStringLiteral("X"));
        const ZevoroMap answer = station.answerTo(menu, 30000);
        EXPECT_EQ(only(answer, {0, 1, 9, 30}), fields({{0, "ADM"}, {1, QString::number(identifier)}, {9, "1"},
                                                       {30, QStringLiteral("OPERAÇÃO CANCELADA")}}))
            << ::testing::PrintToString(answer) << "\n" << station.logTail().toStdString();
        // The page comes back before the answer is written: the bound only covers the screens' poll.
        const bool back = QTest::qWaitFor([&] {
            return screens.pages().mid(shownBeforeX).contains(menuPage.page) && screens.page() == menuPage.page;
        }, 10000);
        EXPECT_TRUE(back) << "the page is not back; on " << screens.page().toStdString() << ", pages since the X: "
                          << screens.pages().mid(shownBeforeX).join(u' ').toStdString();
        if (!back)
            continue;

        // The tray's menu is still open, and still held: asked for again, it says so and opens
        // nothing. Once, on the last page: the notice stays a while over the pages.
        if (&menuPage == &pages.last()) {
            const QString open = QStringLiteral("O Menu Administrativo já está aberto.");
            const qsizetype noticesBefore = screens.notices().size();
            const qsizetype shownBeforeTray = screens.pages().size();
            screens.choose(QStringLiteral("tray"), QStringLiteral("Menu Administrativo"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.notices().mid(noticesBefore).contains(open); },
                                        10000))
                << "notices: " << screens.notices().join(u'\n').toStdString() << "\n" << station.logTail().toStdString();
            EXPECT_EQ(screens.pages().mid(shownBeforeTray).join(u' ').toStdString(), "") << "pages came on top";
            EXPECT_EQ(screens.page().toStdString(), menuPage.page.toStdString());
        }

        if (passwordChange) {
            // The change goes on where it was: the confirmation sets the new password, which then
            // opens the change again (a wrong one would leave the password page showing).
            screens.chooseInTurn({{passwordPage, newPassword},
                                  {QStringLiteral("Dialog"), QStringLiteral("Confirmar")},
                                  {QStringLiteral("tray"), QStringLiteral("Menu Administrativo")},
                                  {kMenu, QStringLiteral("Configurações")},
                                  {QStringLiteral("ConfigurationsApp"), QStringLiteral("Trocar Senha")},
                                  {QStringLiteral("AuthenticationPage"), newPassword},
                                  {passwordPage, QStringLiteral("X")}});
        } else {
            screens.choose(menuPage.page, QStringLiteral("X"));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
            << station.logTail().toStdString();
    }
    station.stop();
    // Each request's menu was answered once.
    const QStringList twice = logLinesWith(station.appData(QStringLiteral("logs")), {"a later answer is ignored", "FATAL"});
    EXPECT_TRUE(twice.isEmpty()) << qPrintable(twice.join('\n'));
}

// The operator is changing the administrator password on the tray's menu (Configurações, Trocar
// Senha, the new password typed and its confirmation asked for) when a point of sale sends an
// "ADM" that ends without a menu of its own: the closing, a pre-authorisation (its sale's pages
// come over the page and go), or a menu whose reprint the operator takes (its page ends the menu
// once more after its answer). Each is answered once, and the password page is back as it was and
// stays: the change goes on with its confirmation, the new password then opens the next change,
// and only the change's own end empties the window.
TEST(AdministrativeMenuProcess, AnAdmWithoutAMenuOfItsOwnLeavesTheTraysPageAsItWas)
{
    const QString passwordPage = QStringLiteral("PasswordConfiguration");
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(station.exchangeReady());

    const struct
    {
        const char *name;
        ZevoroMap request;
        // The choice the operator takes on the request's own menu; none when it opens none.
        QString onItsMenu;
        QString newPassword;
    } cases[] = {
        {"the closing", fields({{0, "ADM"}, {11, "1"}}), QString(), QStringLiteral("135790")},
        {"a pre-authorisation", fields({{0, "ADM"}, {11, "13"}, {3, "4321"}}), QString(), QStringLiteral("246801")},
        {"a reprint from its menu", fields({{0, "ADM"}}), QStringLiteral("Reimpressão"), QStringLiteral("975310")},
    };
    QString password = QStringLiteral("902741");
    int identifier = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screens.chooseInTurn({{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")},
                              {kMenu, QStringLiteral("Configurações")},
                              {QStringLiteral("ConfigurationsApp"), QStringLiteral("Trocar Senha")},
                              {QStringLiteral("AuthenticationPage"), password},
                              {passwordPage, c.newPassword}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == passwordPage; }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
            << station.logTail().toStdString();

        if (!c.onItsMenu.isEmpty())
            screens.choose(kMenu, c.onItsMenu);
        ZevoroMap request = c.request;
        request.insert(1, {QString::number(++identifier)});
        station.writeRequest(request);
        const ZevoroMap answer = station.answerTo(request, 60000);
        EXPECT_EQ(only(answer, {0, 1, 9}), fields({{0, "ADM"}, {1, QString::number(identifier)}, {9, "0"}}))
            << ::testing::PrintToString(answer) << "\n" << station.logTail().toStdString();
        EXPECT_TRUE(screens.choiceTaken()) << screens.choicesLeft().toStdString();
        // Everything the request did on the screens was done before its answer was written.
        const bool back = screens.waitForPage(passwordPage, 10000);
        EXPECT_TRUE(back) << "the page is not back; on " << screens.page().toStdString() << "\n"
                          << station.logTail().toStdString();
        if (!back)
            continue;

        // The change goes on where it was: the confirmation sets the new password, and the
        // change's own end empties the window.
        screens.chooseInTurn({{passwordPage, c.newPassword}, {QStringLiteral("Dialog"), QStringLiteral("Confirmar")}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
            << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
            << station.logTail().toStdString();
        password = c.newPassword;
    }

    // The last new password opens the change: every change was made.
    screens.chooseInTurn({{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")},
                          {kMenu, QStringLiteral("Configurações")},
                          {QStringLiteral("ConfigurationsApp"), QStringLiteral("Trocar Senha")},
                          {QStringLiteral("AuthenticationPage"), password},
                          {passwordPage, QStringLiteral("X")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page().isEmpty(); }, 30000))
        << "on " << screens.page().toStdString() << "; not taken: " << screens.choicesLeft().toStdString() << "\n"
        << station.logTail().toStdString();
    station.stop();
    // Answered once each: only the reprint page's own second end of its menu is set aside.
    const QStringList logs = logLinesWith(station.appData(QStringLiteral("logs")), {"a later answer is ignored", "FATAL"});
    EXPECT_EQ(logs.size(), 1) << qPrintable(logs.join('\n'));
}
