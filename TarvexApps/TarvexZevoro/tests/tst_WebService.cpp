// The local HTTPS API in-process: a WebService on a free loopback port over the fake facade, and
// a client that pins the server's own certificate. Covers the gate (token, administrator
// password, preflight, guards), the routes and the prompt relay.

#include "CountingAuthenticator.h"
#include "HttpApiClient.h"
#include "SaleAppsTestSupport.h"
#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexZevoro/AppsContainer.h"

#include "TarvexZevoro/Authenticator.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"
#include "TarvexZevoro/HttpService/PayRequestBook.h"
#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"
#include "TarvexZevoro/HttpService/WebService.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <crypt.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace tarvex;
using namespace zevorotest;
using nlohmann::json;

namespace {

const QByteArray kPayBody = R"({"amount":1990,"paymentType":"Credit","merchantChargeId":"venda-1"})";

// A bcrypt hash of a cheap cost, so that a stored password does not slow the tests down.
QString cheapHash(const QString &password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt);
    crypt_data data{};
    return QString::fromLatin1(crypt_rn(password.toUtf8().constData(), salt, &data, sizeof data));
}

QByteArray scrambled(quint32 password, quint32 key)
{
    return QByteArray::number(EncryptionHelper().simpleNumberEncrypt(password, key));
}

class WebServiceTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        facade = std::make_unique<FakeFacade>();
        startService(*facade);
    }
    // The local API over `port` on a free loopback port, and a client that pins its certificate.
    void startService(PaymentFacadePort &port)
    {
        relay = std::make_unique<HttpServiceCallbacks>();
        service = std::make_unique<WebService>(port, *relay, nullptr, 0);
        if (!tls)
            tls = LocalApiCertificate::generate();
        ASSERT_TRUE(tls);
        service->setTlsMaterial(*tls);
        ASSERT_TRUE(service->startServer());
        client = std::make_unique<ApiClient>(service->serverPort(), tls->certificate);
    }
    void TearDown() override
    {
        try {
            release.set_value();
        } catch (const std::future_error &) {
            // Released by the test already.
        }
        client.reset();
        service.reset();
        relay.reset();
        facade.reset();
        DatabaseTest::TearDown();
    }

    void initialise() { facade->initResult = std::make_shared<InitOperationResponse>(); }
    // The program started again over the same stored rows.
    void restartService()
    {
        client.reset();
        service.reset();
        relay.reset();
        ASSERT_NO_FATAL_FAILURE(startService(*facade));
    }
    // A terminal of its own: no stored row, a fresh library and program, initialised.
    void freshTerminal()
    {
        ASSERT_TRUE(facade->unitOfWork->Transactions()->deleteAll({}));
        client.reset();
        service.reset();
        relay.reset();
        facade = std::make_unique<FakeFacade>();
        ASSERT_NO_FATAL_FAILURE(startService(*facade));
        initialise();
    }

    // A sale that says it runs, then waits for the test's release and ends cancelled.
    void holdSaleUntilReleased(std::atomic<bool> &selling)
    {
        facade->onPay = [this, &selling](const FakeFacade::PayRequest &) {
            selling = true;
            released.wait();
            FakeFacade::PayResponse response;
            response.status = TransactionStatus::FINISHED;
            response.errors.emplace_back(13, QStringLiteral("OPERAÇÃO CANCELADA"));
            return response;
        };
    }

    // Turns the prompt relay on and holds it with a confirmation of `nsu` whose facade call waits
    // for `released`: `held` is that request's reply, still open, once the facade has counted it
    // in `confirmations`.
    void holdTheRelayWithAConfirmation(const QString &nsu, QNetworkReply *&held)
    {
        service->setEnableUserInput(true);
        facade->onConfirm = [this](const QString &) {
            ++confirmations;
            released.wait();
            FakeFacade::ConfirmResponse response;
            response.success = true;
            response.confirmed = true;
            return response;
        };
        held = client->start("POST", QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
        ASSERT_TRUE(waitUntil([&] { return confirmations == 1; }));
    }

    // Nothing left running once every request is answered. A relayed job counts itself out just
    // after it hands its answer over, so this waits for it rather than reading at once.
    void expectNothingInFlight() const
    {
        EXPECT_TRUE(waitUntil([this] { return !service->operationInFlight(); })) << "an operation is still in flight";
    }

    static void expectError(const ApiReply &reply, int code, const std::string &description = {})
    {
        EXPECT_EQ(reply.status, 400) << reply.body.toStdString();
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        EXPECT_EQ(body["success"], false);
        ASSERT_EQ(body["errors"].size(), 1u);
        EXPECT_EQ(body["errors"][0]["errorCode"], code);
        if (!description.empty())
            EXPECT_EQ(body["errors"][0]["description"], description);
    }

    // A payment request's end as the API refuses it: HTTP 400, FINISHED, not approved, its error.
    static void expectRefusedEnded(const ApiReply &reply, int code)
    {
        EXPECT_EQ(reply.status, 400) << reply.body.toStdString();
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        EXPECT_EQ(body.value("status", json()), "FINISHED") << reply.body.toStdString();
        EXPECT_EQ(body.value("isApproved", json()), false) << reply.body.toStdString();
        EXPECT_EQ(body.value("success", json()), false) << reply.body.toStdString();
        EXPECT_TRUE(body.value("charge", json()).is_null()) << reply.body.toStdString();
        ASSERT_EQ(body.value("errors", json::array()).size(), 1u) << reply.body.toStdString();
        EXPECT_EQ(body["errors"][0]["errorCode"], code) << reply.body.toStdString();
    }
    // A final answer that says nothing of any sale: FINISHED with its error, `isApproved` null.
    static void expectEndedWithoutVerdict(const ApiReply &reply, int code)
    {
        EXPECT_EQ(reply.status, 400) << reply.body.toStdString();
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        EXPECT_EQ(body.value("status", json()), "FINISHED") << reply.body.toStdString();
        EXPECT_TRUE(body.contains("isApproved") && body["isApproved"].is_null()) << reply.body.toStdString();
        EXPECT_TRUE(body.value("charge", json()).is_null()) << reply.body.toStdString();
        ASSERT_EQ(body.value("errors", json::array()).size(), 1u) << reply.body.toStdString();
        EXPECT_EQ(body["errors"][0]["errorCode"], code) << reply.body.toStdString();
    }
    // Sales the fake facade approves at once, each with an NSU of its own and its request's amount
    // and merchant charge id, the authorisation and the time its gateway gave, stored as the library
    // stores them; a sale whose amount is in `held` waits for that hold's release. Each end is kept
    // in `ownEnds` under its NSU.
    // A capture is made on the pre-authorisation its request names (see captureAsTheLibraryDoes), and
    // so is an increment of a pre-authorisation stored here (see incrementAsTheLibraryDoes); the
    // tables that hold an increment of no stored charge take it as a charge of its own.
    void approveSales(std::map<quint64, std::shared_future<void>> held = {})
    {
        facade->onPay = [this, held](const FakeFacade::PayRequest &request) {
            const auto hold = held.find(request.amount);
            if (hold != held.end())
                hold->second.wait();
            if (request.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
                return captureAsTheLibraryDoes(request);
            if (request.operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION) {
                std::optional<Entities::Transaction> row = facade->unitOfWork->Transactions()->getByChargeNSU(
                    NsuText::padded(request.originalNsu).value_or(QString()));
                if (row && row->getchargeStatus() == ChargeStatus::PRE_AUTHORIZED)
                    return incrementAsTheLibraryDoes(request, *row);
            }
            FakeFacade::PayResponse response;
            response.success = true;
            response.status = TransactionStatus::FINISHED;
            response.isApproved = std::make_shared<bool>(true);
            response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
            response.charge->isApproved = true;
            response.charge->amount = request.amount;
            response.charge->merchantChargeId = request.merchantChargeId;
            response.charge->nsu = QStringLiteral("%1").arg(++soldNsu, 9, 10, QLatin1Char('0'));
            response.charge->transactionId = QStringLiteral("charge-") + response.charge->nsu;
            response.charge->hostNsu = QStringLiteral("host-") + response.charge->nsu;
            response.charge->authorizationCode = response.charge->nsu.right(6);
            response.charge->authorizationResponseCode = QStringLiteral("00");
            response.charge->cardHolderName = QStringLiteral("MARIA DA SILVA");
            response.charge->creationDateTime = Mapping::toLocalIsoTime(kGatewayTime);
            storeAsTheLibraryDoes(request, response);
            const std::lock_guard lock(ownEndsLock);
            ownEnds[response.charge->nsu.toStdString()] = json(response);
            return response;
        };
    }
    // A capture as the library makes it: written on the row of the pre-authorisation it names,
    // which then holds the capture waiting for its confirmation, and answered with that charge (its
    // NSU, its merchant charge id). The capture of a charge that is not pre-authorised (captured
    // already, or unknown) is refused, -1968.
    FakeFacade::PayResponse captureAsTheLibraryDoes(const FakeFacade::PayRequest &request)
    {
        FakeFacade::PayResponse response;
        response.status = TransactionStatus::FINISHED;
        const QString nsu = NsuText::padded(request.originalNsu).value_or(QString());
        std::optional<Entities::Transaction> row = facade->unitOfWork->Transactions()->getByChargeNSU(nsu);
        if (!row || row->getchargeStatus() != ChargeStatus::PRE_AUTHORIZED) {
            response.isApproved = std::make_shared<bool>(false);
            response.errors.emplace_back(-1968, QStringLiteral("Transação '%1' não pode ser confirmada ou incrementada.")
                                                    .arg(nsu));
            return response;
        }
        row->setamount(request.amount);
        row->setoperationType(int(PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE));
        row->setchargeStatus(ChargeStatus::AUTHORIZED);
        row->setisCaptured(true);
        row->setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
        row->setendAnswered(false);
        row->setincrementAmount(0);
        row->setincrementMerchantChargeId(QString());
        EXPECT_TRUE(facade->unitOfWork->Transactions()->writeOutcome(*row));
        response.success = true;
        response.isApproved = std::make_shared<bool>(true);
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->isApproved = true;
        response.charge->isCaptured = true;
        response.charge->amount = request.amount;
        response.charge->merchantChargeId = row->getmerchantChargeId();
        response.charge->nsu = nsu;
        return response;
    }
    // An increment as the library makes it: written on the row of the pre-authorisation its query
    // names, which then holds the whole amount and, beside it, the amount the increment asked and
    // the merchant charge id it was asked under; answered with that charge (its NSU and
    // authorisation, the whole amount, the increment's merchant charge id), kept in `ownEnds`.
    FakeFacade::PayResponse incrementAsTheLibraryDoes(const FakeFacade::PayRequest &request, Entities::Transaction row)
    {
        row.setamount(row.getamount() + request.amount);
        row.setoperationType(int(PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION));
        row.setincrementAmount(request.amount);
        row.setincrementMerchantChargeId(request.merchantChargeId);
        row.setendAnswered(false);
        EXPECT_TRUE(facade->unitOfWork->Transactions()->writeOutcome(row));
        FakeFacade::PayResponse response;
        response.status = TransactionStatus::FINISHED;
        response.success = true;
        response.isApproved = std::make_shared<bool>(true);
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->isApproved = true;
        response.charge->amount = row.getamount();
        response.charge->merchantChargeId = request.merchantChargeId;
        response.charge->nsu = row.getchargeNsu();
        response.charge->transactionId = row.gettransactionId();
        response.charge->hostNsu = row.gethostNsu();
        response.charge->authorizationCode = row.getauthorizationCode();
        response.charge->authorizationResponseCode = row.getauthorizationResponseCode();
        response.charge->creationDateTime = Mapping::toLocalIsoTime(row.getcreationDateTime());
        const std::lock_guard lock(ownEndsLock);
        ownEnds[row.getchargeNsu().toStdString()] = json(response);
        return response;
    }
    // The row the library leaves for a payment that ended: a sale or a capture approved waits for
    // its confirmation, anything else is processed; what the request left open is what the
    // simulated cardholder takes (credit, in one payment), or the instalments the operator takes
    // when `operatorTakes` says how many.
    void storeAsTheLibraryDoes(const FakeFacade::PayRequest &request, const FakeFacade::PayResponse &response)
    {
        const bool approved = response.isApproved && *response.isApproved;
        Entities::Transaction row;
        row.setamount(request.amount);
        row.setmerchantChargeId(request.merchantChargeId.isEmpty() ? QStringLiteral("generated-%1").arg(soldNsu.load())
                                                                   : request.merchantChargeId);
        row.setpaymentType(request.paymentType == PaymentType::ASK_USER ? int(PaymentType::CREDIT)
                                                                       : int(request.paymentType));
        row.setinstallmentType(request.installmentType == InstallmentType::UNDEFINED ? int(InstallmentType::NONE)
                                                                                    : int(request.installmentType));
        row.setinstallmentNumber(std::max<quint8>(request.installmentNumber, 1));
        if (operatorTakes > 1 && request.installmentType == InstallmentType::UNDEFINED && request.installmentNumber == 0) {
            row.setinstallmentType(int(InstallmentType::MERCHANT));
            row.setinstallmentNumber(operatorTakes);
        }
        row.setoperationType(int(request.operationType));
        row.setisApproved(approved);
        row.setchargeNsu(response.charge ? response.charge->nsu : QString());
        if (response.charge) {
            row.settransactionId(response.charge->transactionId);
            row.sethostNsu(response.charge->hostNsu);
            row.setauthorizationCode(response.charge->authorizationCode);
            row.setauthorizationResponseCode(response.charge->authorizationResponseCode);
            row.setcreationDateTime(kGatewayTime);
        }
        const bool waits = approved
                           && (request.operationType == PayOperationTypeEnum::AUTHORIZATION
                               || request.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
        row.setoperationStatus(waits ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PROCESSED);
        row.setchargeStatus(!approved ? ChargeStatus::NOT_AUTHORIZED
                            : request.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION
                                ? ChargeStatus::PRE_AUTHORIZED
                                : ChargeStatus::AUTHORIZED);
        EXPECT_TRUE(facade->unitOfWork->Transactions()->insert(row).ok);
    }
    // The stored row of `nsu` as the library leaves it once the operation was undone after its
    // approval: reversed or cancelled (on the screens, through the API, by a request file, or by the
    // settlement finding its charge cancelled), its charge cancelled at the gateway's
    // kCancelationTime; or its reversal owed (sent, not answered yet).
    void undoAsTheLibraryDoes(const QString &nsu, bool reversalOwed = false)
    {
        std::optional<Entities::Transaction> row = facade->unitOfWork->Transactions()->getByChargeNSU(nsu);
        ASSERT_TRUE(row);
        if (reversalOwed) {
            row->setoperationStatus(OperationStatus::PENDING_REVERSAL);
        } else {
            row->setchargeStatus(ChargeStatus::CANCELED);
            row->setisCanceled(true);
            row->setcancelationDateTime(kCancelationTime);
            row->setoperationStatus(OperationStatus::PROCESSED);
        }
        ASSERT_TRUE(facade->unitOfWork->Transactions()->update(*row));
    }
    // Follows the sale with requests without a body until its answer is final.
    json followToTheEnd(const QString &route = QStringLiteral("/v1/charge/authorization"))
    {
        json answer;
        EXPECT_TRUE(waitUntil([&] {
            answer = client->post(route).json();
            return answer.value("status", json()) == "FINISHED";
        })) << answer.dump();
        return answer;
    }

    // Waits until no task of the shared pool runs: a sale's task has then returned, its end taken
    // by nobody yet.
    static bool sharedPoolIdle()
    {
        return waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    }

    // The gateway's time of every charge the fake facade approves, as the simulated gateway writes
    // it (local, no offset): the row keeps it so, the end tells it with its offset.
    static inline const QString kGatewayTime = QStringLiteral("2024-03-01T09:00:00.000");
    static inline const QString kCancelationTime = QStringLiteral("2024-03-01T09:05:00.000");
    std::atomic<int> soldNsu{500};
    std::mutex ownEndsLock;
    std::map<std::string, json> ownEnds;
    // The merchant instalments the operator takes for a sale that leaves its instalments open (one
    // payment when below 2).
    quint8 operatorTakes = 0;
    // The confirmations the facade was asked for (see holdTheRelayWithAConfirmation).
    std::atomic<int> confirmations{0};
    std::unique_ptr<FakeFacade> facade;
    std::unique_ptr<HttpServiceCallbacks> relay;
    std::unique_ptr<WebService> service;
    std::optional<LocalApiCertificate> tls;
    std::unique_ptr<ApiClient> client;
    // Released at tear-down at the latest, so that no scripted operation outlives its test.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(WebServiceTest, TokenIsRequiredAndPinnedAtFirstUse)
{
    const ApiReply none = client->send("GET", "/v1/status", {}, {});
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.body.isEmpty());
    EXPECT_EQ(client->send("OPTIONS", "/v1/status", {}, {}).status, 401);

    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"Authorization", "Bearer A"}}).status, 200);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"Authorization", "Bearer B"}}).status, 401);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"Authorization", "bearer A"}}).status, 401);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"verazerivaduroro", "Bearer A"}}).status, 200);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"Authorization", ""}, {"verazerivaduroro", "Bearer A"}}).status, 200);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"authorization", "Bearer A"}}).status, 200);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"verazerivaduroro", "Bearer B"}}).status, 401);
}

TEST_F(WebServiceTest, PreflightGuardsAndCrossOriginHeaders)
{
    const ApiReply preflight = client->send("OPTIONS", "/v1/charge");
    EXPECT_EQ(preflight.status, 201);
    EXPECT_TRUE(preflight.body.isEmpty());
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(preflight.header("Access-Control-Request-Method"), "GET,POST,OPTIONS");
    EXPECT_EQ(preflight.header("Access-Control-Request-Headers"),
              "accept-version,access-control-allow-origin,qvt-aplicacao,qvt-message-id,qvt-session-id,qvt-work-id,"
              "authorization,quelmpayteftoken");

    const ApiReply notInitialised = client->get("/v1/charge");
    expectError(notInitialised, -1000, "Not initialized.");
    EXPECT_EQ(notInitialised.header("Access-Control-Request-Method"), "GET,POST,OPTION");
    EXPECT_EQ(notInitialised.header("Access-Control-Allow-Origin"), "*");
    const ApiReply status = client->get("/v1/status");
    EXPECT_EQ(status.body, R"({"errors":[],"production":true,"status":"NotInitialized","success":true})");
    EXPECT_EQ(status.header("Content-Type"), "application/json");
    EXPECT_EQ(status.header("Access-Control-Request-Method"), "GET,POST,OPTION");

    initialise();
    EXPECT_EQ(client->get("/v1/status").json()["status"], "Initialized");
    facade->payment = true;
    expectError(client->post("/v1/charge/confirmation?nsu=12"), -1994, "Forbidden operation while payment is in progress.");
    expectError(client->post("/v1/pinpad/init", "{}"), -1994);
    expectError(client->post("/v1/pinpad/display?message=oi"), -1994);
    EXPECT_EQ(client->get("/v1/charge").status, 200);
    EXPECT_EQ(client->get("/v1/status").status, 200);
    EXPECT_EQ(client->send("OPTIONS", "/v1/charge/reversal").status, 201);
    EXPECT_TRUE(facade->confirmedNsus.empty());

    EXPECT_EQ(client->get("/v1/charge/unknown").status, 404);
    EXPECT_EQ(client->get("/v1/charges").status, 404);
}

TEST_F(WebServiceTest, InitRouteTakesTheTokenOfTheHeaderAndSetsTheRelaySwitchOnSuccessOnly)
{
    const QByteArray body = R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"777",)"
                            R"("applicationToken":"from-body","enableUserInput":true})";
    facade->onInit = [](const FakeFacade::InitRequest &) {
        FakeFacade::InitResponse response;
        response.errors.push_back(Models::Error(-1990, QStringLiteral("código inválido")));
        return response;
    };
    const ApiReply failed = client->post("/v1/pinpad/init", body);
    EXPECT_EQ(failed.status, 400) << "a failed initialisation is an error of the API";
    EXPECT_EQ(failed.json()["success"], false);
    EXPECT_EQ(failed.json()["errors"][0]["errorCode"], -1990);
    EXPECT_FALSE(service->enableUserInput());
    ASSERT_EQ(facade->initRequests.size(), 1u);
    EXPECT_EQ(facade->initRequests[0].applicationToken, "Bearer test");
    EXPECT_EQ(facade->initRequests[0].activationCode, "777");

    facade->onInit = [this](const FakeFacade::InitRequest &) {
        FakeFacade::InitResponse response;
        response.success = true;
        facade->initResponse = std::make_shared<FakeFacade::InitResponse>(response);
        initialise();
        return response;
    };
    EXPECT_EQ(client->post("/v1/pinpad/init", body).json()["success"], true);
    EXPECT_TRUE(service->enableUserInput());

    // Once initialised the kept answer is given and the body is not read.
    service->setEnableUserInput(false);
    const ApiReply again = client->post("/v1/pinpad/init", "not json");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["success"], true);
    EXPECT_EQ(facade->initRequests.size(), 2u);
    EXPECT_FALSE(service->enableUserInput());
}

TEST_F(WebServiceTest, BadBodiesAndRefusedNsusAnswer400BeforeAnythingStarts)
{
    initialise();
    const ApiReply badJson = client->post("/v1/pinpad/input/datapicker", R"({"menu":{"title":"CPF 12345678909")");
    expectError(badJson, -2000);
    EXPECT_FALSE(badJson.body.contains("12345678909"));
    expectError(client->post("/v1/pinpad/input/datapicker", R"({"menu":{"title":"t","options":["a"]}})"), -2000,
                "[json.exception.out_of_range.403] key 'timeout' not found");
    expectError(client->post("/v1/charge/authorization", R"({"amount":0})"), -2000);
    EXPECT_TRUE(facade->payRequests.empty());

    for (const char *route : {"/v1/charge/confirmation", "/v1/charge/cancelation", "/v1/charge/reversal",
                              "/v1/charge/preauthorization"}) {
        for (const char *nsu : {"", "?nsu=", "?nsu=1234567890", "?nsu=12a", "?nsu=-1", "?nsu=%2E%2E"}) {
            // Without an NSU a pre-authorisation is a plain one.
            if (std::string(route) == "/v1/charge/preauthorization" && !*nsu)
                continue;
            SCOPED_TRACE(std::string(route) + nsu);
            expectError(client->post(QString::fromLatin1(route) + QLatin1String(nsu), kPayBody), -1968);
        }
    }
    EXPECT_TRUE(facade->confirmedNsus.empty());
    EXPECT_TRUE(facade->cancelRequests.empty());
    EXPECT_TRUE(facade->payRequests.empty());
    expectNothingInFlight();

    // The refused requests took no slot: the next cancellation starts with its own NSU.
    const ApiReply started = client->post("/v1/charge/cancelation?nsu=42");
    EXPECT_EQ(started.body, R"({"canceled":false,"charge":null,"errors":[],"status":"STARTING_TRANSACTION","success":false})");
    ASSERT_TRUE(waitUntil([&] { return !client->post("/v1/charge/cancelation").json()["success"].is_boolean()
                                       || !service->operationInFlight(); }));
    ASSERT_EQ(facade->cancelRequests.size(), 1u);
    EXPECT_EQ(facade->cancelRequests[0].nsu, "000000042");
    EXPECT_FALSE(facade->cancelRequests[0].isReversal);
}

TEST_F(WebServiceTest, PaymentIsPolledAndResultsGoToTheirOwnPayment)
{
    initialise();
    facade->onPay = [this](const FakeFacade::PayRequest &request) {
        emit facade->paymentStatusChanged(5, QStringLiteral("DIGITE A SENHA"));
        emit facade->paymentApprovalStatusChanged(true);
        released.wait();
        FakeFacade::PayResponse response;
        response.success = true;
        response.status = TransactionStatus::FINISHED;
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->nsu = QStringLiteral("000000777");
        response.charge->merchantChargeId = request.merchantChargeId;
        return response;
    };
    const ApiReply first = client->post("/v1/charge/authorization", kPayBody);
    EXPECT_EQ(first.body, R"({"charge":null,"errors":[],"isApproved":null,"operatorMessage":null,)"
                          R"("status":"STARTING_TRANSACTION","success":false})");
    ASSERT_TRUE(waitUntil([&] { return client->post("/v1/charge/authorization").json()["status"] == "GETTING_PIN"; }));
    // Its repetition, however it is spaced, answers its progress.
    const json progress =
        client->post("/v1/charge/authorization", R"({ "merchantChargeId": "venda-1", "paymentType": "Credit", "amount": 1990 })")
            .json();
    EXPECT_EQ(progress["operatorMessage"], "DIGITE A SENHA");
    EXPECT_EQ(progress["isApproved"], true);
    // Another payment never gets this one's progress, nor do the guarded routes run meanwhile; its
    // follow-up answers its own refusal.
    expectError(client->post("/v1/charge/capture", R"({"amount":5,"merchantChargeId":"venda-2"})"), -1994);
    expectError(client->post("/v1/charge/capture"), -1994);
    EXPECT_TRUE(service->operationInFlight());

    release.set_value();
    json result;
    ASSERT_TRUE(waitUntil([&] {
        result = client->post("/v1/charge/authorization", kPayBody).json();
        return result["status"] == "FINISHED";
    }));
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["charge"]["merchantChargeId"], "venda-1");
    ASSERT_EQ(facade->payRequests.size(), 1u);
    EXPECT_EQ(facade->payRequests[0].amount, 1990u);
    EXPECT_EQ(facade->payRequests[0].operationType, PayOperationTypeEnum::AUTHORIZATION);
    expectNothingInFlight();

    // A finished payment whose result nobody collected is dropped for a new payment.
    release = std::promise<void>();
    released = release.get_future().share();
    release.set_value();
    client->post("/v1/charge/preauthorization?nsu=55", kPayBody);
    ASSERT_TRUE(waitUntil([&] { return !facade->payment && facade->payRequests.size() == 2; }));
    // Its task has returned, not only its facade call: until then the payment still runs, and a
    // new one is refused.
    ASSERT_TRUE(sharedPoolIdle());
    EXPECT_EQ(facade->payRequests[1].operationType, PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION);
    EXPECT_EQ(facade->payRequests[1].originalNsu, "000000055");
    tarvex::test::LogCapture log;
    const ApiReply other = client->post("/v1/charge/authorization", R"({"amount":300,"merchantChargeId":"venda-3"})");
    EXPECT_EQ(other.json()["status"], "STARTING_TRANSACTION");
    EXPECT_TRUE(log.contains("000000777"));
    ASSERT_TRUE(waitUntil([&] { return facade->payRequests.size() == 3; }));
    EXPECT_EQ(facade->payRequests[2].merchantChargeId, "venda-3");
    EXPECT_EQ(facade->payRequests[2].amount, 300u);
}

// Without screens the sale runs on the shared pool, which by itself has as many threads as the
// machine has CPUs. Its abort never waits for a thread there: with a pool of one thread, which the
// sale holds, the abort is answered and ends the sale.
TEST_F(WebServiceTest, AbortOfASaleHoldingTheSharedPoolsOnlyThreadIsAnswered)
{
    initialise();
    QThreadPool *shared = QThreadPool::globalInstance();
    const int size = shared->maxThreadCount();
    shared->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] { shared->setMaxThreadCount(size); });
    std::atomic<bool> selling{false};
    holdSaleUntilReleased(selling);
    facade->onAbortPay = [this] {
        try {
            release.set_value();
        } catch (const std::future_error &) {
            // Ended already.
        }
        return true;
    };

    EXPECT_EQ(client->post("/v1/charge/authorization", kPayBody).json()["status"], "STARTING_TRANSACTION");
    ASSERT_TRUE(waitUntil([&] { return selling.load(); }));
    const ApiReply aborted = client->post("/v1/charge/authorization/abort");
    EXPECT_EQ(aborted.body, R"({"errors":[],"success":true})") << aborted.errorText.toStdString();
    json ended;
    ASSERT_TRUE(waitUntil([&] {
        ended = client->post("/v1/charge/authorization").json();
        return ended["status"] == "FINISHED";
    }));
    EXPECT_EQ(ended["success"], false);
    EXPECT_EQ(ended["errors"][0]["errorCode"], 13);
}

// Every payment request ends with an answer that a client polling until "FINISHED" stops on: the
// sale's result, or the API's own refusal shaped as a payment that ended (not approved, with its
// error). Follow-ups without a body repeat that end until the next payment request; one that comes
// before any payment request is told there is none. Without screens a QR-code sale (PIX, wallet)
// is refused at once, naming the QR-code payment, before the PIN pad is taken.
TEST_F(WebServiceTest, EveryPaymentRequestEndsFinishedAndItsFollowUpsRepeatThatEnd)
{
    initialise();
    tarvex::test::LogCapture log;
    const auto expectEnded = [](const ApiReply &reply, int status, int code) {
        EXPECT_EQ(reply.status, status) << reply.body.toStdString();
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        EXPECT_EQ(body.value("status", json()), "FINISHED") << reply.body.toStdString();
        EXPECT_EQ(body.value("isApproved", json()), false) << reply.body.toStdString();
        EXPECT_EQ(body.value("success", json()), false) << reply.body.toStdString();
        ASSERT_EQ(body.value("errors", json::array()).size(), 1u) << reply.body.toStdString();
        EXPECT_EQ(body["errors"][0]["errorCode"], code) << reply.body.toStdString();
    };
    const auto followUp = [this] { return client->post("/v1/charge/authorization"); };

    // Nothing to follow gives no verdict: the client reads the pending list, never a decline.
    expectEndedWithoutVerdict(followUp(), -1987);
    EXPECT_FALSE(log.contains("parse error")) << log.all().toStdString();

    // A sale the cardholder cancels at the PIN pad, ended as the library ends it.
    facade->onPay = [](const FakeFacade::PayRequest &) {
        FakeFacade::PayResponse response;
        response.status = TransactionStatus::FINISHED;
        response.isApproved = std::make_shared<bool>(false);
        response.errors.emplace_back(13, QStringLiteral("OPERAÇÃO CANCELADA"));
        return response;
    };
    EXPECT_EQ(client->post("/v1/charge/authorization", kPayBody).json()["status"], "STARTING_TRANSACTION");
    ApiReply ended;
    ASSERT_TRUE(waitUntil([&] {
        ended = followUp();
        return ended.json().value("status", json()) == "FINISHED";
    }));
    expectEnded(ended, 200, 13);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(followUp().body, ended.body);

    // A new sale refused by the gate, another front end holding the PIN pad.
    OperationGate::TicketPtr other = facade->beginOperation();
    ASSERT_TRUE(other);
    const ApiReply refused = client->post("/v1/charge/authorization", R"({"amount":300,"merchantChargeId":"venda-2"})");
    expectEnded(refused, 400, -1994);
    EXPECT_EQ(followUp().body, refused.body);
    other.reset();

    for (const char *type : {"Pix", "Wallet"}) {
        SCOPED_TRACE(type);
        const ApiReply qrCode = client->post(
            "/v1/charge/authorization",
            QByteArray(R"({"amount":1500,"paymentType":")") + type + R"(","merchantChargeId":"qr-1"})");
        expectEnded(qrCode, 400, -1947);
        const json body = qrCode.json();
        if (!body.is_object() || body.value("errors", json::array()).empty())
            continue;
        const QString message = QString::fromStdString(body["errors"][0].value("message", std::string()));
        EXPECT_TRUE(message.contains(QStringLiteral("PIX/CARTEIRA"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("VOUCHER"))) << message.toStdString();
        EXPECT_NE(body["errors"][0].value("description", std::string()).find("QR-code payment"), std::string::npos)
            << qrCode.body.toStdString();
        EXPECT_NE(body.value("operatorMessage", std::string()).find("QR code"), std::string::npos)
            << qrCode.body.toStdString();
        EXPECT_EQ(followUp().body, qrCode.body);
    }
    EXPECT_EQ(facade->payRequests.size(), 1u);
    EXPECT_FALSE(facade->paymentInProgress());
    expectNothingInFlight();
}

// A request with a body follows the held sale only when it repeats that sale's request (its route,
// its query's NSU and its body, however spaced or ordered). Any other body is a new request: refused,
// final and not approved (-1994 while the held sale runs, -2000 when it cannot be read), it never
// gets the held sale's progress or end, and its follow-ups answer that refusal while the held sale's
// own repetition still reaches the sale. Once the held sale has ended uncollected, a readable request
// for another sale leaves that end to its own repetition and is sold.
TEST_F(WebServiceTest, ARequestForAnotherSaleNeverGetsTheHeldSalesProgressOrEnd)
{
    initialise();
    std::promise<void> releaseA;
    std::promise<void> releaseC;
    const auto releaseAll = qScopeGuard([&] {
        for (std::promise<void> *hold : {&releaseA, &releaseC}) {
            try {
                hold->set_value();
            } catch (const std::future_error &) {
                // Released by the test already.
            }
        }
    });
    approveSales({{2828, releaseA.get_future().share()}, {777, releaseC.get_future().share()}});
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray saleA = R"({"amount":2828,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})";
    const QByteArray unnamedB = R"({"amount":9999,"paymentType":"Debit","installmentType":"None"})";
    // Bodies that cannot be read as a payment request, whatever is held.
    const QByteArray unreadable[] = {
        R"({"amount":9999,)",
        R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":12345})",
        R"([{"amount":9999}])",
    };
    const auto expectProgress = [](const ApiReply &reply) {
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_NE(reply.json().value("status", json()), "FINISHED") << reply.body.toStdString();
        EXPECT_TRUE(reply.json().value("errors", json::array()).empty()) << reply.body.toStdString();
    };

    {
        SCOPED_TRACE("while the held sale runs");
        EXPECT_EQ(client->post(sale, saleA).json()["status"], "STARTING_TRANSACTION");
        const struct
        {
            QByteArray body;
            int code;
        } others[] = {
            {unnamedB, -1994},
            {R"({"amount":2828,"paymentType":"Credit","installmentType":"None"})", -1994},
            {R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":"B-1"})", -1994},
            // The held sale's charge id asking for another amount is another sale.
            {R"({"amount":7777,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})", -1994},
            {R"({"amount":2828,"merchantChargeId":"A-1"})", -1994},
            {unreadable[0], -2000},
            {unreadable[1], -2000},
            {unreadable[2], -2000},
        };
        for (const auto &other : others) {
            SCOPED_TRACE(other.body.toStdString());
            const ApiReply refused = client->post(sale, other.body);
            expectRefusedEnded(refused, other.code);
            // Its follow-up answers its refusal; the held sale's own client still reaches the sale.
            EXPECT_EQ(client->post(sale).body, refused.body);
            expectProgress(client->post(sale, saleA));
            expectProgress(client->post(sale));
        }
        releaseA.set_value();
        const json endA = followToTheEnd();
        EXPECT_EQ(endA.value("isApproved", json()), true) << endA.dump();
        EXPECT_EQ(endA["charge"]["merchantChargeId"], "A-1") << endA.dump();
    }
    {
        SCOPED_TRACE("once the held sale has ended, not followed up yet");
        const QByteArray saleA2 = R"({"amount":2829,"merchantChargeId":"A-2"})";
        EXPECT_EQ(client->post(sale, saleA2).json()["status"], "STARTING_TRANSACTION");
        ASSERT_TRUE(waitUntil([&] { return facade->payRequests.size() == 2 && !facade->paymentInProgress(); }));
        ASSERT_TRUE(sharedPoolIdle());
        for (const QByteArray &body : unreadable) {
            SCOPED_TRACE(body.toStdString());
            const ApiReply refused = client->post(sale, body);
            expectRefusedEnded(refused, -2000);
            EXPECT_EQ(client->post(sale).body, refused.body);
        }
        // A sale for another charge: never the ended one's answer; that end leaves the slot, this sale runs.
        tarvex::test::LogCapture log;
        const ApiReply startedB = client->post(sale, unnamedB);
        EXPECT_EQ(startedB.json()["status"], "STARTING_TRANSACTION") << startedB.body.toStdString();
        const json endB = followToTheEnd();
        EXPECT_EQ(endB.value("isApproved", json()), true) << endB.dump();
        EXPECT_EQ(endB["charge"]["amount"], 9999) << endB.dump();
        EXPECT_TRUE(log.contains("not collected")) << log.all().toStdString();
        ASSERT_EQ(facade->payRequests.size(), 3u);
        EXPECT_EQ(facade->payRequests[2].amount, 9999u);
        EXPECT_EQ(facade->payRequests[2].paymentType, PaymentType::DEBIT);
        // The ended sale's own repetition still gets its end.
        const json endA2 = client->post(sale, saleA2).json();
        EXPECT_EQ(endA2.value("status", json()), "FINISHED") << endA2.dump();
        EXPECT_EQ(endA2["charge"]["amount"], 2829) << endA2.dump();
    }
    {
        SCOPED_TRACE("a held sale that named no merchant charge id");
        const QByteArray saleC = R"({"amount":777,"paymentType":"Credit","installmentType":"None"})";
        EXPECT_EQ(client->post(sale, saleC).json()["status"], "STARTING_TRANSACTION");
        expectProgress(client->post(sale, saleC));
        expectProgress(client->post(sale, R"({ "installmentType": "None", "paymentType": "Credit", "amount": 777 })"));
        expectRefusedEnded(client->post(sale, R"({"amount":778,"paymentType":"Credit","installmentType":"None"})"), -1994);
        expectRefusedEnded(
            client->post(sale, R"({"amount":777,"paymentType":"Credit","installmentType":"None","merchantChargeId":"C-1"})"),
            -1994);
        // The same body on another route, or for another NSU, is another operation.
        expectRefusedEnded(client->post(QStringLiteral("/v1/charge/preauthorization"), saleC), -1994);
        expectRefusedEnded(client->post(QStringLiteral("/v1/charge/authorization?nsu=5"), saleC), -1994);
        releaseC.set_value();
        json endC;
        ASSERT_TRUE(waitUntil([&] {
            endC = client->post(sale, saleC).json();
            return endC.value("status", json()) == "FINISHED";
        })) << endC.dump();
        EXPECT_EQ(endC["charge"]["amount"], 777) << endC.dump();
    }
    EXPECT_EQ(facade->payRequests.size(), 4u);
    expectNothingInFlight();
}

// A payment request refused before it reaches its handler (the gate before the activation, the
// prompt relay while another request holds it) ends like one its handler refuses: FINISHED, not
// approved, with its error; the next follow-up answers that refusal, never an earlier sale. A
// follow-up that finds the relay busy is told to ask again, and a request refused for its token
// changes nothing.
TEST_F(WebServiceTest, APaymentRequestRefusedBeforeItsHandlerEndsTheRepetitionOfTheEarlierEnd)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const ApiReply notInitialised = client->post(sale, kPayBody);
    expectRefusedEnded(notInitialised, -1000);
    EXPECT_EQ(client->post(sale).body.toStdString(), notInitialised.body.toStdString());

    initialise();
    approveSales();
    EXPECT_EQ(client->post(sale, kPayBody).json()["status"], "STARTING_TRANSACTION");
    const json approved = followToTheEnd();
    ASSERT_EQ(approved.value("isApproved", json()), true) << approved.dump();

    // The prompt relay on, and held by another request of the client's.
    QNetworkReply *held = nullptr;
    ASSERT_NO_FATAL_FAILURE(holdTheRelayWithAConfirmation(QStringLiteral("501"), held));
    for (const char *route : {"/v1/charge/authorization", "/v1/charge/preauthorization", "/v1/charge/capture"}) {
        SCOPED_TRACE(route);
        const ApiReply busy = client->post(QString::fromLatin1(route), R"({"amount":300,"merchantChargeId":"venda-2"})");
        expectRefusedEnded(busy, -1958);
        // Its follow-up, while the relay is still held, is told to ask again.
        const ApiReply again = client->post(QString::fromLatin1(route));
        expectError(again, -1958);
        EXPECT_NE(again.json().value("status", json()), "FINISHED") << again.body.toStdString();
    }
    const ApiReply busy = client->post(sale, R"({"amount":300,"merchantChargeId":"venda-3"})");
    expectRefusedEnded(busy, -1958);
    release.set_value();
    EXPECT_EQ(ApiClient::finish(held).status, 200);

    // Another program's request, refused for its token, changes nothing.
    EXPECT_EQ(client->send("POST", sale, kPayBody, {{"Authorization", "Bearer other"}}).status, 401);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client->post(sale).body.toStdString(), busy.body.toStdString());
    EXPECT_EQ(facade->payRequests.size(), 1u);
    expectNothingInFlight();
}

// A payment request whose body makes the handler throw (not a JSON object, a field of the wrong
// type) ends the repetition of the earlier sale's end: its follow-up is never that sale.
TEST_F(WebServiceTest, APaymentRequestThatThrowsEndsTheRepetitionOfTheEarlierEnd)
{
    initialise();
    approveSales();
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray throwing[] = {
        "{",
        "[1]",
        R"("a sale")",
        R"({"amount":"ten"})",
        R"({"amount":1500,"merchantChargeId":12345})",
        R"({"amount":1500,"manualEntry":"yes"})",
    };
    for (const QByteArray &body : throwing) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(client->post(sale, kPayBody).json()["status"], "STARTING_TRANSACTION");
        const json earlier = followToTheEnd();
        ASSERT_EQ(earlier.value("isApproved", json()), true) << earlier.dump();
        ASSERT_EQ(client->post(sale).json(), earlier);

        EXPECT_EQ(client->post(sale, body).status, 400);
        const ApiReply followUp = client->post(sale);
        const json answer = followUp.json();
        ASSERT_TRUE(answer.is_object()) << followUp.body.toStdString();
        EXPECT_NE(answer, earlier);
        EXPECT_EQ(answer.value("status", json()), "FINISHED") << followUp.body.toStdString();
        EXPECT_NE(answer.value("isApproved", json()), true) << followUp.body.toStdString();
        EXPECT_TRUE(answer.value("charge", json()).is_null()) << followUp.body.toStdString();
        EXPECT_FALSE(answer.value("errors", json::array()).empty()) << followUp.body.toStdString();
    }
    EXPECT_EQ(facade->payRequests.size(), std::size(throwing));
}

// What a request on the payment routes is decides what it is answered, whatever refuses it: every
// combination of the held operation (none, running, ended with its end not collected, ended and
// collected), the request (a follow-up, also one whose body is white space, the held operation's
// repetition, also with its NSU written with its leading zeros, new requests of every sort) and
// what refuses it (nothing, the prompt relay busy, another front end holding the PIN pad,
// the lost activation), with the relay on. Each row checks the request's own answer, what the
// README's finish() then ends on (its follow-ups once the refusal has passed), that a refusal
// neither stops the held operation nor drops its end, and that no card is charged twice.
TEST_F(WebServiceTest, EveryPaymentRequestIsAFollowUpARepetitionOrANewRequestWhateverRefusesIt)
{
    enum class Held { None, Running, EndedUncollected, EndedCollected };
    enum class Kind {
        FollowUp,
        // A follow-up whose body is nothing but white space.
        FollowUpSpace,
        FollowUpLineEnd,
        Repetition,
        // The held operation's request with its NSU written with its leading zeros.
        RepetitionNsuWithZeros,
        NewReadable,
        NewUnreadable,
        AnotherRoute,
        AnotherNsu,
        SameIdOtherBody
    };
    enum class Refusal { None, RelayBusy, Gate, NotInitialised };
    const char *heldNames[] = {"held none", "held running", "held ended uncollected", "held ended collected"};
    const char *kindNames[] = {"follow-up",      "follow-up of a space", "follow-up of a line end",
                               "repetition",     "repetition with the nsu's zeros", "new readable",
                               "new unreadable", "another route", "another nsu", "same id other body"};
    const char *refusalNames[] = {"no refusal", "relay busy", "gate", "not initialised"};

    // The held operation: the increment of pre-authorisation 111.
    const QString heldRoute = QStringLiteral("/v1/charge/preauthorization?nsu=111");
    const QByteArray bodyA = R"({"amount":2828,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})";
    const std::string nsuA = "000000501";
    struct Request
    {
        QString route;
        QByteArray body;
        quint64 amount = 0;
    };
    const auto requestOf = [&](Kind kind) -> Request {
        switch (kind) {
        case Kind::FollowUp:
            return {heldRoute, {}, 0};
        case Kind::FollowUpSpace:
            return {heldRoute, " ", 0};
        case Kind::FollowUpLineEnd:
            return {heldRoute, "\r\n", 0};
        case Kind::Repetition:
            return {heldRoute,
                    R"({ "merchantChargeId": "A-1", "installmentType": "None", "paymentType": "Credit", "amount": 2828 })",
                    2828};
        case Kind::RepetitionNsuWithZeros:
            return {QStringLiteral("/v1/charge/preauthorization?nsu=000000111"), bodyA, 2828};
        case Kind::NewReadable:
            return {heldRoute, R"({"amount":9999,"paymentType":"Debit","installmentType":"None","merchantChargeId":"B-1"})",
                    9999};
        case Kind::NewUnreadable:
            return {heldRoute, R"({"amount":9999,)", 0};
        case Kind::AnotherRoute:
            return {QStringLiteral("/v1/charge/authorization"), bodyA, 2828};
        case Kind::AnotherNsu:
            return {QStringLiteral("/v1/charge/preauthorization?nsu=222"), bodyA, 2828};
        case Kind::SameIdOtherBody:
            return {heldRoute, R"({"amount":7777,"paymentType":"Credit","installmentType":"None","merchantChargeId":"A-1"})",
                    7777};
        }
        return {};
    };

    enum class What { NoVerdict, TryAgain, Progress, EndA, Started, Refused, OwnEnd };
    struct Outcome
    {
        What what;
        int code = 0;
    };
    struct Expected
    {
        Outcome own;
        Outcome next;
        // The held operation is still there to be reached by its own repetition afterwards.
        bool heldReachable = false;
    };
    // The rule: a follow-up answers the current request; a repetition of the held operation answers
    // it (asked to try again when the relay is busy); anything else is a new request, which starts
    // or is refused with a final answer that its follow-ups then answer.
    const auto expected = [](Held held, Kind kind, Refusal refusal) -> Expected {
        const bool live = held == Held::Running || held == Held::EndedUncollected;
        if (kind == Kind::FollowUp || kind == Kind::FollowUpSpace || kind == Kind::FollowUpLineEnd) {
            const What own = refusal == Refusal::RelayBusy ? What::TryAgain
                             : held == Held::None          ? What::NoVerdict
                             : held == Held::Running       ? What::Progress
                                                           : What::EndA;
            return {{own}, {held == Held::None ? What::NoVerdict : What::EndA}, false};
        }
        if ((kind == Kind::Repetition || kind == Kind::RepetitionNsuWithZeros) && live) {
            const What own = refusal == Refusal::RelayBusy ? What::TryAgain
                             : held == Held::Running       ? What::Progress
                                                           : What::EndA;
            return {{own}, {What::EndA}, false};
        }
        int code = 0;
        if (refusal == Refusal::RelayBusy)
            code = -1958;
        else if (refusal == Refusal::NotInitialised)
            code = -1000;
        else if (kind == Kind::NewUnreadable)
            code = -2000;
        else if (held == Held::Running || refusal == Refusal::Gate)
            code = -1994;
        if (code != 0)
            return {{What::Refused, code}, {What::Refused, code}, live};
        return {{What::Started}, {What::OwnEnd}, live};
    };

    const auto check = [&](const ApiReply &reply, const Outcome &outcome, const Request &request) {
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        switch (outcome.what) {
        case What::NoVerdict:
            expectEndedWithoutVerdict(reply, -1987);
            break;
        case What::TryAgain:
            expectError(reply, -1958);
            EXPECT_TRUE(body.value("status", json()).is_null()) << reply.body.toStdString();
            break;
        case What::Progress:
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_NE(body.value("status", json()), "FINISHED") << reply.body.toStdString();
            EXPECT_TRUE(body.value("errors", json::array()).empty()) << reply.body.toStdString();
            break;
        case What::EndA:
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(body.value("status", json()), "FINISHED") << reply.body.toStdString();
            EXPECT_EQ(body.value("isApproved", json()), true) << reply.body.toStdString();
            ASSERT_TRUE(body.value("charge", json()).is_object()) << reply.body.toStdString();
            EXPECT_EQ(body["charge"].value("nsu", std::string()), nsuA) << reply.body.toStdString();
            EXPECT_EQ(body["charge"].value("amount", 0), 2828) << reply.body.toStdString();
            break;
        case What::Started:
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(body.value("status", json()), "STARTING_TRANSACTION") << reply.body.toStdString();
            break;
        case What::Refused:
            expectRefusedEnded(reply, outcome.code);
            break;
        case What::OwnEnd: {
            // The newest sale's end, the one this request started.
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(body.value("isApproved", json()), true) << reply.body.toStdString();
            ASSERT_TRUE(body.value("charge", json()).is_object()) << reply.body.toStdString();
            EXPECT_EQ(body["charge"].value("amount", quint64(0)), request.amount) << reply.body.toStdString();
            EXPECT_EQ(body["charge"].value("nsu", std::string()),
                      QStringLiteral("%1").arg(soldNsu.load(), 9, 10, QLatin1Char('0')).toStdString())
                << reply.body.toStdString();
            break;
        }
        }
    };
    // The README's finish(): follow-ups on the route until the answer is final.
    const auto finish = [&](const QString &route) {
        ApiReply reply;
        EXPECT_TRUE(waitUntil([&] {
            reply = client->post(route);
            return reply.json().value("status", json()) == "FINISHED";
        })) << reply.body.toStdString();
        return reply;
    };

    const auto row = [&](Held held, Kind kind, Refusal refusal) {
        // A terminal of its own for every row (no stored sale), the prompt relay on.
        ASSERT_NO_FATAL_FAILURE(freshTerminal());
        service->setEnableUserInput(true);
        soldNsu = 500;
        std::promise<void> holdA;
        std::promise<void> holdRelay;
        std::atomic<int> relayReads{0};
        QNetworkReply *relayHolder = nullptr;
        OperationGate::TicketPtr otherFrontEnd;
        const auto cleanUp = qScopeGuard([&] {
            for (std::promise<void> *hold : {&holdA, &holdRelay}) {
                try {
                    hold->set_value();
                } catch (const std::future_error &) {
                    // Released by the row already.
                }
            }
            if (relayHolder)
                ApiClient::finish(relayHolder);
            otherFrontEnd.reset();
            facade->initResult = std::make_shared<InitOperationResponse>();
            expectNothingInFlight();
            EXPECT_TRUE(sharedPoolIdle());
        });
        approveSales({{2828, holdA.get_future().share()}});
        facade->onGetChargesPaginated = [&, hold = holdRelay.get_future().share()](unsigned, unsigned, auto, auto) {
            ++relayReads;
            hold.wait();
            FakeFacade::ReportResponse response;
            response.success = true;
            return response;
        };

        // Only a running held sale waits; every other sale of the amount ends at once.
        if (held != Held::Running)
            holdA.set_value();
        if (held != Held::None) {
            const ApiReply started = client->post(heldRoute, bodyA);
            ASSERT_EQ(started.json().value("status", json()), "STARTING_TRANSACTION") << started.body.toStdString();
            ASSERT_TRUE(waitUntil([&] { return facade->payRequests.size() == 1; }));
            if (held != Held::Running)
                ASSERT_TRUE(sharedPoolIdle());
            if (held == Held::EndedCollected)
                check(finish(heldRoute), {What::EndA}, {});
        }

        switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::RelayBusy:
            relayHolder = client->start("POST", QStringLiteral("/v1/charge/pending?currentPage=0&pageSize=10"));
            ASSERT_TRUE(waitUntil([&] { return relayReads == 1; }));
            break;
        case Refusal::Gate:
            // Another front end takes the PIN pad when the held sale does not hold it already.
            otherFrontEnd = facade->beginOperation();
            ASSERT_TRUE(otherFrontEnd || held == Held::Running);
            break;
        case Refusal::NotInitialised:
            facade->initResult.reset();
            break;
        }

        const Request request = requestOf(kind);
        const Expected rule = expected(held, kind, refusal);
        {
            SCOPED_TRACE("its own answer");
            check(client->post(request.route, request.body), rule.own, request);
        }

        // The refusal passes, and the held sale ends.
        if (relayHolder) {
            holdRelay.set_value();
            EXPECT_EQ(ApiClient::finish(relayHolder).status, 200);
            relayHolder = nullptr;
        }
        otherFrontEnd.reset();
        initialise();
        if (held == Held::Running)
            holdA.set_value();
        {
            SCOPED_TRACE("what its follow-ups end on");
            check(finish(request.route), rule.next, request);
            // Asked again, the same end.
            check(client->post(request.route), rule.next, request);
        }
        if (rule.heldReachable) {
            SCOPED_TRACE("the held operation's own repetition");
            ApiReply reached;
            EXPECT_TRUE(waitUntil([&] {
                reached = client->post(heldRoute, bodyA);
                return reached.json().value("status", json()) == "FINISHED";
            })) << reached.body.toStdString();
            check(reached, {What::EndA}, {});
        }
        const std::size_t charges = (held != Held::None ? 1u : 0u) + (rule.next.what == What::OwnEnd ? 1u : 0u);
        EXPECT_EQ(facade->payRequests.size(), charges) << "a card charged more or less often than asked";
    };

    for (Held held : {Held::None, Held::Running, Held::EndedUncollected, Held::EndedCollected}) {
        for (Kind kind : {Kind::FollowUp, Kind::FollowUpSpace, Kind::FollowUpLineEnd, Kind::Repetition,
                          Kind::RepetitionNsuWithZeros, Kind::NewReadable, Kind::NewUnreadable, Kind::AnotherRoute,
                          Kind::AnotherNsu, Kind::SameIdOtherBody}) {
            for (Refusal refusal : {Refusal::None, Refusal::RelayBusy, Refusal::Gate, Refusal::NotInitialised}) {
                SCOPED_TRACE(std::string(heldNames[int(held)]) + ", " + kindNames[int(kind)] + ", "
                             + refusalNames[int(refusal)]);
                row(held, kind, refusal);
            }
        }
    }
}

// An end that left the slot uncollected for another request stays the answer to its own request's
// repetition: two points of sale on one terminal that each follow their sale by sending its body
// again are told their own sale's end, and no card is charged a second time. Once that end has been
// taken, the same body again is a new sale.
TEST_F(WebServiceTest, AnEndDroppedForAnotherSaleStaysTheAnswerToItsOwnRepetition)
{
    initialise();
    approveSales();
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QByteArray saleA = R"({"amount":1000,"paymentType":"Debit","merchantChargeId":"k5-A"})";
    const QByteArray saleB = R"({"amount":2000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"k5-B"})";
    const auto sendUntilFinished = [&](const QByteArray &body) {
        json answer;
        EXPECT_TRUE(waitUntil([&] {
            answer = client->post(sale, body).json();
            return answer.value("status", json()) == "FINISHED";
        })) << answer.dump();
        return answer;
    };

    EXPECT_EQ(client->post(sale, saleA).json().value("status", json()), "STARTING_TRANSACTION");
    ASSERT_TRUE(sharedPoolIdle());
    tarvex::test::LogCapture log;
    EXPECT_EQ(client->post(sale, saleB).json().value("status", json()), "STARTING_TRANSACTION");
    EXPECT_TRUE(log.contains("000000501")) << log.all().toStdString();
    ASSERT_TRUE(sharedPoolIdle());

    const json endA = sendUntilFinished(saleA);
    EXPECT_EQ(endA.value("isApproved", json()), true) << endA.dump();
    EXPECT_EQ(endA["charge"].value("nsu", std::string()), "000000501") << endA.dump();
    EXPECT_EQ(client->post(sale).json(), endA) << "its follow-up answers it";
    const json endB = sendUntilFinished(saleB);
    EXPECT_EQ(endB["charge"].value("nsu", std::string()), "000000502") << endB.dump();
    EXPECT_EQ(endB["charge"].value("amount", 0), 2000) << endB.dump();
    EXPECT_EQ(facade->payRequests.size(), 2u) << "a sale charged twice";

    // Both ends taken: the same body is a new sale.
    EXPECT_EQ(client->post(sale, saleA).json().value("status", json()), "STARTING_TRANSACTION");
    const json again = followToTheEnd();
    EXPECT_EQ(again["charge"].value("nsu", std::string()), "000000503") << again.dump();
    EXPECT_EQ(facade->payRequests.size(), 3u);
}

// A sale approved and waiting for its confirmation, and a pre-authorisation approved and standing,
// are found among the stored operations: the request sent again (the point of sale following its
// operation) is answered with its end and charges nothing, after a restart of the program and once
// its end was set aside, until its end has been answered in any run; instalments the request left
// open match those the sale took, instalments it names must be the sale's. The same merchant charge
// id asking something else while a sale waits is refused (final, nothing charged), also once its
// end was answered. An operation whose end was answered (before a restart too), or that no longer
// waits, is not repeated: the same body is a new operation (an order paid in several payments).
// An increment of a pre-authorisation is the same, found on the row of the pre-authorisation it
// increments by the amount and the id it asked. A capture is never the repetition of a
// pre-authorisation or of its increment, whether made through the API or outside it: it captures.
// An operation undone after its approval (reversed or cancelled, or its reversal owed) is answered
// as it stands when answered: not approved, its charge cancelled with its time, nothing charged, to
// its follow-up and its repetition, uncollected, set aside, after a restart, and after an earlier
// answer said approved; the stop neither waits for it nor says it stands.
TEST_F(WebServiceTest, AStoredOperationIsTheAnswerToItsRequestUntilItsEndIsAnswered)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const QString increment = preAuthorization + QStringLiteral("?nsu=501");
    const QByteArray incrementBody =
        R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1-inc"})";
    const QByteArray bodyS = R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})";
    const QByteArray openS = R"({"amount":4242,"paymentType":"Credit","merchantChargeId":"l1"})";
    const QByteArray twoS =
        R"({"amount":4242,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"l1"})";
    const QByteArray threeS =
        R"({"amount":4242,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":3,"merchantChargeId":"l1"})";
    const QByteArray otherSale = R"({"amount":10,"paymentType":"Debit","merchantChargeId":"other"})";
    enum class Before {
        Restarted,
        SetAside,
        Collected,
        CollectedAndRestarted,
        ConfirmedAndRestarted,
        RepeatedOnceAfterRestart,
        RepeatedOnceAndRestartedAgain,
        // Its end answered while another program held a write transaction on the database, so
        // that the mark could not be written; the lock let go at once after.
        CollectedWhileLocked,
        CollectedWhileLockedAndRestarted,
        RepeatedOnceAfterRestartWhileLocked,
        // Undone after its approval (see undoAsTheLibraryDoes): while its end is not collected, once
        // set aside, before a restart (also with its reversal owed), once its end was answered.
        UndoneUncollected,
        UndoneSetAside,
        UndoneAndRestarted,
        ReversalOwedAndRestarted,
        CollectedAndUndone,
        UndoneAnsweredAndRestarted,
    };
    // Undone: answered as not standing (not approved, cancelled, nothing charged).
    enum class Then { ItsEnd, Refused, NewSale, Captures, Undone };
    const struct
    {
        const char *name;
        Before before;
        QString route;
        QByteArray body;
        Then then;
        // What was sold first (the body `bodyS` on the sale route when left empty), and the
        // merchant instalments the operator took when its request left them open.
        QByteArray sold = {};
        QString soldRoute = {};
        quint8 operatorTakes = 0;
        // Whether what was sold was then incremented by `incrementBody` (what was sold collected
        // first): what comes before the request is then done to the increment.
        bool incremented = false;
        // Sold outside the API (on the screens or by the request files): stored by the library
        // under a merchant charge id of its own, never seen by the API.
        bool outsideTheApi = false;
    } cases[] = {
        {"restarted, the same body", Before::Restarted, sale, bodyS, Then::ItsEnd},
        {"restarted, the same body spaced and ordered otherwise", Before::Restarted, sale,
         R"({ "merchantChargeId": "l1", "installmentType": "None", "amount": 4242, "paymentType": "Credit" })",
         Then::ItsEnd},
        {"restarted, the type and instalments left open", Before::Restarted, sale,
         R"({"amount":4242,"merchantChargeId":"l1"})", Then::ItsEnd},
        {"restarted, in one instalment said", Before::Restarted, sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"None","installmentNumber":1,"merchantChargeId":"l1"})",
         Then::ItsEnd},
        {"restarted, another amount", Before::Restarted, sale,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Then::Refused},
        {"restarted, another payment type", Before::Restarted, sale,
         R"({"amount":4242,"paymentType":"Debit","installmentType":"None","merchantChargeId":"l1"})", Then::Refused},
        {"restarted, other instalments", Before::Restarted, sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"l1"})",
         Then::Refused},
        {"two instalments taken, restarted, the same body", Before::Restarted, sale, twoS, Then::ItsEnd, twoS},
        {"two instalments taken, restarted, three named", Before::Restarted, sale, threeS, Then::Refused, twoS},
        {"instalments left to the operator, who took three, restarted, the same body", Before::Restarted, sale, openS,
         Then::ItsEnd, openS, {}, 3},
        {"instalments left to the operator, who took three, restarted, three named", Before::Restarted, sale, threeS,
         Then::ItsEnd, openS, {}, 3},
        {"instalments left to the operator, who took three, restarted, two named", Before::Restarted, sale, twoS,
         Then::Refused, openS, {}, 3},
        {"restarted, another merchant charge id", Before::Restarted, sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1-b"})", Then::NewSale},
        {"restarted, the same body on the pre-authorisation route", Before::Restarted, preAuthorization, bodyS,
         Then::NewSale},
        {"set aside for another sale", Before::SetAside, sale, bodyS, Then::ItsEnd},
        {"set aside, another amount", Before::SetAside, sale,
         R"({"amount":1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Then::Refused},
        {"collected", Before::Collected, sale, bodyS, Then::NewSale},
        {"collected, another amount", Before::Collected, sale,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Then::Refused},
        {"collected, restarted: the order's next payment", Before::CollectedAndRestarted, sale, bodyS, Then::NewSale},
        {"confirmed, restarted, another amount", Before::ConfirmedAndRestarted, sale,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Then::NewSale},
        {"confirmed, restarted", Before::ConfirmedAndRestarted, sale, bodyS, Then::NewSale},
        {"answered once to its repetition after a restart", Before::RepeatedOnceAfterRestart, sale, bodyS, Then::NewSale},
        {"answered once to its repetition, restarted again", Before::RepeatedOnceAndRestartedAgain, sale, bodyS,
         Then::NewSale},
        {"collected, its mark not written: the order's next payment", Before::CollectedWhileLocked, sale, bodyS,
         Then::NewSale},
        {"collected, its mark not written, restarted", Before::CollectedWhileLockedAndRestarted, sale, bodyS,
         Then::NewSale},
        {"answered once to its repetition after a restart, its mark not written",
         Before::RepeatedOnceAfterRestartWhileLocked, sale, bodyS, Then::NewSale},
        {"a pre-authorisation, restarted, the same body", Before::Restarted, preAuthorization, bodyS, Then::ItsEnd, {},
         preAuthorization},
        {"a pre-authorisation set aside, the same body", Before::SetAside, preAuthorization, bodyS, Then::ItsEnd, {},
         preAuthorization},
        {"a pre-authorisation collected, restarted, the same body", Before::CollectedAndRestarted, preAuthorization,
         bodyS, Then::NewSale, {}, preAuthorization},
        {"a pre-authorisation, restarted, another amount", Before::Restarted, preAuthorization,
         R"({"amount":4243,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1"})", Then::NewSale, {},
         preAuthorization},
        {"a pre-authorisation, restarted, the same body on the sale route", Before::Restarted, sale, bodyS,
         Then::NewSale, {}, preAuthorization},
        {"a pre-authorisation, restarted, its whole capture", Before::Restarted, capture,
         R"({"amount":4242,"originalNsu":"000000501","merchantChargeId":"l1"})", Then::Captures, {}, preAuthorization},
        {"a pre-authorisation made on the screens, its whole capture", Before::Restarted, capture,
         R"({"amount":4242,"originalNsu":"000000501"})", Then::Captures, {}, preAuthorization, 0, false, true},
        {"an increment, restarted, the same body", Before::Restarted, increment, incrementBody, Then::ItsEnd, {},
         preAuthorization, 0, true},
        {"an increment, restarted, the same body naming the NSU with its zeros", Before::Restarted,
         preAuthorization + QStringLiteral("?nsu=000000501"), incrementBody, Then::ItsEnd, {}, preAuthorization, 0, true},
        {"an increment set aside, the same body", Before::SetAside, increment, incrementBody, Then::ItsEnd, {},
         preAuthorization, 0, true},
        {"an increment collected, restarted, the same body", Before::CollectedAndRestarted, increment, incrementBody,
         Then::NewSale, {}, preAuthorization, 0, true},
        {"an increment answered once to its repetition after a restart", Before::RepeatedOnceAfterRestart, increment,
         incrementBody, Then::NewSale, {}, preAuthorization, 0, true},
        {"an increment, restarted, another amount", Before::Restarted, increment,
         R"({"amount":1001,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1-inc"})",
         Then::NewSale, {}, preAuthorization, 0, true},
        {"an increment, restarted, its amount under another id", Before::Restarted, increment,
         R"({"amount":1000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l1-inc2"})",
         Then::NewSale, {}, preAuthorization, 0, true},
        {"an increment, restarted, its body as a new pre-authorisation", Before::Restarted, preAuthorization,
         incrementBody, Then::NewSale, {}, preAuthorization, 0, true},
        {"an increment, restarted, a capture of the increment's amount", Before::Restarted, capture,
         R"({"amount":1000,"originalNsu":"000000501","merchantChargeId":"l1-inc"})", Then::Captures, {},
         preAuthorization, 0, true},
        {"undone, its end not collected, followed", Before::UndoneUncollected, sale, {}, Then::Undone},
        {"undone, its end not collected, repeated", Before::UndoneUncollected, sale, bodyS, Then::Undone},
        {"set aside, undone, repeated", Before::UndoneSetAside, sale, bodyS, Then::Undone},
        {"undone, restarted, repeated", Before::UndoneAndRestarted, sale, bodyS, Then::Undone},
        {"undone, restarted, its type and instalments left open", Before::UndoneAndRestarted, sale, openS,
         Then::Undone},
        {"its reversal owed, restarted, repeated", Before::ReversalOwedAndRestarted, sale, bodyS, Then::Undone},
        {"collected approved, undone, followed", Before::CollectedAndUndone, sale, {}, Then::Undone},
        {"undone, answered, restarted: the order's next payment", Before::UndoneAnsweredAndRestarted, sale, bodyS,
         Then::NewSale},
        {"a pre-authorisation cancelled, restarted, the same body", Before::UndoneAndRestarted, preAuthorization,
         bodyS, Then::Undone, {}, preAuthorization},
    };
    const auto restart = [&] { restartService(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshTerminal());
        operatorTakes = c.operatorTakes;
        approveSales();
        soldNsu = 500;

        const QString soldRoute = c.soldRoute.isEmpty() ? sale : c.soldRoute;
        const QByteArray sold = c.sold.isEmpty() ? bodyS : c.sold;
        const std::string nsuS = "000000501";
        if (c.outsideTheApi) {
            FakeFacade::PayRequest made = json::parse(sold.toStdString()).get<FakeFacade::PayRequest>();
            made.merchantChargeId.clear();
            made.operationType = soldRoute == preAuthorization ? PayOperationTypeEnum::PRE_AUTHORIZATION
                                                               : PayOperationTypeEnum::AUTHORIZATION;
            ASSERT_EQ(facade->onPay(made).charge->nsu.toStdString(), nsuS);
        } else {
            ASSERT_EQ(client->post(soldRoute, sold).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_TRUE(sharedPoolIdle());
        }
        // What comes next is done to the request last made.
        QString heldRoute = soldRoute;
        QByteArray held = sold;
        if (c.incremented) {
            ASSERT_EQ(followToTheEnd(soldRoute)["charge"].value("nsu", std::string()), nsuS);
            heldRoute = increment;
            held = incrementBody;
            ASSERT_EQ(client->post(heldRoute, held).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_TRUE(sharedPoolIdle());
        }
        switch (c.before) {
        case Before::Restarted:
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        case Before::SetAside:
            ASSERT_EQ(client->post(sale, otherSale).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_TRUE(sharedPoolIdle());
            break;
        case Before::Collected:
            ASSERT_EQ(followToTheEnd(heldRoute)["charge"].value("nsu", std::string()), nsuS);
            break;
        case Before::CollectedAndRestarted:
            ASSERT_EQ(followToTheEnd(heldRoute)["charge"].value("nsu", std::string()), nsuS);
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        case Before::ConfirmedAndRestarted: {
            std::optional<Entities::Transaction> row = facade->unitOfWork->Transactions()->getByChargeNSU(
                QString::fromStdString(nsuS));
            ASSERT_TRUE(row);
            row->setoperationStatus(OperationStatus::PROCESSED);
            ASSERT_TRUE(facade->unitOfWork->Transactions()->update(*row));
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        }
        case Before::RepeatedOnceAfterRestart:
        case Before::RepeatedOnceAndRestartedAgain: {
            ASSERT_NO_FATAL_FAILURE(restart());
            const json again = client->post(heldRoute, held).json();
            ASSERT_EQ(again.value("status", json()), "FINISHED") << again.dump();
            ASSERT_EQ(again["charge"].value("nsu", std::string()), nsuS);
            if (c.before == Before::RepeatedOnceAndRestartedAgain)
                ASSERT_NO_FATAL_FAILURE(restart());
            break;
        }
        case Before::UndoneUncollected:
            ASSERT_NO_FATAL_FAILURE(undoAsTheLibraryDoes(QString::fromStdString(nsuS)));
            // Nothing of it stands: the stop does not wait for its end, nor says it stands.
            EXPECT_EQ(service->handlers().undoneSaleNsu().value_or(QString()).toStdString(), nsuS);
            EXPECT_FALSE(service->handlers().standingSaleNsu());
            EXPECT_FALSE(service->operationInFlight());
            break;
        case Before::UndoneSetAside:
            ASSERT_EQ(client->post(sale, otherSale).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_TRUE(sharedPoolIdle());
            ASSERT_NO_FATAL_FAILURE(undoAsTheLibraryDoes(QString::fromStdString(nsuS)));
            break;
        case Before::UndoneAndRestarted:
        case Before::ReversalOwedAndRestarted:
            ASSERT_NO_FATAL_FAILURE(
                undoAsTheLibraryDoes(QString::fromStdString(nsuS), c.before == Before::ReversalOwedAndRestarted));
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        case Before::CollectedAndUndone:
            ASSERT_EQ(followToTheEnd(soldRoute).value("isApproved", json()), true);
            ASSERT_NO_FATAL_FAILURE(undoAsTheLibraryDoes(QString::fromStdString(nsuS)));
            break;
        case Before::UndoneAnsweredAndRestarted:
            ASSERT_NO_FATAL_FAILURE(undoAsTheLibraryDoes(QString::fromStdString(nsuS)));
            EXPECT_EQ(followToTheEnd(soldRoute).value("isApproved", json()), false);
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        case Before::CollectedWhileLocked:
        case Before::CollectedWhileLockedAndRestarted:
        case Before::RepeatedOnceAfterRestartWhileLocked: {
            if (c.before == Before::RepeatedOnceAfterRestartWhileLocked)
                ASSERT_NO_FATAL_FAILURE(restart());
            {
                const DatabaseLock locked(facade->unitOfWork->Transactions()->databasePath(),
                                         DatabaseLock::Held::Writes);
                ASSERT_TRUE(locked.held());
                const json end = c.before == Before::RepeatedOnceAfterRestartWhileLocked
                                     ? client->post(soldRoute, sold).json()
                                     : followToTheEnd(soldRoute);
                ASSERT_EQ(end["charge"].value("nsu", std::string()), nsuS) << end.dump();
            }
            const std::optional<Entities::Transaction> row =
                facade->unitOfWork->Transactions()->getByChargeNSU(QString::fromStdString(nsuS));
            ASSERT_TRUE(row);
            ASSERT_FALSE(row->getendAnswered()) << "the mark was written under the lock";
            if (c.before == Before::CollectedWhileLockedAndRestarted)
                ASSERT_NO_FATAL_FAILURE(restart());
            break;
        }
        }
        const std::size_t paid = facade->payRequests.size();

        const ApiReply reply = client->post(c.route, c.body);
        const json answer = reply.json();
        switch (c.then) {
        case Then::ItsEnd: {
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(answer.value("status", json()), "FINISHED") << reply.body.toStdString();
            EXPECT_EQ(answer.value("isApproved", json()), true) << reply.body.toStdString();
            const json told = answer.is_object() ? answer.value("charge", json::object()) : json::object();
            const json charge = told.is_object() ? told : json::object();
            EXPECT_EQ(charge.is_object() ? charge.value("nsu", std::string()) : std::string(), nsuS)
                << reply.body.toStdString();
            // An increment's end tells the whole amount held, and the id the increment was asked under.
            EXPECT_EQ(charge.is_object() ? charge.value("amount", 0) : 0, c.incremented ? 5242 : 4242)
                << reply.body.toStdString();
            EXPECT_EQ(charge.is_object() ? charge.value("merchantChargeId", std::string()) : std::string(),
                      c.incremented ? "l1-inc" : "l1")
                << reply.body.toStdString();
            {
                // The authorisation a fiscal document carries and the time, as the operation's own
                // end had them; set aside in this run, that end whole.
                const std::lock_guard lock(ownEndsLock);
                const json own = ownEnds[nsuS].value("charge", json());
                for (const char *field :
                     {"authorizationCode", "hostNsu", "authorizationResponseCode", "creationDateTime", "transactionId"})
                    EXPECT_EQ(charge.value(field, json()), own.value(field, json())) << field;
                if (c.before == Before::SetAside)
                    EXPECT_EQ(charge, own);
            }
            EXPECT_EQ(client->post(c.route).json(), answer) << "its follow-up answers its end";
            EXPECT_EQ(facade->payRequests.size(), paid) << "a card charged a second time";
            break;
        }
        case Then::Refused:
            expectRefusedEnded(reply, -1968);
            EXPECT_EQ(client->post(c.route).body, reply.body) << "its follow-up answers its refusal";
            EXPECT_EQ(facade->payRequests.size(), paid) << "a card charged under a waiting sale's id";
            break;
        case Then::NewSale: {
            EXPECT_EQ(answer.value("status", json()), "STARTING_TRANSACTION") << reply.body.toStdString();
            const json end = followToTheEnd(c.route);
            // A new increment is made on the pre-authorisation it names.
            EXPECT_EQ(end["charge"].value("nsu", std::string()), c.route.contains(u"nsu=") ? nsuS : "000000502")
                << end.dump();
            EXPECT_EQ(facade->payRequests.size(), paid + 1);
            break;
        }
        case Then::Captures: {
            EXPECT_EQ(answer.value("status", json()), "STARTING_TRANSACTION") << reply.body.toStdString();
            const json end = followToTheEnd(c.route);
            EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
            EXPECT_EQ(end.value("charge", json::object()).value("nsu", std::string()), nsuS) << end.dump();
            EXPECT_EQ(facade->payRequests.size(), paid + 1) << "nothing captured";
            if (facade->payRequests.size() == paid + 1)
                EXPECT_EQ(facade->payRequests.back().operationType, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
            break;
        }
        case Then::Undone: {
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(answer.value("status", json()), "FINISHED") << reply.body.toStdString();
            EXPECT_EQ(answer.value("isApproved", json()), false) << reply.body.toStdString();
            EXPECT_EQ(answer.value("errors", json()), json::array()) << reply.body.toStdString();
            EXPECT_EQ(answer.value("operatorMessage", json()), PayRequestBook::undoneMessage().toStdString())
                << reply.body.toStdString();
            const json charge = answer.is_object() && answer.value("charge", json()).is_object() ? answer["charge"]
                                                                                                 : json::object();
            EXPECT_EQ(charge.value("nsu", json()), nsuS) << reply.body.toStdString();
            EXPECT_EQ(charge.value("amount", json()), 4242) << reply.body.toStdString();
            EXPECT_EQ(charge.value("isCanceled", json()), true) << reply.body.toStdString();
            EXPECT_EQ(charge.value("cancelationDateTime", json()),
                      c.before == Before::ReversalOwedAndRestarted
                          ? json()
                          : json(Mapping::toLocalIsoTime(kCancelationTime).toStdString()))
                << reply.body.toStdString();
            EXPECT_EQ(client->post(c.route).json(), answer) << "its follow-up answers it";
            EXPECT_EQ(facade->payRequests.size(), paid) << "a card charged again";
            break;
        }
        }
        // The other sale's point of sale collects its end.
        if (c.before == Before::SetAside || c.before == Before::UndoneSetAside)
            EXPECT_EQ(client->post(sale, otherSale).json()["charge"].value("merchantChargeId", std::string()), "other");
        expectNothingInFlight();
        client.reset();
        service.reset();
        relay.reset();
    }
}

// A capture is the repetition only of the capture stored on the pre-authorisation it names. Two
// pre-authorisations P1 and P2 under one merchant charge id, and P1's capture: uncollected when the
// program restarted, its own body (whatever id it carries) is answered with its end and captures
// nothing again; the capture of P2 starts P2's own capture, whether P1's capture was collected or
// not and whether the program restarted or not. Once P1's capture was answered its body is a new
// capture, which the library refuses (P1 is captured already).
TEST_F(WebServiceTest, ACaptureIsTheRepetitionOnlyOfTheCaptureOnThePreAuthorisationItNames)
{
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const QByteArray preBody = R"({"amount":5000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"n5"})";
    const std::string p1 = "000000501";
    const std::string p2 = "000000502";
    const auto captureOf = [](const std::string &nsu, const char *merchantChargeId) {
        return QStringLiteral(R"({"amount":4000,"originalNsu":"%1","merchantChargeId":"%2"})")
            .arg(QString::fromStdString(nsu), QLatin1String(merchantChargeId))
            .toUtf8();
    };
    const auto chargeOf = [](const json &answer) {
        const json charge = answer.is_object() ? answer.value("charge", json()) : json();
        return charge.is_object() ? charge : json::object();
    };
    enum class Before { Uncollected, Restarted, CollectedAndRestarted };
    enum class Then { ItsEnd, OwnCapture, RefusedByTheLibrary };
    const struct
    {
        const char *name;
        const char *merchantChargeId;
        Before before;
        std::string askedNsu;
        Then then;
    } cases[] = {
        {"uncollected, restarted, its body under an id of its own", "n4-cap", Before::Restarted, p1, Then::ItsEnd},
        {"uncollected, restarted, its body under the pre-authorisations' id", "n5", Before::Restarted, p1, Then::ItsEnd},
        {"uncollected, the capture of P2", "n5", Before::Uncollected, p2, Then::OwnCapture},
        {"uncollected, restarted, the capture of P2", "n5", Before::Restarted, p2, Then::OwnCapture},
        {"collected, restarted, the capture of P2", "n5", Before::CollectedAndRestarted, p2, Then::OwnCapture},
        {"collected, restarted, its body again", "n5", Before::CollectedAndRestarted, p1, Then::RefusedByTheLibrary},
    };
    const auto restart = [&] { restartService(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshTerminal());
        approveSales();
        soldNsu = 500;

        for (const std::string &nsu : {p1, p2}) {
            ASSERT_EQ(client->post(preAuthorization, preBody).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_EQ(followToTheEnd(preAuthorization)["charge"].value("nsu", std::string()), nsu);
        }
        const QByteArray captureP1 = captureOf(p1, c.merchantChargeId);
        ASSERT_EQ(client->post(capture, captureP1).json().value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(sharedPoolIdle());
        switch (c.before) {
        case Before::Uncollected:
            break;
        case Before::Restarted:
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        case Before::CollectedAndRestarted:
            ASSERT_EQ(followToTheEnd(capture)["charge"].value("nsu", std::string()), p1);
            ASSERT_NO_FATAL_FAILURE(restart());
            break;
        }
        const std::size_t paid = facade->payRequests.size();

        const ApiReply reply = client->post(capture, captureOf(c.askedNsu, c.merchantChargeId));
        const json answer = reply.json();
        switch (c.then) {
        case Then::ItsEnd:
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            EXPECT_EQ(answer.value("status", json()), "FINISHED") << reply.body.toStdString();
            EXPECT_EQ(answer.value("isApproved", json()), true) << reply.body.toStdString();
            EXPECT_EQ(chargeOf(answer).value("nsu", std::string()), p1) << reply.body.toStdString();
            EXPECT_EQ(chargeOf(answer).value("amount", 0), 4000) << reply.body.toStdString();
            EXPECT_EQ(facade->payRequests.size(), paid) << "a pre-authorisation captured a second time";
            break;
        case Then::OwnCapture: {
            EXPECT_EQ(answer.value("status", json()), "STARTING_TRANSACTION") << reply.body.toStdString();
            const json end = followToTheEnd(capture);
            EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
            EXPECT_EQ(chargeOf(end).value("nsu", std::string()), p2) << end.dump();
            EXPECT_EQ(facade->payRequests.size(), paid + 1) << "P2 never captured";
            if (c.before == Before::Uncollected) {
                // P1's capture, set aside by P2's, still answers its own request.
                const json p1End = client->post(capture, captureP1).json();
                EXPECT_EQ(p1End.value("isApproved", json()), true) << p1End.dump();
                EXPECT_EQ(chargeOf(p1End).value("nsu", std::string()), p1) << p1End.dump();
                EXPECT_EQ(facade->payRequests.size(), paid + 1);
            }
            break;
        }
        case Then::RefusedByTheLibrary: {
            EXPECT_EQ(answer.value("status", json()), "STARTING_TRANSACTION") << reply.body.toStdString();
            const json end = followToTheEnd(capture);
            EXPECT_EQ(end.value("isApproved", json()), false) << end.dump();
            ASSERT_EQ(end.value("errors", json::array()).size(), 1u) << end.dump();
            EXPECT_EQ(end["errors"][0].value("errorCode", 0), -1968) << end.dump();
            break;
        }
        }
        expectNothingInFlight();
        client.reset();
        service.reset();
        relay.reset();
    }
}

// However many ends are set aside, each sale approved and waiting for its confirmation stays the
// answer to its own request: ten sales each set aside by the next, then each request again, the
// first one included.
TEST_F(WebServiceTest, EverySetAsideSaleThatWaitsAnswersItsRequestHoweverManyFollowed)
{
    initialise();
    approveSales();
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto bodyOf = [](int i) {
        return QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None","merchantChargeId":"l2-%2"})")
            .arg(3000 + i)
            .arg(i)
            .toUtf8();
    };
    constexpr int kSales = 10;
    for (int i = 1; i <= kSales; ++i) {
        ASSERT_EQ(client->post(sale, bodyOf(i)).json().value("status", json()), "STARTING_TRANSACTION") << i;
        ASSERT_TRUE(sharedPoolIdle());
    }
    for (int i = 1; i <= kSales; ++i) {
        SCOPED_TRACE(i);
        const json end = client->post(sale, bodyOf(i)).json();
        EXPECT_EQ(end.value("status", json()), "FINISHED") << end.dump();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_EQ(end["charge"].value("nsu", std::string()),
                  QStringLiteral("%1").arg(500 + i, 9, 10, QLatin1Char('0')).toStdString())
            << end.dump();
        EXPECT_EQ(end["charge"].value("amount", 0), 3000 + i) << end.dump();
        const std::lock_guard lock(ownEndsLock);
        EXPECT_EQ(end["charge"], ownEnds[end["charge"].value("nsu", std::string())].value("charge", json()))
            << "its end whole";
    }
    EXPECT_EQ(facade->payRequests.size(), std::size_t(kSales)) << "a card charged a second time";
    expectNothingInFlight();
}

// The end of an operation that waits for no confirmation (here a declined sale) stays in memory for
// its repetition while the program runs, the newest ones: beyond the limit the oldest goes, never
// the newest.
TEST_F(WebServiceTest, EndsThatWaitForNoConfirmationKeepTheNewestForTheirRepetitions)
{
    initialise();
    facade->onPay = [this](const FakeFacade::PayRequest &request) {
        FakeFacade::PayResponse response;
        response.status = TransactionStatus::FINISHED;
        response.isApproved = std::make_shared<bool>(false);
        response.errors.emplace_back(51, QStringLiteral("SALDO INSUFICIENTE %1").arg(request.amount));
        storeAsTheLibraryDoes(request, response);
        return response;
    };
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto bodyOf = [](std::size_t i) {
        return QStringLiteral(R"({"amount":%1,"paymentType":"Credit","merchantChargeId":"d-%2"})").arg(100 + i).arg(i).toUtf8();
    };
    // One more than are kept, each set aside by the next, and the last one set aside by another.
    const std::size_t declined = PayRequestBook::kEndsKept + 1;
    for (std::size_t i = 1; i <= declined + 1; ++i) {
        ASSERT_EQ(client->post(sale, bodyOf(i)).json().value("status", json()), "STARTING_TRANSACTION") << i;
        ASSERT_TRUE(sharedPoolIdle());
    }
    const std::size_t paid = facade->payRequests.size();
    for (std::size_t i = declined; i > 1; --i) {
        SCOPED_TRACE(i);
        const json end = client->post(sale, bodyOf(i)).json();
        EXPECT_EQ(end.value("status", json()), "FINISHED") << end.dump();
        ASSERT_EQ(end.value("errors", json::array()).size(), 1u) << end.dump();
        EXPECT_EQ(end["errors"][0].value("description", std::string()),
                  QStringLiteral("SALDO INSUFICIENTE %1").arg(100 + i).toStdString())
            << end.dump();
    }
    EXPECT_EQ(facade->payRequests.size(), paid) << "a kept end was not the answer to its repetition";
    // The oldest one went: its request is a new sale.
    EXPECT_EQ(client->post(sale, bodyOf(1)).json().value("status", json()), "STARTING_TRANSACTION");
    ASSERT_TRUE(sharedPoolIdle());
    EXPECT_EQ(facade->payRequests.size(), paid + 1);
}

// The abort never contradicts an approved sale: while the held sale has ended approved and its end
// has not been answered, the abort answers false and the follow-up gives the approval; the same when
// the sale is approved while the abort is on its way. Once its end was answered, or when the sale
// ended declined, the abort answers as the library does.
TEST_F(WebServiceTest, TheAbortOfASaleApprovedAndNotYetAnsweredSaysItStands)
{
    initialise();
    approveSales();
    std::atomic<int> libraryAborts{0};
    facade->onAbortPay = [&] {
        ++libraryAborts;
        return true;
    };
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const auto abort = [this] { return client->post("/v1/charge/authorization/abort").body; };
    const QByteArray refusedAbort = R"({"errors":[],"success":false})";
    const QByteArray acceptedAbort = R"({"errors":[],"success":true})";

    EXPECT_EQ(client->post(sale, kPayBody).json().value("status", json()), "STARTING_TRANSACTION");
    ASSERT_TRUE(sharedPoolIdle());
    EXPECT_EQ(abort(), refusedAbort);
    EXPECT_EQ(libraryAborts.load(), 0);
    const json approved = client->post(sale).json();
    EXPECT_EQ(approved.value("isApproved", json()), true) << approved.dump();
    EXPECT_EQ(approved["charge"].value("nsu", std::string()), "000000501") << approved.dump();
    // Answered: the abort is the library's again.
    EXPECT_EQ(abort(), acceptedAbort);
    EXPECT_EQ(libraryAborts.load(), 1);

    {
        SCOPED_TRACE("approved while the abort is on its way");
        std::promise<void> holdSale;
        approveSales({{1990, holdSale.get_future().share()}});
        facade->onAbortPay = [&] {
            holdSale.set_value();
            waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
            return true;
        };
        EXPECT_EQ(client->post(sale, R"({"amount":1990,"paymentType":"Credit","merchantChargeId":"venda-2"})")
                      .json()
                      .value("status", json()),
                  "STARTING_TRANSACTION");
        ASSERT_TRUE(waitUntil([&] { return facade->paymentInProgress(); }));
        EXPECT_EQ(abort(), refusedAbort);
        EXPECT_EQ(followToTheEnd().value("isApproved", json()), true);
    }
    {
        SCOPED_TRACE("declined, not answered yet");
        facade->onAbortPay = [] { return true; };
        facade->onPay = [](const FakeFacade::PayRequest &) {
            FakeFacade::PayResponse response;
            response.status = TransactionStatus::FINISHED;
            response.isApproved = std::make_shared<bool>(false);
            response.errors.emplace_back(51, QStringLiteral("SALDO INSUFICIENTE"));
            return response;
        };
        EXPECT_EQ(client->post(sale, R"({"amount":300,"paymentType":"Credit","merchantChargeId":"venda-3"})")
                      .json()
                      .value("status", json()),
                  "STARTING_TRANSACTION");
        ASSERT_TRUE(sharedPoolIdle());
        EXPECT_EQ(abort(), acceptedAbort);
        EXPECT_EQ(followToTheEnd().value("isApproved", json()), false);
    }
    expectNothingInFlight();
}

// Beside a sale approved and not yet answered, another operation runs: a cancellation of the API
// that waits for the card, or a sale of the screens or of the request files that holds the PIN
// pad. The abort is that operation's: it reaches the library and answers for it, and the stop's
// log would not say the approved sale stands; the approved sale stands and its follow-up gives its
// approval.
TEST_F(WebServiceTest, TheAbortReachesTheOperationUnderWayBesideAnApprovedSaleThatStands)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QString cancellation = QStringLiteral("/v1/charge/cancelation?nsu=77");
    enum Other { ApiCancellation, AnotherFrontEndsSale };
    const struct
    {
        const char *name;
        Other other;
        QByteArray body;
    } cases[] = {
        {"the API's own cancellation at the card", ApiCancellation, kPayBody},
        {"a sale of the screens or of the request files", AnotherFrontEndsSale,
         R"({"amount":1990,"paymentType":"Credit","merchantChargeId":"venda-beside"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshTerminal());
        approveSales();
        const std::string nsu = QStringLiteral("%1").arg(soldNsu + 1, 9, 10, QLatin1Char('0')).toStdString();
        std::promise<void> cardRead;
        std::shared_future<void> cardReadDone = cardRead.get_future().share();
        const auto cardAtTheEnd = qScopeGuard([&] {
            try {
                cardRead.set_value();
            } catch (const std::future_error &) {
                // Ended by the abort already.
            }
        });
        std::atomic<int> libraryAborts{0};
        facade->onAbortPay = [&] {
            ++libraryAborts;
            try {
                cardRead.set_value();
            } catch (const std::future_error &) {
                // Ended already.
            }
            return true;
        };
        facade->onCancel = [cardReadDone](const FakeFacade::CancelRequest &) {
            cardReadDone.wait();
            FakeFacade::CancelResponse response;
            response.errors.emplace_back(13, QStringLiteral("OPERAÇÃO CANCELADA"));
            return response;
        };
        EXPECT_EQ(client->post(sale, c.body).json().value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(sharedPoolIdle());
        ASSERT_EQ(service->handlers().standingSaleNsu().value_or(QString()).toStdString(), nsu);

        OperationGate::TicketPtr otherFrontEnd;
        if (c.other == ApiCancellation) {
            EXPECT_EQ(client->post(cancellation).json().value("status", json()), "STARTING_TRANSACTION");
            ASSERT_TRUE(waitUntil([&] { return facade->cancelRequests.size() == 1; }));
        } else {
            // Its sale holds the facade's gate, as the screens' and the request files' sales do.
            otherFrontEnd = facade->beginOperation();
            ASSERT_TRUE(otherFrontEnd);
        }
        EXPECT_EQ(service->handlers().standingSaleNsu().value_or(QStringLiteral("none")).toStdString(), "none")
            << "the stop would say the approved sale stands, not what became of the operation under way";

        const ApiReply aborted = client->post("/v1/charge/authorization/abort");
        EXPECT_EQ(aborted.body.toStdString(), R"({"errors":[],"success":true})");
        EXPECT_EQ(libraryAborts.load(), 1) << "the abort never reached the operation under way";
        if (c.other == ApiCancellation) {
            json cancelled;
            ASSERT_TRUE(waitUntil([&] {
                cancelled = client->post(cancellation).json();
                return cancelled.value("status", json()) == "FINISHED";
            })) << cancelled.dump();
            EXPECT_FALSE(cancelled.value("errors", json::array()).empty()) << cancelled.dump();
        } else {
            otherFrontEnd.reset();
        }

        const json end = client->post(sale).json();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu) << end.dump();
        expectNothingInFlight();
    }
}

// A client whose abort timed out asks again while its first abort still waits for the sale to
// end (the cardholder has not taken the card out yet). The library, as it does for a payment at
// its end, refuses the second abort at once, and the second request is answered then, not queued
// behind the first.
TEST_F(WebServiceTest, ARepeatedAbortIsAnsweredWhileTheFirstStillWaitsForTheSale)
{
    initialise();
    std::atomic<bool> selling{false};
    holdSaleUntilReleased(selling);
    // As the library answers: the first abort is taken and waits until the sale has ended; the
    // sale is at its end from then on, where an abort is refused.
    std::atomic<bool> saleEnding{false};
    std::atomic<bool> firstAbortWaits{false};
    facade->onAbortPay = [&] {
        if (saleEnding.exchange(true))
            return false;
        firstAbortWaits = true;
        released.wait();
        return true;
    };

    EXPECT_EQ(client->post("/v1/charge/authorization", kPayBody).json()["status"], "STARTING_TRANSACTION");
    ASSERT_TRUE(waitUntil([&] { return selling.load(); }));
    QNetworkReply *first = client->start("POST", "/v1/charge/authorization/abort");
    ASSERT_TRUE(waitUntil([&] { return firstAbortWaits.load(); }));

    // Bounded well below the sale's end, which comes only once this request has been answered.
    const ApiReply second = client->send("POST", "/v1/charge/authorization/abort", {}, {{"Authorization", "Bearer test"}},
                                         5000);
    EXPECT_EQ(second.status, 200) << "the repeated abort was not answered: " << second.errorText.toStdString();
    EXPECT_EQ(second.body, R"({"errors":[],"success":false})");
    EXPECT_FALSE(first->isFinished()) << "the first abort answered before its sale ended";

    release.set_value();
    const ApiReply firstAnswer = ApiClient::finish(first);
    EXPECT_EQ(firstAnswer.body, R"({"errors":[],"success":true})") << firstAnswer.errorText.toStdString();
    json ended;
    ASSERT_TRUE(waitUntil([&] {
        ended = client->post("/v1/charge/authorization").json();
        return ended["status"] == "FINISHED";
    }));
    EXPECT_EQ(ended["errors"][0]["errorCode"], 13);
}

TEST_F(WebServiceTest, OtherRoutesCallTheFacadeWithTheirQuery)
{
    initialise();
    std::vector<std::tuple<unsigned, unsigned, bool>> pages;
    facade->onGetChargesPaginated = [&](unsigned page, unsigned size, std::optional<ChargeStatus::CODE> charge,
                                        std::optional<OperationStatus::CODE> operation) {
        EXPECT_FALSE(charge);
        pages.emplace_back(page, size, operation == OperationStatus::PENDING_CONFIRMATION);
        FakeFacade::ReportResponse report;
        report.success = true;
        return report;
    };
    EXPECT_EQ(client->get("/v1/charge").body, R"({"charges":[],"errors":[],"success":true})");
    client->get("/v1/charge?currentPage=x&pageSize=20");
    client->get("/v1/charge/pending?currentPage=2&pageSize=10");
    EXPECT_EQ(pages, (std::vector<std::tuple<unsigned, unsigned, bool>>{{0, 0, false}, {0, 20, false}, {2, 10, true}}));
    EXPECT_EQ(client->post("/v1/reports/closing").body, R"({"charges":[],"errors":[],"success":true})");

    facade->onConfirm = [](const QString &) {
        FakeFacade::ConfirmResponse response;
        response.success = true;
        response.confirmed = true;
        return response;
    };
    EXPECT_EQ(client->post("/v1/charge/confirmation?nsu=7").body, R"({"confirmed":true,"errors":[],"success":true})");
    EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{"000000007"});
    EXPECT_EQ(client->post("/v1/charge/reversal?nsu=8").json()["success"], true);
    ASSERT_EQ(facade->cancelRequests.size(), 1u);
    EXPECT_TRUE(facade->cancelRequests[0].isReversal);
    EXPECT_EQ(facade->cancelRequests[0].nsu, "000000008");
    EXPECT_EQ(client->post("/v1/charge/authorization/abort").body, R"({"errors":[],"success":true})");

    // PIN-pad services without a PIN pad: the facade's not-initialised error, as 400.
    expectError(client->post("/v1/pinpad/display?message=oi"), -1000);
    facade->onDisplay = [](const QString &) {};
    EXPECT_EQ(client->post("/v1/pinpad/display?message=ol%C3%A1").body, R"({"errors":[],"success":true})");
    EXPECT_EQ(facade->displayed.back().trimmed(), "olá");
    facade->onGetMenuSelection = [](const QString &title, const QStringList &options, quint8 timeout) {
        EXPECT_EQ(title, "Escolha");
        EXPECT_EQ(options, (QStringList{"a", "b"}));
        EXPECT_EQ(timeout, 30);
        return 2;
    };
    EXPECT_EQ(client->post("/v1/pinpad/input/datapicker", R"({"menu":{"title":"Escolha","options":["a","b"]},"timeout":30})").body,
              R"({"errors":[],"selected":2,"success":true})");
    std::vector<LibDataContracts::CheckEventRequest> events;
    facade->onCheckEvent = [&](const LibDataContracts::CheckEventRequest &request) {
        events.push_back(request);
        return events.size() == 1 ? CheckEventEventCode::CODE(2) : CheckEventEventCode::UNDEFINED;
    };
    EXPECT_EQ(client->post("/v1/pinpad/input/events?key=TRUE&icc=true").body, R"({"errors":[],"success":true})");
    EXPECT_EQ(client->post("/v1/pinpad/input/events?ctls=true").body, R"({"errors":[],"success":false})");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].onKeyPressed);
    EXPECT_TRUE(events[0].onIcc);
    EXPECT_TRUE(events[1].onCtls);
}

// While another front end's operation holds the PIN pad (a file-exchange sale, a cancellation on
// the screens), every route that would start a payment, a cancellation or a PIN-pad command is
// answered 400 -1994 and reaches nothing; a refused payment leaves no slot behind.
TEST_F(WebServiceTest, PinPadRoutesAreRefusedWhileAnotherFrontEndOperates)
{
    initialise();
    facade->onDisplay = [](const QString &) {};
    facade->onRemoveCard = [](const QString &) {};
    facade->onGetMenuSelection = [](const QString &, const QStringList &, quint8) { return 1; };
    facade->onCheckEvent = [](const LibDataContracts::CheckEventRequest &) { return CheckEventEventCode::CODE(2); };
    OperationGate::TicketPtr other = facade->beginOperation();
    ASSERT_TRUE(other);
    const struct
    {
        const char *path;
        QByteArray body;
    } routes[] = {
        {"/v1/charge/authorization", kPayBody},
        {"/v1/charge/preauthorization", kPayBody},
        {"/v1/charge/capture", kPayBody},
        {"/v1/charge/cancelation?nsu=12", {}},
        {"/v1/charge/reversal?nsu=12", {}},
        {"/v1/charge/confirmation?nsu=12", {}},
        {"/v1/pinpad/display?message=oi", {}},
        {"/v1/pinpad/removecard", {}},
        {"/v1/pinpad/input/datapicker", R"({"menu":{"title":"T","options":["a"]},"timeout":5})"},
        {"/v1/pinpad/input/events?icc=true", {}},
        {"/v1/pinpad/init", "{}"},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.path);
        expectError(client->post(QString::fromLatin1(route.path), route.body), -1994,
                    "Forbidden operation while payment is in progress.");
    }
    EXPECT_TRUE(facade->payRequests.empty());
    EXPECT_TRUE(facade->cancelRequests.empty());
    EXPECT_TRUE(facade->confirmedNsus.empty());
    EXPECT_TRUE(facade->displayed.empty());
    expectNothingInFlight();
    // Reading routes still answer.
    EXPECT_EQ(client->get("/v1/status").status, 200);

    other.reset();
    facade->onPay = [](const FakeFacade::PayRequest &) {
        FakeFacade::PayResponse response;
        response.success = true;
        response.status = TransactionStatus::FINISHED;
        return response;
    };
    EXPECT_EQ(client->post("/v1/charge/authorization", kPayBody).json()["status"], "STARTING_TRANSACTION");
    ASSERT_TRUE(waitUntil([&] { return client->post("/v1/charge/authorization").json()["status"] == "FINISHED"; }));
    ASSERT_EQ(facade->payRequests.size(), 1u);
}

// The API's own cancellation holds the gate: its repetitions are answered with its progress, while
// a payment or a PIN-pad command of any client is refused until it has ended.
TEST_F(WebServiceTest, OwnCancellationIsPolledWhileOthersAreRefused)
{
    initialise();
    facade->onDisplay = [](const QString &) {};
    facade->onCancel = [this](const FakeFacade::CancelRequest &) {
        released.wait();
        FakeFacade::CancelResponse response;
        response.success = true;
        response.canceled = true;
        response.status = TransactionStatus::FINISHED;
        return response;
    };
    EXPECT_EQ(client->post("/v1/charge/cancelation?nsu=12").json()["status"], "STARTING_TRANSACTION");
    ASSERT_TRUE(waitUntil([&] { return facade->cancelRequests.size() == 1; }));
    EXPECT_TRUE(facade->paymentInProgress());
    const ApiReply poll = client->post("/v1/charge/cancelation?nsu=12");
    EXPECT_EQ(poll.status, 200) << poll.body.toStdString();
    expectError(client->post("/v1/charge/authorization", kPayBody), -1994);
    expectError(client->post("/v1/pinpad/display?message=oi"), -1994);
    EXPECT_TRUE(facade->payRequests.empty());

    release.set_value();
    json result;
    ASSERT_TRUE(waitUntil([&] {
        result = client->post("/v1/charge/cancelation?nsu=12").json();
        return result["status"] == "FINISHED";
    }));
    EXPECT_EQ(result["canceled"], true);
    EXPECT_FALSE(facade->paymentInProgress());
    EXPECT_EQ(client->post("/v1/pinpad/display?message=oi").status, 200);
}

// Every guarded route keeps its guard: each route in each state of the terminal, on a fresh
// server each time, answers success (0) or the one refusal the state calls for: -1000 before the
// initialisation, -1994 while another front end's payment or the API's own cancellation holds the
// PIN pad, -1958 while another client's relayed job runs. Once the program stops (-1968), and
// while the start on the screens waits for the operator (-1000), whatever would start an
// operation is refused; the rest is served. Where the screens or the stop name what the operator
// has to do, a refusal for it gives their words as its description, and a payment's answer also as
// its operatorMessage: the point of sale shows them to its operator.
TEST_F(WebServiceTest, EveryRouteAnswersEachStateOfTheTerminal)
{
    enum State {
        NotInitialised,
        Idle,
        PaymentRunning,
        CancellationRunning,
        OtherClientsJob,
        Stopping,
        StartNotDone,
        NotActivatedOnTheScreens,
        States
    };
    const char *const stateNames[States] = {"not initialised",      "idle",     "payment running",
                                            "cancellation running", "another client's job", "stopping",
                                            "start on the screens not done", "not activated, with screens"};
    // What the operator is told in each state, with the refusal that carries it.
    const QString notActivated = QStringLiteral("TERMINAL NÃO ATIVADO: ATIVE-O NAS TELAS");
    const QString firstStart = QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS");
    const std::pair<int, QString> operatorWords[States] = {
        {}, {}, {}, {}, {}, {-1968, QStringLiteral("TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR")},
        {-1000, firstStart}, {-1000, notActivated}};
    constexpr int ok = 0;
    const struct
    {
        const char *path;
        QByteArray body;
        int answers[States];
    } routes[] = {
        {"/v1/status", {}, {ok, ok, ok, ok, ok, ok, ok, ok}},
        {"/v1/pinpad/init", R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"1"})",
         {ok, ok, -1994, -1994, -1958, ok, ok, ok}},
        {"/v1/userInput?input=1", {}, {-1000, ok, ok, ok, ok, ok, ok, -1000}},
        {"/v1/pinpad/display?message=oi", {}, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/pinpad/removecard", {}, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/pinpad/input/datapicker", R"({"menu":{"title":"T","options":["a"]},"timeout":5})",
         {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/pinpad/input/events?icc=true", {}, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/charge/authorization", kPayBody, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/charge/preauthorization", kPayBody, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/charge/capture", kPayBody, {-1000, ok, -1994, -1994, -1958, -1968, -1000, -1000}},
        {"/v1/charge/authorization/abort", {}, {-1000, ok, ok, ok, ok, ok, ok, -1000}},
        {"/v1/charge/confirmation?nsu=12", {}, {-1000, ok, -1994, -1994, -1958, ok, ok, -1000}},
        {"/v1/charge?currentPage=0&pageSize=5", {}, {-1000, ok, ok, ok, -1958, ok, ok, -1000}},
        {"/v1/charge/pending?currentPage=0&pageSize=5", {}, {-1000, ok, ok, ok, -1958, ok, ok, -1000}},
        // The API's own cancellation answers its own poll with its progress.
        {"/v1/charge/cancelation?nsu=12", {}, {-1000, ok, -1994, ok, -1958, -1968, -1000, -1000}},
        {"/v1/charge/reversal?nsu=12", {}, {-1000, ok, -1994, -1994, -1958, ok, ok, -1000}},
        {"/v1/reports/closing", {}, {-1000, ok, ok, ok, -1958, -1968, -1000, -1000}},
    };

    // The body of the last answer that was not 200.
    json refusal;
    const auto answerOf = [&](State state, const char *path, const QByteArray &body) {
        FakeFacade fake;
        HttpServiceCallbacks prompts;
        std::promise<void> hold;
        std::shared_future<void> held = hold.get_future().share();
        fake.onDisplay = [](const QString &) {};
        fake.onRemoveCard = [](const QString &) {};
        fake.onGetMenuSelection = [](const QString &, const QStringList &, quint8) { return 0; };
        fake.onCheckEvent = [](const LibDataContracts::CheckEventRequest &) { return CheckEventEventCode::CODE(2); };
        // Only the cancellation that makes the state waits; the route's own one answers at once.
        auto calls = std::make_shared<std::atomic<int>>(0);
        const bool holdFirst = state == CancellationRunning || state == OtherClientsJob;
        fake.onCancel = [held, calls, holdFirst](const FakeFacade::CancelRequest &) {
            if (holdFirst && (*calls)++ == 0)
                held.wait();
            FakeFacade::CancelResponse response;
            response.success = true;
            return response;
        };
        OperationGate::TicketPtr otherFrontEnd;
        int answer = 1;
        {
            WebService server(fake, prompts, nullptr, 0);
            server.setTlsMaterial(*tls);
            EXPECT_TRUE(server.startServer());
            ApiClient api(server.serverPort(), tls->certificate);
            QNetworkReply *job = nullptr;
            if (state != NotInitialised && state != NotActivatedOnTheScreens)
                fake.initResult = std::make_shared<InitOperationResponse>();
            if (state == PaymentRunning) {
                otherFrontEnd = fake.beginOperation();
                fake.payment = true;
            } else if (state == CancellationRunning) {
                EXPECT_EQ(api.post("/v1/charge/cancelation?nsu=12").status, 200);
                EXPECT_TRUE(waitUntil([&] { return fake.cancelRequests.size() == 1; }));
            } else if (state == OtherClientsJob) {
                server.setEnableUserInput(true);
                job = api.start("POST", "/v1/charge/reversal?nsu=34");
                EXPECT_TRUE(waitUntil([&] { return fake.cancelRequests.size() == 1; }));
            } else if (state == Stopping) {
                server.stopStartingOperations();
            } else if (state == StartNotDone || state == NotActivatedOnTheScreens) {
                server.setNotReadyReason([words = operatorWords[state].second] { return words; });
            }

            const ApiReply reply = api.post(QString::fromLatin1(path), body);
            refusal = reply.status == 200 ? json() : reply.json();
            if (reply.status == 200) {
                answer = ok;
            } else {
                const json errors = reply.json().value("errors", json::array());
                answer = errors.empty() ? reply.status : errors[0].value("errorCode", reply.status);
            }

            hold.set_value();
            if (job)
                ApiClient::finish(job);
            otherFrontEnd.reset();
            fake.payment = false;
            // What the route started has ended (the server's end waits for it too).
            EXPECT_TRUE(waitUntil([&] { return !fake.paymentInProgress(); }));
        }
        return answer;
    };

    for (int state = 0; state < States; ++state) {
        for (const auto &route : routes) {
            SCOPED_TRACE(std::string(stateNames[state]) + " " + route.path);
            EXPECT_EQ(answerOf(State(state), route.path, route.body), route.answers[state]);
            const auto &[code, words] = operatorWords[state];
            if (code == 0 || route.answers[state] != code)
                continue;
            const json told(words.toStdString());
            const json errors = refusal.value("errors", json::array());
            EXPECT_EQ(errors.empty() ? json() : errors[0].value("description", json()), told) << refusal.dump();
            if (!route.body.isEmpty() && QByteArray(route.path).startsWith("/v1/charge/"))
                EXPECT_EQ(refusal.value("operatorMessage", json()), told) << refusal.dump();
        }
    }
}

// Once the program stops, and while the start on the screens waits for the operator, a request
// that would start an operation is refused at once, final, with the words the request files
// answer with, and nothing starts: another sale (with or without its payment type), a
// pre-authorisation, a capture, another cancellation, a PIN-pad command. What is held is still
// answered: the approved sale's repetition gets its end, the pending cancellation's poll its
// progress and end, and the sale's confirmation is served.
TEST_F(WebServiceTest, WhileTheTerminalTakesNoNewOperationTheHeldOnesAreStillAnswered)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const struct
    {
        const char *name;
        const char *heldSale;
        std::function<void(WebService &)> close;
        int code;
        std::string words;
    } cases[] = {
        {"the program stops", "held-1", [](WebService &server) { server.stopStartingOperations(); }, -1968,
         "TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR"},
        {"the first password not set on the screens", "held-2",
         [](WebService &server) {
             server.setNotReadyReason(
                 [] { return QStringLiteral("PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS"); });
         },
         -1000, "PRIMEIRO INÍCIO: CADASTRE A SENHA DO ADMINISTRADOR NAS TELAS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshTerminal());
        approveSales();
        std::promise<void> cardRead;
        const std::shared_future<void> cancellationHeld = cardRead.get_future().share();
        const auto cardAtTheEnd = qScopeGuard([&] {
            try {
                cardRead.set_value();
            } catch (const std::future_error &) {
                // Released by the test already.
            }
        });
        facade->onCancel = [cancellationHeld](const FakeFacade::CancelRequest &) {
            cancellationHeld.wait();
            FakeFacade::CancelResponse response;
            response.success = true;
            response.canceled = true;
            return response;
        };
        facade->onDisplay = [](const QString &) {};

        // Held: a sale approved whose end is not collected, and a cancellation at its card.
        const std::string nsu = QStringLiteral("%1").arg(soldNsu + 1, 9, 10, QLatin1Char('0')).toStdString();
        const QByteArray standing =
            QByteArray(R"({"amount":1990,"paymentType":"Credit","merchantChargeId":")") + c.heldSale + R"("})";
        EXPECT_EQ(client->post(sale, standing).json().value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(sharedPoolIdle());
        const QString heldCancellation = QStringLiteral("/v1/charge/cancelation?nsu=77");
        EXPECT_EQ(client->post(heldCancellation).json().value("status", json()), "STARTING_TRANSACTION");
        ASSERT_TRUE(waitUntil([&] { return facade->cancelRequests.size() == 1; }));

        c.close(*service);
        const struct
        {
            const char *path;
            QByteArray body;
        } newPayments[] = {
            {"/v1/charge/authorization", R"({"amount":2500,"paymentType":"Credit","merchantChargeId":"new-1"})"},
            {"/v1/charge/authorization", R"({"amount":2600,"merchantChargeId":"new-2"})"},
            {"/v1/charge/preauthorization", R"({"amount":2700,"paymentType":"Credit","merchantChargeId":"new-3"})"},
            {"/v1/charge/capture", R"({"amount":1990,"paymentType":"Credit"})"},
        };
        for (const auto &payment : newPayments) {
            SCOPED_TRACE(payment.body.constData());
            const ApiReply refused = client->post(QString::fromLatin1(payment.path), payment.body);
            ASSERT_NO_FATAL_FAILURE(expectRefusedEnded(refused, c.code));
            EXPECT_EQ(refused.json()["errors"][0].value("description", std::string()), c.words);
            EXPECT_EQ(refused.json().value("operatorMessage", std::string()), c.words);
        }
        // Final: its follow-up answers the refusal again.
        ASSERT_NO_FATAL_FAILURE(expectRefusedEnded(client->post(QStringLiteral("/v1/charge/capture")), c.code));
        expectError(client->post(QStringLiteral("/v1/charge/cancelation?nsu=78")), c.code, c.words);
        expectError(client->post(QStringLiteral("/v1/pinpad/display?message=oi")), c.code, c.words);
        EXPECT_EQ(client->post(QStringLiteral("/v1/status")).json().value("status", std::string()), "Initialized");
        EXPECT_EQ(facade->payRequests.size(), 1u) << "a new payment started";
        EXPECT_EQ(facade->cancelRequests.size(), 1u) << "a new cancellation started";
        EXPECT_TRUE(facade->displayed.empty());

        // The held cancellation's poll, then its end.
        EXPECT_EQ(client->post(heldCancellation).status, 200);
        cardRead.set_value();
        json cancelled;
        ASSERT_TRUE(waitUntil([&] {
            cancelled = client->post(heldCancellation).json();
            return cancelled.value("status", json()) == "FINISHED";
        })) << cancelled.dump();
        EXPECT_EQ(cancelled.value("canceled", false), true) << cancelled.dump();
        // The held sale's repetition, then its confirmation.
        const json end = client->post(sale, standing).json();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_EQ(end["charge"].value("nsu", std::string()), nsu) << end.dump();
        EXPECT_EQ(client->post(QStringLiteral("/v1/charge/confirmation?nsu=") + QString::fromStdString(nsu)).status,
                  200);
        EXPECT_EQ(facade->confirmedNsus, std::vector<QString>{QString::fromStdString(nsu)});
        expectNothingInFlight();
    }

    // A stopping program does not initialise a terminal either.
    client.reset();
    service.reset();
    facade = std::make_unique<FakeFacade>();
    ASSERT_NO_FATAL_FAILURE(startService(*facade));
    service->stopStartingOperations();
    expectError(client->post(QStringLiteral("/v1/pinpad/init"),
                             R"({"applicationName":"PDV","applicationVersion":"1.0","activationCode":"1"})"),
                -1968, "TERMINAL ENCERRANDO: ENVIE DE NOVO QUANDO ELE VOLTAR");
    EXPECT_TRUE(facade->initRequests.empty());
}

TEST_F(WebServiceTest, AdministratorPasswordOfNewClientsWithoutScreens)
{
    const quint32 key = 482913;
    const auto checked = [&](quint32 password, const char *version = "1.3.3") {
        return client->send("GET", "/v1/status", {},
                            {{"Authorization", "Bearer test"},
                             {"applicationVersion", version},
                             {"activationCode", QByteArray::number(key)},
                             {"AdministrativePassword", scrambled(password, key)}});
    };
    // Old clients and versions that read as 132 or less are not checked.
    EXPECT_EQ(client->get("/v1/status").status, 200);
    EXPECT_EQ(checked(1, "1.3.2").status, 200);
    EXPECT_EQ(checked(1, "2.0").status, 200);
    EXPECT_EQ(client->send("GET", "/v1/status", {}, {{"Authorization", "Bearer test"}, {"applicationVersion", "1.3.3"}}).status,
              401);

    // First password: stored only after this request's own initialisation succeeded.
    facade->onInit = [](const FakeFacade::InitRequest &) {
        FakeFacade::InitResponse response;
        response.errors.push_back(Models::Error(-1990, QStringLiteral("código inválido")));
        return response;
    };
    EXPECT_EQ(checked(902741).status, 401);
    ASSERT_EQ(facade->initRequests.size(), 1u);
    EXPECT_EQ(facade->initRequests[0].activationCode, QString::number(key));
    EXPECT_EQ(facade->initRequests[0].administrativePassword, "902741");
    EXPECT_FALSE(service->authenticator()->passwordIsSet());
    EXPECT_EQ(checked(111111).status, 401) << "a password the rules refuse is never tried";
    EXPECT_EQ(facade->initRequests.size(), 1u);

    facade->onInit = [this](const FakeFacade::InitRequest &) {
        initialise();
        FakeFacade::InitResponse response;
        response.success = true;
        return response;
    };
    EXPECT_EQ(checked(902741).status, 200);
    EXPECT_TRUE(service->authenticator()->passwordIsSet());
    EXPECT_EQ(checked(902741).status, 200);
    EXPECT_EQ(facade->initRequests.size(), 2u) << "later requests check the stored password only";

    // Wrong passwords lock every password out, the right one included, shared with the screens.
    for (int i = 0; i < Authenticator::kMaxFailedAttempts; ++i)
        EXPECT_EQ(checked(902742).status, 401);
    EXPECT_EQ(checked(902741).status, 401);
    EXPECT_GT(Authenticator(*facade).lockRemainingMs(), 0);
}

TEST_F(WebServiceTest, StoredPasswordIsCheckedAndNewHashesAreSeen)
{
    initialise();
    store(QStringLiteral("admPass"), cheapHash(QStringLiteral("246813")));
    const auto checked = [&](quint32 password) {
        return client->send("GET", "/v1/charge", {},
                            {{"Authorization", "Bearer test"},
                             {"applicationVersion", "1.4.0"},
                             {"activationCode", "99"},
                             {"AdministrativePassword", scrambled(password, 99)}}).status;
    };
    EXPECT_EQ(checked(246813), 200);
    EXPECT_EQ(checked(246813), 200);
    // A new password stored meanwhile (by the screens or the service) ends the old one at once.
    store(QStringLiteral("admPass"), cheapHash(QStringLiteral("975310")));
    EXPECT_EQ(checked(246813), 401);
    EXPECT_EQ(checked(975310), 200);
    EXPECT_TRUE(facade->initRequests.empty());
}

// The administrator check of clients without screens, over an authenticator that counts its
// bcrypt runs and reads an injected clock.
class PasswordLimitTest : public WebServiceTest
{
protected:
    static constexpr quint32 kKey = 99;
    static constexpr quint32 kRight = 246813;
    static constexpr quint32 kWrong = 999999;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WebServiceTest::SetUp());
        initialise();
        counting = std::make_shared<CountingAuthenticator>(*facade, runs);
        counting->setClock([this] { return now.load(); });
        service->setAuthenticator(counting);
    }

    static ApiClient::Headers checkedHeaders(quint32 password)
    {
        return {{"Authorization", "Bearer test"},
                {"applicationVersion", "1.4.0"},
                {"activationCode", QByteArray::number(kKey)},
                {"AdministrativePassword", scrambled(password, kKey)}};
    }
    ApiReply checked(quint32 password, const QString &path = QStringLiteral("/v1/charge"), const QByteArray &method = "GET",
                     const QByteArray &body = {})
    {
        return client->send(method, path, body, checkedHeaders(password));
    }

    BcryptRuns runs;
    std::shared_ptr<CountingAuthenticator> counting;
    std::atomic<qint64> now{1'800'000'000'000};
};

TEST_F(PasswordLimitTest, SixteenWrongPasswordsTogetherAreHashedOneAtATimeUpToTheLimit)
{
    // A hash of the program's own cost: its quarter of a second is the window in which checks
    // that were not kept apart would overlap.
    store(QStringLiteral("admPass"), bcryptHash(QString::number(kRight), Authenticator::kHashCost));
    // One client (and so one connection pool) each, so that all sixteen are in flight at once.
    std::vector<std::unique_ptr<ApiClient>> clients;
    std::vector<QNetworkReply *> replies;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<ApiClient>(service->serverPort(), tls->certificate));
        replies.push_back(clients.back()->start("GET", QStringLiteral("/v1/charge"), {}, checkedHeaders(kWrong)));
    }
    for (QNetworkReply *reply : replies)
        EXPECT_EQ(ApiClient::finish(reply).status, 401);
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts) << "the rest are refused unhashed";
    EXPECT_EQ(runs.mostAtOnce.load(), 1);
    EXPECT_EQ(counting->lockRemainingMs(), Authenticator::kLockDurationMs);

    EXPECT_EQ(checked(kRight).status, 401);
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts);
    now += Authenticator::kLockDurationMs;
    EXPECT_EQ(checked(kRight).status, 200);
    EXPECT_EQ(runs.total.load(), Authenticator::kMaxFailedAttempts + 1);
}

TEST_F(PasswordLimitTest, LockRefusesEveryCheckedRequestUntilItEndsTheAcceptedPasswordIncluded)
{
    store(QStringLiteral("admPass"), bcryptHash(QString::number(kRight), 4));
    // The screens' instance: its own object over the same count.
    Authenticator screens(*facade);
    screens.setClock([this] { return now.load(); });
    struct Case
    {
        const char *lockedBy;
        std::function<void()> lock;
    };
    const Case cases[] = {
        {"screens", [&] {
             for (int i = 0; i < Authenticator::kMaxFailedAttempts; ++i)
                 EXPECT_FALSE(screens.checkPassword(QString::number(kWrong)));
         }},
        {"API clients", [&] {
             for (int i = 0; i < Authenticator::kMaxFailedAttempts; ++i)
                 EXPECT_EQ(checked(kWrong).status, 401);
         }},
    };
    const std::vector<std::tuple<QByteArray, QString, QByteArray>> routes{
        {"GET", "/v1/charge", {}},
        {"GET", "/v1/status", {}},
        {"POST", "/v1/charge/authorization", kPayBody},
        {"POST", "/v1/charge/cancelation?nsu=5", {}},
        {"POST", "/v1/charge/confirmation?nsu=5", {}},
        {"OPTIONS", "/v1/charge", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lockedBy);
        // Accepted a moment before: the gate keeps it as the password it may take unhashed.
        ASSERT_EQ(checked(kRight).status, 200);
        ASSERT_EQ(checked(kRight).status, 200);
        c.lock();
        ASSERT_GT(screens.lockRemainingMs(), 0);
        const int hashed = runs.total;
        for (const auto &[method, path, body] : routes) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(checked(kRight, path, method, body).status, 401);
        }
        now += Authenticator::kLockDurationMs - 1;
        EXPECT_EQ(checked(kRight).status, 401);
        EXPECT_EQ(runs.total.load(), hashed) << "refused without a bcrypt run";
        EXPECT_TRUE(facade->payRequests.empty());
        EXPECT_TRUE(facade->cancelRequests.empty());
        EXPECT_TRUE(facade->confirmedNsus.empty());
        now += 1;
        EXPECT_EQ(checked(kRight).status, 200);
    }
}

TEST_F(PasswordLimitTest, AcceptedPasswordNeverOutrunsALockUnderWay)
{
    store(QStringLiteral("admPass"), bcryptHash(QString::number(kRight), 4));
    CountingAuthenticator screens(*facade, runs);
    screens.setClock([this] { return now.load(); });
    const QString wrong = QString::number(kWrong);
    for (const bool fromScreens : {true, false}) {
        SCOPED_TRACE(fromScreens ? "the screens lock" : "API clients lock");
        ASSERT_EQ(checked(kRight).status, 200) << "accepted a moment before";
        for (int i = 1; i < Authenticator::kMaxFailedAttempts; ++i) {
            if (fromScreens)
                EXPECT_FALSE(screens.checkPassword(wrong));
            else
                EXPECT_EQ(checked(kWrong).status, 401);
        }

        // The last wrong password is being hashed when the accepted one arrives.
        std::promise<void> hold;
        std::shared_future<void> held = hold.get_future().share();
        std::atomic<bool> holding{false};
        CountingAuthenticator &hashing = fromScreens ? screens : *counting;
        hashing.duringHash = [&] {
            if (!holding.exchange(true))
                held.wait();
        };
        std::thread screensCheck;
        QNetworkReply *third = nullptr;
        if (fromScreens) {
            screensCheck = std::thread([&] {
                EXPECT_FALSE(screens.checkPassword(wrong));
                closeConnection();
            });
        } else {
            third = client->start("GET", QStringLiteral("/v1/charge"), {}, checkedHeaders(kWrong));
        }
        EXPECT_TRUE(waitUntil([&] { return runs.running == 1; }));
        const int entered = runs.gateEntries;
        QNetworkReply *accepted = client->start("GET", QStringLiteral("/v1/status"), {}, checkedHeaders(kRight));
        EXPECT_TRUE(waitUntil([&] { return runs.gateEntries > entered; }));
        hold.set_value();
        if (third)
            EXPECT_EQ(ApiClient::finish(third).status, 401);
        else
            screensCheck.join();
        EXPECT_EQ(ApiClient::finish(accepted).status, 401);
        hashing.duringHash = nullptr;
        EXPECT_EQ(counting->lockRemainingMs(), Authenticator::kLockDurationMs);
        now += Authenticator::kLockDurationMs;
    }
}

// With screens the API's sale runs through the sale app, over the payment library and its
// simulators here. A credit sale that does not say its kind waits for the operator's choice; the
// API's abort then answers at once (the library's abort would wait for a payment that waits for
// the operator), the sale ends not approved, and the next sale is sold.
TEST_F(DatabaseTest, WithScreensTheApisAbortOfASaleWaitingForTheOperatorAnswersAtOnce)
{
    SimulatedPaymentFacade simulated;
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qrCode(log);
    auto apps = std::make_shared<AppsContainer>(*simulated.adapter, qrCode);
    HttpServiceCallbacks relay;
    std::optional<LocalApiCertificate> tls = LocalApiCertificate::generate();
    ASSERT_TRUE(tls);
    WebService server(*simulated.adapter, relay, apps, 0);
    server.setTlsMaterial(*tls);
    ASSERT_TRUE(server.startServer());
    ApiClient api(server.serverPort(), tls->certificate);
    // Polls the sale until its answer is final.
    const auto result = [&api] {
        ApiReply reply;
        waitUntil([&] {
            reply = api.post("/v1/charge/authorization");
            return reply.status != 200 || reply.json().value("status", json()) == "FINISHED";
        }, 20000);
        return reply;
    };
    const auto approved = [](const ApiReply &reply) {
        const json body = reply.json();
        return body.is_object() && body.value("isApproved", false) && body["charge"].is_object()
               && body["charge"].value("isApproved", false);
    };

    const ApiReply started =
        api.post("/v1/charge/authorization", R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"a-1"})");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    ASSERT_TRUE(waitUntil([&] { return apps->paymentApp->waitsForUpdateRequest(); }));

    QElapsedTimer clock;
    clock.start();
    const ApiReply aborted = api.send("POST", "/v1/charge/authorization/abort", {}, {{"Authorization", "Bearer test"}}, 5000);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(aborted.status, 200) << aborted.body.toStdString();
    EXPECT_EQ(aborted.json().value("success", json()), true) << aborted.body.toStdString();
    const ApiReply ended = result();
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_FALSE(ended.json().value("errors", json::array()).empty()) << ended.body.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !simulated.adapter->paymentInProgress(); }));

    const ApiReply next = api.post(
        "/v1/charge/authorization",
        R"({"amount":1500,"paymentType":"Credit","installmentType":"None","merchantChargeId":"a-2"})");
    ASSERT_EQ(next.status, 200) << next.body.toStdString();
    const ApiReply sold = result();
    EXPECT_TRUE(approved(sold)) << sold.body.toStdString();
}

// A cancellation the library refuses ends like one it makes: FINISHED, so that a client that
// repeats its request until then (the README's finish()) stops, and sends no second cancellation.
TEST_F(WebServiceTest, ARefusedCancellationEndsFinishedAndIsNotStartedAgainByItsPoll)
{
    initialise();
    facade->onCancel = [](const FakeFacade::CancelRequest &) {
        // As the library answers a cancellation it refuses: its error, no progress status.
        FakeFacade::CancelResponse response;
        response.errors.push_back(Models::Error(Exception(Exception::CODE(-1987), QStringLiteral("not found"))));
        return response;
    };
    EXPECT_EQ(client->post("/v1/charge/cancelation?nsu=42").json()["status"], "STARTING_TRANSACTION");
    json ended;
    const bool finished = waitUntil([&] {
        ended = client->post("/v1/charge/cancelation?nsu=42").json();
        return ended["status"] == "FINISHED" || facade->cancelRequests.size() > 1;
    });
    EXPECT_TRUE(finished) << ended.dump();
    EXPECT_EQ(ended["status"], "FINISHED") << ended.dump();
    EXPECT_EQ(ended["canceled"], false);
    EXPECT_EQ(ended["errors"][0]["errorCode"], -1987);
    EXPECT_EQ(facade->cancelRequests.size(), 1u);
}

TEST_F(WebServiceTest, CancellationSlotAnswersOnlyItsOwnNsu)
{
    initialise();
    const QString first = QStringLiteral("000000011");
    facade->onCancel = [&](const FakeFacade::CancelRequest &request) {
        if (request.nsu == first)
            released.wait();
        FakeFacade::CancelResponse response;
        response.success = true;
        response.canceled = true;
        response.status = TransactionStatus::FINISHED;
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->nsu = request.nsu;
        return response;
    };
    const auto cancelled = [&] {
        std::lock_guard lock(facade->mutex);
        std::vector<QString> nsus;
        for (const auto &request : facade->cancelRequests)
            nsus.push_back(request.nsu);
        return nsus;
    };
    // Polls the cancellation of `query` until its result is handed out.
    const auto collect = [&](const QString &query) {
        json result;
        EXPECT_TRUE(waitUntil([&] {
            result = client->post(QStringLiteral("/v1/charge/cancelation") + query).json();
            return result["status"] == "FINISHED";
        }));
        return result;
    };

    EXPECT_EQ(client->post("/v1/charge/cancelation?nsu=11").json()["status"], "STARTING_TRANSACTION");
    ASSERT_TRUE(waitUntil([&] { return cancelled().size() == 1; }));
    // Its own NSU, in any accepted form, or none polls; another NSU is refused while it runs.
    for (const char *poll : {"?nsu=11", "?nsu=000000011", ""}) {
        SCOPED_TRACE(poll);
        const ApiReply progress = client->post(QStringLiteral("/v1/charge/cancelation") + QLatin1String(poll));
        EXPECT_EQ(progress.status, 200);
        EXPECT_EQ(progress.json()["canceled"], false);
    }
    expectError(client->post("/v1/charge/cancelation?nsu=22"), -1994, "Forbidden operation while payment is in progress.");
    expectError(client->post("/v1/charge/cancelation?nsu=2x"), -1968);
    EXPECT_EQ(cancelled(), std::vector<QString>{first});

    // Once it has ended uncollected, a request for another NSU drops its result with a warning
    // naming it and starts its own cancellation.
    tarvex::test::LogCapture log;
    release.set_value();
    ApiReply second;
    ASSERT_TRUE(waitUntil([&] {
        second = client->post("/v1/charge/cancelation?nsu=22");
        if (second.status != 200)
            expectError(second, -1994);
        return second.status == 200;
    }));
    EXPECT_EQ(second.json()["status"], "STARTING_TRANSACTION");
    EXPECT_EQ(second.json()["canceled"], false);
    EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("not collected")).filter(first).size(), 1);
    const json secondResult = collect(QString());
    EXPECT_EQ(secondResult["canceled"], true);
    EXPECT_EQ(secondResult["charge"]["nsu"], "000000022");
    EXPECT_EQ(cancelled(), (std::vector<QString>{first, "000000022"}));

    // Right after a cancellation was collected, the next request cancels its own NSU, never the
    // previous one again; a poll without an NSU starts nothing.
    expectError(client->post("/v1/charge/cancelation"), -1968);
    EXPECT_EQ(client->post("/v1/charge/cancelation?nsu=33").json()["status"], "STARTING_TRANSACTION");
    EXPECT_EQ(collect(QStringLiteral("?nsu=33"))["charge"]["nsu"], "000000033");
    EXPECT_EQ(cancelled(), (std::vector<QString>{first, "000000022", "000000033"}));
    expectNothingInFlight();
}

// The gateway simulator, whose look-up of the charge of one merchant charge id by its merchant
// transaction id can be held open once, as a slow gateway holds a settlement pass's round trip,
// until the test lets it go; so can its next reversal, before it reaches the gateway. The answer of
// its next capture or increment can be lost (a time-out), on its way there (nothing made), on its
// way back (made and kept), or while the gateway is still at it (made only when the test says, after
// the terminal has looked it up).
class LookupHoldingGateway : public StatefulGatewaySimulator
{
public:
    using StatefulGatewaySimulator::StatefulGatewaySimulator;

    enum class Loss { None, OnItsWay, AfterItWasMade, MadeLate };
    void loseNextCaptureOrIncrement(Loss loss)
    {
        const std::lock_guard lock(m_mutex);
        m_loss = loss;
    }
    // Makes the capture or the increment whose answer was lost while the gateway was still at it.
    GatewayDataContracts::ChargeResponse makeTheLateOne()
    {
        std::optional<std::pair<GatewayDataContracts::ChargeRequest, bool>> late;
        {
            const std::lock_guard lock(m_mutex);
            late.swap(m_late);
        }
        if (!late)
            return {};
        return late->second ? StatefulGatewaySimulator::chargeCapture(late->first)
                            : StatefulGatewaySimulator::chargeIncrementalPreAuthorization(late->first);
    }
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &request) override
    {
        return continued(request, true);
    }
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        return continued(request, false);
    }

    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_holdReversal) {
                m_holdReversal = false;
                m_holding = true;
                m_changed.wait(lock, [this] { return !m_holding; });
            }
        }
        return StatefulGatewaySimulator::chargeReversal(request);
    }
    void holdNextReversal()
    {
        const std::lock_guard lock(m_mutex);
        m_holdReversal = true;
    }

    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override
    {
        GatewayDataContracts::ChargeResponse answer =
            StatefulGatewaySimulator::getChargeByMerchantTransactionId(merchantTransactionId);
        std::unique_lock lock(m_mutex);
        if (answer.charge && !m_heldId.isEmpty() && answer.charge->merchantChargeId == m_heldId) {
            m_heldId.clear();
            m_holding = true;
            m_changed.wait(lock, [this] { return !m_holding; });
        }
        return answer;
    }
    void holdLookupOf(const QString &merchantChargeId)
    {
        const std::lock_guard lock(m_mutex);
        m_heldId = merchantChargeId;
    }
    bool holding() const
    {
        const std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_heldId.clear();
            m_holdReversal = false;
            m_holding = false;
        }
        m_changed.notify_all();
    }

private:
    GatewayDataContracts::ChargeResponse continued(const GatewayDataContracts::ChargeRequest &request, bool capture)
    {
        Loss loss = Loss::None;
        {
            const std::lock_guard lock(m_mutex);
            loss = std::exchange(m_loss, Loss::None);
        }
        if (loss == Loss::OnItsWay)
            throw std::runtime_error("time-out before the gateway got the request");
        if (loss == Loss::MadeLate) {
            {
                const std::lock_guard lock(m_mutex);
                m_late.emplace(request, capture);
            }
            throw std::runtime_error("time-out while the issuer had not answered yet");
        }
        GatewayDataContracts::ChargeResponse answer =
            capture ? StatefulGatewaySimulator::chargeCapture(request)
                    : StatefulGatewaySimulator::chargeIncrementalPreAuthorization(request);
        if (loss == Loss::AfterItWasMade)
            throw std::runtime_error("time-out: the gateway's answer was lost");
        return answer;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_heldId;
    bool m_holdReversal = false;
    bool m_holding = false;
    Loss m_loss = Loss::None;
    // The request of a capture (true) or an increment the gateway has not made yet.
    std::optional<std::pair<GatewayDataContracts::ChargeRequest, bool>> m_late;
};

// The local API over the payment library's own facade on the simulators, so that the gate that
// refuses is the facade's own; the gateway simulator keeps its charges and answers about each as
// the gateway does. The terminal has sold 10,00 under NSU 34 and confirmed it.
class WebServiceOverFacadeTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        gateway = std::make_shared<LookupHoldingGateway>(34);
        simulated = std::make_unique<SimulatedPaymentFacade>(gateway);
        ASSERT_TRUE(simulated->init());
        simulated->facade->setExpiryScheduler([](std::function<void()>) {});
        const LibDataContracts::PayResponse sold = sellOnCredit(1000);
        ASSERT_TRUE(sold.success && sold.charge);
        ASSERT_EQ(sold.charge->nsu, QStringLiteral("000000034"));
        ASSERT_TRUE(simulated->facade->confirm(sold.charge->nsu).success);
        recording = std::make_unique<RecordingAdapter>(*simulated->facade);
        startService(*recording);
    }
    // A credit sale in one instalment, made on the terminal, not confirmed.
    LibDataContracts::PayResponse sellOnCredit(int amount)
    {
        LibDataContracts::PayRequest sale;
        sale.amount = amount;
        sale.paymentType = PaymentType::CREDIT;
        sale.installmentNumber = 1;
        return simulated->facade->pay(sale);
    }
    void TearDown() override
    {
        client.reset();
        service.reset();
        recording.reset();
        simulated.reset();
        WebServiceTest::TearDown();
    }

    std::shared_ptr<LookupHoldingGateway> gateway;
    std::unique_ptr<SimulatedPaymentFacade> simulated;
    std::unique_ptr<RecordingAdapter> recording;
};

// Every payment starts a settlement pass, which reads the rows waiting for their confirmation and
// asks the gateway about each. An order paid in two payments with the same body: the first sale's
// end is collected while the pass that read its row waits for the gateway. Once the pass has
// written the row, the order's next payment is a sale of its own (its own NSU, charged), in the
// same run and after a restart.
TEST_F(WebServiceOverFacadeTest, AnEndCollectedDuringASettlementPassIsNotTheNextPaymentsEnd)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    // Counted on the settlement's thread, whose passes go on after this body has returned (the
    // second sale's pass writes its row during the tear-down): the count is the slot's own, never
    // a local of this body, and the slot is taken off when the body ends.
    const auto passesWritten = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting =
        QObject::connect(simulated->facade.get(), &PaymentFacade::pendingTransactionsChanged, simulated->facade.get(),
                         [passesWritten] { ++*passesWritten; }, Qt::DirectConnection);
    const auto atTheEnd = qScopeGuard([this, counting] {
        QObject::disconnect(counting);
        gateway->letGo();
    });
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "in the same run");
        const QString order = QStringLiteral("u1-order-%1").arg(restarted ? 2 : 1);
        const QByteArray body =
            QStringLiteral(R"({"amount":1701,"paymentType":"Credit","installmentType":"None","merchantChargeId":"%1"})")
                .arg(order)
                .toUtf8();
        gateway->holdLookupOf(order);
        ASSERT_EQ(client->post(sale, body).json().value("status", json()), "STARTING_TRANSACTION");
        // A pass has read the sale's row and waits for the gateway's answer about it.
        ASSERT_TRUE(waitUntil([this] { return gateway->holding(); }));
        const json first = followToTheEnd();
        ASSERT_EQ(first.value("isApproved", json()), true) << first.dump();
        const int written = *passesWritten;
        gateway->letGo();
        ASSERT_TRUE(waitUntil([&] { return *passesWritten > written; })) << "the pass wrote no row";
        if (restarted) {
            client.reset();
            service.reset();
            relay.reset();
            ASSERT_NO_FATAL_FAILURE(startService(*recording));
        }

        const json second = client->post(sale, body).json();
        EXPECT_EQ(second.value("status", json()), "STARTING_TRANSACTION") << second.dump();
        const json end = followToTheEnd();
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        EXPECT_NE(end["charge"].value("nsu", std::string()), first["charge"].value("nsu", std::string()))
            << "the next payment was answered with the first one's end";
    }
    expectNothingInFlight();
}

// An operation's end answered from its stored row (its request sent again after a restart, its end
// never collected) is the end the operation itself answered, field for field, over the payment
// library on the simulators: its times in local time with their offset, its instalment type as the
// operation took it whether its request named one or not. Only the cardholder's name, which no row
// keeps, is null.
TEST_F(WebServiceOverFacadeTest, AnEndAnsweredFromItsStoredRowIsTheOperationsOwnEndFieldForField)
{
    const QString sale = QStringLiteral("/v1/charge/authorization");
    const QString preAuthorization = QStringLiteral("/v1/charge/preauthorization");
    const QString capture = QStringLiteral("/v1/charge/capture");
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        QString route;
        // "%1" stands for the NSU of the operation before (the pre-authorisation a capture names).
        QString body;
    } cases[] = {
        {"a credit sale in one payment", PayOperationTypeEnum::AUTHORIZATION, sale,
         R"({"amount":4242,"paymentType":"Credit","installmentType":"None","merchantChargeId":"f-1"})"},
        {"a credit sale in one instalment said", PayOperationTypeEnum::AUTHORIZATION, sale,
         R"({"amount":4141,"paymentType":"Credit","installmentType":"None","installmentNumber":1,"merchantChargeId":"f-0"})"},
        {"a credit sale sent without installmentType", PayOperationTypeEnum::AUTHORIZATION, sale,
         R"({"amount":4343,"paymentType":"Credit","merchantChargeId":"f-2"})"},
        {"a debit sale sent without installmentType", PayOperationTypeEnum::AUTHORIZATION, sale,
         R"({"amount":4444,"paymentType":"Debit","merchantChargeId":"f-3"})"},
        {"a sale in two merchant instalments", PayOperationTypeEnum::AUTHORIZATION, sale,
         R"({"amount":9000,"paymentType":"Credit","installmentType":"Merchant","installmentNumber":2,"merchantChargeId":"f-4"})"},
        {"a pre-authorisation", PayOperationTypeEnum::PRE_AUTHORIZATION, preAuthorization,
         R"({"amount":7000,"paymentType":"Credit","installmentType":"None","merchantChargeId":"f-5"})"},
        {"its capture", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, capture,
         R"({"amount":6000,"paymentType":"Credit","installmentType":"None","originalNsu":"%1","merchantChargeId":"f-5-cap"})"},
    };
    // The simulated terminal's test cards: one that pays by credit and by debit.
    simulated->device->useTestCards();
    QString previousNsu;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = (c.body.contains(QLatin1String("%1")) ? c.body.arg(previousNsu) : c.body).toUtf8();
        LibDataContracts::PayRequest request = json::parse(body.toStdString()).get<LibDataContracts::PayRequest>();
        request.operationType = c.operation;
        // The operation's own end, as its point of sale would have collected it.
        const json own = json(simulated->facade->pay(request));
        ASSERT_EQ(own.value("isApproved", json()), true) << own.dump();
        ASSERT_TRUE(own.value("charge", json()).is_object()) << own.dump();
        previousNsu = QString::fromStdString(own["charge"].value("nsu", std::string()));

        // The program started again over the same library and stored rows.
        client.reset();
        service.reset();
        relay.reset();
        ASSERT_NO_FATAL_FAILURE(startService(*recording));
        const ApiReply reply = client->post(c.route, body);
        const json fromRow = reply.json();
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        ASSERT_TRUE(fromRow.is_object() && fromRow.value("charge", json()).is_object()) << reply.body.toStdString();
        for (const auto &[field, value] : own.items()) {
            if (field != "charge")
                EXPECT_EQ(fromRow.value(field, json()), value) << field;
        }
        for (const auto &[field, value] : own["charge"].items()) {
            if (field == "cardHolderName")
                EXPECT_TRUE(fromRow["charge"].value(field, json()).is_null()) << "no row keeps the cardholder's name";
            else
                EXPECT_EQ(fromRow["charge"].value(field, json()), value) << "charge." << field;
        }
        // Every time an end tells has its offset, as the creation time always had.
        for (const char *time : {"creationDateTime", "captureDateTime"}) {
            const json told = own["charge"].value(time, json());
            EXPECT_TRUE(told.is_null()
                        || QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"))
                               .match(QString::fromStdString(told.get<std::string>()))
                               .hasMatch())
                << time << " " << told.dump();
        }
        EXPECT_EQ(fromRow.size(), own.size()) << fromRow.dump() << "\n" << own.dump();
        EXPECT_EQ(fromRow["charge"].size(), own["charge"].size()) << fromRow.dump() << "\n" << own.dump();
    }
}

// A capture of a pre-authorisation of 40070, and an increment of 1500 on one, whose gateway answer is
// lost: the terminal looks the pre-authorisation up. One the gateway made is approved: followed to its
// end, its request ends approved with the whole amount held, as the gateway holds it; its end never
// collected, the program started again, its body sent again is answered with its end (approved, its
// NSU, the whole amount held, its own merchant charge id) and charges nothing. One that never reached
// the gateway ends not approved; its body sent again is asked to try again while the request may
// still be on its way, and made once the settlement has written the pre-authorisation back after the
// request time-out. One the gateway makes only after the look-up (the issuer slow to answer) ends not
// approved too; the settlement pass after it leaves it pending, its body sent again is asked to try
// again, and once a pass has seen it made, that body is answered with its end and charges nothing.
TEST_F(WebServiceOverFacadeTest, ACaptureOrAnIncrementWhoseAnswerIsLostEndsAsTheGatewayHoldsIt)
{
    using Loss = LookupHoldingGateway::Loss;
    const struct
    {
        const char *name;
        bool capture;
        Loss loss;
        // The point of sale follows the request to its end (else the program is started again first).
        bool followed;
    } cases[] = {
        {"a capture made, its answer lost", true, Loss::AfterItWasMade, true},
        {"an increment made, its answer lost", false, Loss::AfterItWasMade, true},
        {"a capture made, its answer lost and its end never collected", true, Loss::AfterItWasMade, false},
        {"an increment made, its answer lost and its end never collected", false, Loss::AfterItWasMade, false},
        {"a capture lost on its way", true, Loss::OnItsWay, true},
        {"an increment lost on its way", false, Loss::OnItsWay, true},
        {"a capture the gateway makes after the look-up", true, Loss::MadeLate, true},
        {"an increment the gateway makes after the look-up", false, Loss::MadeLate, true},
    };
    const std::shared_ptr<PendingTransactionsWorker> settlement = simulated->facade->pendingTransactionsWorker();
    ASSERT_TRUE(settlement);
    // One settlement pass, as the settlement's thread makes it (the thread goes on afterwards), once
    // the payment has returned (it starts the thread again as it ends) and the pass under way has
    // ended; the request time-out is injected, not waited out.
    const auto aSettlementPass = [&](bool requestTimedOut) {
        ASSERT_TRUE(sharedPoolIdle());
        settlement->stop();
        settlement->wait();
        settlement->setRequestTimeout(requestTimedOut ? 0 : PendingTransactionsWorker::defaultRequestTimeoutMs);
        settlement->updatePendingTransactionsList();
        settlement->processPendingTransactions();
        settlement->setRequestTimeout(PendingTransactionsWorker::defaultRequestTimeoutMs);
        settlement->start();
    };
    const auto expectAskedToTryAgain = [](const ApiReply &reply) {
        expectError(reply, -1958);
        EXPECT_FALSE(reply.json().contains("status")) << reply.body.toStdString();
    };
    int order = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++order;
        LibDataContracts::PayRequest preAuthorization;
        preAuthorization.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
        preAuthorization.paymentType = PaymentType::CREDIT;
        preAuthorization.installmentType = InstallmentType::NONE;
        preAuthorization.amount = 40070;
        preAuthorization.merchantChargeId = QStringLiteral("lost-%1").arg(order);
        const LibDataContracts::PayResponse held = simulated->facade->pay(preAuthorization);
        ASSERT_TRUE(held.success && held.charge) << json(held).dump();
        const QString nsu = held.charge->nsu;

        const quint64 whole = c.capture ? 38000 : 41570; // held once it is made
        const std::string ownId =
            QStringLiteral("lost-%1-%2").arg(order).arg(QLatin1String(c.capture ? "cap" : "inc")).toStdString();
        const QString route = c.capture ? QStringLiteral("/v1/charge/capture")
                                        : QStringLiteral("/v1/charge/preauthorization?nsu=") + nsu;
        const QByteArray body =
            (c.capture ? QStringLiteral(R"({"amount":38000,"paymentType":"Credit","installmentType":"None",)"
                                        R"("originalNsu":"%1","merchantChargeId":"%2"})")
                             .arg(nsu, QString::fromStdString(ownId))
                       : QStringLiteral(R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                                        R"("merchantChargeId":"%1"})")
                             .arg(QString::fromStdString(ownId)))
                .toUtf8();
        const auto gatewayHolds = [&] {
            const GatewayDataContracts::ChargeResponse charge = gateway->getChargeById(nsu);
            return charge.charge ? quint64(charge.charge->transactions.amount) : quint64(0);
        };
        const auto increments = [&] {
            const GatewayDataContracts::ChargeResponse charge = gateway->getChargeById(nsu);
            return charge.charge ? std::size_t(charge.charge->transactions.preAuthorizations.size()) : std::size_t(0);
        };

        gateway->loseNextCaptureOrIncrement(c.loss);
        ASSERT_EQ(client->post(route, body).json().value("status", json()), "STARTING_TRANSACTION");
        json end;
        // The body sent again is the repetition of a stored operation: answered with its end at once.
        const auto answeredWithItsEnd = [&] {
            const ApiReply again = client->post(route, body);
            json told = again.json();
            EXPECT_EQ(again.status, 200) << again.body.toStdString();
            EXPECT_EQ(told.value("status", json()), "FINISHED") << "made again: " << told.dump();
            return told.value("status", json()) == "FINISHED" ? told : followToTheEnd(route);
        };
        if (c.loss == Loss::AfterItWasMade && c.followed) {
            end = followToTheEnd(route);
        } else if (c.loss == Loss::AfterItWasMade) {
            // Its end is never collected: once the operation has ended, the program is started
            // again under it.
            ASSERT_TRUE(sharedPoolIdle());
            client.reset();
            service.reset();
            relay.reset();
            ASSERT_NO_FATAL_FAILURE(startService(*recording));
            end = answeredWithItsEnd();
        } else {
            const json told = followToTheEnd(route);
            EXPECT_EQ(told.value("isApproved", json()), false) << "told made: " << told.dump();
            const json errors = told.value("errors", json::array());
            EXPECT_TRUE(!errors.empty() && errors[0].value("errorCode", 0) == -1957) << told.dump();
            EXPECT_EQ(gatewayHolds(), 40070u) << "nothing was made yet";
            // The pass that follows the payment: the request went moments ago.
            ASSERT_NO_FATAL_FAILURE(aSettlementPass(false));
            // Sent again, as its point of sale does after a failure: asked to try again (-1958, no
            // status, nothing charged) while it may still be on its way.
            expectAskedToTryAgain(client->post(route, body));
            if (c.loss == Loss::MadeLate) {
                ASSERT_TRUE(gateway->makeTheLateOne().charge);
                ASSERT_EQ(gatewayHolds(), whole);
                ASSERT_NO_FATAL_FAILURE(aSettlementPass(false));
                end = answeredWithItsEnd();
            } else {
                EXPECT_EQ(gatewayHolds(), 40070u);
                // Once the request time-out has passed, the settlement writes the pre-authorisation
                // back as it was, and the body sent again is made.
                ASSERT_NO_FATAL_FAILURE(aSettlementPass(true));
                EXPECT_EQ(client->post(route, body).json().value("status", json()), "STARTING_TRANSACTION");
                end = followToTheEnd(route);
            }
        }
        EXPECT_EQ(end.value("isApproved", json()), true) << end.dump();
        const json charge = end.value("charge", json());
        EXPECT_TRUE(charge.is_object()) << end.dump();
        if (charge.is_object()) {
            EXPECT_EQ(charge.value("nsu", std::string()), nsu.toStdString()) << end.dump();
            EXPECT_EQ(charge.value("amount", 0ull), whole) << end.dump();
            EXPECT_EQ(charge.value("merchantChargeId", std::string()), ownId) << end.dump();
        }
        EXPECT_EQ(gatewayHolds(), whole) << "charged again";
        EXPECT_EQ(increments(), c.capture ? 1u : 2u);
        expectNothingInFlight();
    }
}

// An increment the issuer declines leaves its pre-authorisation standing, and its end on the row for
// its request sent again. A capture made on it afterwards, its end never collected, then reversed
// through the API: the capture's request sent again is answered with the capture's own end (undone
// after its approval, its NSU and amount, nothing charged), never the declined increment's end nor
// made as a new capture.
TEST_F(WebServiceOverFacadeTest, ACaptureAfterADeclinedIncrementIsAnsweredWithItsOwnEndOnceUndone)
{
    using Refusal = StatefulGatewaySimulator::CaptureAndIncrementRefusal;
    LibDataContracts::PayRequest preAuthorization;
    preAuthorization.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
    preAuthorization.paymentType = PaymentType::CREDIT;
    preAuthorization.installmentType = InstallmentType::NONE;
    preAuthorization.amount = 40070;
    preAuthorization.merchantChargeId = QStringLiteral("declined-then-captured");
    const LibDataContracts::PayResponse held = simulated->facade->pay(preAuthorization);
    ASSERT_TRUE(held.success && held.charge) << json(held).dump();
    const QString nsu = held.charge->nsu;

    gateway->setCaptureAndIncrementRefusal(Refusal::IncrementDeclined);
    const QString incrementRoute = QStringLiteral("/v1/charge/preauthorization?nsu=") + nsu;
    ASSERT_EQ(client
                  ->post(incrementRoute, R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                                         R"("merchantChargeId":"declined-increment"})")
                  .json()
                  .value("status", json()),
              "STARTING_TRANSACTION");
    const json declined = followToTheEnd(incrementRoute);
    ASSERT_EQ(declined.value("isApproved", json()), false) << declined.dump();
    gateway->setCaptureAndIncrementRefusal(Refusal::None);

    const QString captureRoute = QStringLiteral("/v1/charge/capture");
    const QByteArray capture = QStringLiteral(R"({"amount":38000,"paymentType":"Credit","installmentType":"None",)"
                                              R"("originalNsu":"%1","merchantChargeId":"captured-after"})")
                                   .arg(nsu)
                                   .toUtf8();
    LibDataContracts::PayRequest request = json::parse(capture.toStdString()).get<LibDataContracts::PayRequest>();
    request.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    const LibDataContracts::PayResponse captured = simulated->facade->pay(request);
    ASSERT_TRUE(captured.isApproved && *captured.isApproved) << json(captured).dump();
    const ApiReply reversed = client->post(QStringLiteral("/v1/charge/reversal?nsu=%1").arg(nsu));
    ASSERT_EQ(reversed.json().value("canceled", json()), true) << reversed.body.toStdString();

    const ApiReply reply = client->post(captureRoute, capture);
    const json again = reply.json();
    EXPECT_EQ(again.value("status", json()), "FINISHED") << "made as a new capture: " << reply.body.toStdString();
    EXPECT_EQ(again.value("isApproved", json()), false) << again.dump();
    EXPECT_EQ(again.value("errors", json()), json::array()) << again.dump();
    EXPECT_EQ(again.value("operatorMessage", json()), PayRequestBook::undoneMessage().toStdString()) << again.dump();
    const json charge = again.value("charge", json::object());
    EXPECT_EQ(charge.value("nsu", std::string()), nsu.toStdString()) << again.dump();
    EXPECT_EQ(charge.value("amount", 0ull), 38000u) << again.dump();
    EXPECT_EQ(charge.value("isCanceled", json()), true) << again.dump();
    EXPECT_EQ(charge.value("merchantChargeId", std::string()), "captured-after") << again.dump();
    const GatewayDataContracts::ChargeResponse atTheGateway = gateway->getChargeById(nsu);
    ASSERT_TRUE(atTheGateway.charge);
    EXPECT_EQ(atTheGateway.charge->chargeStatus, ChargeStatus::CANCELED);
    EXPECT_EQ(atTheGateway.charge->transactions.amount, 38000u);
    expectNothingInFlight();
}

TEST_F(WebServiceOverFacadeTest, CancellationRefusedByTheGateLeavesNoTraceInTheSlot)
{
    QTemporaryDir cardFolder;
    const QString cardInserted = cardFolder.filePath(QStringLiteral("card"));
    simulated->device->setCardReadHold(cardInserted);
    std::thread otherFrontEnd([this] {
        LibDataContracts::CheckEventRequest request;
        request.onMagneticStripe = true;
        simulated->adapter->checkEvent(request);
    });
    const auto insertCard = [&] {
        QFile card(cardInserted);
        EXPECT_TRUE(card.open(QIODevice::WriteOnly));
        card.close();
        if (otherFrontEnd.joinable())
            otherFrontEnd.join();
    };
    const auto atTheEnd = qScopeGuard(insertCard);
    ASSERT_TRUE(waitUntil([&] { return recording->paymentInProgress(); }));

    expectError(client->post("/v1/charge/cancelation?nsu=12"), -1994, "Forbidden operation while payment is in progress.");
    expectNothingInFlight();

    // The card comes: the other front end's wait ends and frees the PIN pad.
    insertCard();
    EXPECT_FALSE(recording->paymentInProgress());

    const ApiReply started = client->post("/v1/charge/cancelation?nsu=34");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    EXPECT_EQ(started.json()["status"], "STARTING_TRANSACTION");
    json result;
    ASSERT_TRUE(waitUntil([&] {
        result = client->post("/v1/charge/cancelation?nsu=34").json();
        return result["status"] == "FINISHED";
    }));
    EXPECT_EQ(result["charge"]["nsu"], "000000034") << result.dump();
    ASSERT_EQ(recording->requests.size(), 1u);
    EXPECT_EQ(recording->requests[0].nsu, QStringLiteral("000000034"));
    expectNothingInFlight();
}

// A confirmation, a reversal or a cancellation that the sale itself refuses (already confirmed, never
// made) is the route's own answer, HTTP 200: `success` false, the flag false and the library's
// error, as point-of-sale programs read it. Only what is refused before the sale is looked at
// answers 400 (see BadBodiesAndRefusedNsusAnswer400BeforeAnythingStarts). The fixture's sale 34 is
// confirmed, sale 35 waits for its confirmation; no sale has NSU 99.
TEST_F(WebServiceOverFacadeTest, TheSalesOwnRefusalOfAConfirmationOrAnUndoIsAnswered200WithItsError)
{
    const LibDataContracts::PayResponse sold = sellOnCredit(500);
    ASSERT_TRUE(sold.success && sold.charge);
    ASSERT_EQ(sold.charge->nsu, QStringLiteral("000000035"));
    const struct
    {
        const char *route;
        const char *flag;
        int code;
        // The error's description, where the README gives its words.
        const char *description;
    } rows[] = {
        {"/v1/charge/confirmation?nsu=34", "confirmed", -1968, nullptr},
        {"/v1/charge/confirmation?nsu=99", "confirmed", -1987, nullptr},
        {"/v1/charge/reversal?nsu=34", "canceled", -1949,
         "Não foi possível desfazer. Transação '000000034' já confirmada."},
        {"/v1/charge/reversal?nsu=99", "canceled", -1987, nullptr},
        {"/v1/charge/cancelation?nsu=99", "canceled", -1987, nullptr},
        {"/v1/charge/cancelation?nsu=35", "canceled", -1941, "Transação '000000035' não confirmada."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.route);
        const QString route = QString::fromLatin1(row.route);
        const bool polled = route.startsWith(QStringLiteral("/v1/charge/cancelation"));
        // The cancellation is followed to its end, its first answer being its progress.
        ApiReply reply = client->post(route);
        const auto ended = [&] {
            return !polled || reply.status != 200 || reply.json().value("status", json()) == "FINISHED";
        };
        ASSERT_TRUE(waitUntil([&] {
            if (!ended())
                reply = client->post(route);
            return ended();
        })) << reply.body.toStdString();
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const json body = reply.json();
        ASSERT_TRUE(body.is_object()) << reply.body.toStdString();
        EXPECT_EQ(body.value("success", json()), false) << body.dump();
        EXPECT_EQ(body.value(row.flag, json()), false) << body.dump();
        ASSERT_EQ(body.value("errors", json::array()).size(), 1u) << body.dump();
        EXPECT_EQ(body["errors"][0].value("errorCode", 0), row.code) << body.dump();
        if (row.description)
            EXPECT_EQ(body["errors"][0].value("description", std::string()), row.description) << body.dump();
    }
    // The refused undo left the confirmed sale charged, the refused cancellation the other one
    // waiting for its confirmation.
    const GatewayDataContracts::ChargeResponse held = gateway->getChargeById(QStringLiteral("000000034"));
    ASSERT_TRUE(held.charge);
    EXPECT_EQ(held.charge->chargeStatus, ChargeStatus::AUTHORIZED);
    const GatewayDataContracts::ChargeResponse waiting = gateway->getChargeById(QStringLiteral("000000035"));
    ASSERT_TRUE(waiting.charge);
    EXPECT_EQ(waiting.charge->chargeStatus, ChargeStatus::AUTHORIZED);
    EXPECT_TRUE(waiting.charge->transactions.needCompletion);
    expectNothingInFlight();
}

// The API's own reversal of a sale holds the PIN pad while it runs: a confirmation of that sale
// sent meanwhile is refused before the sale is looked at, HTTP 400 -1994, at once (not queued
// behind the reversal) and with nothing confirmed. Sent again once the reversal has been answered,
// it is the sale's own refusal of a confirmation after the undo, -1968.
TEST_F(WebServiceOverFacadeTest, AConfirmationWhileTheApisReversalOfItsSaleRunsIsRefusedAsBusy)
{
    const auto atTheEnd = qScopeGuard([this] { gateway->letGo(); });
    const LibDataContracts::PayResponse sold = sellOnCredit(2000);
    ASSERT_TRUE(sold.success && sold.charge);
    const QString nsu = sold.charge->nsu;

    gateway->holdNextReversal();
    QNetworkReply *reversal = client->start("POST", QStringLiteral("/v1/charge/reversal?nsu=%1").arg(nsu));
    ASSERT_TRUE(waitUntil([this] { return gateway->holding(); })) << "the reversal never reached the gateway";
    const ApiReply meanwhile = ApiClient::finish(
        client->start("POST", QStringLiteral("/v1/charge/confirmation?nsu=%1").arg(nsu)), 5000);
    gateway->letGo();
    ASSERT_NE(meanwhile.error, QNetworkReply::TimeoutError) << "the confirmation waited for the reversal";
    expectError(meanwhile, -1994, "Forbidden operation while payment is in progress.");

    const ApiReply undone = ApiClient::finish(reversal);
    ASSERT_EQ(undone.status, 200) << undone.body.toStdString();
    EXPECT_EQ(undone.json().value("canceled", json()), true) << undone.body.toStdString();

    const ApiReply again = client->post(QStringLiteral("/v1/charge/confirmation?nsu=%1").arg(nsu));
    EXPECT_EQ(again.status, 200) << again.body.toStdString();
    const json refused = again.json();
    EXPECT_EQ(refused.value("confirmed", json()), false) << refused.dump();
    ASSERT_EQ(refused.value("errors", json::array()).size(), 1u) << refused.dump();
    EXPECT_EQ(refused["errors"][0].value("errorCode", 0), -1968) << refused.dump();
    const GatewayDataContracts::ChargeResponse held = gateway->getChargeById(nsu);
    ASSERT_TRUE(held.charge);
    EXPECT_EQ(held.charge->chargeStatus, ChargeStatus::CANCELED) << "the sale stays undone, never confirmed";
    expectNothingInFlight();
}

TEST_F(WebServiceTest, RelayedPaymentPromptIsAnsweredThroughUserInput)
{
    initialise();
    service->setEnableUserInput(true);
    std::atomic<int> chosen{-1};
    facade->onPay = [&](const FakeFacade::PayRequest &) {
        GetMenuSelectionRequest menu;
        menu.title = QStringLiteral("Parcelas");
        menu.options = {QStringLiteral("1x"), QStringLiteral("2x")};
        menu.timeout = 60;
        chosen = relay->getMenuSelection(menu).value_or(-2);
        FakeFacade::PayResponse response;
        response.success = true;
        response.status = TransactionStatus::FINISHED;
        return response;
    };
    // The payment may reach its prompt before the start is answered; the start then shows it.
    const json started = client->post("/v1/charge/authorization", kPayBody).json();
    EXPECT_TRUE(started["status"] == "STARTING_TRANSACTION" || started.contains("userInput")) << started.dump();
    json prompt;
    ASSERT_TRUE(waitUntil([&] {
        prompt = client->post("/v1/charge/authorization").json();
        return prompt.contains("userInput");
    }));
    EXPECT_EQ(prompt["userInput"]["type"], "Options");
    EXPECT_EQ(prompt["userInput"]["options"], json::array({"1x", "2x"}));
    // Every relayed request shows the same prompt; status is answered meanwhile.
    EXPECT_EQ(client->get("/v1/charge").json(), prompt);
    EXPECT_EQ(client->get("/v1/status").json()["status"], "Initialized");

    const ApiReply typed = client->post("/v1/userInput?input=2");
    EXPECT_EQ(typed.status, 200);
    EXPECT_TRUE(typed.body.isEmpty());
    json result;
    ASSERT_TRUE(waitUntil([&] {
        result = client->post("/v1/charge/authorization").json();
        return result["status"] == "FINISHED";
    }));
    EXPECT_EQ(chosen.load(), 2);
    EXPECT_TRUE(relay->isEnabled());
}

TEST_F(WebServiceTest, RelayedRequestAnsweredWithAPromptNeverHoldsTheRelay)
{
    initialise();
    QNetworkReply *waiting = nullptr;
    ASSERT_NO_FATAL_FAILURE(holdTheRelayWithAConfirmation(QStringLiteral("5"), waiting));

    // A prompt published while the confirmation runs answers the waiting request first.
    auto prompt = std::async(std::launch::async, [&] {
        return relay->sendResponseAndWait(QDateTime::currentDateTime().addSecs(30), R"({"prompt":1})");
    });
    const ApiReply first = ApiClient::finish(waiting);
    EXPECT_EQ(first.body, R"({"prompt":1})");
    EXPECT_EQ(client->post("/v1/userInput?input=ok").status, 200);
    EXPECT_EQ(prompt.get(), "ok");

    // Another route waits its turn while the job runs, never for good.
    expectError(client->get("/v1/charge"), -1958, "Endpoint busy!");
    QNetworkReply *repeated = client->start("POST", "/v1/charge/confirmation?nsu=5");
    expectError(client->get("/v1/charge"), -1958);
    release.set_value();
    // The repeated request takes over the job's answer; the charge is confirmed once.
    EXPECT_EQ(ApiClient::finish(repeated).body, R"({"confirmed":true,"errors":[],"success":true})");
    EXPECT_EQ(confirmations.load(), 1);
    EXPECT_EQ(client->get("/v1/charge").status, 200);
    expectNothingInFlight();
}

TEST_F(WebServiceTest, PortTakenAndKeyPairFiles)
{
    WebService second(*facade, *relay, nullptr, service->serverPort());
    second.setTlsMaterial(*tls);
    EXPECT_FALSE(second.startServer());

    QTemporaryDir folder;
    const auto made = LocalApiCertificate::loadOrCreate(folder.path());
    ASSERT_TRUE(made);
    const QString keyPath = folder.filePath(LocalApiCertificate::kKeyFileName);
    EXPECT_EQ(QFile::permissions(keyPath) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFile::Permissions());
    EXPECT_TRUE(QFile::exists(folder.filePath(LocalApiCertificate::kCertificateFileName)));
    const auto again = LocalApiCertificate::loadOrCreate(folder.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificate, made->certificate) << "made once per installation";
    EXPECT_EQ(made->certificate.subjectAlternativeNames().values(QSsl::IpAddressEntry), QStringList{"127.0.0.1"});
    EXPECT_EQ(made->certificate.subjectAlternativeNames().values(QSsl::DnsEntry), QStringList{"localhost"});
}


// A capture or an increment that failed and left its pre-authorisation undone, over the payment
// library on the simulators: a capture the chip card refuses at its end, an increment the card is
// pulled out of before it, and a capture the gateway refuses because the pre-authorisation ended
// there. Its end collected, or never collected and the program started again: its body sent again
// is answered with the operation's own end, field for field (not approved, its error, the
// pre-authorisation's charge as the gateway holds it, no receipt; only the cardholder's name,
// which no row keeps, is null), as often as it is sent, after a restart too, and a capture so under
// another merchant charge id as well. The -1942 tells the undo's time with its offset, as every
// time an end tells. Nothing more is asked of the card or the gateway.
TEST_F(WebServiceOverFacadeTest, ACaptureOrAnIncrementThatFailedIsAnsweredWithItsOwnEndWhenSentAgain)
{
    QTemporaryDir cardFolder;
    ASSERT_TRUE(cardFolder.isValid());
    const QString cardSays = cardFolder.filePath(QStringLiteral("chip-card-refuses"));
    simulated->device->useTestCards();
    simulated->device->setChipCardRefusal(cardSays);
    using Refusal = StatefulGatewaySimulator::CaptureAndIncrementRefusal;
    const struct
    {
        const char *name;
        bool capture;
        QByteArray card; // what the chip card does at the end; null: it completes
        Refusal refusal;
        quint64 amount;
        int code;
    } cases[] = {
        {"a capture the chip card refuses at its end", true, "refuses", Refusal::None, 40070, -1942},
        {"an increment the chip card is pulled out of", false, "pulled", Refusal::None, 1500, -1942},
        {"a capture refused, the pre-authorisation ended at the gateway", true, QByteArray(),
         Refusal::PreAuthorizationEnded, 38000, 422},
    };
    const auto restart = [&] {
        ASSERT_TRUE(sharedPoolIdle());
        client.reset();
        service.reset();
        relay.reset();
        ASSERT_NO_FATAL_FAILURE(startService(*recording));
    };
    const QRegularExpression withOffset(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"));
    int order = 0;
    for (const auto &c : cases) {
        for (const bool collected : {true, false}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(collected ? "its end collected" : "its end never collected, the program started again");
            ++order;
            QFile::remove(cardSays);
            gateway->setCaptureAndIncrementRefusal(Refusal::None);
            LibDataContracts::PayRequest preAuthorization;
            preAuthorization.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
            preAuthorization.paymentType = PaymentType::CREDIT;
            preAuthorization.installmentType = InstallmentType::NONE;
            preAuthorization.amount = 40070;
            preAuthorization.merchantChargeId = QStringLiteral("failed-%1").arg(order);
            const LibDataContracts::PayResponse held = simulated->facade->pay(preAuthorization);
            ASSERT_TRUE(held.success && held.charge) << json(held).dump();
            const QString nsu = held.charge->nsu;

            if (!c.card.isNull()) {
                QFile file(cardSays);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.card);
            }
            gateway->setCaptureAndIncrementRefusal(c.refusal);
            const QString route = c.capture ? QStringLiteral("/v1/charge/capture")
                                            : QStringLiteral("/v1/charge/preauthorization?nsu=") + nsu;
            const auto bodyUnder = [&](const QString &id) {
                return (c.capture ? QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None",)"
                                                   R"("originalNsu":"%2","merchantChargeId":"%3"})")
                                        .arg(c.amount)
                                        .arg(nsu, id)
                                  : QStringLiteral(R"({"amount":%1,"paymentType":"Credit","installmentType":"None",)"
                                                   R"("merchantChargeId":"%2"})")
                                        .arg(c.amount)
                                        .arg(id))
                    .toUtf8();
            };
            const QByteArray body = bodyUnder(QStringLiteral("failed-%1-next").arg(order));
            json own;
            if (collected) {
                ASSERT_EQ(client->post(route, body).json().value("status", json()), "STARTING_TRANSACTION");
                own = followToTheEnd(route);
            } else {
                LibDataContracts::PayRequest request = json::parse(body.toStdString()).get<LibDataContracts::PayRequest>();
                request.operationType = c.capture ? PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
                                                  : PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
                if (!c.capture)
                    request.originalNsu = nsu;
                own = json(simulated->facade->pay(request));
            }
            ASSERT_EQ(own.value("isApproved", json()), false) << own.dump();
            const json errors = own.value("errors", json::array());
            ASSERT_TRUE(!errors.empty() && errors[0].value("errorCode", 0) == c.code) << own.dump();
            ASSERT_TRUE(own.value("charge", json()).is_object()) << own.dump();
            for (const char *time : {"creationDateTime", "captureDateTime", "cancelationDateTime"}) {
                const json told = own["charge"].value(time, json());
                EXPECT_TRUE(told.is_null() || withOffset.match(QString::fromStdString(told.get<std::string>())).hasMatch())
                    << time << " " << told.dump();
            }
            EXPECT_TRUE(own["charge"].value("cancelationDateTime", json()).is_string()) << own.dump();
            const auto gatewayHolds = [&] {
                const GatewayDataContracts::ChargeResponse charge = gateway->getChargeById(nsu);
                return charge.charge ? json(*charge.charge).dump() : std::string();
            };
            const std::string heldThen = gatewayHolds();
            // From here on the card and the gateway would let anything asked be made.
            QFile::remove(cardSays);
            gateway->setCaptureAndIncrementRefusal(Refusal::None);
            if (!collected)
                ASSERT_NO_FATAL_FAILURE(restart());

            const auto expectItsOwnEnd = [&](const QByteArray &sent) {
                const ApiReply reply = client->post(route, sent);
                const json told = reply.json();
                ASSERT_TRUE(told.is_object() && told.value("charge", json()).is_object()) << reply.body.toStdString();
                for (const auto &[field, value] : own.items()) {
                    if (field != "charge")
                        EXPECT_EQ(told.value(field, json()), value) << field << ": " << told.dump();
                }
                for (const auto &[field, value] : own["charge"].items()) {
                    if (field == "cardHolderName")
                        EXPECT_TRUE(told["charge"].value(field, json()).is_null()) << "no row keeps the cardholder's name";
                    else if (field == "merchantChargeId")
                        EXPECT_EQ(told["charge"].value(field, json()), json::parse(sent.toStdString())[field]);
                    else
                        EXPECT_EQ(told["charge"].value(field, json()), value) << "charge." << field;
                }
                EXPECT_EQ(told.size(), own.size()) << told.dump() << "\n" << own.dump();
                EXPECT_EQ(told["charge"].size(), own["charge"].size()) << told.dump() << "\n" << own.dump();
                EXPECT_EQ(followToTheEnd(route), told) << "its follow-ups answer it";
            };
            {
                SCOPED_TRACE("sent again");
                expectItsOwnEnd(body);
            }
            {
                SCOPED_TRACE("sent again once that end was answered");
                expectItsOwnEnd(body);
            }
            if (c.capture) {
                SCOPED_TRACE("under another merchant charge id");
                expectItsOwnEnd(bodyUnder(QStringLiteral("failed-%1-other").arg(order)));
            }
            ASSERT_NO_FATAL_FAILURE(restart());
            {
                SCOPED_TRACE("after a restart");
                expectItsOwnEnd(body);
            }
            EXPECT_EQ(gatewayHolds(), heldThen) << "asked of the gateway again";
            expectNothingInFlight();
        }
    }
}

} // namespace
