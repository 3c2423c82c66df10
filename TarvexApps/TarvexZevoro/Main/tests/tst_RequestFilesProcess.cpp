// The point-of-sale request files against the built TefStation with its screens (simulated
// terminal, offscreen platform, a home of its own, ended by its process id), driven as a point of
// sale drives them: a confirmation or undo acts on the sale its 027 names (also a sale of an
// earlier start, or one many sales back), a request is not taken while the previous
// acknowledgement is still there (so the point of sale that gave it up can withdraw it), an
// amount that is not plain digits is refused at once, the README's exchange runs as written, and a
// second start on the same home under another temporary folder leaves the terminal's files alone.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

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

// A terminal activated before, started with its screens and answering the files.
class RequestFilesProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, kPassword));
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    }

    QString req(const QString &name = QStringLiteral("zevoro.001")) const { return home.home() + "/req/" + name; }
    QString resp(const QString &name) const { return home.home() + "/resp/" + name; }

    // A debit sale through the files (no choice on the screens); its answer.
    ZevoroMap sell(int identifier, int amount)
    {
        return station.exchange(
            fields({{0, "CRT"}, {1, QString::number(identifier)}, {3, QString::number(amount)}, {731, "2"}}));
    }

    // What a confirmation or undo may change of every stored row, by NSU.
    QMap<QString, QString> states() const
    {
        QMap<QString, QString> found;
        for (const QVariantMap &row : station.rows()) {
            found.insert(row.value("chargeNsu").toString(),
                         QStringLiteral("charge %1, operation %2, cancelled %3")
                             .arg(row.value("chargeStatus").toInt())
                             .arg(row.value("operationStatus").toInt())
                             .arg(row.value("isCanceled").toBool()));
        }
        return found;
    }

    StationHome home;
    const Screens screens{home.root.filePath(QStringLiteral("screens"))};
    SimulatedStation station{home};
};

std::string printed(const QMap<QString, QString> &states)
{
    std::string text;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        text += it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text;
}

// Two sales wait for their confirmation. A "CNF" or "NCN" that names one by its 027 acts on that
// sale only, whichever came last; without 027 it acts on the last sale. One that names a sale
// settled already changes no row and tells what became of it: a sale confirmed (by the point of
// sale, on the screens' pending list, through the local API) stands, one undone since its approval
// was undone; one that names no sale is refused with its reason.
TEST_F(RequestFilesProcess, ConfirmationAndUndoActOnTheSaleTheir027Names)
{
    struct Sale
    {
        QString nsu;
        QString reference;
    };
    const auto approved = [&](int identifier, int amount) {
        const ZevoroMap answer = sell(identifier, amount);
        EXPECT_EQ(only(answer, {9, 729}), fields({{9, "0"}, {729, "2"}}))
            << ::testing::PrintToString(answer) << station.logTail().toStdString();
        EXPECT_FALSE(firstValue(answer, 27).isEmpty()) << ::testing::PrintToString(answer);
        return Sale{firstValue(answer, 12), firstValue(answer, 27)};
    };
    const auto state = [&](const Sale &sale) {
        const QVariantMap row = station.row(sale.nsu);
        return std::tuple(row.value("chargeStatus").toInt(), row.value("operationStatus").toInt(),
                          row.value("isCanceled").toBool());
    };
    const auto pending = std::tuple(int(ChargeStatus::AUTHORIZED), int(OperationStatus::PENDING_CONFIRMATION), false);
    const auto confirmed = std::tuple(int(ChargeStatus::AUTHORIZED), int(OperationStatus::PROCESSED), false);
    const auto undone = [&](const Sale &sale) {
        const auto now = state(sale);
        return std::get<0>(now) == ChargeStatus::CANCELED && std::get<2>(now);
    };

    // The first sale confirmed by its 027 after a second one: the second still waits.
    const Sale first = approved(1, 1000);
    const Sale second = approved(2, 2000);
    ASSERT_NE(first.nsu, second.nsu);
    const ZevoroMap confirmation = station.exchange(fields({{0, "CNF"}, {1, "3"}, {27, first.reference}}));
    EXPECT_EQ(firstValue(confirmation, 9), "0") << ::testing::PrintToString(confirmation);
    EXPECT_EQ(state(first), confirmed);
    EXPECT_EQ(state(second), pending) << "the sale the confirmation did not name";

    // The first sale undone by its 027 after a second one: the second still waits, and the undo's
    // answer is the first sale's.
    const Sale third = approved(4, 3000);
    const Sale fourth = approved(5, 4000);
    const ZevoroMap undo = station.exchange(fields({{0, "NCN"}, {1, "6"}, {27, third.reference}}));
    EXPECT_EQ(only(undo, {9, 12, 30}), fields({{9, "0"}, {12, third.nsu}, {30, "CANCELAMENTO APROVADO"}}))
        << ::testing::PrintToString(undo);
    EXPECT_TRUE(undone(third));
    EXPECT_EQ(state(fourth), pending) << "the sale the undo did not name";

    // Named by 027, a sale waiting for it that is also the last one; without 027, the last sale.
    const ZevoroMap last = station.exchange(fields({{0, "CNF"}, {1, "7"}, {27, second.reference}}));
    EXPECT_EQ(firstValue(last, 9), "0") << ::testing::PrintToString(last);
    EXPECT_EQ(state(second), confirmed);
    const ZevoroMap unnamed = station.exchange(fields({{0, "NCN"}, {1, "8"}}));
    EXPECT_EQ(only(unnamed, {9, 12}), fields({{9, "0"}, {12, fourth.nsu}})) << ::testing::PrintToString(unnamed);
    EXPECT_TRUE(undone(fourth));

    // Two sales the merchant confirmed elsewhere while they waited for the point of sale: on the
    // screens' pending list, opened from the tray's menu, and through the local API.
    const Sale onTheScreens = approved(9, 5000);
    // The sale's task has returned: the tray's menu is not refused for it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return station.post(QStringLiteral("/v1/pinpad/display?message=OK")).value("success", false);
    }, 30000)) << station.logTail().toStdString();
    ASSERT_TRUE(screens.settleOnTheTraysPendingList(QStringLiteral("R$ 50,00"), QStringLiteral("Confirmar")))
        << screens.choicesLeft().toStdString() << " on " << screens.page().toStdString() << "\n"
        << station.logTail(80).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(onTheScreens) == confirmed; }, 30000))
        << station.logTail().toStdString();
    const Sale throughTheApi = approved(10, 6000);
    const nlohmann::json confirmedByTheApi = station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + throughTheApi.nsu);
    ASSERT_EQ(confirmedByTheApi.value("confirmed", nlohmann::json()), true) << confirmedByTheApi.dump();
    ASSERT_EQ(state(throughTheApi), confirmed);

    // Named sales that wait for nothing any more, and a name no sale has: none changes a row. A
    // sale confirmed already stands: its confirmation is the one made, its undo comes too late. A
    // sale undone since its approval is told so; a name no sale has is refused with the reason.
    const QMap<QString, QString> before = states();
    const QString notFound = QStringLiteral("CAMPO 027: VENDA NÃO ENCONTRADA");
    const QString undoneText = QStringLiteral("DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO");
    const QString tooLate = QStringLiteral("TRANSAÇÃO JÁ CONFIRMADA: NÃO PODE SER DESFEITA");
    const QString success = QStringLiteral("OPERACAO REALIZADA COM SUCESSO.");
    const struct
    {
        const char *command;
        QString reference;
        const char *result;
        QString told;
    } settled[] = {
        {"CNF", first.reference, "0", success},  // confirmed by the point of sale
        {"NCN", first.reference, "1", tooLate},
        {"CNF", onTheScreens.reference, "0", success},
        {"NCN", onTheScreens.reference, "1", tooLate},
        {"CNF", throughTheApi.reference, "0", success},
        {"NCN", throughTheApi.reference, "1", tooLate},
        {"CNF", third.reference, "1", undoneText},
        {"NCN", third.reference, "1", undoneText},
        {"NCN", QStringLiteral("nenhuma-venda"), "1", notFound},
        {"CNF", QStringLiteral("nenhuma-venda"), "1", notFound},
    };
    int identifier = 10;
    for (const auto &c : settled) {
        SCOPED_TRACE(std::string(c.command) + " " + c.reference.toStdString());
        const ZevoroMap answer =
            station.exchange(fields({{0, c.command}, {1, QString::number(++identifier)}, {27, c.reference}}));
        EXPECT_EQ(only(answer, {0, 9, 30}), fields({{0, c.command}, {9, c.result}, {30, c.told}}))
            << ::testing::PrintToString(answer);
    }
    EXPECT_EQ(states(), before) << printed(before) << "now:\n" << printed(states());
}

// A sale approved and waiting for its confirmation when the program stopped (SIGTERM) still holds
// the customer's money: after the next start, the point of sale confirms it by the 027 of the
// answer it read before the stop. Named again, the confirmed sale is answered confirmed.
TEST_F(RequestFilesProcess, ASaleOfAnEarlierStartIsConfirmedByIts027)
{
    const ZevoroMap sale = sell(1, 1234);
    ASSERT_EQ(only(sale, {9, 729}), fields({{9, "0"}, {729, "2"}})) << ::testing::PrintToString(sale);
    const QString nsu = firstValue(sale, 12);
    const QString reference = firstValue(sale, 27);
    ASSERT_FALSE(reference.isEmpty()) << ::testing::PrintToString(sale);

    station.stop();
    ASSERT_EQ(station.process().exitCode(), 0) << station.errors.constData();
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_EQ(station.row(nsu).value("operationStatus").toInt(), OperationStatus::PENDING_CONFIRMATION);

    const ZevoroMap confirmation = station.exchange(fields({{0, "CNF"}, {1, "2"}, {27, reference}}));
    EXPECT_EQ(only(confirmation, {0, 9}), fields({{0, "CNF"}, {9, "0"}}))
        << ::testing::PrintToString(confirmation) << station.logTail().toStdString();
    const QVariantMap row = station.row(nsu);
    EXPECT_EQ(row.value("operationStatus").toInt(), OperationStatus::PROCESSED);
    EXPECT_EQ(row.value("chargeStatus").toInt(), ChargeStatus::AUTHORIZED);

    const ZevoroMap again = station.exchange(fields({{0, "CNF"}, {1, "3"}, {27, reference}}));
    EXPECT_EQ(only(again, {9, 30}), fields({{9, "0"}, {30, QStringLiteral("OPERACAO REALIZADA COM SUCESSO.")}}))
        << ::testing::PrintToString(again);
    EXPECT_EQ(station.row(nsu).value("operationStatus").toInt(), OperationStatus::PROCESSED);
}

// Eighteen sales wait for their confirmation. The first, named by its 027, is confirmed and the
// second undone, each alone; the others still wait.
TEST_F(RequestFilesProcess, TheOldestOfManyWaitingSalesIsSettledByIts027)
{
    QStringList nsus;
    QStringList references;
    for (int identifier = 1; identifier <= 18; ++identifier) {
        const ZevoroMap sale = sell(identifier, 1000 + identifier);
        ASSERT_EQ(only(sale, {9, 729}), fields({{9, "0"}, {729, "2"}}))
            << ::testing::PrintToString(sale) << station.logTail().toStdString();
        nsus << firstValue(sale, 12);
        references << firstValue(sale, 27);
    }
    const ZevoroMap confirmation = station.exchange(fields({{0, "CNF"}, {1, "20"}, {27, references.at(0)}}));
    EXPECT_EQ(only(confirmation, {9}), fields({{9, "0"}})) << ::testing::PrintToString(confirmation);
    const ZevoroMap undo = station.exchange(fields({{0, "NCN"}, {1, "21"}, {27, references.at(1)}}));
    EXPECT_EQ(only(undo, {9, 12, 30}), fields({{9, "0"}, {12, nsus.at(1)}, {30, "CANCELAMENTO APROVADO"}}))
        << ::testing::PrintToString(undo);

    const QVariantMap first = station.row(nsus.at(0));
    EXPECT_EQ(first.value("operationStatus").toInt(), OperationStatus::PROCESSED);
    EXPECT_EQ(first.value("chargeStatus").toInt(), ChargeStatus::AUTHORIZED);
    const QVariantMap second = station.row(nsus.at(1));
    EXPECT_EQ(second.value("chargeStatus").toInt(), ChargeStatus::CANCELED);
    EXPECT_TRUE(second.value("isCanceled").toBool());
    for (const QString &nsu : nsus.mid(2)) {
        SCOPED_TRACE(nsu.toStdString());
        const QVariantMap row = station.row(nsu);
        EXPECT_EQ(row.value("operationStatus").toInt(), OperationStatus::PENDING_CONFIRMATION);
        EXPECT_EQ(row.value("chargeStatus").toInt(), ChargeStatus::AUTHORIZED);
    }
}

// A confirmed sale's cancellation by a "CNC" that the gateway makes while the program is killed
// (SIGKILL) before it writes the outcome, its answer held by the simulated gateway until then: after
// the restart, the start's settlement looks the charge up and stores it cancelled, as the gateway
// holds it. Its "CNF" and "NCN" by 027 are told it was undone, the local API's reversal that it was
// cancelled, and its list shows it cancelled.
TEST_F(RequestFilesProcess, ACancellationCutOffByACrashIsSettledByTheNextStart)
{
    const ZevoroMap sale = sell(1, 2500);
    ASSERT_EQ(only(sale, {9, 729}), fields({{9, "0"}, {729, "2"}})) << ::testing::PrintToString(sale);
    const QString nsu = firstValue(sale, 12);
    const QString reference = firstValue(sale, 27);
    ASSERT_EQ(firstValue(station.exchange(fields({{0, "CNF"}, {1, "2"}, {27, reference}})), 9), "0");

    station.stop();
    QProcessEnvironment held = screens.environment();
    held.insert(QStringLiteral("TARVEX_TEST_CANCELATION_ANSWER_HOLD"), home.root.filePath(QStringLiteral("never")));
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(held));
    station.writeRequest(fields({{0, "CNC"}, {1, "3"}, {12, nsu}}));
    // The simulated gateway keeps the cancelled charge before its answer, which it then holds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return gatewayChargeOf(home, nsu.toStdString()).value("chargeStatus", std::string()) == "Canceled";
    }, 60000)) << gatewayChargeOf(home, nsu.toStdString()).dump() << "\n" << station.logTail().toStdString();
    station.kill();
    EXPECT_FALSE(station.row(nsu).value("isCanceled").toBool()) << "the outcome was never written";

    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.row(nsu).value("isCanceled").toBool(); }, 30000))
        << "the row still says: charge " << station.row(nsu).value("chargeStatus").toInt() << ", operation "
        << station.row(nsu).value("operationStatus").toInt() << "\n"
        << station.logTail().toStdString();
    EXPECT_EQ(station.row(nsu).value("chargeStatus").toInt(), int(ChargeStatus::CANCELED));
    EXPECT_EQ(station.row(nsu).value("operationStatus").toInt(), int(OperationStatus::PROCESSED));

    const QString undoneText = QStringLiteral("DESFEITA NO TERMINAL APÓS APROVADA: NADA FOI COBRADO");
    int identifier = 3;
    for (const char *command : {"CNF", "NCN"}) {
        SCOPED_TRACE(command);
        const ZevoroMap answer = station.exchange(fields({{0, command}, {1, QString::number(++identifier)}, {27, reference}}));
        EXPECT_EQ(only(answer, {9, 30}), fields({{9, "1"}, {30, undoneText}})) << ::testing::PrintToString(answer);
    }
    const nlohmann::json reversal = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + nsu);
    ASSERT_TRUE(reversal.is_object() && reversal.contains("errors") && !reversal["errors"].empty()) << reversal.dump();
    EXPECT_EQ(reversal["errors"][0].value("errorCode", 0), -1950) << reversal.dump();
    const nlohmann::json listed = station.post(QStringLiteral("/v1/charge?currentPage=0&pageSize=10"));
    bool found = false;
    for (const nlohmann::json &charge : listed.value("charges", nlohmann::json::array())) {
        if (charge.value("nsu", std::string()) == nsu.toStdString()) {
            found = true;
            EXPECT_EQ(charge.value("isCanceled", nlohmann::json()), true) << charge.dump();
        }
    }
    EXPECT_TRUE(found) << listed.dump();
}

// The point of sale removed its last answer but not its acknowledgement, then wrote a sale. The
// request stays in the request folder, unacknowledged, where the point of sale finds it when its
// acknowledgement time has passed and withdraws it; when it then clears the answer folder, no
// sale runs and the next request is answered. Had it removed the acknowledgement in time, its
// request would have been taken then.
TEST_F(RequestFilesProcess, ARequestWaitsInItsFolderWhileThePreviousAcknowledgementIsThere)
{
    const QByteArray previous("000-000 = ATV\n001-000 = 1\n999-999 = 0\n");
    const auto leaveAcknowledgement = [&] {
        QFile file(resp(QStringLiteral("zevoro.sts")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(previous);
    };
    const auto write = [&](const ZevoroMap &request) {
        const QString staged = req(QStringLiteral("zevoro.tmp"));
        {
            QFile file(staged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            tarvex::zevoro::ZevoroSerializer::write(request, file);
        }
        ASSERT_TRUE(QFile::rename(staged, req()));
    };
    // The lines saying that a request was seen and left waiting: the program may say it more than
    // once for one request, within milliseconds.
    const auto logged = [&] {
        return station.logTail(100000).count(QStringLiteral("A request waits in the request folder"));
    };

    ASSERT_NO_FATAL_FAILURE(leaveAcknowledgement());
    ASSERT_NO_FATAL_FAILURE(write(fields({{0, "CRT"}, {1, "2"}, {3, "500"}, {731, "2"}})));
    // Seen and left (the program says so), or taken: whichever comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged() > 0 || !QFile::exists(req()); }, 30000))
        << station.logTail().toStdString();
    ASSERT_TRUE(QFile::exists(req())) << "the request was taken while the previous acknowledgement was there";
    QFile acknowledgement(resp(QStringLiteral("zevoro.sts")));
    ASSERT_TRUE(acknowledgement.open(QIODevice::ReadOnly));
    EXPECT_EQ(acknowledgement.readAll(), previous) << "no acknowledgement of the sale";
    acknowledgement.close();

    // Its acknowledgement time passed: the point of sale withdraws the request, then clears the
    // answer folder and goes on.
    ASSERT_TRUE(QFile::remove(req()));
    ASSERT_TRUE(QFile::remove(resp(QStringLiteral("zevoro.sts"))));
    const ZevoroMap next = station.exchange(fields({{0, "ATV"}, {1, "3"}}));
    EXPECT_EQ(only(next, {0, 1, 9}), fields({{0, "ATV"}, {1, "3"}, {9, "0"}})) << ::testing::PrintToString(next);
    EXPECT_TRUE(station.rows().isEmpty()) << "a sale ran: " << station.logTail().toStdString();
    EXPECT_FALSE(QFile::exists(resp(QStringLiteral("zevoro.001"))));

    // Removed within its time, the previous acknowledgement lets the waiting request through.
    const int loggedBefore = logged();
    ASSERT_NO_FATAL_FAILURE(leaveAcknowledgement());
    ASSERT_NO_FATAL_FAILURE(write(fields({{0, "ATV"}, {1, "4"}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged() > loggedBefore; }, 30000)) << station.logTail().toStdString();
    EXPECT_TRUE(QFile::exists(req()));
    ASSERT_TRUE(QFile::remove(resp(QStringLiteral("zevoro.sts"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(resp(QStringLiteral("zevoro.001"))); }, 30000))
        << station.logTail().toStdString();
    QFile answer(resp(QStringLiteral("zevoro.001")));
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(only(tarvex::zevoro::ZevoroSerializer::read(answer), {0, 1, 9}), fields({{0, "ATV"}, {1, "4"}, {9, "0"}}));
}

// An amount that is not a whole number of cents in plain digits is refused at once, naming the
// field, with nothing started on the screens or stored; the request after it is answered. A plain
// amount (spaces around it, zeros before it) still sells.
TEST_F(RequestFilesProcess, AnAmountThatIsNotPlainDigitsIsRefusedAtOnce)
{
    const QString malformed[] = {"-500", "10.00", "12,50", "1e3", "R$ 10,00", "+500", "abc", "0x10",
                                 "99999999999999999999999"};
    int identifier = 0;
    for (const QString &amount : malformed) {
        SCOPED_TRACE(amount.toStdString());
        const ZevoroMap answer = station.exchange(
            fields({{0, "CRT"}, {1, QString::number(++identifier)}, {3, amount}, {731, "2"}}), 20000);
        ASSERT_EQ(only(answer, {0, 9, 30}), fields({{0, "CRT"}, {9, "1"}, {30, "CAMPO 003 INVÁLIDO"}}))
            << ::testing::PrintToString(answer) << station.logTail().toStdString();
        EXPECT_EQ(firstValue(station.exchange(fields({{0, "ATV"}, {1, QString::number(++identifier)}}), 20000), 9), "0");
    }
    EXPECT_TRUE(station.rows().isEmpty());

    const ZevoroMap sale = station.exchange(fields({{0, "CRT"}, {1, "99"}, {3, " 000750 "}, {731, "2"}}));
    EXPECT_EQ(only(sale, {3, 9}), fields({{3, "750"}, {9, "0"}})) << ::testing::PrintToString(sale);
}

// The README's sale and confirmation through the files, run as written from the source folder
// against this terminal: the sale is approved waiting for its confirmation, the confirmation by
// its reference confirms it, and the local API lists the sale under that reference.
TEST_F(RequestFilesProcess, TheReadmeExchangeRunsAsWritten)
{
    QFile readme(QStringLiteral(TARVEX_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // The first fenced block after the section's heading.
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype heading = text.indexOf(QStringLiteral("\n## The point-of-sale request files\n"));
    ASSERT_GE(heading, 0) << "no section on the request files in the README";
    const qsizetype open = text.indexOf(QStringLiteral("\n```\n"), heading);
    const qsizetype close = text.indexOf(QStringLiteral("\n```\n"), open + 1);
    ASSERT_TRUE(open > 0 && close > open);
    const QString walk = text.mid(open + 5, close - open - 4);
    ASSERT_TRUE(walk.contains(QStringLiteral("CRT")) && walk.contains(QStringLiteral("CNF"))) << walk.toStdString();

    // As the reader finds it: nothing under way. A probe of the start-up written twice may still
    // be answered; the exchange skips that answer.
    ASSERT_EQ(firstValue(station.exchange(fields({{0, "ATV"}, {1, "901"}})), 9), "0");
    ASSERT_TRUE(QDir(home.home() + QStringLiteral("/resp")).isEmpty());

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEX_HOME"), home.home());
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(QStringLiteral(TARVEX_SOURCE_DIR));
    shell.start(QStringLiteral("bash"), {QStringLiteral("-e"), QStringLiteral("-c"), walk});
    const bool ended = shell.waitForFinished(120000);
    if (!ended) {
        shell.kill();
        shell.waitForFinished(10000);
    }
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());
    const std::string shown = output.toStdString() + QString::fromUtf8(shell.readAllStandardError()).toStdString();
    ASSERT_TRUE(ended) << shown;
    EXPECT_EQ(shell.exitCode(), 0) << shown;

    const QRegularExpressionMatch sale =
        QRegularExpression(QStringLiteral("^sale: NSU (\\d{9}), reference (\\S+), 729 = 2$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(sale.hasMatch()) << shown;
    // The sale's answer, then the confirmation's: both done.
    EXPECT_EQ(output.count(QRegularExpression(QStringLiteral("^009-000 = 0$"), QRegularExpression::MultilineOption)), 2)
        << shown;
    EXPECT_TRUE(output.contains(QStringLiteral("000-000 = CNF\n001-000 = 2\n"))) << shown;
    const QVariantMap row = station.row(sale.captured(1));
    EXPECT_EQ(row.value("amount").toULongLong(), 1500u);
    EXPECT_EQ(row.value("merchantTransactionId").toString(), sale.captured(2));
    EXPECT_EQ(row.value("operationStatus").toInt(), OperationStatus::PROCESSED) << "the sale was not confirmed";
    EXPECT_TRUE(QDir(home.home() + QStringLiteral("/resp")).isEmpty()) << "the walk left its answers";

    // A point of sale that lost the answer finds the sale by its reference in the API's list.
    const nlohmann::json list = station.post(QStringLiteral("/v1/charge?currentPage=0&pageSize=10"));
    ASSERT_TRUE(list.is_object() && list["charges"].is_array()) << list.dump();
    std::string listed;
    for (const nlohmann::json &charge : list["charges"]) {
        if (charge.value("nsu", std::string()) == sale.captured(1).toStdString())
            listed = charge.value("merchantChargeId", std::string());
    }
    EXPECT_EQ(listed, sale.captured(2).toStdString()) << list.dump();
}

// A second start on the running terminal's home under another temporary folder (a service with a
// temporary folder of its own, then the program opened from the desktop, on the same port) meets
// the home's lock: it ends with 102 before it writes anything there, and the sale's answer its
// point of sale has not read yet is still in the answer folder, with its acknowledgement; the
// terminal goes on answering. Killed, the terminal leaves its locks behind: they do not keep the
// next start, under either temporary folder, from serving.
TEST_F(RequestFilesProcess, ASecondStartUnderAnotherTemporaryFolderEndsWith102AndLeavesTheHomeAlone)
{
    const ZevoroMap sale = fields({{0, "CRT"}, {1, "51"}, {3, "1200"}, {731, "2"}});
    station.writeRequest(sale);
    // The answer is renamed into place whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(resp(QStringLiteral("zevoro.001"))); }, 60000))
        << station.logTail().toStdString();
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    const QByteArray unread = contents(resp(QStringLiteral("zevoro.001")));
    ASSERT_TRUE(QFile::exists(resp(QStringLiteral("zevoro.sts"))));

    const QString otherTemporary = home.root.filePath(QStringLiteral("desktop-tmp"));
    ASSERT_TRUE(QDir().mkpath(otherTemporary));
    QProcessEnvironment desktop = home.environment();
    desktop.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    desktop.insert(QStringLiteral("TMPDIR"), otherTemporary);
    QProcess second;
    ASSERT_TRUE(startStation(second, desktop, station.port, {}));
    const bool ended = second.waitForFinished(60000);
    if (!ended)
        killStation(second);
    const QByteArray secondErrors = second.readAllStandardError();
    ASSERT_TRUE(ended) << secondErrors.constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 102) << secondErrors.constData();
    EXPECT_TRUE(secondErrors.contains("TefStation já está sendo executado.")) << secondErrors.constData();
    EXPECT_EQ(contents(resp(QStringLiteral("zevoro.001"))), unread) << "the unread answer was lost";
    EXPECT_TRUE(QFile::exists(resp(QStringLiteral("zevoro.sts"))));
    EXPECT_FALSE(QFile::exists(otherTemporary + QStringLiteral("/TefStation.lock")));

    // The point of sale reads its answer, and the terminal takes the next request.
    EXPECT_EQ(only(station.answerTo(sale), {1, 9}), fields({{1, "51"}, {9, "0"}}));
    EXPECT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "52"}})), {9}), fields({{9, "0"}}));

    station.kill();
    ASSERT_TRUE(QFile::exists(home.home() + QStringLiteral("/TefStation.lock")));
    ASSERT_TRUE(QFile::exists(home.lockFile()));
    for (const QString &temporary : {otherTemporary, home.temp()}) {
        SCOPED_TRACE(temporary.toStdString());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("TMPDIR"), temporary);
        ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, extra));
        EXPECT_TRUE(station.serving()) << station.errors.constData();
        station.stop();
        EXPECT_EQ(station.process().exitCode(), 0) << station.errors.constData();
    }
}

} // namespace
