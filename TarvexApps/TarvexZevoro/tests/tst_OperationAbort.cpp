// The program's one abort with screens, over the real objects: the local API on a loopback HTTPS
// port, the apps, the screens' payment prompts (PPCompCallbacks), the payment library's facade
// over the PIN-pad and gateway simulators and the QR-code library over a scripted QR gateway
// that keeps each charge pending until the customer pays. The screens' pages stand here as an
// operator who answers only when told, as a page does. Every case holds to one rule: an abort
// answered true leaves no charge request (card) and no QR charge created or left payable.

#include "HttpApiClient.h"
#include "SaleAppsTestSupport.h"
#include "ZevoroTestSupport.h"

#include "TarvexPayment/tests/support/HostPromptLink.h"
#include "TarvexQRCodePayment/tests/QRCodeTestSupport.h"

#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"
#include "TarvexZevoro/HttpService/WebService.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Core/PaymentSlot.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace tarvex;
using namespace zevorotest;
using nlohmann::json;

namespace {

bool approved(const ApiReply &reply)
{
    const json body = reply.json();
    const auto yes = [](const json &object, const char *key) {
        const auto value = object.find(key);
        return value != object.end() && value->is_boolean() && value->get<bool>();
    };
    return body.is_object() && yes(body, "isApproved") && body["charge"].is_object() && yes(body["charge"], "isApproved");
}

// The QR gateway: a charge is pending from its creation until the customer pays it, and a
// cancel cancels it unless it is paid. Called on the sale's thread; read once the sale ended.
class PendingUntilPaid : public test::qr::ScriptedGateway
{
public:
    PendingUntilPaid()
    {
        onCreate(test::qr::answerWith(test::qr::makeCharge(ChargeStatus::PENDING)));
        onStatus([this] {
            if (state() == ChargeStatus::AUTHORIZED && onPaidPoll)
                onPaidPoll();
            return test::qr::answerWith(test::qr::makeCharge(state()));
        });
        onCancel([this] {
            ChargeStatus::CODE expected = ChargeStatus::PENDING;
            m_state.compare_exchange_strong(expected, ChargeStatus::CANCELED);
            return test::qr::answerWith(test::qr::makeCharge(state()));
        });
    }
    // The customer pays, unless the charge was cancelled.
    void pay()
    {
        ChargeStatus::CODE expected = ChargeStatus::PENDING;
        m_state.compare_exchange_strong(expected, ChargeStatus::AUTHORIZED);
    }
    ChargeStatus::CODE state() const { return m_state; }

    // Runs inside each poll that finds the charge paid, before its answer.
    std::function<void()> onPaidPoll;

private:
    std::atomic<ChargeStatus::CODE> m_state{ChargeStatus::PENDING};
};

// The card gateway, counting the charge requests it is sent.
class CountingGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        ++charges;
        return GatewaySimulator::chargeAuthorization(request);
    }
    std::atomic<int> charges{0};
};

// The program with screens in this process, its local API on a free loopback port.
class AbortWithScreens : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        zevorotest::sizeTheSharedPoolAsTheProgramDoes();
        prompts = std::make_shared<PPCompCallbacks>();
        cardGateway = std::make_shared<CountingGateway>();
        simulated = std::make_unique<SimulatedPaymentFacade>(cardGateway, std::make_shared<tarvex::test::HostPromptLink>(prompts));
        ASSERT_TRUE(simulated->init());
        qrGateway = std::make_shared<PendingUntilPaid>();
        qrCode = std::make_unique<QRCodeFacade>(
            QRCodeFacadeParameters{qrGateway, prompts, simulated->device, simulated->facade->getUnitOfWork()});
        QRCodeTiming timing;
        timing.sleep = [](std::chrono::milliseconds) {};
        // The scheme's polling interval of 3 "seconds" is 30 ms; its 300 "seconds" of waiting, 3 s.
        timing.second = std::chrono::milliseconds(10);
        qrCode->setTiming(timing);
        apps = std::make_shared<AppsContainer>(*simulated->adapter, *qrCode, prompts.get());

        // The operator on the screens: PIX of the first acquirer on the payment-type page; the
        // prompt pages open and wait for the operator.
        QObject::connect(apps->paymentApp.get(), &PaymentApp::startPreSelectPayRequest, apps->paymentApp.get(), [this] {
            ++typeListsShown;
            if (!picksPixAtOnce)
                return;
            PayRequestProvider *provider = apps->paymentApp->getPayRequestProvider();
            provider->setPaymentType(PaymentType::PIX);
            provider->setAcquirer(AcquirerEnum::VEVUVOZI);
            emit apps->paymentApp->preSelectPayRequestFinished();
        }, Qt::QueuedConnection);
        QObject::connect(prompts.get(), &PPCompCallbacks::startGetClearData, prompts.get(),
                         [this](int code) {
            typedPages << code;
            if (typeAtOnce)
                emit prompts->getClearDataFinished(*typeAtOnce);
        }, Qt::QueuedConnection);
        QObject::connect(prompts.get(), &PPCompCallbacks::getClearDataFinished, prompts.get(),
                         [this](const QString &) { ++typedAnswers; }, Qt::DirectConnection);
        QObject::connect(qrCode.get(), &QRCodeFacade::qrCodeGenerated, qrCode.get(), [this] { qrCodeShown = true; },
                         Qt::DirectConnection);

        tls = LocalApiCertificate::generate();
        ASSERT_TRUE(tls);
        server = std::make_unique<WebService>(*simulated->adapter, relay, apps, 0);
        server->setTlsMaterial(*tls);
        ASSERT_TRUE(server->startServer());
        api = std::make_unique<ApiClient>(server->serverPort(), tls->certificate);
    }
    void TearDown() override
    {
        // A sale the test left waiting on the operator ends before the objects go.
        if (simulated && simulated->adapter->paymentInProgress()) {
            if (apps->paymentApp->waitsForPreSelection())
                apps->paymentApp->releaseOperatorWaits();
            emit prompts->getClearDataFinished(QString());
            emit prompts->getMenuSelectionFinished(-1);
            waitUntil([this] { return !simulated->adapter->paymentInProgress(); });
        }
        api.reset();
        server.reset();
        apps.reset();
        qrCode.reset();
        simulated.reset();
        DatabaseTest::TearDown();
    }

    ApiReply startSale(const QByteArray &body)
    {
        return api->post("/v1/charge/authorization", body);
    }
    // Polls the sale until its answer is final.
    ApiReply result()
    {
        ApiReply reply;
        waitUntil([&] {
            reply = api->post("/v1/charge/authorization");
            return reply.status != 200 || reply.json().value("status", json()) == "FINISHED";
        });
        return reply;
    }
    // The local API's abort, with its answer time.
    ApiReply abortThroughTheApi(qint64 &answeredMs)
    {
        QElapsedTimer clock;
        clock.start();
        const ApiReply reply = api->send("POST", "/v1/charge/authorization/abort", {}, {{"Authorization", "Bearer test"}},
                                         10000);
        answeredMs = clock.elapsed();
        return reply;
    }
    std::vector<Entities::Transaction> rows() const
    {
        return simulated->facade->getUnitOfWork()->Transactions()->getAll();
    }

    std::shared_ptr<PPCompCallbacks> prompts;
    std::shared_ptr<CountingGateway> cardGateway;
    std::unique_ptr<SimulatedPaymentFacade> simulated;
    std::shared_ptr<PendingUntilPaid> qrGateway;
    std::unique_ptr<QRCodeFacade> qrCode;
    std::shared_ptr<AppsContainer> apps;
    HttpServiceCallbacks relay;
    std::optional<LocalApiCertificate> tls;
    std::unique_ptr<WebService> server;
    std::unique_ptr<ApiClient> api;

    // Whether the operator picks PIX as soon as the payment-type page ("SELECIONE:") is shown;
    // else the page waits.
    bool picksPixAtOnce = true;
    std::atomic<int> typeListsShown{0};
    QList<int> typedPages;
    std::atomic<int> typedAnswers{0};
    std::optional<QString> typeAtOnce;
    std::atomic<bool> qrCodeShown{false};
};

struct PixCase
{
    const char *name;
    // Where the sale is when it is ended: on the document page, or with its QR code shown.
    bool qrCodeShown;
    enum class End { ApiAbort, FilesAbort, SalePagesX, QrCodePagesX, DocumentPagesX } end;
};

void PrintTo(const PixCase &c, std::ostream *os)
{
    *os << c.name;
}

class PixSaleWithScreens : public AbortWithScreens, public ::testing::WithParamInterface<PixCase>
{
};

} // namespace

// A PIX sale started through the local API, its payment type chosen on the screens, ended on its
// "CPF/CNPJ" page or while its QR code is shown, by each door an abort comes through. The sale
// ends not approved, no charge is created after the document page, and a charge whose QR code
// was shown is cancelled at the gateway, so that the customer who scans it later cannot pay.
TEST_P(PixSaleWithScreens, EndsWithoutACharge)
{
    const PixCase &c = GetParam();
    using End = PixCase::End;
    if (c.qrCodeShown)
        typeAtOnce = QStringLiteral("12345678909");
    const ApiReply started = startSale(R"({"amount":1500,"merchantChargeId":"pix-1"})");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    if (c.qrCodeShown)
        ASSERT_TRUE(waitUntil([&] { return qrCodeShown.load(); }));
    else
        ASSERT_TRUE(waitUntil([&] { return typedPages.contains(int(GetClearDataMessageIndex::CPF_OR_CNPJ)); }));

    QTemporaryDir files;
    switch (c.end) {
    case End::ApiAbort: {
        qint64 answeredMs = 0;
        const ApiReply aborted = abortThroughTheApi(answeredMs);
        EXPECT_LT(answeredMs, 5000);
        EXPECT_EQ(aborted.status, 200) << aborted.body.toStdString();
        EXPECT_EQ(aborted.json().value("success", json()), true) << aborted.body.toStdString();
        break;
    }
    case End::FilesAbort: {
        zevoro::ZevoroFileManager fileManager(files.path());
        zevoro::ZevoroController controller(*simulated->adapter, *apps, fileManager);
        controller.abort();
        break;
    }
    case End::SalePagesX:
        apps->paymentApp->abortPayment();
        break;
    case End::QrCodePagesX:
        // Taken once the page's handler has returned; the sale then ends.
        prompts->abort();
        EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
        break;
    case End::DocumentPagesX:
        // The page's X answers an empty text.
        emit prompts->getClearDataFinished(QString());
        break;
    }
    // The operator answers the page late, and the customer pays the QR code late: neither
    // may carry the sale on.
    emit prompts->getClearDataFinished(QStringLiteral("12345678909"));
    qrGateway->pay();

    const ApiReply ended = result();
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_FALSE(ended.json().value("errors", json::array()).empty()) << ended.body.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
    EXPECT_EQ(qrGateway->created.size(), c.qrCodeShown ? 1u : 0u);
    if (c.qrCodeShown) {
        EXPECT_EQ(qrGateway->cancelled.size(), 1u);
        EXPECT_EQ(qrGateway->state(), ChargeStatus::CANCELED);
        const std::vector<Entities::Transaction> stored = rows();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].getchargeStatus(), int(ChargeStatus::CANCELED));
    } else {
        EXPECT_TRUE(rows().empty());
    }
    EXPECT_EQ(cardGateway->charges, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Doors, PixSaleWithScreens,
    ::testing::Values(PixCase{"ApiAbortOnTheDocumentPage", false, PixCase::End::ApiAbort},
                      PixCase{"ApiAbortWhileTheQrCodeIsShown", true, PixCase::End::ApiAbort},
                      PixCase{"FilesAbortOnTheDocumentPage", false, PixCase::End::FilesAbort},
                      PixCase{"FilesAbortWhileTheQrCodeIsShown", true, PixCase::End::FilesAbort},
                      PixCase{"SalePagesXOnTheDocumentPage", false, PixCase::End::SalePagesX},
                      PixCase{"QrCodePagesXWhileTheQrCodeIsShown", true, PixCase::End::QrCodePagesX},
                      PixCase{"DocumentPagesX", false, PixCase::End::DocumentPagesX}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Waits on a thread without an event loop of its own (a seam inside another thread's call).
bool spinUntil(const std::function<bool()> &done, int boundMs = 10000)
{
    for (int waited = 0; waited < boundMs && !done(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

struct CrossingCase
{
    const char *name;
    // Whether the abort looks for the sale before the sale app has opened it and marks the gate's
    // ticket only after (else the whole abort comes before the opening).
    bool marksAfterTheOpening;
};

void PrintTo(const CrossingCase &c, std::ostream *os)
{
    *os << c.name;
}

// The sale app and the card library's reach for the abort, forced so that the abort crosses
// the sale app's opening of the sale the API starts, in the window the case names.
class AbortCrossingTheSalesStart : public AbortWithScreens, public ::testing::WithParamInterface<CrossingCase>
{
protected:
    void TearDown() override
    {
        if (abortThread.joinable())
            abortThread.join();
        if (apps) {
            apps->paymentApp->setAcceptedSeam({});
            simulated->facade->setAbortSeams({});
        }
        AbortWithScreens::TearDown();
    }

    // Arms the seams: the abort (the app's own, as the screens' X and the API's abort call it)
    // comes once the API has taken the gate's ticket for the sale.
    void crossTheOpening()
    {
        PaymentApp *app = apps->paymentApp.get();
        QObject::connect(app, &PaymentApp::payStarted, app, [this] { opened = true; }, Qt::DirectConnection);
        const auto abort = [this, app] { answered = app->abortPayment() ? 1 : 0; };
        if (GetParam().marksAfterTheOpening) {
            PaymentSlot::Seams seams;
            seams.betweenLookAndMark = [this] {
                looked = true;
                spinUntil([this] { return opened.load(); });
            };
            simulated->facade->setAbortSeams(std::move(seams));
            app->setAcceptedSeam([this, abort] {
                if (fired.exchange(true))
                    return;
                abortThread = std::thread(abort);
                spinUntil([this] { return looked.load(); });
            });
        } else {
            app->setAcceptedSeam([this, abort] {
                if (!fired.exchange(true))
                    abort();
            });
        }
    }
    // Waits for the abort's answer.
    void abortAnswered()
    {
        EXPECT_TRUE(waitUntil([this] { return answered != -1; }));
        if (abortThread.joinable())
            abortThread.join();
    }

    std::atomic<int> answered{-1};
    std::atomic<bool> opened{false};

private:
    std::thread abortThread;
    std::atomic<bool> fired{false};
    std::atomic<bool> looked{false};
};

class AbortCrossingThePixSalesStart : public AbortCrossingTheSalesStart
{
};

class AbortCrossingTheStartOfASaleWithoutAPaymentType : public AbortCrossingTheSalesStart
{
};

} // namespace

// A PIX sale started through the local API, and the abort coming while the API holds the gate's
// ticket for the sale but the sale app has not opened the sale yet: the abort finds no sale of the
// app and reaches the ticket. The payment the ticket then starts is a QR-code one, which the
// card library's reading of the ticket never sees. An abort answered true must leave no QR
// charge the customer can pay.
TEST_P(AbortCrossingThePixSalesStart, AnAbortAnsweredTrueLeavesNoPayableCharge)
{
    typeAtOnce = QStringLiteral("12345678909");
    crossTheOpening();

    const ApiReply started = startSale(R"({"amount":1500,"merchantChargeId":"pix-crossed"})");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    abortAnswered();
    EXPECT_TRUE(waitUntil([&] { return qrCodeShown || !simulated->adapter->paymentInProgress(); }));
    // The customer pays whatever QR code there is.
    qrGateway->pay();

    const ApiReply ended = result();
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));

    EXPECT_EQ(answered, 1) << "no charge existed when the abort came";
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_TRUE(qrGateway->created.empty() || qrGateway->state() == ChargeStatus::CANCELED)
        << qrGateway->created.size() << " charge(s) created, the last one left " << int(qrGateway->state());
    EXPECT_EQ(cardGateway->charges, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AbortCrossingThePixSalesStart,
    ::testing::Values(CrossingCase{"AbortBeforeTheSaleAppOpensTheSale", false},
                      CrossingCase{"AbortLooksBeforeTheOpeningAndMarksAfter", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A sale started through the local API without a payment type waits for the operator's choice on
// "SELECIONE:". An abort that crossed the sale's opening and was answered true has ended that
// sale: it ends by itself, with the list left unanswered, not approved and without a charge; an
// operator who picks a type on the page afterwards does not carry it on.
TEST_P(AbortCrossingTheStartOfASaleWithoutAPaymentType, EndsWithoutTheOperatorAndWithoutACharge)
{
    picksPixAtOnce = false;
    typeAtOnce = QStringLiteral("12345678909");
    crossTheOpening();

    const ApiReply started = startSale(R"({"amount":1500,"merchantChargeId":"untyped-crossed"})");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    abortAnswered();
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(opened);

    const bool endedAlone = waitUntil([&] { return !simulated->adapter->paymentInProgress(); });
    EXPECT_TRUE(endedAlone) << "the sale still waits on the operator's list after its abort was answered true ("
                            << typeListsShown << " list(s) shown)";
    // The operator comes back to the page late and picks PIX; the customer pays whatever QR code
    // there is.
    {
        PayRequestProvider *provider = apps->paymentApp->getPayRequestProvider();
        provider->setPaymentType(PaymentType::PIX);
        provider->setAcquirer(AcquirerEnum::VEVUVOZI);
        emit apps->paymentApp->preSelectPayRequestFinished();
    }
    qrGateway->pay();

    const ApiReply ended = result();
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_FALSE(ended.json().value("errors", json::array()).empty()) << ended.body.toStdString();
    EXPECT_TRUE(qrGateway->created.empty()) << qrGateway->created.size() << " QR charge(s) created";
    EXPECT_EQ(cardGateway->charges, 0);
    EXPECT_TRUE(rows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AbortCrossingTheStartOfASaleWithoutAPaymentType,
    ::testing::Values(CrossingCase{"AbortBeforeTheSaleAppOpensTheSale", false},
                      CrossingCase{"AbortLooksBeforeTheOpeningAndMarksAfter", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The customer has paid before the abort comes: the abort answers false, the sale ends approved
// as the gateway answered, and nothing is cancelled.
TEST_F(AbortWithScreens, AnAbortAfterThePixChargeIsPaidAnswersFalse)
{
    typeAtOnce = QStringLiteral("12345678909");
    // The poll that finds the charge paid is held until the abort has been asked.
    std::atomic<bool> abortAsked{false};
    std::atomic<bool> paidPollInFlight{false};
    qrGateway->onPaidPoll = [&] {
        paidPollInFlight = true;
        while (!abortAsked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Long enough for the abort to reach the sale before this answer does.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    ASSERT_EQ(startSale(R"({"amount":1500,"merchantChargeId":"pix-2"})").status, 200);
    ASSERT_TRUE(waitUntil([&] { return qrCodeShown.load(); }));
    qrGateway->pay();
    ASSERT_TRUE(waitUntil([&] { return paidPollInFlight.load(); }));

    QNetworkReply *pending = api->start("POST", "/v1/charge/authorization/abort");
    abortAsked = true;
    const ApiReply aborted = ApiClient::finish(pending, 10000);

    EXPECT_EQ(aborted.json().value("success", json()), false) << aborted.body.toStdString();
    const ApiReply ended = result();
    EXPECT_TRUE(approved(ended)) << ended.body.toStdString();
    EXPECT_TRUE(qrGateway->cancelled.empty());
    EXPECT_EQ(qrGateway->state(), ChargeStatus::AUTHORIZED);
}

// A card sale whose PIN pad hands the typed card number to the screens (a typed sale without the
// secure channel): the API's abort answers at once, the prompt page is answered as its X
// answers it, the sale ends not approved and no charge request is sent, although the operator
// never touches the page.
TEST_F(AbortWithScreens, TheApisAbortOfACardSaleOnTheTypedDataPageAnswersAtOnce)
{
    ASSERT_EQ(startSale(R"({"amount":1500,"paymentType":"Credit","installmentType":"None","manualEntry":true,)"
                        R"("merchantChargeId":"typed-1"})")
                  .status,
              200);
    ASSERT_TRUE(waitUntil([&] { return typedPages.contains(int(GetClearDataMessageIndex::CARD_NUMBER)); }));

    qint64 answeredMs = 0;
    const ApiReply aborted = abortThroughTheApi(answeredMs);
    EXPECT_LT(answeredMs, 5000);
    EXPECT_EQ(aborted.json().value("success", json()), true) << aborted.body.toStdString();
    EXPECT_EQ(typedAnswers, 1) << "the page's wait is ended";
    // The operator who comes back later finds nothing to answer.
    emit prompts->getClearDataFinished(QStringLiteral("4111111111111111"));

    const ApiReply ended = result();
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_EQ(cardGateway->charges, 0);
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));

    // The next sale is sold.
    const ApiReply next = startSale(R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                                    R"("merchantChargeId":"card-2"})");
    ASSERT_EQ(next.status, 200) << next.body.toStdString();
    EXPECT_TRUE(approved(result()));
}

// A card sale through the local API, run by the sale app: the card library has approved it, and
// the sale app has not yet answered and let the gate's ticket go, when the API's abort comes. The
// sale stands: the abort answers false, and the follow-up says approved, with its one charge.
TEST_F(AbortWithScreens, TheApisAbortAfterTheCardLibraryApprovedAnswersFalse)
{
    // The sale's thread, once the library has ended the sale, stays there until the abort has
    // answered (bounded, so that a broken order shows as a failure rather than a hang).
    std::atomic<bool> libraryEnded{false};
    std::atomic<bool> abortAnswered{false};
    const QMetaObject::Connection atTheEnd = QObject::connect(
        simulated->adapter.get(), &PaymentFacadePort::paymentFinished, simulated->adapter.get(),
        [&] {
            if (libraryEnded.exchange(true))
                return;
            for (int i = 0; i < 10000 && !abortAnswered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        Qt::DirectConnection);
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(atTheEnd); });

    ASSERT_EQ(startSale(R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                        R"("merchantChargeId":"card-approved"})")
                  .status,
              200);
    ASSERT_TRUE(waitUntil([&] { return libraryEnded.load(); }));
    ASSERT_TRUE(simulated->adapter->paymentInProgress()) << "the sale app holds the ticket until it has answered";

    qint64 answeredMs = 0;
    const ApiReply aborted = abortThroughTheApi(answeredMs);
    abortAnswered = true;
    EXPECT_LT(answeredMs, 5000);
    EXPECT_EQ(aborted.status, 200) << aborted.body.toStdString();
    EXPECT_EQ(aborted.json().value("success", json()), false) << aborted.body.toStdString();

    const ApiReply ended = result();
    EXPECT_TRUE(approved(ended)) << ended.body.toStdString();
    EXPECT_EQ(cardGateway->charges, 1);
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
}

// A credit sale that does not say its kind waits on the screens for the operator's choice; the
// API's abort releases that wait, and the sale, seeing its choice withdrawn, runs on to its end
// before the card library is asked to abort: the library no longer takes the abort (its payment
// is finishing). The sale has ended there without a charge, so the abort has worked and is
// answered true, and no charge follows.
TEST_F(AbortWithScreens, AnAbortThatReleasedTheOperatorsChoiceAnswersTrueWhenTheLibraryNoLongerTakesIt)
{
    // Bounded, so that a broken order shows as a failure rather than a hang.
    const auto holdUntil = [](const std::atomic<bool> &flag) {
        for (int i = 0; i < 10000 && !flag; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load();
    };
    std::atomic<bool> saleFinishing{false};
    std::atomic<bool> abortAnswered{false};
    std::atomic<bool> abortWaitedForTheSale{false};
    // The sale, once at its end, stays there until the abort has answered; the abort, once it
    // has released the operator's wait, goes on only when the sale is at its end.
    const QMetaObject::Connection atTheEnd = QObject::connect(
        simulated->adapter.get(), &PaymentFacadePort::paymentStatusChanged, simulated->adapter.get(),
        [&](int status) {
            if (status != TransactionStatus::FINISHING_TRANSACTION || saleFinishing.exchange(true))
                return;
            holdUntil(abortAnswered);
        },
        Qt::DirectConnection);
    const QMetaObject::Connection released = QObject::connect(
        apps->paymentApp.get(), &PaymentApp::aborted, apps->paymentApp.get(),
        [&] { abortWaitedForTheSale = holdUntil(saleFinishing); }, Qt::DirectConnection);
    const auto disconnect = qScopeGuard([&] {
        QObject::disconnect(atTheEnd);
        QObject::disconnect(released);
    });

    ASSERT_EQ(startSale(R"({"amount":1500,"paymentType":"Credit","merchantChargeId":"choice-1"})").status, 200);
    ASSERT_TRUE(waitUntil([&] { return apps->paymentApp->waitsForUpdateRequest(); }));

    qint64 answeredMs = 0;
    const ApiReply aborted = abortThroughTheApi(answeredMs);
    abortAnswered = true;
    EXPECT_TRUE(abortWaitedForTheSale) << "the sale never reached its end before the library's abort";
    EXPECT_EQ(aborted.status, 200) << aborted.body.toStdString();
    EXPECT_EQ(aborted.json().value("success", json()), true) << aborted.body.toStdString();

    const ApiReply ended = result();
    EXPECT_FALSE(approved(ended)) << ended.body.toStdString();
    EXPECT_FALSE(ended.json().value("errors", json::array()).empty()) << ended.body.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
    EXPECT_EQ(cardGateway->charges, 0);
    EXPECT_TRUE(rows().empty());
}

// A menu the PIN pad hands to the screens for the local API's date picker: the API's abort
// answers at once and the menu's wait ends as its page's X ends it, so that the picker's request
// answers and the PIN pad is free again, although the operator never touches the page.
TEST_F(AbortWithScreens, TheApisAbortEndsAMenuPageTheApisPickerOpened)
{
    std::atomic<int> menus{0};
    QObject::connect(prompts.get(), &PPCompCallbacks::startGetMenuSelection, prompts.get(), [&] { ++menus; });
    QNetworkReply *picker = api->start("POST", "/v1/pinpad/input/datapicker",
                                       R"({"menu":{"title":"PRODUTO","options":["GASOLINA","ETANOL"]},"timeout":0})");
    ASSERT_TRUE(waitUntil([&] { return menus == 1; }));

    qint64 answeredMs = 0;
    const ApiReply aborted = abortThroughTheApi(answeredMs);
    EXPECT_LT(answeredMs, 5000);
    EXPECT_EQ(aborted.json().value("success", json()), true) << aborted.body.toStdString();
    const ApiReply picked = ApiClient::finish(picker, 5000);
    EXPECT_NE(picked.status, 0) << "the picker's request is answered";
    EXPECT_NE(picked.json().value("selected", json()), 1) << picked.body.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
}

// The prompts the PIN pad hands to the screens, each blocking a payment thread: the abort's
// release ends every open wait as its page's X answers it, and while the abort runs a prompt
// asked is answered the same way without a page.
TEST(PPCompCallbacksAbort, EndsEveryOpenPromptAsItsPagesXAndShowsNoNewOne)
{
    PPCompCallbacks prompts;
    auto device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    device->setDeviceType(DeviceType::Pos);
    prompts.setDevice(*device);
    std::atomic<int> shown{0};
    QObject::connect(&prompts, &PPCompCallbacks::startGetClearData, &prompts, [&] { ++shown; });
    QObject::connect(&prompts, &PPCompCallbacks::startGetMenuSelection, &prompts, [&] { ++shown; });
    QObject::connect(&prompts, &PPCompCallbacks::confirmTransaction, &prompts, [&] { ++shown; });
    QObject::connect(&prompts, &PPCompCallbacks::getClearDataFinished, &prompts, [&] { --shown; });
    QObject::connect(&prompts, &PPCompCallbacks::getMenuSelectionFinished, &prompts, [&] { --shown; });
    QObject::connect(&prompts, &PPCompCallbacks::confirmTransactionFinished, &prompts, [&] { --shown; });
    std::atomic<int> aborted{0};
    QObject::connect(&prompts, &IPaymentCallbacks::aborted, &prompts, [&] { ++aborted; }, Qt::DirectConnection);

    GetClearDataRequest typed;
    typed.code = GetClearDataMessageIndex::CARD_NUMBER;
    typed.minSize = 13;
    GetMenuSelectionRequest menu;
    menu.title = QStringLiteral("PRODUTO");
    menu.options = {QStringLiteral("A"), QStringLiteral("B")};
    const Entities::Transaction original;
    auto typedAnswer = std::async(std::launch::async, [&] { return prompts.getClearData(typed); });
    auto menuAnswer = std::async(std::launch::async, [&] { return prompts.getMenuSelection(menu); });
    auto confirmed = std::async(std::launch::async, [&] { return prompts.askConfirmation(original); });
    ASSERT_TRUE(waitUntil([&] { return shown == 3; }));

    std::shared_ptr<const void> hold;
    std::thread abortThread([&] { hold = prompts.cancelPrompts(); });
    abortThread.join();
    ASSERT_TRUE(waitUntil([&] {
        using namespace std::chrono_literals;
        return typedAnswer.wait_for(0ms) == std::future_status::ready && menuAnswer.wait_for(0ms) == std::future_status::ready
               && confirmed.wait_for(0ms) == std::future_status::ready;
    }, 5000));
    EXPECT_EQ(typedAnswer.get(), std::optional<QString>(QString()));
    EXPECT_EQ(menuAnswer.get(), std::optional<int>(-1));
    EXPECT_EQ(confirmed.get(), std::optional<bool>(false));
    EXPECT_EQ(aborted, 1);

    // Asked while the abort runs: answered at once, no page shown.
    EXPECT_EQ(std::async(std::launch::async, [&] { return prompts.getClearData(typed); }).get(),
              std::optional<QString>(QString()));
    EXPECT_EQ(std::async(std::launch::async, [&] { return prompts.getMenuSelection(menu); }).get(), std::optional<int>(-1));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);

    // Once the abort has answered, the pages are asked again.
    hold.reset();
    auto later = std::async(std::launch::async, [&] { return prompts.getClearData(typed); });
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
    emit prompts.getClearDataFinished(QStringLiteral("4111111111111111"));
    EXPECT_EQ(later.get(), std::optional<QString>(QStringLiteral("4111111111111111")));
}
