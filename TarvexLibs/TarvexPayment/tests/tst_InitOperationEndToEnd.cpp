// The initialisation end to end: the real terminal-management client against the loopback HTTPS
// server and a real payment device on the scripted PIN pad. What the server sees, what reaches the
// PIN pad, what is stored and what is never logged; then the PIN pad reconnecting, first the same
// one and then another.

#include "DeviceTestSupport.h"
#include "OperationTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexTms/TarvexTms.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>

#include <mutex>

using namespace tarvex;
using namespace optest;
using tarvex::test::HttpsTestServer;
using tarvex::test::PeerAction;
using tarvex::test::RecordedRequest;
using tarvex::test::ScriptedAnswer;

namespace {

// The fixture scripts both far ends before anything runs: the server answers the two routes below,
// and a responder on the simulated PIN pad answers the identity and key-map queries. runInit()
// then builds the client objects and processes one request, and the tests compare what each end
// recorded with the stored settings and the log. The client objects stay in the fixture after
// runInit() returns, because the reconnection test goes on using them. The serial number sits
// behind a mutex, since the responder reads it while a test may change it.
const QString kActivationRoute = QStringLiteral("/v1/checkout/activation/code");
const QString kTablesRoute = QStringLiteral("/v1/emvtables");
// Letters that no hexadecimal record or key text holds, so a log search cannot hit by chance.
const QString kActivationCode = QStringLiteral("A7K3Q");

// The ids and tokens here come back in the assertions: "acc-secret-1" as the bearer token of the
// tables request, "co-77" as its checkout header. Change both places together. The empty lists are
// spelled json::array() because bare braces would not give an array.
QByteArray activationAnswer()
{
    const nlohmann::json answer = {
        {"success", true},
        {"errors", nlohmann::json::array()},
        {"merchant",
         {{"id", "m-42"},
          {"cnpj", "12345678000195"},
          {"fantasyName", "MERCADO FICTICIO"},
          {"isActive", true},
          {"acquirerSettings", nlohmann::json::array()}}},
        {"accessToken", "acc-secret-1"},
        {"refreshToken", "ref-secret-1"},
        {"checkoutId", "co-77"}};
    return QByteArray::fromStdString(answer.dump());
}

// Builds a map of 100 characters with '1' at each given index, so {16} gives 16 zeros, a one and
// 83 zeros. An index must lie in 0 to 99.
QByteArray keyMapReply(std::initializer_list<int> indexes)
{
    QByteArray map(100, '0');
    for (const int i : indexes)
        map[i] = '1';
    return devicetest::fixedReply("GEN", "000", "100" + map);
}

class InitEndToEnd : public OperationTest
{
protected:
    void SetUp() override
    {
        // The base class goes first. The macro is needed because a fatal assertion inside a called
        // function returns from that function only, and this set-up would otherwise carry on.
        ASSERT_NO_FATAL_FAILURE(OperationTest::SetUp());
        ASSERT_TRUE(server.isListening());
        // The settings from here on are made through static calls or the environment and are not
        // tied to this fixture, so each is put into a known state before the client is built.
        tarvex::test::clearIdentity();
        QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
        HttpRequestHelper::HttpRequestBuilder::setHostMapping({});
        // The loopback server's certificate comes from its own authority, which has to be added
        // for the TLS handshake to succeed.
        NetworkSecuritySettings::setAdditionalCaCertificates({server.caCertificate()});
        NetworkSecuritySettings::setSigningKeyHex({});
        qputenv("GPRS_API_TMS_URL", server.url().toString().toUtf8());
        server.setAnswer(kActivationRoute, ScriptedAnswer::json(200, activationAnswer()));
        // Served from the same cannedTables() that the assertions read, so the expected records
        // and the delivered ones cannot drift apart.
        server.setAnswer(kTablesRoute, ScriptedAnswer::json(200, jsonText(nlohmann::json(cannedTables())).toUtf8()));

        // The PIN pad's identity, kernels and key maps (PIN keys of type 2 at index 16), whatever
        // the order the device asks them in.
        rig.peer.setResponder([this](const QByteArray &command) -> std::optional<tarvex::test::AbecsPeer::Actions> {
            using devicetest::alpha;
            // serial() is read at each query, so after setSerial() the next identity answer is
            // that of a different PIN pad.
            if (command.startsWith("GIN00200"))
                return tarvex::test::AbecsPeer::Actions{
                    PeerAction::reply(devicetest::identityReply("000", "PPC930", serial()))};
            // The fields are told apart by position, so their widths matter. "K123" is expected
            // back as emvKernelVersion in the activation body.
            if (command.startsWith("GIN00203"))
                return tarvex::test::AbecsPeer::Actions{PeerAction::reply(devicetest::fixedReply(
                    "GIN", "000", alpha("ACQ", 6) + "K123C456M78V90" + alpha("", 13) + "2.12  1"))};
            // Only the query with "10" at characters 13 and 14 gets a map holding a key, which is
            // why the activation body lists a single entry under encryptionKeys.
            if (command.startsWith("GEN") && command.mid(13, 2) == "10")
                return tarvex::test::AbecsPeer::Actions{PeerAction::reply(keyMapReply({16}))};
            return std::nullopt;
        });
        // The rig owns the device as a plain member. The empty deleter keeps the shared pointer
        // from deleting it a second time.
        device = std::shared_ptr<IPaymentDevice>(&rig.device, [](IPaymentDevice *) {});
    }

    void TearDown() override
    {
        // The manager was built on a reference to the unit of work, so the unit of work is
        // released last.
        client.reset();
        manager.reset();
        unitOfWork.reset();
        qunsetenv("GPRS_API_TMS_URL");
        NetworkSecuritySettings::setAdditionalCaCertificates({});
        OperationTest::TearDown();
    }

    // Returns a copy taken under the lock. The mutex is mutable so that this const method can lock
    // it.
    QByteArray serial() const
    {
        std::lock_guard lock(m_serialMutex);
        return m_serial;
    }
    void setSerial(const QByteArray &value)
    {
        std::lock_guard lock(m_serialMutex);
        m_serial = value;
    }

    // Builds the unit of work, the token manager and the client, in that order, and runs one
    // initialisation. The operation itself is local, while what it was given stays in the fixture.
    InitOperationResponse runInit()
    {
        unitOfWork = std::make_unique<UnitOfWork>();
        manager = std::make_shared<HttpTokenManager>(*unitOfWork);
        client = std::make_shared<TarvexTms>(manager);
        // Manager and client refer to each other: the client takes the manager when it is built,
        // so the manager can only be told of the client afterwards.
        manager->setTms(client);
        client->setTablesRequestTimeout(10000);
        // With a single attempt a failed tables request is not repeated, and the number of
        // requests the server counts stays exact.
        client->setTablesRequestAttempts(1);

        LibDataContracts::InitRequest request;
        request.applicationName = QStringLiteral("PDV");
        request.applicationVersion = QStringLiteral("3.1");
        request.applicationToken = QStringLiteral("partner-token");
        request.activationCode = kActivationCode;
        InitOperation operation(*client, *unitOfWork, device);
        return operation.process(request);
    }

    QList<RecordedRequest> requestsTo(const QString &path) const { return server.requestsTo(path); }

    // The commands of the last table load the PIN pad received: its start, records and end.
    QList<QByteArray> lastLoad() const
    {
        // Walks back from the newest command to the last TLI that does not end in ten zeros, then
        // cuts up to the next TLE. With the TLI at 5 and the TLE at 8 it returns the four entries
        // 5 to 8.
        const QList<QByteArray> payloads = rig.payloads();
        for (qsizetype i = payloads.size() - 1; i >= 0; --i) {
            if (payloads[i].startsWith("TLI") && !payloads[i].endsWith("0000000000")) {
                // Looks for an entry equal to "TLE". If none follows, everything to the end is
                // returned, and a test's check of the last entry shows the load was not closed.
                const qsizetype end = payloads.indexOf("TLE", i);
                return payloads.mid(i, end < 0 ? -1 : end - i + 1);
            }
        }
        return {};
    }

    // Members are destroyed in reverse order, so the objects that use the server and the rig are
    // declared after them.
    HttpsTestServer server;
    devicetest::PinpadRig rig;
    std::shared_ptr<IPaymentDevice> device;
    std::unique_ptr<UnitOfWork> unitOfWork;
    std::shared_ptr<HttpTokenManager> manager;
    std::shared_ptr<TarvexTms> client;

private:
    mutable std::mutex m_serialMutex;
    QByteArray m_serial = "SN777";
};

} // namespace

TEST_F(InitEndToEnd, ActivatesLoadsTheTablesAndStoresTheTerminalsState)
{
    // The capture has to exist before runInit(), or the search for secrets at the end would miss
    // the lines written meanwhile.
    tarvex::test::LogCapture log;
    const InitOperationResponse response = runInit();
    rig.peer.sync();

    // The service saw the activation, then the tables request with the new token.
    const QList<RecordedRequest> all = server.requests();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].path, kActivationRoute);
    EXPECT_EQ(all[1].path, kTablesRoute);

    const RecordedRequest &activation = all[0];
    EXPECT_EQ(activation.method, QByteArray("POST"));
    // The header carries the code filled with zeros on the left to nine characters, whereas the
    // stored activationCode checked below stays "A7K3Q".
    EXPECT_EQ(activation.header("x-tarvex-activationcode"), QByteArray("0000A7K3Q"));
    const nlohmann::json body = nlohmann::json::parse(activation.body.toStdString());
    // Fatal on purpose: the next line indexes a const JSON array, which is undefined past its end.
    ASSERT_EQ(body["encryptionKeys"].size(), 1u);
    EXPECT_EQ(body["encryptionKeys"][0]["acquirers"].size(), 1u);
    EXPECT_EQ(body["kernelVersions"]["emvKernelVersion"], "K123");
    EXPECT_FALSE(body["deviceId"].get<std::string>().empty());
    EXPECT_EQ(activation.header("x-tarvex-terminalserialnumber"), QByteArray("SN777"));
    EXPECT_EQ(activation.header("x-tarvex-terminalmodel"), QByteArray("PPC930"));
    EXPECT_EQ(activation.header("x-tarvex-terminalmanufacturer"), QByteArray("MAKER"));
    EXPECT_EQ(activation.header("x-tarvex-source"), QByteArray("Pinpad"));
    EXPECT_EQ(activation.header("x-tarvex-partnerappname"), QByteArray("PDV"));
    EXPECT_EQ(activation.header("x-tarvex-partnerappversion"), QByteArray("3.1"));

    const RecordedRequest &tables = all[1];
    EXPECT_EQ(tables.header("Authorization"), QByteArray("Bearer acc-secret-1"));
    EXPECT_EQ(tables.header("x-tarvex-checkoutid"), QByteArray("co-77"));
    EXPECT_EQ(tables.query.queryItemValue(QStringLiteral("terminalSerialNumber")), QStringLiteral("SN777"));
    EXPECT_EQ(tables.query.queryItemValue(QStringLiteral("terminalModel")), QStringLiteral("PPC930"));

    // The tables reached the PIN pad: start with their version, every record, end.
    const TmsDataContracts::EmvTablesResponse canned = cannedTables();
    const QList<QByteArray> load = lastLoad();
    ASSERT_FALSE(load.isEmpty());
    EXPECT_EQ(load.front(), "TLI01200" + canned.getTableVersion().toLatin1());
    // The 2 stands for the start and the end; the rest is one command per AID and CAPK record.
    // Three AIDs and two CAPKs would make 7.
    EXPECT_EQ(load.size(), 2 + qsizetype(canned.emvTables.front().aids.size()) + canned.emvTables.front().capks.size());
    EXPECT_EQ(load.back(), QByteArray("TLE"));

    // The answer and the stored state.
    EXPECT_EQ(response.activationResponse.merchant->fantasyName, QStringLiteral("MERCADO FICTICIO"));
    ASSERT_EQ(response.emvTablesResponse.emvTables.size(), 1u);
    EXPECT_EQ(response.terminalInfo.serialNumber, QStringLiteral("SN777"));
    EXPECT_EQ(stored(QStringLiteral("activationCode")), kActivationCode);
    EXPECT_EQ(stored(QStringLiteral("checkoutId")), QStringLiteral("co-77"));
    EXPECT_EQ(stored(QStringLiteral("accessToken")), QStringLiteral("acc-secret-1"));
    EXPECT_TRUE(stored(QStringLiteral("merchantData")).contains(QStringLiteral("MERCADO FICTICIO")));
    EXPECT_TRUE(stored(QStringLiteral("activationRequest")).contains(QStringLiteral("encryptionKeys")));
    EXPECT_FALSE(stored(QStringLiteral("emvTables")).isEmpty());
    EXPECT_FALSE(stored(QStringLiteral("lastTableLoadDatetime")).isEmpty());
    EXPECT_TRUE(stored(QStringLiteral("terminalInfo")).contains(QStringLiteral("SN777")));
    EXPECT_EQ(rig.codes().constLast(), QByteArray("CLO")) << "the PIN pad is back on its idle screen";

    // Nothing secret was logged.
    const QString logged = log.all();
    for (const char *secret : {"acc-secret-1", "ref-secret-1", "A7K3Q"})
        EXPECT_FALSE(logged.contains(QLatin1String(secret))) << secret;
}

TEST_F(InitEndToEnd, ReconnectedPinPadIsLoadedOnlyWhenItIsAnotherOne)
{
    runInit();
    rig.peer.sync();
    // Both ends forget the first initialisation, so the checks below see only what the
    // reconnection causes.
    rig.peer.clearRecords();
    server.clearRequests();

    // The same PIN pad comes back after a lost reply: nothing is loaded.
    rig.peer.script("DSP", {PeerAction::reply("XYZ000")});
    // The scripted answer names a command other than DSP, which makes the device connect again.
    // The responder still reports SN777 at this point.
    rig.device.display(QStringLiteral("X"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    rig.peer.sync();
    EXPECT_FALSE(rig.codes().contains("TLI"));

    // Another PIN pad: new identity headers, and the stored tables go into it without a download.
    setSerial("SN888");
    rig.peer.clearRecords();
    rig.peer.script("DSP", {PeerAction::reply("XYZ000")});
    // The new serial is already in place, as the identity is read again during the reconnection
    // that this call sets off.
    rig.device.display(QStringLiteral("X"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    rig.peer.sync();
    const QList<QByteArray> load = lastLoad();
    ASSERT_FALSE(load.isEmpty());
    EXPECT_EQ(load.front(), "TLI01200" + cannedTables().getTableVersion().toLatin1());
    EXPECT_EQ(load.back(), QByteArray("TLE"));
    // No request at all: the records just loaded came from the stored tables.
    EXPECT_EQ(server.requestCount(), 0);

    // Called for the sake of its headers: it is the first request since the swap and shows that
    // the client now sends the new serial number.
    client->checkActivation(QStringLiteral("co-77"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().header("x-tarvex-terminalserialnumber"), QByteArray("SN888"));
}
