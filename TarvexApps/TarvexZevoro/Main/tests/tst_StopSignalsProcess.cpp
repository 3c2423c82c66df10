// TefStation stopped from outside, as a service manager stops it (SIGTERM) and as Ctrl+C in its
// terminal does (SIGINT): the built program over the simulators, a home of its own, the signal sent
// to its process id. It ends in order with code 0: its log written out, its lock file gone. A sale
// under way ends as its abort ends it and its point of sale learns that end, and the log says what
// became of it; a second signal ends the wait for a point of sale that never collects it. An
// administrative menu that a request file opened, or a page opened from it, ends with the first
// signal, its request answered. A signal during the start-up, once the lock is taken, ends it in
// order too. A signal that comes again after the closing line leaves the exit code alone, and one
// that comes while the tray's restart waits ends the program with 0. The tray's "Reiniciar" chosen
// again ends a sale under way as a stop does, and the program in order with 101; chosen once while
// the daily restart waits, it lets the sale end by itself.
// The same tests run against the program built under the sanitizers ("asan."), which catch a
// memory fault of the end as it happens.

#include "SimulatedStation.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <sys/types.h>

using namespace stationtest;
using nlohmann::json;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;
using zevorotest::only;

namespace {

const QString kSale = QStringLiteral("/v1/charge/authorization");

void sendSignal(SimulatedStation &station, int signalNumber)
{
    ASSERT_EQ(::kill(static_cast<pid_t>(station.process().processId()), signalNumber), 0);
}

// Sends the signal again and again, a millisecond apart, until the child has gone (bounded): one
// comes at every instant of its end, also after the log's closing line. Its process id stays its
// own until it is reaped, which only the wait here does.
void sendUntilGone(SimulatedStation &station, int signalNumber)
{
    QProcess &process = station.process();
    const pid_t pid = static_cast<pid_t>(process.processId());
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(1) && process.state() != QProcess::NotRunning && clock.elapsed() < 30000)
        ::kill(pid, signalNumber);
}

// Waits (bounded) for the child's end and tells how it ended.
std::string endOf(SimulatedStation &station, int timeoutMs = 30000)
{
    QProcess &process = station.process();
    if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning)
        return "still running";
    station.errors += process.readAllStandardError();
    // The sanitized program (the "asan." tests) reports a memory fault or undefined behaviour on
    // its error output, whatever code it then ends with.
    if (station.errors.contains("ERROR: AddressSanitizer") || station.errors.contains("runtime error:"))
        return "sanitizer report";
    if (process.exitStatus() == QProcess::CrashExit)
        return "ended by signal " + std::to_string(process.exitCode());
    return "exit code " + std::to_string(process.exitCode());
}

// The message of the log's newest line. The log has a file per terminal identity (one before the
// activation, one after it): the newest line is the one with the latest time stamp, and lines of
// one file keep their order.
std::string lastLogMessage(const SimulatedStation &station)
{
    QStringList lines;
    const QDir folder(station.appData(QStringLiteral("logs")));
    for (const QString &name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString &a, const QString &b) { return a.left(23) < b.left(23); });
    return lines.isEmpty() ? std::string() : lines.last().section(QStringLiteral(" | "), -1).toStdString();
}

bool logContains(const SimulatedStation &station, const QString &text)
{
    return station.logTail(400).contains(text);
}

// Starts a sale through the API and follows it until its status is `status`. Use under
// ASSERT_NO_FATAL_FAILURE.
void startASaleUntil(SimulatedStation &station, const QByteArray &body, const char *status)
{
    const json started = station.post(kSale, body);
    ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
    json progress;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = station.post(kSale);
        return progress.is_object() && progress.value("status", json()) == status;
    }, 60000)) << progress.dump() << station.logTail().toStdString();
}

// Started (with its screens, on a terminal activated before, or without them and initialised
// through the API; with the given variables), its simulated card read held while `cardInserted`
// does not exist, with an API sale under way that waits for the card.
void startWithASaleWaitingForTheCard(const StationHome &home, SimulatedStation &station, bool withScreens,
                                     const QProcessEnvironment &extra = {})
{
    QProcessEnvironment env = extra;
    env.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), home.root.filePath(QStringLiteral("card-inserted")));
    if (withScreens) {
        ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(env));
    } else {
        ASSERT_NO_FATAL_FAILURE(station.startActivatedWithoutScreens(env));
    }
    ASSERT_NO_FATAL_FAILURE(startASaleUntil(
        station, R"({"amount":3131,"paymentType":"Credit","installmentType":"None","merchantChargeId":"stop-1"})",
        "CHECK_CARD_EVENT"));
}

// Lets the card of the sale started by startWithASaleWaitingForTheCard be read: `nsu` is the sale
// approved and waiting for its confirmation, once its task has returned.
void approveTheSaleWaitingForTheCard(const StationHome &home, SimulatedStation &station, QString &nsu)
{
    QFile card(home.root.filePath(QStringLiteral("card-inserted")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    const QString withNsu = QStringLiteral("WHERE isApproved AND chargeNsu <> '' AND operationStatus = ?");
    const QVariantList waiting{int(tarvex::OperationStatus::PENDING_CONFIRMATION)};
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.rows(withNsu, waiting).size() == 1; }, 60000))
        << station.logTail().toStdString();
    nsu = station.rows(withNsu, waiting).front().value(QStringLiteral("chargeNsu")).toString();
    // The sale's task has returned once a PIN-pad command is no longer refused for it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return station.post(QStringLiteral("/v1/pinpad/display?message=OK")).value("success", false);
    }, 30000)) << station.logTail().toStdString();
}

QString nsuOf(const json &answer)
{
    const json charge = answer.is_object() ? answer.value("charge", json()) : json();
    return charge.is_object() ? QString::fromStdString(charge.value("nsu", std::string())) : QString();
}

// No stored sale stands approved.
void expectNoApprovedRow(const SimulatedStation &station)
{
    for (const QVariantMap &row : station.rows())
        EXPECT_NE(row.value(QStringLiteral("chargeStatus")).toInt(), int(tarvex::ChargeStatus::AUTHORIZED))
            << "an approved row stands: " << row.value(QStringLiteral("chargeNsu")).toString().toStdString();
}

} // namespace

// Also when the signal comes again and again until the process has gone (Ctrl+C held down, a
// service manager that repeats its stop): the exit code stays the one the closing line says.
TEST(StopSignalsProcess, EachStopSignalEndsTheProgramInOrderWithCodeZero)
{
    const struct
    {
        const char *name;
        int signalNumber;
        QStringList options;
        bool repeatedUntilGone;
    } cases[] = {
        {"SIGTERM without screens", SIGTERM, {QStringLiteral("--no-gui")}, false},
        {"SIGINT without screens", SIGINT, {QStringLiteral("--no-gui")}, false},
        {"SIGTERM with screens", SIGTERM, {}, false},
        {"SIGTERM with screens, again until the process has gone", SIGTERM, {}, true},
        {"SIGINT with screens, again until the process has gone", SIGINT, {}, true},
        {"SIGTERM without screens, again until the process has gone", SIGTERM, {QStringLiteral("--no-gui")}, true},
    };
    for (const auto &stop : cases) {
        SCOPED_TRACE(stop.name);
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.start(stop.options));
        ASSERT_TRUE(station.serving()) << station.errors.constData();
        ASSERT_TRUE(QFileInfo::exists(home.lockFile()));

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, stop.signalNumber));
        if (stop.repeatedUntilGone)
            sendUntilGone(station, stop.signalNumber);
        EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
        EXPECT_TRUE(logContains(station, QStringLiteral("Sinal %1 recebido: o programa termina em ordem")
                                             .arg(stop.signalNumber)))
            << station.logTail().toStdString();
    }
}

// The point of sale goes on following its sale, as it does: it learns the sale's end, then the
// program ends; no charge stands. With screens the program's one abort ends the sale, without them
// the card payment's.
TEST(StopSignalsProcess, ASaleUnderWayEndsAsItsAbortEndsItAndItsPointOfSaleLearnsIt)
{
    for (const bool withScreens : {false, true}) {
        SCOPED_TRACE(withScreens ? "with screens" : "without screens");
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, withScreens));

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
        json end;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            end = station.post(kSale);
            return end.is_object() && end.value("status", json()) == "FINISHED";
        }, 30000)) << end.dump() << "\n" << endOf(station, 0) << "\n" << station.logTail().toStdString();
        EXPECT_EQ(end.value("isApproved", json()), false) << end.dump();
        EXPECT_FALSE(end.value("errors", json::array()).empty()) << end.dump();

        EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
        expectNoApprovedRow(station);
    }
}

// The end waits for the point of sale to collect its sale's end; one that never does holds it
// until a second signal (Ctrl+C pressed again) ends it at once, still in order.
TEST(StopSignalsProcess, ASecondSignalEndsTheWaitForAPointOfSaleThatNeverCollectsItsSale)
{
    StationHome home;
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, false));

    ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGINT));
    // The abort has ended the sale; nobody has asked for its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(station, QStringLiteral("Interrupção feita")); }, 30000))
        << station.logTail().toStdString();
    EXPECT_EQ(station.process().state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(home.lockFile()));

    ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGINT));
    EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
    EXPECT_TRUE(logContains(station, QStringLiteral("Sinal %1 recebido de novo").arg(SIGINT)))
        << station.logTail().toStdString();
    EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0")
        << station.logTail().toStdString();
    expectNoApprovedRow(station);
}

// The stop's log line says what became of the sale under way: stopped with no charge when the abort
// ended it, approved and standing (with its NSU) when it had been approved and its end was not
// collected yet; the point of sale then learns that end, and the program ends in order. A sale
// approved and reversed since (by its NSU through the API) before its end was collected stands no
// more: the log says it was undone, and the program ends in order without waiting for anyone to
// collect its end.
TEST(StopSignalsProcess, TheStopsLogSaysWhatBecameOfTheSale)
{
    const QString stopped = QStringLiteral("Interrupção feita: nenhuma cobrança segue");
    const QString standing = QStringLiteral("Interrupção: a venda NSU %1 foi aprovada e fica de pé");
    const QString undone = QStringLiteral("Interrupção: a venda NSU %1 foi aprovada e depois desfeita no terminal");
    enum class Sale { WaitingForTheCard, Approved, ApprovedAndReversed };
    const struct
    {
        const char *name;
        Sale sale;
    } cases[] = {
        {"waiting for the card", Sale::WaitingForTheCard},
        {"approved, its end not collected", Sale::Approved},
        {"approved and reversed, its end not collected", Sale::ApprovedAndReversed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, false));
        QString nsu;
        if (c.sale != Sale::WaitingForTheCard)
            ASSERT_NO_FATAL_FAILURE(approveTheSaleWaitingForTheCard(home, station, nsu));
        if (c.sale == Sale::ApprovedAndReversed) {
            const json reversal = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + nsu);
            ASSERT_EQ(reversal.value("canceled", json()), true) << reversal.dump();
        }

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return logContains(station, QStringLiteral("Interrupção"));
        }, 30000)) << station.logTail().toStdString();
        if (c.sale == Sale::ApprovedAndReversed) {
            // Nobody follows it: the end does not wait.
            EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
            EXPECT_TRUE(logContains(station, undone.arg(nsu))) << station.logTail().toStdString();
            EXPECT_FALSE(logContains(station, QStringLiteral("fica de pé"))) << station.logTail().toStdString();
            EXPECT_FALSE(logContains(station, stopped)) << station.logTail().toStdString();
            EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
            expectNoApprovedRow(station);
            continue;
        }
        const bool approved = c.sale == Sale::Approved;
        json end;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            end = station.post(kSale);
            return end.is_object() && end.value("status", json()) == "FINISHED";
        }, 30000)) << end.dump() << "\n" << endOf(station, 0) << "\n" << station.logTail().toStdString();
        EXPECT_EQ(end.value("isApproved", json()), approved) << end.dump();
        EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
        if (approved) {
            EXPECT_TRUE(logContains(station, standing.arg(nsu))) << station.logTail().toStdString();
            EXPECT_FALSE(logContains(station, stopped)) << station.logTail().toStdString();
        } else {
            EXPECT_TRUE(logContains(station, stopped)) << station.logTail().toStdString();
            EXPECT_FALSE(logContains(station, standing.section(QLatin1Char('%'), 0, 0))) << station.logTail().toStdString();
        }
    }
}

// From the stop signal on the terminal charges nothing new: beside an API sale approved and not
// collected yet, a new sale and a cancellation are refused at once, final, in the request files'
// words, and nothing is charged. What stands is still served: the pending list, the standing
// sale's confirmation and its repetition, which gets its end; then the program ends in order.
TEST(StopSignalsProcess, FromTheStopSignalNothingNewIsChargedAndTheStandingSaleIsStillAnswered)
{
    const std::string stopping = "TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR";
    const QByteArray standing =
        R"({"amount":3131,"paymentType":"Credit","installmentType":"None","merchantChargeId":"stop-1"})";
    for (const bool withScreens : {false, true}) {
        SCOPED_TRACE(withScreens ? "with screens" : "without screens");
        StationHome home;
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, withScreens));
        QString nsu;
        ASSERT_NO_FATAL_FAILURE(approveTheSaleWaitingForTheCard(home, station, nsu));

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(station, QStringLiteral("Interrupção")); }, 30000))
            << station.logTail().toStdString();

        const json newSale = station.post(
            kSale, R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"after-stop"})");
        EXPECT_EQ(newSale.value("status", json()), "FINISHED") << newSale.dump();
        EXPECT_EQ(newSale.value("isApproved", json()), false) << newSale.dump();
        const json saleErrors = newSale.value("errors", json::array());
        ASSERT_EQ(saleErrors.size(), 1u) << newSale.dump();
        EXPECT_EQ(saleErrors[0].value("errorCode", 0), -1968) << newSale.dump();
        EXPECT_EQ(saleErrors[0].value("description", std::string()), stopping) << newSale.dump();
        const json cancellation = station.post(QStringLiteral("/v1/charge/cancelation?nsu=") + nsu);
        const json cancellationErrors = cancellation.value("errors", json::array());
        ASSERT_EQ(cancellationErrors.size(), 1u) << cancellation.dump();
        EXPECT_EQ(cancellationErrors[0].value("errorCode", 0), -1968) << cancellation.dump();
        EXPECT_EQ(cancellationErrors[0].value("description", std::string()), stopping) << cancellation.dump();

        EXPECT_EQ(station.send("POST", QStringLiteral("/v1/charge/pending?currentPage=0&pageSize=10")).first, 200);
        EXPECT_EQ(station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).value("confirmed", false), true)
            << station.logTail().toStdString();
        const json end = station.post(kSale, standing);
        EXPECT_EQ(end.value("status", json()), "FINISHED") << end.dump();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_EQ(nsuOf(end), nsu) << end.dump();

        EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
        const QList<QVariantMap> rows = station.rows();
        ASSERT_EQ(rows.size(), 1) << "something new was charged";
        EXPECT_EQ(rows.front().value(QStringLiteral("chargeNsu")).toString(), nsu);
    }
}

// With screens, an API sale approved and not collected holds the tray's "Reiniciar" until its
// point of sale collects the sale's end, and the screens tell the operator so. A stop signal then
// ends the program with 0, not with the restart's 101: once the end is collected, or at once when
// "Reiniciar" is chosen again, which ends the wait as a second signal does. Chosen twice without a
// signal, it ends the wait with 101.
TEST(StopSignalsProcess, TheTraysRestartWaitingForAnUncollectedSaleTellsWhyAndAStopEndsItWithZero)
{
    enum class Then { SignalAndCollect, SignalAndRestartAgain, RestartAgain };
    const struct
    {
        const char *name;
        Then then;
        int code;
    } cases[] = {
        {"Reiniciar, then SIGTERM; the point of sale collects its end", Then::SignalAndCollect, 0},
        {"Reiniciar, SIGTERM, then Reiniciar again", Then::SignalAndRestartAgain, 0},
        {"Reiniciar twice", Then::RestartAgain, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, true, screens.environment()));
        QString nsu;
        ASSERT_NO_FATAL_FAILURE(approveTheSaleWaitingForTheCard(home, station, nsu));

        screens.choose(QStringLiteral("tray"), QStringLiteral("Reiniciar"));
        const QString why = QStringLiteral("A venda NSU %1 foi aprovada e o ponto de venda ainda não recebeu o seu "
                                           "resultado. O programa reinicia quando ele o receber; escolha Reiniciar "
                                           "de novo para reiniciar já.")
                                .arg(nsu);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screens.notices().contains(why); }, 15000))
            << screens.notices().join(u'\n').toStdString() << "\n" << station.logTail().toStdString();
        ASSERT_TRUE(screens.choiceTaken());
        ASSERT_EQ(station.process().state(), QProcess::Running) << endOf(station, 0);

        if (c.then != Then::RestartAgain) {
            ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
            ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(station, QStringLiteral("Interrupção")); }, 30000))
                << station.logTail().toStdString();
            ASSERT_EQ(station.process().state(), QProcess::Running) << endOf(station, 0);
        }
        if (c.then == Then::SignalAndCollect) {
            const json end = station.post(kSale);
            EXPECT_EQ(end.value("status", json()), "FINISHED") << end.dump();
            EXPECT_EQ(nsuOf(end), nsu) << end.dump();
        } else {
            screens.choose(QStringLiteral("tray"), QStringLiteral("Reiniciar"));
        }
        EXPECT_EQ(endOf(station), "exit code " + std::to_string(c.code))
            << station.errors.constData() << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: " + std::to_string(c.code))
            << station.logTail().toStdString();
    }
}

namespace {

// A card sale through the API followed to its end; its NSU (empty, with a failure, when not approved).
QString sellThroughTheApi(SimulatedStation &station, const QByteArray &body)
{
    const json answer = station.poll(kSale, body);
    EXPECT_EQ(answer.value("isApproved", json()), true) << answer.dump() << station.logTail().toStdString();
    return nsuOf(answer);
}

// Starts a debit sale through the API and waits until the simulated PIN pad takes its PIN.
void startADebitSaleAtItsPin(SimulatedStation &station, const char *merchantChargeId)
{
    ASSERT_NO_FATAL_FAILURE(startASaleUntil(
        station, QByteArray(R"({"amount":4321,"paymentType":"Debit","merchantChargeId":")") + merchantChargeId + R"("})",
        "GETTING_PIN"));
}

// The local API's sale followed to its end.
json endOfTheSale(SimulatedStation &station)
{
    json end;
    const bool finished = QTest::qWaitFor([&] {
        end = station.post(kSale);
        return end.is_object() && end.value("status", json()) == "FINISHED";
    }, 30000);
    EXPECT_TRUE(finished) << end.dump() << station.logTail().toStdString();
    return end;
}

// The tray's "Reiniciar" chosen while a sale is under way: the screens say the restart waits for
// it, and the program still runs.
void chooseRestartAndSeeItWait(const Screens &screens, SimulatedStation &station)
{
    screens.choose(QStringLiteral("tray"), QStringLiteral("Reiniciar"));
    const QString why = QStringLiteral("Há uma operação em andamento. O programa reinicia quando ela terminar.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.notices().contains(why); }, 15000))
        << screens.notices().join(u'\n').toStdString() << "\n" << station.logTail().toStdString();
    ASSERT_TRUE(screens.choiceTaken());
    ASSERT_EQ(station.process().state(), QProcess::Running) << endOf(station, 0);
}

} // namespace

// With screens, an API sale waits for its card when the tray's "Reiniciar" is chosen: the screens
// say the restart waits for it. Chosen again, "Reiniciar" ends that sale as a stop signal does,
// by its abort (nothing charged, and the log says so), and the program ends in order with 101:
// its closing line written, neither lock left. A stop signal that comes while the restart waits
// makes the end a stop with 0: "Reiniciar" chosen after it then ends the wait at once, and
// without it the end waits for the point of sale to collect its sale's end (not approved).
TEST(StopSignalsProcess, ASecondRestartEndsTheSaleUnderWayAsAStopDoesAndTheProgramInOrder)
{
    enum class Then { RestartAgain, SignalThenRestartAgain, SignalAndCollect };
    const struct
    {
        const char *name;
        Then then;
        int code;
    } cases[] = {
        {"Reiniciar twice", Then::RestartAgain, 101},
        {"Reiniciar, SIGTERM, then Reiniciar again", Then::SignalThenRestartAgain, 0},
        {"Reiniciar, then SIGTERM; the point of sale collects its end", Then::SignalAndCollect, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, true, screens.environment()));
        const QString homeLock = home.home() + QStringLiteral("/TefStation.lock");
        ASSERT_TRUE(QFileInfo::exists(homeLock));

        ASSERT_NO_FATAL_FAILURE(chooseRestartAndSeeItWait(screens, station));

        if (c.then != Then::RestartAgain) {
            ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
            ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(station, QStringLiteral("Interrupção")); }, 30000))
                << station.logTail().toStdString();
            ASSERT_EQ(station.process().state(), QProcess::Running) << endOf(station, 0);
        }
        if (c.then == Then::SignalAndCollect) {
            const json end = endOfTheSale(station);
            EXPECT_EQ(end.value("isApproved", json()), false) << end.dump();
            EXPECT_FALSE(end.value("errors", json::array()).empty()) << end.dump();
        } else {
            screens.choose(QStringLiteral("tray"), QStringLiteral("Reiniciar"));
        }
        EXPECT_EQ(endOf(station), "exit code " + std::to_string(c.code))
            << station.errors.constData() << station.logTail().toStdString();
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: " + std::to_string(c.code))
            << station.logTail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_FALSE(QFileInfo::exists(homeLock));
        EXPECT_TRUE(logContains(station, QStringLiteral("Interrupção feita: nenhuma cobrança segue")))
            << station.logTail().toStdString();
        expectNoApprovedRow(station);
    }
}

// With screens, an API sale waits for its card when the daily restart comes: the restart waits for
// it. The operator then chooses the tray's "Reiniciar" once: that waits for the sale as well (the
// screens say so) and ends nothing. The card read, the sale is approved, its point of sale confirms
// it and collects its end, and the program ends in order with the daily restart's 106.
TEST(StopSignalsProcess, OneRestartWhileTheDailyRestartWaitsLetsTheSaleEndByItself)
{
    StationHome home;
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    const QString dailyRestart = home.root.filePath(QStringLiteral("daily-restart"));
    QProcessEnvironment env = screens.environment();
    env.insert(QStringLiteral("TARVEX_TEST_DAILY_RESTART"), dailyRestart);
    ASSERT_NO_FATAL_FAILURE(startWithASaleWaitingForTheCard(home, station, true, env));

    QFile daily(dailyRestart);
    ASSERT_TRUE(daily.open(QIODevice::WriteOnly));
    daily.close();
    // The program takes the file away once the daily restart has come and waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(dailyRestart); }, 15000))
        << station.logTail().toStdString();
    ASSERT_EQ(station.process().state(), QProcess::Running) << endOf(station, 0);

    ASSERT_NO_FATAL_FAILURE(chooseRestartAndSeeItWait(screens, station));

    QString nsu;
    ASSERT_NO_FATAL_FAILURE(approveTheSaleWaitingForTheCard(home, station, nsu));
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu).value("confirmed", false), true)
        << station.logTail().toStdString();
    const json end = endOfTheSale(station);
    EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
    EXPECT_EQ(nsuOf(end), nsu) << end.dump();

    EXPECT_EQ(endOf(station), "exit code 106") << station.errors.constData() << station.logTail().toStdString();
    EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 106") << station.logTail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
    EXPECT_FALSE(QFileInfo::exists(home.home() + QStringLiteral("/TefStation.lock")));
    EXPECT_FALSE(logContains(station, QStringLiteral("Interrupção"))) << station.logTail().toStdString();
    const QList<QVariantMap> rows = station.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().value(QStringLiteral("chargeNsu")).toString(), nsu);
    EXPECT_EQ(rows.front().value(QStringLiteral("operationStatus")).toInt(), int(tarvex::OperationStatus::PROCESSED));
}

// With screens, after a run that has been through most of what the local API does (a sale
// confirmed and cancelled, a body that cannot be read, sales aborted at the PIN and on the
// screens' list of payment types, an instalment sale reversed, a reversal refused), a debit sale
// waiting at its PIN is ended by SIGTERM: its point of sale learns the end, and the program ends
// in order, its screens' objects released with nothing left that still uses them.
TEST(StopSignalsProcess, WithScreensASaleAtItsPinEndsInOrderAfterABusyRun)
{
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

    const QString confirmed = sellThroughTheApi(
        station, R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"busy-1"})");
    ASSERT_FALSE(confirmed.isEmpty());
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + confirmed).value("confirmed", false), true);
    const json cancelled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + confirmed);
    EXPECT_EQ(cancelled.value("canceled", false), true) << cancelled.dump();

    const auto [unreadableStatus, unreadable] = station.send("POST", kSale, R"({"amount":)");
    EXPECT_EQ(unreadableStatus, 400) << unreadable.constData();

    // Aborted at the PIN, and on the screens' list of payment types.
    ASSERT_NO_FATAL_FAILURE(startADebitSaleAtItsPin(station, "busy-2"));
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/authorization/abort")).value("success", false), true);
    const json abortedAtThePin = endOfTheSale(station);
    EXPECT_EQ(abortedAtThePin.value("isApproved", json()), false) << abortedAtThePin.dump();
    const json typeOnTheScreens = station.post(kSale, R"({"amount":1700,"merchantChargeId":"busy-2b"})");
    EXPECT_TRUE(typeOnTheScreens.value("errors", json::array()).empty()) << typeOnTheScreens.dump();
    ASSERT_TRUE(screens.waitForPage(QStringLiteral("SelectPaymentTypePage"))) << screens.page().toStdString();
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/authorization/abort")).value("success", false), true);
    const json abortedOnTheList = endOfTheSale(station);
    EXPECT_EQ(abortedOnTheList.value("isApproved", json()), false) << abortedOnTheList.dump();

    const QString reversed = sellThroughTheApi(
        station,
        R"({"amount":2590,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"busy-3"})");
    ASSERT_FALSE(reversed.isEmpty());
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/reversal?nsu=") + reversed).value("canceled", false), true);
    const json refusedReversal = station.post(QStringLiteral("/v1/charge/reversal?nsu=") + reversed);
    EXPECT_NE(refusedReversal.value("canceled", false), true) << refusedReversal.dump();

    const QString pending = sellThroughTheApi(
        station, R"({"amount":990,"paymentType":"Credit","installmentType":"None","merchantChargeId":"busy-4"})");
    EXPECT_EQ(station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + pending).value("confirmed", false), true);

    ASSERT_NO_FATAL_FAILURE(startADebitSaleAtItsPin(station, "busy-5"));
    ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
    const json end = endOfTheSale(station);
    EXPECT_EQ(end.value("status", json()), "FINISHED") << end.dump() << station.logTail().toStdString();
    EXPECT_EQ(end.value("isApproved", json()), false) << end.dump();

    EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
    EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
}

// Without screens, a sale whose PIN pad leaves its menu to the host waits for the HTTP client's
// choice (the prompt relay). The stop's abort releases that prompt: the program ends in order well
// within the prompt's own time, with code 0, and the point of sale, following its sale, is told
// the sale did not happen.
TEST(StopSignalsProcess, ASaleWaitingOnARelayedPromptEndsAndItsPointOfSaleLearnsIt)
{
    StationHome home;
    SimulatedStation station(home);
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARVEX_TEST_MENUS_TO_HOST"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, env));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    const json init = station.post(QStringLiteral("/v1/pinpad/init"),
                                   R"({"applicationName":"PDV","applicationVersion":"1.0",)"
                                   R"("activationCode":"777777777","enableUserInput":true})");
    ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();

    // Without a payment type the cardholder picks credit or debit; the PIN pad asks the host.
    json prompt = station.post(
        kSale, R"({"amount":3232,"paymentType":null,"installmentType":"None","merchantChargeId":"stop-relay"})");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (prompt.contains("userInput"))
            return true;
        prompt = station.post(kSale);
        return false;
    }, 60000)) << prompt.dump() << station.logTail().toStdString();
    EXPECT_EQ(prompt["userInput"].value("type", std::string()), "Options") << prompt.dump();

    ASSERT_NO_FATAL_FAILURE(sendSignal(station, SIGTERM));
    // Well within the prompt's own time (30 seconds for this menu).
    json end;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        end = station.post(kSale);
        return end.is_object() && end.value("status", json()) == "FINISHED";
    }, 15000)) << end.dump() << "\n" << endOf(station, 0) << "\n" << station.logTail().toStdString();
    EXPECT_EQ(end.value("isApproved", json()), false) << end.dump();
    EXPECT_FALSE(end.value("errors", json::array()).empty()) << end.dump();

    EXPECT_EQ(endOf(station, 15000), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
    EXPECT_TRUE(logContains(station, QStringLiteral("Sinal %1 recebido: o programa termina em ordem").arg(SIGTERM)))
        << station.logTail().toStdString();
    EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
    expectNoApprovedRow(station);
}

namespace {

// The first stop signal, with the request's administrative menu (`menu`, an ADM numbered 7) or a
// page over it open, ended the program in order: code 0, the ADM answered "not done" before the
// end (the answer lies in the answer folder), the lock gone, the log closed.
void expectTheMenuEndedInOrder(SimulatedStation &station, const StationHome &home, const ZevoroMap &menu)
{
    EXPECT_EQ(endOf(station, 20000), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
    const ZevoroMap answer = station.answerTo(menu, 1000);
    EXPECT_EQ(only(answer, {0, 1, 9, 30}),
              fields({{0, "ADM"}, {1, "7"}, {9, "1"}, {30, QStringLiteral("OPERAÇÃO CANCELADA")}}))
        << ::testing::PrintToString(answer);
    EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
    EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
    EXPECT_FALSE(logContains(station, QStringLiteral("recebido de novo"))) << "a second signal was needed";
}

} // namespace

// A point of sale's "ADM" has the administrative menu open on the screens, waiting for the
// operator's choice. The first signal leaves the menu without a method: the request is answered
// "not done" with the text of a cancelled operation, and the program ends in order with code 0,
// without waiting for anyone to close the menu.
TEST(StopSignalsProcess, AnAdministrativeMenuOfTheRequestFilesEndsWithTheFirstSignal)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        StationHome home;
        ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));

        // A probe of the start-up written twice may still be answered: the exchange takes that
        // answer away, so nothing is left to hold the menu's request back.
        ASSERT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "6"}})), {9}), fields({{9, "0"}}));
        const ZevoroMap menu = fields({{0, "ADM"}, {1, "7"}});
        station.writeRequest(menu);
        ASSERT_TRUE(screens.waitForPage(QStringLiteral("AppMenuPage")))
            << "on " << screens.page().toStdString() << "\n" << station.logTail().toStdString();

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, signalNumber));
        expectTheMenuEndedInOrder(station, home, menu);
    }
}

// A page the request's menu opens over itself, with the menu still waiting for its method: the
// cancellation's password page (the menu's own handler waits there for the app to open), the
// settings' password change, the pending list. The first signal ends the program in order, as
// with the menu alone: the request answered "not done", code 0, the lock gone.
TEST(StopSignalsProcess, APageOpenedFromTheRequestsMenuEndsInOrderWithTheFirstSignal)
{
    const struct
    {
        const char *name;
        int signalNumber;
        QList<QPair<QString, QString>> choices;
        QString page;
    } cases[] = {
        {"the cancellation's password, SIGTERM", SIGTERM,
         {{QStringLiteral("AppMenuPage"), QStringLiteral("Cancelamento")}}, QStringLiteral("AuthenticationPage")},
        {"the cancellation's password, SIGINT", SIGINT,
         {{QStringLiteral("AppMenuPage"), QStringLiteral("Cancelamento")}}, QStringLiteral("AuthenticationPage")},
        {"the settings' password change", SIGTERM,
         {{QStringLiteral("AppMenuPage"), QStringLiteral("Configurações")},
          {QStringLiteral("ConfigurationsApp"), QStringLiteral("Trocar Senha")},
          {QStringLiteral("AuthenticationPage"), QStringLiteral("902741")}},
         QStringLiteral("PasswordConfiguration")},
        {"the pending list", SIGINT,
         {{QStringLiteral("AppMenuPage"), QStringLiteral("Transações Pendentes")}}, QStringLiteral("PendingChargesPage")},
    };
    for (const auto &stop : cases) {
        SCOPED_TRACE(stop.name);
        StationHome home;
        ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, 777777777, 902741));
        const Screens screens(home.root.filePath(QStringLiteral("screens")));
        SimulatedStation station(home);
        ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(screens.environment()));
        ASSERT_EQ(only(station.exchange(fields({{0, "ATV"}, {1, "6"}})), {9}), fields({{9, "0"}}));
        // The start-up's pending list shows until it has read that nothing waits (on a busy
        // machine, after the program serves), then closes by itself: gone before the menu, so
        // that the page looked for below is the one the menu's last choice opens, never the
        // start-up's page of the same name.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return screens.pages().contains(QStringLiteral("PendingChargesPage")) && screens.page().isEmpty();
        }, 60000)) << "on " << screens.page().toStdString() << " after " << screens.pages().join(u',').toStdString()
                   << "\n" << station.logTail().toStdString();

        screens.chooseInTurn(stop.choices);
        const ZevoroMap menu = fields({{0, "ADM"}, {1, "7"}});
        station.writeRequest(menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens.choiceTaken() && screens.page() == stop.page; }, 60000))
            << "on " << screens.page().toStdString() << " with the choices left: " << screens.choicesLeft().toStdString()
            << "\n" << station.logTail().toStdString();

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, stop.signalNumber));
        expectTheMenuEndedInOrder(station, home, menu);
    }
}

// A stop signal at an instant of the start-up, from the moment the lock is taken: the program
// ends in order with code 0, its lock removed and its log closed. It ends at the start-up's next
// look, before the stage that follows: held before its local API, it never tries the API's port
// (the test takes that port meanwhile, and a start-up that went on would end saying it is taken),
// and the console never says the program runs. The start-up is held at each instant by the
// program's test-only hold, which the test lets go once the signal is sent.
TEST(StopSignalsProcess, AStopSignalDuringTheStartUpEndsTheProgramInOrder)
{
    const struct
    {
        const char *name;
        const char *stage;
        QStringList options;
        int signalNumber;
    } cases[] = {
        {"just after the lock, before the log", "lock", {QStringLiteral("--no-gui")}, SIGTERM},
        {"the screens made, the local API not yet", "screens", {}, SIGINT},
        {"the local API listening, with screens", "api", {}, SIGTERM},
        {"the local API listening, without screens", "api", {QStringLiteral("--no-gui")}, SIGINT},
    };
    for (const auto &stop : cases) {
        SCOPED_TRACE(stop.name);
        StationHome home;
        SimulatedStation station(home);
        const QString held = home.root.filePath(QStringLiteral("start-held"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("TARVEX_TEST_START_HOLD"), QLatin1String(stop.stage) + u':' + held);
        ASSERT_NO_FATAL_FAILURE(station.start(stop.options, env));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(held); }, 60000))
            << endOf(station, 0) << station.errors.constData();
        ASSERT_TRUE(QFileInfo::exists(home.lockFile()));
        QTcpServer apiPort;
        if (QLatin1String(stop.stage) != QLatin1String("api"))
            ASSERT_TRUE(apiPort.listen(QHostAddress::LocalHost, station.port)) << apiPort.errorString().toStdString();

        ASSERT_NO_FATAL_FAILURE(sendSignal(station, stop.signalNumber));
        QFile::remove(held);
        EXPECT_EQ(endOf(station), "exit code 0") << station.errors.constData() << station.logTail().toStdString();
        EXPECT_FALSE(station.errors.contains("da API local está em uso")) << station.errors.constData();
        EXPECT_FALSE(station.errors.contains("TefStation em execução")) << station.errors.constData();
        EXPECT_FALSE(QFileInfo::exists(home.lockFile()));
        EXPECT_EQ(lastLogMessage(station), "Aplicacao encerrada: 0") << station.logTail().toStdString();
        EXPECT_TRUE(logContains(station, QStringLiteral("Sinal %1 recebido: o programa termina em ordem")
                                             .arg(stop.signalNumber)))
            << station.logTail().toStdString();
    }
}
