// How the program ends: the daily restart and the tray's restart wait for a running payment with
// the event loop running, end the loop with their code, and a watchdog ends a hung shut-down
// through the terminate seam. Also the device-signal handlers.

#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "ZevoroTestSupport.h"

#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/ProgramExit.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QTimer>

#include <condition_variable>

using namespace tarvex;
using namespace std::chrono_literals;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;

using zevorotest::RecordingTerminator;

namespace {

TEST(ProgramExitRestart, WithoutPaymentEndsTheLoopWithTheCodeAtOnce)
{
    auto terminator = std::make_shared<RecordingTerminator>();
    ProgramExit programExit([] { return false; }, terminator);
    programExit.setForcedEndDelay(10s);
    int exitCode = 0;
    DailyRestartHandler handler{exitCode, programExit};

    tarvex::test::LogCapture log;
    QTimer::singleShot(0, [&] { handler(); });
    EXPECT_EQ(QCoreApplication::exec(), ExitCodeEnum::TIMEOUT_MIDNIGHT);
    EXPECT_EQ(exitCode, 106);
    EXPECT_FALSE(log.all().contains(QStringLiteral("Aguardando")));
    // The watchdog waits; the test plays the program that ended in time.
    EXPECT_TRUE(programExit.watchdog().isArmed());
    programExit.watchdog().cancel();
    EXPECT_TRUE(terminator->codes.empty());
}

// The wait is logged once, however many times it looks again, and says what it waits for: a
// stop (SIGTERM, Ctrl+C) ends the program, the other ends start it again.
TEST(ProgramExitRestart, WaitsForTheRunningPaymentWithTheEventLoopServingAndLogsTheWaitOnce)
{
    const QString restartWait = QStringLiteral("Aguardando transação terminar para reiniciar");
    const QString stopWait = QStringLiteral("Aguardando a operação em andamento terminar para encerrar");
    const struct
    {
        const char *name;
        int code;
        QString logged;
        QString notLogged;
    } cases[] = {
        {"daily restart", ExitCodeEnum::TIMEOUT_MIDNIGHT, restartWait, stopWait},
        {"tray restart", ExitCodeEnum::RESTART_REQUESTED, restartWait, stopWait},
        {"stop signal", exitcodes::Stopped, stopWait, restartWait},
    };
    for (const auto &end : cases) {
        SCOPED_TRACE(end.name);
        std::atomic<bool> payment{true};
        auto terminator = std::make_shared<RecordingTerminator>();
        ProgramExit programExit([&] { return payment.load(); }, terminator);
        programExit.setPollInterval(5ms);

        // Events keep flowing while it waits: a timer of the "payment" ends the sale after the
        // wait has looked again several times.
        int served = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++served == 10)
                payment = false;
        });
        tick.start(5);
        tarvex::test::LogCapture log;
        QTimer::singleShot(0, [&] { programExit.request(end.code); });
        EXPECT_EQ(QCoreApplication::exec(), end.code);
        tick.stop();
        programExit.watchdog().cancel();

        EXPECT_GE(served, 10);
        EXPECT_EQ(log.lines(QtInfoMsg).filter(end.logged).size(), 1) << log.all().toStdString();
        EXPECT_EQ(log.count(end.logged), 1) << "nothing more at each look: " << log.all().toStdString();
        EXPECT_FALSE(log.contains(end.notLogged)) << log.all().toStdString();
        EXPECT_TRUE(terminator->codes.empty());
    }
}

TEST(ProgramExitRestart, TrayRestartWaitsTheSameWayAndTheFirstCodeHolds)
{
    std::atomic<bool> payment{true};
    auto terminator = std::make_shared<RecordingTerminator>();
    ProgramExit programExit([&] { return payment.load(); }, terminator);
    programExit.setPollInterval(5ms);
    QList<int> requested;
    QList<int> joined;
    QObject::connect(&programExit, &ProgramExit::exitRequested, [&](int code) { requested << code; });
    QObject::connect(&programExit, &ProgramExit::waitJoined, [&](int code) { joined << code; });

    QTimer::singleShot(0, [&] { programExit.request(ExitCodeEnum::RESTART_REQUESTED); });
    QTimer::singleShot(20, [&] { programExit.request(ExitCodeEnum::TIMEOUT_MIDNIGHT); });
    QTimer::singleShot(40, [&] {
        EXPECT_TRUE(requested.isEmpty()) << "no end while the sale runs";
        payment = false;
    });
    EXPECT_EQ(QCoreApplication::exec(), 101);
    programExit.watchdog().cancel();
    EXPECT_EQ(requested, QList<int>{101});
    EXPECT_EQ(joined, QList<int>{106}) << "the later end is told it waits too";
}

// A stop asked for while a restart, an update or the daily restart waits for the running payment:
// the wait goes on and ends with the stop's code, the loader not starting again a program told to
// stop. A restart asked for while a stop waits leaves the stop's code, and is told it waits with
// it. The wait is announced once, with the code that started it.
TEST(ProgramExitRestart, AStopTakesThePlaceOfARestartThatWaits)
{
    const struct
    {
        const char *name;
        int first;
        int then;
        int expected;
        QList<int> joined;
    } cases[] = {
        {"tray restart, then a stop", ExitCodeEnum::RESTART_REQUESTED, exitcodes::Stopped, exitcodes::Stopped, {}},
        {"update, then a stop", ExitCodeEnum::UPDATE_REQUESTED, exitcodes::Stopped, exitcodes::Stopped, {}},
        {"daily restart, then a stop", ExitCodeEnum::TIMEOUT_MIDNIGHT, exitcodes::Stopped, exitcodes::Stopped, {}},
        {"a stop, then the tray restart", exitcodes::Stopped, ExitCodeEnum::RESTART_REQUESTED, exitcodes::Stopped,
         {ExitCodeEnum::RESTART_REQUESTED}},
    };
    for (const auto &end : cases) {
        SCOPED_TRACE(end.name);
        std::atomic<bool> payment{true};
        auto terminator = std::make_shared<RecordingTerminator>();
        ProgramExit programExit([&] { return payment.load(); }, terminator);
        programExit.setPollInterval(5ms);
        QList<int> waits;
        QList<int> joined;
        QList<int> requested;
        QObject::connect(&programExit, &ProgramExit::waitStarted, [&](int code) { waits << code; });
        QObject::connect(&programExit, &ProgramExit::waitJoined, [&](int code) { joined << code; });
        QObject::connect(&programExit, &ProgramExit::exitRequested, [&](int code) { requested << code; });

        QTimer::singleShot(0, [&] { programExit.request(end.first); });
        QTimer::singleShot(20, [&] {
            EXPECT_TRUE(programExit.isWaiting());
            programExit.request(end.then);
        });
        QTimer::singleShot(40, [&] {
            EXPECT_TRUE(requested.isEmpty()) << "no end while the sale runs";
            payment = false;
        });
        EXPECT_EQ(QCoreApplication::exec(), end.expected);
        programExit.watchdog().cancel();
        EXPECT_EQ(requested, QList<int>{end.expected});
        EXPECT_EQ(waits, QList<int>{end.first});
        EXPECT_EQ(joined, end.joined);
        EXPECT_FALSE(programExit.isWaiting());
    }
}

// A second stop signal: the end no longer waits for the running payment, and ends with the stop's
// code also when a restart was waiting. The watchdog is armed for the shut-down, and once the
// loop has been asked to end a further request changes nothing.
TEST(ProgramExitRestart, AnEndAskedNowStopsWaitingForThePaymentAndTheFirstCodeHolds)
{
    for (const bool askedBefore : {true, false}) {
        SCOPED_TRACE(askedBefore ? "while a restart waits" : "first request");
        auto terminator = std::make_shared<RecordingTerminator>();
        ProgramExit programExit([] { return true; }, terminator);
        programExit.setPollInterval(5ms);
        QList<int> requested;
        QObject::connect(&programExit, &ProgramExit::exitRequested, [&](int code) { requested << code; });

        tarvex::test::LogCapture log;
        int polls = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++polls == 3)
                programExit.requestNow(0);
        });
        QTimer::singleShot(0, [&] {
            if (askedBefore)
                programExit.request(ExitCodeEnum::RESTART_REQUESTED);
            tick.start(5);
        });
        const int expected = 0;
        EXPECT_EQ(QCoreApplication::exec(), expected);
        tick.stop();
        programExit.requestNow(ExitCodeEnum::TIMEOUT_MIDNIGHT);
        programExit.request(ExitCodeEnum::TIMEOUT_MIDNIGHT);

        EXPECT_EQ(requested, QList<int>{expected});
        EXPECT_TRUE(programExit.watchdog().isArmed());
        programExit.watchdog().cancel();
        EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("Encerrando sem esperar a transação terminar")).size(), 1);
        EXPECT_TRUE(terminator->codes.empty());
    }
}

TEST(ProgramExitRestart, WatchdogEndsAHungShutDownWithTheSameCode)
{
    auto terminator = std::make_shared<RecordingTerminator>();
    {
        ShutdownWatchdog watchdog(terminator);
        watchdog.arm(106, 20ms);
        ASSERT_TRUE(terminator->waitForCode(5s));
    }
    EXPECT_EQ(terminator->codes, std::vector<int>{106});

    // Called off in time: nothing happens.
    auto calm = std::make_shared<RecordingTerminator>();
    {
        ShutdownWatchdog watchdog(calm);
        watchdog.arm(101, 10s);
    }
    EXPECT_TRUE(calm->codes.empty());
}

class DeviceHandlersTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        facade = std::make_unique<FakeFacade>();
    }
    void TearDown() override
    {
        facade.reset();
        DatabaseTest::TearDown();
    }

    // A device of a given kind; only its kind is asked.
    std::shared_ptr<IPaymentDevice> deviceOfType(DeviceType::CODE type)
    {
        auto simulator = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        simulator->setDeviceType(type);
        return simulator;
    }

    std::unique_ptr<FakeFacade> facade;
};

TEST_F(DeviceHandlersTest, PinpadGoneMarksTheSerialNumberAndReconfiguresTheLog)
{
    struct Case { const char *stored; DeviceType::CODE type; const char *expected; bool reconfigured; };
    const Case cases[] = {
        {R"({"model":"PPC930","serialNumber":"123"})", DeviceType::Pinpad,
         R"({"model":"PPC930","serialNumber":"NONE"})", true},
        {R"({"serialNumber":"123","b":1,"a":[2]})", DeviceType::Pinpad, R"({"a":[2],"b":1,"serialNumber":"NONE"})", true},
        {R"({"model":"PPC930","serialNumber":"123"})", DeviceType::Simulated,
         R"({"model":"PPC930","serialNumber":"123"})", false},
        {R"({"model":"PPC930"})", DeviceType::Pinpad, R"({"model":"PPC930"})", false},
        {R"(["serialNumber"])", DeviceType::Pinpad, R"(["serialNumber"])", false},
        {"not json", DeviceType::Pinpad, "not json", false},
    };
    for (const Case &c : cases) {
        store(QStringLiteral("terminalInfo"), QString::fromLatin1(c.stored));
        facade->device = deviceOfType(c.type);
        int reconfigured = 0;
        DeviceDisconnectedHandler handler{*facade, *facade->unitOfWork, [&] { ++reconfigured; }};
        handler();
        EXPECT_EQ(stored(QStringLiteral("terminalInfo")), QString::fromLatin1(c.expected)) << c.stored;
        EXPECT_EQ(reconfigured, c.reconfigured ? 1 : 0) << c.stored;
    }
    // No device, no row: nothing written.
    facade->device.reset();
    store(QStringLiteral("terminalInfo"), QStringLiteral(R"({"serialNumber":"9"})"));
    DeviceDisconnectedHandler{*facade, *facade->unitOfWork, {}}();
    EXPECT_EQ(stored(QStringLiteral("terminalInfo")), QStringLiteral(R"({"serialNumber":"9"})"));
}

} // namespace
