// TefStation without screens, sent request bodies that no point of sale writes: nested a few
// hundred thousand levels deep, or larger than any request. On every route that reads a body each
// one is refused at once (-2000; on the payment routes final and not approved, as a body that
// cannot be read is), before and after the initialisation, with the prompt relay busy or not, and
// the body is never quoted. The program goes on: /v1/status answers, and a sale held meanwhile
// still reaches its end.

#include "SimulatedStation.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

using namespace stationtest;
using nlohmann::json;

namespace {

const QString kSale = QStringLiteral("/v1/charge/authorization");

QByteArray nested(int depth, const QByteArray &inner = {})
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

const struct
{
    const char *name;
    QByteArray body;
} kOutsizedBodies[] = {
    {"300 000 brackets deep", nested(300000)},
    {"a sale with a member 300 000 brackets deep",
     R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"deep","x":)"
         + nested(300000, "1") + "}"},
    {"a sale of 70 000 bytes",
     R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":")" + QByteArray(70000, 'x')
         + R"("})"},
};

const struct
{
    QString path;
    bool payment;
} kRoutesThatReadABody[] = {
    {kSale, true},
    {QStringLiteral("/v1/charge/preauthorization"), true},
    {QStringLiteral("/v1/charge/preauthorization?nsu=111"), true},
    {QStringLiteral("/v1/charge/capture"), true},
    {QStringLiteral("/v1/pinpad/init"), false},
    {QStringLiteral("/v1/pinpad/input/datapicker"), false},
};

// How the program stands, for a failure's message.
std::string programState(SimulatedStation &station)
{
    QProcess &process = station.process();
    if (!process.waitForFinished(1000) && process.state() != QProcess::NotRunning)
        return "program running";
    if (process.exitStatus() == QProcess::CrashExit)
        return "program ended by signal " + std::to_string(process.exitCode());
    return "program ended with code " + std::to_string(process.exitCode());
}

// Each outsized body on each route that reads one is refused at once, and the program still answers.
void expectEveryOutsizedBodyRefused(SimulatedStation &station, const char *initialised)
{
    for (const auto &route : kRoutesThatReadABody) {
        for (const auto &outsized : kOutsizedBodies) {
            SCOPED_TRACE(route.path.toStdString() + ", " + outsized.name);
            const auto [status, body] = station.send("POST", route.path, outsized.body);
            ASSERT_EQ(status, 400) << body.left(400).constData() << "\n" << programState(station);
            EXPECT_LT(body.size(), 2000) << "the answer quotes the body";
            const json answer = json::parse(body.toStdString(), nullptr, false);
            ASSERT_TRUE(answer.is_object()) << body.constData();
            const json errors = answer.value("errors", json::array());
            ASSERT_EQ(errors.size(), 1u) << answer.dump();
            EXPECT_EQ(errors[0].value("errorCode", 0), -2000) << answer.dump();
            if (route.payment) {
                EXPECT_EQ(answer.value("status", json()), "FINISHED") << answer.dump();
                EXPECT_EQ(answer.value("isApproved", json()), false) << answer.dump();
            }
            const json serving = station.post(QStringLiteral("/v1/status"));
            EXPECT_EQ(serving.value("status", json()), initialised) << serving.dump();
        }
    }
    ASSERT_EQ(station.process().state(), QProcess::Running) << station.errors.constData();
}

void createFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(RequestBodyBoundsProcess, OutsizedBodiesAreRefusedAtOnceAndTheProgramGoesOn)
{
    StationHome home;
    SimulatedStation station(home);
    const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), cardInserted);
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, env));
    ASSERT_TRUE(station.serving()) << station.errors.constData();

    {
        SCOPED_TRACE("before the initialisation");
        ASSERT_NO_FATAL_FAILURE(expectEveryOutsizedBodyRefused(station, "NotInitialized"));
    }

    const json init = station.post(QStringLiteral("/v1/pinpad/init"),
                                   R"({"applicationName":"PDV","applicationVersion":"1.0",)"
                                   R"("activationCode":"777777777","enableUserInput":true})");
    ASSERT_TRUE(init.is_object() && init.value("success", false)) << init.dump() << station.logTail().toStdString();

    {
        SCOPED_TRACE("a sale held");
        const QByteArray sale =
            R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"held-1"})";
        const json started = station.post(kSale, sale);
        ASSERT_TRUE(started.value("errors", json::array()).empty()) << started.dump();
        json progress;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            progress = station.post(kSale);
            return progress.value("status", json()) == "CHECK_CARD_EVENT";
        }, 60000)) << progress.dump() << station.logTail().toStdString();

        ASSERT_NO_FATAL_FAILURE(expectEveryOutsizedBodyRefused(station, "Initialized"));

        // The held sale's own request still reaches it, and then its end.
        EXPECT_EQ(station.post(kSale, sale).value("status", json()), "CHECK_CARD_EVENT");
        ASSERT_NO_FATAL_FAILURE(createFile(cardInserted));
        json end;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            end = station.post(kSale, sale);
            return end.value("status", json()) == "FINISHED";
        }, 60000)) << end.dump() << station.logTail().toStdString();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_EQ(end.value("charge", json::object()).value("merchantChargeId", std::string()), "held-1") << end.dump();
        EXPECT_EQ(station.rows().size(), 1);
    }

    {
        SCOPED_TRACE("the prompt relay busy");
        // The card read holds again.
        ASSERT_TRUE(QFile::remove(cardInserted));
        // A wait for the card through the relay holds it until the card comes (sent again when
        // it came second to the probe and was answered busy itself).
        QNetworkReply *waiting = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (!waiting || waiting->isFinished()) {
                if (waiting)
                    waiting->deleteLater();
                waiting = station.sendWithoutWaiting("POST", QStringLiteral("/v1/pinpad/input/events?magnetic_stripe=true"));
                QTest::qWait(100);
            }
            const json probe = station.post(QStringLiteral("/v1/charge"));
            const json errors = probe.value("errors", json::array());
            return !waiting->isFinished() && errors.size() == 1 && errors[0].value("errorCode", 0) == -1958;
        }, 30000)) << station.logTail().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectEveryOutsizedBodyRefused(station, "Initialized"));
        ASSERT_NO_FATAL_FAILURE(createFile(cardInserted));
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->isFinished(); }, 30000));
        EXPECT_EQ(statusAndBody(waiting).first, 200);
    }

    // No body reached the log.
    const QString log = station.logTail(100000);
    EXPECT_FALSE(log.contains(QStringLiteral("[[[[[[[[")));
    EXPECT_FALSE(log.contains(QStringLiteral("xxxxxxxx")));
    EXPECT_EQ(station.process().state(), QProcess::Running);
}
