// TefStation on one and on two CPUs, as on a small virtual machine or a program confined with
// taskset: the built program as a child process over the simulators, in a fresh home, driven
// through its local API as a point-of-sale program drives it. Without screens the activation
// answers, an accepted sale starts and waits for the card, and the sale's abort is answered within
// a few seconds, ending the sale unapproved and without a charge. With screens on one CPU, a sale
// waiting for the card does not keep the other front ends' work waiting.

#include "SimulatedStation.h"
#include "StationProcess.h"
#include "StationScreens.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "StationTestSupport.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace stationtest;
using nlohmann::json;
using tarvex::zevoro::firstValue;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;

namespace {

constexpr quint32 kActivationCode = 777777777;
constexpr int kAborted = 13;

json parsed(const QByteArray &body)
{
    return json::parse(body.toStdString(), nullptr, false);
}

std::string text(const QList<int> &cpus)
{
    QStringList names;
    for (int cpu : cpus)
        names << QString::number(cpu);
    return names.join(QLatin1Char(',')).toStdString();
}

void abortOfASaleWaitingForTheCard(const QList<int> &cpus)
{
    SCOPED_TRACE("CPUs " + text(cpus));
    StationHome home;
    SimulatedStation station(home);
    station.cpus = cpus;
    QProcessEnvironment held;
    // Never created: the simulated card read waits until an abort ends it.
    held.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), home.root.filePath(QStringLiteral("card-inserted")));
    ASSERT_NO_FATAL_FAILURE(station.start({QStringLiteral("--no-gui")}, held));
    ASSERT_TRUE(station.serving()) << station.errors.constData();

    // A client of today's version: its first request sets the administrator password, and every
    // request carries it.
    const QByteArray code = QByteArray::number(kActivationCode);
    const SimulatedStation::Headers client{
        {"partnerApptoken", "pdv-token"},
        {"applicationName", "PDV"},
        {"applicationVersion", "1.4.0"},
        {"activationCode", code},
        {"AdministrativePassword",
         QByteArray::number(tarvex::EncryptionHelper().simpleNumberEncrypt(482619, kActivationCode))}};
    const auto post = [&](const QString &path, const QByteArray &body = {}, int timeoutMs = 30000) {
        return station.send("POST", path, body, client, timeoutMs);
    };

    const auto [initStatus, init] =
        post(QStringLiteral("/v1/pinpad/init"),
             R"({"applicationName":"PDV","applicationVersion":"1.4.0","activationCode":")" + code + R"("})");
    ASSERT_EQ(initStatus, 200) << init.constData() << "\n" << station.logTail().toStdString();
    ASSERT_EQ(parsed(init).value("success", false), true) << init.constData();

    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto [saleStatus, started] =
        post(sale, R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"pdv-1"})");
    ASSERT_EQ(saleStatus, 200) << started.constData();
    ASSERT_EQ(parsed(started).value("status", std::string()), "STARTING_TRANSACTION") << started.constData();
    json progress;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = parsed(post(sale).second);
        return progress.is_object() && progress.value("status", std::string()) == "CHECK_CARD_EVENT";
    }, 60000)) << "the accepted sale never came to wait for the card: " << progress.dump() << "\n"
               << station.logTail().toStdString();

    const auto [abortStatus, abort] = post(QStringLiteral("/v1/charge/authorization/abort"), {}, 15000);
    ASSERT_EQ(abortStatus, 200) << abort.constData() << "\n" << station.logTail().toStdString();
    EXPECT_EQ(parsed(abort).value("success", false), true) << abort.constData();

    json ended;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ended = parsed(post(sale).second);
        return ended.is_object() && ended.value("status", std::string()) == "FINISHED";
    }, 30000)) << ended.dump();
    EXPECT_EQ(ended["success"], false) << ended.dump();
    EXPECT_NE(ended["isApproved"], true) << ended.dump();
    ASSERT_TRUE(ended["errors"].is_array() && !ended["errors"].empty()) << ended.dump();
    EXPECT_EQ(ended["errors"][0]["errorCode"], kAborted) << ended.dump();
    const json charges = parsed(post(QStringLiteral("/v1/charge?currentPage=0&pageSize=10")).second);
    ASSERT_TRUE(charges["charges"].is_array()) << charges.dump();
    EXPECT_TRUE(charges["charges"].empty()) << charges.dump();
}

TEST(FewCpusProcess, OneCpuActivatesStartsTheSaleAndAbortsIt)
{
    const QList<int> allowed = allowedCpus();
    ASSERT_FALSE(allowed.isEmpty());
    abortOfASaleWaitingForTheCard({allowed.last()});
}

// With screens on one CPU: the point of sale sells through the files, then, before it confirms
// that sale, a sale of the local API comes to wait for the card (it holds a thread of the shared
// pool while it waits). The files' confirmation, the status request and the waiting sale's abort
// are answered meanwhile; the confirmed sale is the only one stored.
TEST(FewCpusProcess, OneCpuWithScreensAnswersWhileASaleWaitsForTheCard)
{
    const QList<int> allowed = allowedCpus();
    ASSERT_FALSE(allowed.isEmpty());
    StationHome home;
    ASSERT_NO_FATAL_FAILURE(activateWithoutScreens(home, kActivationCode, 482619));

    const Screens screens(home.root.filePath(QStringLiteral("screens")));
    SimulatedStation station(home);
    station.cpus = {allowed.last()};
    QProcessEnvironment env = screens.environment();
    // While this file is missing the simulated card reads wait for it, or for an abort.
    const QString cardInserted = home.root.filePath(QStringLiteral("card-inserted"));
    env.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), cardInserted);
    ASSERT_NO_FATAL_FAILURE(station.startReadyToSell(env));

    // The point of sale's sale through the files, the card at hand; not confirmed yet.
    {
        QFile inserted(cardInserted);
        ASSERT_TRUE(inserted.open(QIODevice::WriteOnly));
    }
    const ZevoroMap filesSale = station.exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}}));
    ASSERT_EQ(firstValue(filesSale, 9), "0") << ::testing::PrintToString(filesSale);
    const QString filesNsu = firstValue(filesSale, 12);
    ASSERT_TRUE(QFile::remove(cardInserted));

    const QString sale = QStringLiteral("/v1/charge/authorization");
    const json started =
        station.post(sale, R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"one-cpu"})");
    ASSERT_TRUE(started.is_object() && started.value("errors", json::array()).empty()) << started.dump();
    json progress;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = station.post(sale);
        return progress.is_object() && progress.value("status", std::string()) == "CHECK_CARD_EVENT";
    }, 60000)) << "the accepted sale never came to wait for the card: " << progress.dump() << "\n"
               << station.logTail().toStdString();

    // Bounded: the sale waits for the card until its abort, which comes after.
    const ZevoroMap confirmed = station.exchange(fields({{0, "CNF"}, {1, "2"}}), 15000);
    EXPECT_EQ(firstValue(confirmed, 9), "0") << "the files' confirmation: " << ::testing::PrintToString(confirmed);

    const auto [statusCode, status] = station.send("POST", QStringLiteral("/v1/status"), {}, {}, 15000);
    EXPECT_EQ(statusCode, 200) << "the status request was not answered\n" << station.logTail().toStdString();
    EXPECT_EQ(parsed(status).value("status", std::string()), "Initialized") << status.constData();

    const auto [abortCode, abort] = station.send("POST", QStringLiteral("/v1/charge/authorization/abort"), {}, {}, 15000);
    ASSERT_EQ(abortCode, 200) << "the abort was not answered\n" << station.logTail().toStdString();
    EXPECT_EQ(parsed(abort).value("success", false), true) << abort.constData();

    const json ended = station.poll(sale);
    EXPECT_EQ(ended.value("status", std::string()), "FINISHED") << ended.dump();
    EXPECT_NE(ended.value("isApproved", false), true) << ended.dump();
    ASSERT_TRUE(ended["errors"].is_array() && !ended["errors"].empty()) << ended.dump();
    EXPECT_EQ(ended["errors"][0]["errorCode"], kAborted) << ended.dump();
    const QList<QVariantMap> stored = station.rows();
    ASSERT_EQ(stored.size(), 1) << "only the files' sale is stored";
    EXPECT_EQ(stored.front().value("chargeNsu").toString(), filesNsu);
    EXPECT_EQ(stored.front().value("operationStatus").toInt(), int(tarvex::OperationStatus::PROCESSED));
}

TEST(FewCpusProcess, TwoCpusAbortTheSaleWaitingForTheCard)
{
    const QList<int> allowed = allowedCpus();
    if (allowed.size() < 2)
        GTEST_SKIP() << "this process may use one CPU only";
    abortOfASaleWaitingForTheCard(allowed.mid(allowed.size() - 2));
}

} // namespace
