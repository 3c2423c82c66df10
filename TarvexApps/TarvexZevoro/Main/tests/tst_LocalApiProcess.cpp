// The local HTTPS API of TefStation started as a child process over the simulators, driven by a
// client that trusts only the certificate the program made for itself at its first start.

#include "StationProcess.h"
#include "StationTestSupport.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using namespace stationtest;
using nlohmann::json;

namespace {

const QString kProgram = QStringLiteral(TEFSTATION_PROGRAM);

struct Station
{
    StationHome home;
    quint16 port = freeLocalPort();
    QProcess process;
    QByteArray errors;
    QSslCertificate pinned;
    QNetworkAccessManager manager;

    explicit Station(const QStringList &extra = {}, bool simulated = true)
    {
        QProcessEnvironment env = home.environment();
        if (simulated)
            env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        EXPECT_TRUE(startStation(process, env, port, extra));
    }
    ~Station() { killStation(process); }

    bool waitFor(const QByteArray &text, int timeoutMs = 60000)
    {
        return waitForOutput(process, errors, text, timeoutMs);
    }

    // Started and serving (started again on another port if its own was taken meanwhile): the
    // certificate it made is read for pinning.
    bool serving()
    {
        if (!waitUntilServing(process, errors, port))
            return false;
        pinned = localApiCertificate(home);
        return !pinned.isNull();
    }

    std::pair<int, QByteArray> send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        return statusAndBody(sendPinned(manager, port, pinned, method, path, body, {}, 30000));
    }
    json post(const QString &path, const QByteArray &body = {})
    {
        return json::parse(send("POST", path, body).second.toStdString(), nullptr, false);
    }
    // Repeats the request until the answer is final (bounded).
    json poll(const QString &path, const QByteArray &body, const char *finalStatus)
    {
        json answer = post(path, body);
        for (int i = 0; i < 600 && answer.value("status", json()) != finalStatus && !answer.contains("userInput"); ++i) {
            QTest::qWait(20);
            answer = post(path);
        }
        return answer;
    }
};

TEST(LocalApiProcess, WholeSaleOverTheSimulators)
{
    Station station({QStringLiteral("--no-gui")});
    ASSERT_TRUE(station.serving()) << station.errors.constData();

    EXPECT_EQ(station.post("/v1/status").dump(), R"({"errors":[],"production":true,"status":"NotInitialized","success":true})");
    // Before the initialisation the guarded routes refuse.
    EXPECT_EQ(station.post("/v1/charge")["errors"][0]["errorCode"], -1000);

    // An activation code the terminal-management service does not know: an error of the API that
    // names the code, not the network; nothing is initialised.
    const auto [unknownStatus, unknownBody] = station.send(
        "POST", "/v1/pinpad/init", R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"123456789"})");
    const json unknown = json::parse(unknownBody.toStdString(), nullptr, false);
    EXPECT_EQ(unknownStatus, 400) << unknownBody.constData();
    EXPECT_EQ(unknown.value("success", true), false) << unknownBody.constData();
    ASSERT_EQ(unknown.value("errors", json::array()).size(), 1u) << unknownBody.constData();
    EXPECT_EQ(unknown["errors"][0]["errorCode"], -1991) << unknownBody.constData();
    // The message is the code's own text, the description what went wrong.
    const auto words = [&](const char *field) {
        return QString::fromStdString(unknown["errors"][0].value(field, std::string())).simplified().toStdString();
    };
    EXPECT_EQ(words("description"), "CÓDIGO ATIVAÇÃO DESCONHECIDO") << unknownBody.constData();
    EXPECT_EQ(words("message"), "ATIVAÇÃO FALHOU") << unknownBody.constData();
    EXPECT_EQ(station.post("/v1/status")["status"], "NotInitialized");

    const json init = station.post("/v1/pinpad/init", R"({"applicationName":"PDV","applicationVersion":"1.0",)"
                                                      R"("activationCode":"777777777"})");
    ASSERT_EQ(init.value("success", false), true) << init.dump();
    EXPECT_EQ(station.post("/v1/status")["status"], "Initialized");

    EXPECT_EQ(station.post("/v1/charge/authorization/abort").dump(), R"({"errors":[],"success":true})");

    const json sale = station.poll("/v1/charge/authorization",
                                   R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"pdv-1"})", "FINISHED");
    ASSERT_EQ(sale.value("status", json()), "FINISHED") << sale.dump();
    ASSERT_TRUE(sale["charge"].is_object()) << sale.dump();
    const QString nsu = QString::fromStdString(sale["charge"]["nsu"].get<std::string>());
    EXPECT_EQ(sale["charge"]["merchantChargeId"], "pdv-1");
    EXPECT_EQ(sale["success"], true) << sale.dump();
    EXPECT_EQ(sale["charge"]["cardNumber"], "411111******1111");

    const json pending = station.post("/v1/charge/pending?currentPage=0&pageSize=10");
    EXPECT_TRUE(pending["charges"].is_array()) << pending.dump();
    const json confirmed = station.post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
    EXPECT_TRUE(confirmed.contains("confirmed")) << confirmed.dump();
    const json list = station.post("/v1/charge?currentPage=0&pageSize=10");
    ASSERT_TRUE(list["charges"].is_array()) << list.dump();
    EXPECT_GE(list["charges"].size(), 1u);

    const json canceled = station.poll(QStringLiteral("/v1/charge/cancelation?nsu=") + nsu, {}, "FINISHED");
    EXPECT_EQ(canceled.value("status", json()), "FINISHED") << canceled.dump();
    EXPECT_TRUE(canceled.contains("canceled")) << canceled.dump();

    // The sale's own refusal is the route's answer, HTTP 200 with its error.
    const auto [reversalStatus, reversalBody] = station.send("POST", "/v1/charge/reversal?nsu=999999");
    EXPECT_EQ(reversalStatus, 200) << reversalBody.constData();
    const json reversal = json::parse(reversalBody.toStdString(), nullptr, false);
    EXPECT_EQ(reversal.value("canceled", json()), false) << reversal.dump();
    EXPECT_EQ(reversal.value("success", json()), false) << reversal.dump();
    const json reversalErrors = reversal.value("errors", json::array());
    EXPECT_EQ(reversalErrors.size() == 1 ? reversalErrors[0].value("errorCode", 0) : 0, -1987) << reversal.dump();
    const json closing = station.post("/v1/reports/closing");
    EXPECT_TRUE(closing["charges"].is_array()) << closing.dump();

    // Bad input is refused with the envelope, naming no part of the body.
    const auto [badStatus, badBody] = station.send("POST", "/v1/pinpad/input/datapicker", R"({"menu":)");
    EXPECT_EQ(badStatus, 400);
    EXPECT_EQ(json::parse(badBody.toStdString())["errors"][0]["errorCode"], -2000);
    const auto [nsuStatus, nsuBody] = station.send("POST", "/v1/charge/reversal?nsu=12x");
    EXPECT_EQ(nsuStatus, 400);
    EXPECT_EQ(json::parse(nsuBody.toStdString())["errors"][0]["errorCode"], -1968);
}

TEST(LocalApiProcess, PortTakenEndsTheStartUp)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    StationHome home;
    QProcess process;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(kProgram, {QStringLiteral("--no-gui"), QStringLiteral("--http-port"), QString::number(holder.serverPort())});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 1) << errors.constData();
    EXPECT_TRUE(errors.contains(QStringLiteral("A porta %1 da API local está em uso.").arg(holder.serverPort()).toUtf8()))
        << errors.constData();
    EXPECT_FALSE(errors.contains("TefStation em execução"));
}

TEST(LocalApiProcess, NoHttpOpensNoPort)
{
    Station station({QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
    ASSERT_TRUE(station.waitFor("TefStation em execução")) << station.errors.constData();
    // Asked of the child itself: the port it was given is held by nobody, and any other program
    // of the machine may be listening there by now.
    EXPECT_EQ(listeningPorts(station.process.processId()), QList<quint16>());
    EXPECT_FALSE(QFile::exists(QDir(station.home.home()).filePath(QStringLiteral("AppData/"))
                               + QLatin1String(tarvex::LocalApiCertificate::kKeyFileName)));
}

TEST(LocalApiProcess, ServesWithScreensOffscreen)
{
    Station station;
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    EXPECT_EQ(listeningPorts(station.process.processId()), QList<quint16>{station.port});
    EXPECT_EQ(station.post("/v1/status")["status"], "NotInitialized");
    // With screens there is no administrator check, whatever the client's version.
    EXPECT_EQ(station.send("OPTIONS", "/v1/charge").first, 201);
}

} // namespace
