// One operation at a time on the PIN pad of the built TefStation, driven from outside as a
// point-of-sale program would: the simulated terminal (its card read held by a file the test
// creates), screens on the offscreen platform or none, a home of its own, each child ended by its
// process id. While one front end's sale waits at its card read, every other front end's payment,
// cancellation and PIN-pad request is refused in its own form; the held sale then ends.

#include "StationProcess.h"
#include "StationTestSupport.h"

#include "TarvexZevoro/tests/ZevoroFields.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using namespace stationtest;
using nlohmann::json;
using tarvex::zevoro::ZevoroMap;

namespace {

// The refusal as the local API describes it (its error envelope) and as the file exchange gives
// it (field 030, the text the point of sale shows its operator).
const char *const kApiRefusal = "Forbidden operation while payment is in progress.";
const QString kOperatorRefusal = QStringLiteral("UM PAGAMENTO ESTÁ OCORRENDO");
const QByteArray kInit = R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777777777"})";

struct Reply
{
    int status = 0;
    json body;
    // A member of the body; null when the body is no JSON object.
    json value(const char *key) const { return body.is_object() && body.contains(key) ? body[key] : json(); }
    int errorCode() const
    {
        return body.is_object() && body.contains("errors") && !body["errors"].empty()
                   ? body["errors"][0].value("errorCode", 0)
                   : 0;
    }
    std::string errorDescription() const
    {
        return body.is_object() && body.contains("errors") && !body["errors"].empty()
                   ? body["errors"][0].value("description", std::string())
                   : std::string();
    }
};

// One point-of-sale program's connection to the local API.
class Client
{
public:
    Client(quint16 port, const QSslCertificate &pinned) : m_port(port), m_pinned(pinned) {}

    Reply post(const QString &path, const QByteArray &body = {}, const Headers &headers = {})
    {
        QNetworkReply *reply = sendPinned(m_manager, m_port, m_pinned, "POST", path, body, headers, 30000);
        Reply answer;
        if (reply->isFinished()) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = json::parse(reply->readAll().toStdString(), nullptr, false);
        }
        reply->deleteLater();
        return answer;
    }
    // Repeats the request until its answer is final (bounded).
    Reply poll(const QString &path, const QByteArray &body = {})
    {
        Reply answer = post(path, body);
        for (int i = 0; i < 1500 && answer.status == 200 && answer.value("status") != "FINISHED"; ++i) {
            QTest::qWait(20);
            answer = post(path);
        }
        return answer;
    }

private:
    quint16 m_port;
    QSslCertificate m_pinned;
    QNetworkAccessManager m_manager;
};

struct Station
{
    StationHome &home;
    quint16 port = freeLocalPort();
    QProcess process;
    QByteArray errors;
    QSslCertificate pinned;

    Station(StationHome &stationHome, const QStringList &extra, const QProcessEnvironment &env) : home(stationHome)
    {
        EXPECT_TRUE(startStation(process, env, port, extra));
    }
    ~Station() { killStation(process); }

    bool serving()
    {
        if (!waitUntilServing(process, errors, port))
            return false;
        pinned = localApiCertificate(home);
        return !pinned.isNull();
    }
    std::unique_ptr<Client> client() { return std::make_unique<Client>(port, pinned); }

    // The point-of-sale program's side of the file exchange.
    void request(const ZevoroMap &fields)
    {
        QSaveFile file(QDir(home.home()).filePath(QStringLiteral("req/zevoro.001")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        tarvex::zevoro::ZevoroSerializer::write(fields, file);
        ASSERT_TRUE(file.commit());
    }
    // The answer to the last request, taken away as the point-of-sale program does; empty when
    // none came within the bound.
    ZevoroMap answer(int boundMs = 60000)
    {
        const QString path = QDir(home.home()).filePath(QStringLiteral("resp/zevoro.001"));
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, boundMs))
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const ZevoroMap fields = tarvex::zevoro::ZevoroSerializer::read(file);
        file.close();
        QFile::remove(path);
        QFile::remove(QDir(home.home()).filePath(QStringLiteral("resp/zevoro.sts")));
        return fields;
    }
};

ZevoroMap fields(std::initializer_list<std::pair<int, QString>> entries)
{
    ZevoroMap map;
    for (const auto &[field, value] : entries)
        tarvex::zevoro::appendValue(map, field, value);
    return map;
}

QString valueOf(const ZevoroMap &map, int field)
{
    return tarvex::zevoro::firstValue(map, field);
}

// The card read of the simulated PIN pad holds while `releaseFile` is absent.
QProcessEnvironment heldCardReads(const StationHome &home, const QString &releaseFile)
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    env.insert(QStringLiteral("TARVEX_TEST_CARD_READ_HOLD"), releaseFile);
    return env;
}

void setHeld(const QString &releaseFile, bool held)
{
    if (held) {
        QFile::remove(releaseFile);
    } else {
        QFile file(releaseFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
}

// The routes of the API that start a payment, a cancellation or a PIN-pad command: each 400 -1994.
void expectApiRefused(Client &client, const char *trace)
{
    SCOPED_TRACE(trace);
    const struct
    {
        const char *path;
        QByteArray body;
    } routes[] = {
        {"/v1/charge/authorization", R"({"amount":700,"paymentType":"Credit","merchantChargeId":"outro"})"},
        {"/v1/charge/preauthorization", R"({"amount":700,"merchantChargeId":"outro-2"})"},
        {"/v1/charge/cancelation?nsu=123", {}},
        {"/v1/charge/reversal?nsu=123", {}},
        {"/v1/pinpad/display?message=OI", {}},
        {"/v1/pinpad/removecard", {}},
        {"/v1/pinpad/input/datapicker", R"({"menu":{"title":"T","options":["a"]},"timeout":5})"},
        {"/v1/pinpad/input/events?icc=true", {}},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.path);
        const Reply reply = client.post(QString::fromLatin1(route.path), route.body);
        EXPECT_EQ(reply.status, 400) << reply.body.dump();
        EXPECT_EQ(reply.errorCode(), -1994) << reply.body.dump();
        EXPECT_EQ(reply.errorDescription(), kApiRefusal) << reply.body.dump();
    }
}

// Waits until the sale holds the PIN pad: a guarded route that never touches the PIN pad itself
// (so that it cannot take the gate from the sale) is refused.
bool saleHoldsThePinPad(Client &client, int boundMs = 30000)
{
    return QTest::qWaitFor([&] { return client.post("/v1/charge/confirmation?nsu=1").errorCode() == -1994; }, boundMs);
}

TEST(OneOperationProcess, WithScreensEveryFrontEndIsRefusedWhileASaleReadsTheCard)
{
    StationHome home;
    const QString release = home.root.filePath(QStringLiteral("release-card-read"));
    setHeld(release, false);

    // The file exchange asks for an administrator password: a first start without screens sets
    // it with the first checked request of a new client, as a terminal without screens does.
    {
        Station first(home, {QStringLiteral("--no-gui")}, heldCardReads(home, release));
        ASSERT_TRUE(first.serving()) << first.errors.constData();
        const QByteArray password =
            QByteArray::number(tarvex::EncryptionHelper().simpleNumberEncrypt(482619, 777777777));
        const Reply init = first.client()->post("/v1/pinpad/init", kInit,
                                                {{"applicationName", "PDV"},
                                                 {"partnerApptoken", "pdv-token"},
                                                 {"applicationVersion", "1.3.3"},
                                                 {"activationCode", "777777777"},
                                                 {"AdministrativePassword", password}});
        ASSERT_EQ(init.status, 200) << init.body.dump();
    }

    Station station(home, {}, heldCardReads(home, release));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    auto api = station.client();
    const Reply init = api->post("/v1/pinpad/init", kInit);
    ASSERT_EQ(init.value("success"), true) << init.status << " " << init.body.dump();

    // The exchange answers (it starts again, cleaning its folders, once the activation that the
    // initialisation ended has closed).
    ZevoroMap alive;
    for (int attempt = 0; attempt < 5 && alive.isEmpty(); ++attempt) {
        station.request(fields({{0, "ATV"}, {1, "0"}}));
        alive = station.answer(5000);
    }
    ASSERT_EQ(valueOf(alive, 9), "0") << station.errors.constData();

    // A file-exchange sale waits at its card read.
    setHeld(release, true);
    // A request the exchange's late start cleaned away got no answer: it is sent again.
    bool held = false;
    for (int attempt = 0; attempt < 3 && !held; ++attempt) {
        station.request(fields({{0, "CRT"}, {1, "1"}, {3, "1000"}, {731, "2"}}));
        held = saleHoldsThePinPad(*api, 10000);
        ASSERT_FALSE(held && QFile::exists(QDir(home.home()).filePath(QStringLiteral("resp/zevoro.001"))));
    }
    ASSERT_TRUE(held) << station.errors.constData();
    expectApiRefused(*api, "file-exchange sale held");
    // The held sale then ends with its answer, and the PIN pad is free again.
    setHeld(release, false);
    const ZevoroMap sale = station.answer();
    ASSERT_FALSE(sale.isEmpty()) << station.errors.constData();
    EXPECT_EQ(valueOf(sale, 0), "CRT");
    EXPECT_EQ(valueOf(sale, 1), "1");
    EXPECT_FALSE(valueOf(sale, 9).isEmpty());
    EXPECT_NE(valueOf(sale, 30), kOperatorRefusal);

    // An API sale waits at its card read: the file exchange's sale, cancellation and undo are
    // answered at once in the exchange's form, 030 in the operator's language.
    setHeld(release, true);
    // With screens, a credit sale that does not say how to split it asks the operator.
    const Reply started = api->post(
        "/v1/charge/authorization",
        R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"api-1"})");
    ASSERT_EQ(started.status, 200) << started.body.dump();
    ASSERT_TRUE(saleHoldsThePinPad(*api));
    for (const ZevoroMap &request : {fields({{0, "CRT"}, {1, "2"}, {3, "500"}, {731, "1"}}),
                                     fields({{0, "CNC"}, {1, "3"}, {12, "123"}}),
                                     fields({{0, "NCN"}, {1, "4"}, {27, valueOf(sale, 27)}})}) {
        station.request(request);
        const ZevoroMap refused = station.answer(30000);
        EXPECT_EQ(valueOf(refused, 0), valueOf(request, 0));
        EXPECT_EQ(valueOf(refused, 9), "1");
        EXPECT_EQ(valueOf(refused, 30).toStdString(), kOperatorRefusal.toStdString())
            << ::testing::PrintToString(refused);
    }
    setHeld(release, false);
    const Reply ended = api->poll("/v1/charge/authorization");
    EXPECT_EQ(ended.value("status"), "FINISHED") << ended.body.dump();
    EXPECT_EQ(api->post("/v1/pinpad/display?message=LIVRE").status, 200);
}

TEST(OneOperationProcess, WithoutScreensOneClientsSaleRefusesTheOther)
{
    StationHome home;
    const QString release = home.root.filePath(QStringLiteral("release-card-read"));
    setHeld(release, true);
    Station station(home, {QStringLiteral("--no-gui")}, heldCardReads(home, release));
    ASSERT_TRUE(station.serving()) << station.errors.constData();
    auto first = station.client();
    auto second = station.client();
    const Reply init = first->post("/v1/pinpad/init", kInit);
    ASSERT_EQ(init.value("success"), true) << init.status << " " << init.body.dump();

    const QByteArray sale = R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"a-1"})";
    const Reply started = first->post("/v1/charge/authorization", sale);
    ASSERT_EQ(started.status, 200) << started.body.dump();
    ASSERT_TRUE(saleHoldsThePinPad(*second));
    expectApiRefused(*second, "the other client's sale held");

    // The other client's refused sale is what a bare follow-up answers now; the first client
    // follows its own sale by sending its request again.
    setHeld(release, false);
    const Reply ended = first->poll("/v1/charge/authorization", sale);
    ASSERT_EQ(ended.value("status"), "FINISHED") << ended.body.dump();
    EXPECT_EQ(ended.value("success"), true) << ended.body.dump();
    EXPECT_EQ(second->post("/v1/pinpad/display?message=LIVRE").status, 200);
}

} // namespace
