// TefStation without screens on one and on two CPUs, as on a small virtual machine or a program
// confined with taskset: the built program as a child process over the simulators, in a fresh home,
// driven through its local API as a point-of-sale program drives it. The activation answers, an
// accepted sale starts and waits for the card, and the sale's abort is answered within a few
// seconds, ending the sale unapproved and without a charge.

#include "SimulatedStation.h"
#include "StationProcess.h"
#include "StationTestSupport.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace stationtest;
using nlohmann::json;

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

TEST(FewCpusProcess, TwoCpusAbortTheSaleWaitingForTheCard)
{
    const QList<int> allowed = allowedCpus();
    if (allowed.size() < 2)
        GTEST_SKIP() << "this process may use one CPU only";
    abortOfASaleWaitingForTheCard(allowed.mid(allowed.size() - 2));
}

} // namespace
