// The count of sales waiting for confirmation, as the system information page reads it (the
// pending-charges app's list), while the front ends change the stored rows: the terminal over
// the payment library and a gateway simulator that keeps its charges, with the screens' apps, the
// local HTTPS API and the point-of-sale files all running, as in the program. Nobody opens the
// pending list: every confirmation, undo or cancellation must bring the count down by itself.

#include "HttpApiClient.h"
#include "SaleAppsTestSupport.h"
#include "ZevoroFields.h"

#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"
#include "TarvexZevoro/HttpService/WebService.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tarvex;
using namespace zevorotest;
using nlohmann::json;
using tarvex::zevoro::ZevoroMap;

namespace {

// The payment library's facade, one of whose reads of the waiting sales the test can hold: once
// armed, the next read that finds a sale waiting takes its rows and then waits until the test
// lets it end (bounded, so that a broken order shows as a failure rather than a hang).
class ReadHoldingAdapter : public PaymentFacadeAdapter
{
public:
    using PaymentFacadeAdapter::PaymentFacadeAdapter;

    LibDataContracts::ReportResponse getChargesPaginated(unsigned page, unsigned pageSize,
                                                         std::optional<ChargeStatus::CODE> chargeStatus,
                                                         std::optional<OperationStatus::CODE> operationStatus) const override
    {
        const LibDataContracts::ReportResponse report =
            PaymentFacadeAdapter::getChargesPaginated(page, pageSize, chargeStatus, operationStatus);
        std::unique_lock lock(m_mutex);
        if (m_armed && !report.charges.empty()) {
            m_armed = false;
            m_holding = true;
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
            m_holding = false;
        }
        return report;
    }

    void holdNextReadThatFindsASale()
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_released = false;
    }
    bool holding() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_armed = false;
    mutable bool m_holding = false;
    bool m_released = false;
};

class PendingCountAcrossFrontEnds : public DatabaseTest
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        // A held read keeps its pool thread, as a slow database would.
        zevorotest::sizeTheSharedPoolAsTheProgramDoes();
        simulated = std::make_unique<SimulatedPaymentFacade>(std::make_shared<StatefulGatewaySimulator>(501));
        auto holdingAdapter = std::make_unique<ReadHoldingAdapter>(*simulated->facade);
        reads = holdingAdapter.get();
        simulated->adapter = std::move(holdingAdapter);
        ASSERT_TRUE(simulated->init());
        // An administrator password is set: the point-of-sale files need no activation first.
        store(QStringLiteral("admPass"), QStringLiteral("$2b$12$set"));
        simulated->facade->setExpiryScheduler([](std::function<void()>) {});
        const std::shared_ptr<PendingTransactionsWorker> worker = simulated->facade->pendingTransactionsWorker();
        ASSERT_TRUE(worker);
        QObject::connect(worker.get(), &PendingTransactionsWorker::rowsChanged, worker.get(),
                         [this] { ++settlementChanges; }, Qt::DirectConnection);

        qrCode = std::make_unique<RecordingQRCodeFacade>(events);
        apps = std::make_shared<AppsContainer>(*simulated->adapter, *qrCode);

        tls = LocalApiCertificate::generate();
        ASSERT_TRUE(tls);
        service = std::make_unique<WebService>(*simulated->adapter, relay, apps, 0);
        service->setTlsMaterial(*tls);
        ASSERT_TRUE(service->startServer());
        api = std::make_unique<ApiClient>(service->serverPort(), tls->certificate);

        ASSERT_TRUE(home.isValid());
        files = std::make_unique<zevoro::ZevoroFileManager>(home.path());
        files->setSettleTime(std::chrono::milliseconds(50));
        controller = std::make_unique<zevoro::ZevoroController>(*simulated->adapter, *apps, *files);
    }
    void TearDown() override
    {
        if (reads)
            reads->release();
        controller.reset();
        files.reset();
        api.reset();
        service.reset();
        apps.reset();
        qrCode.reset();
        simulated.reset();
        DatabaseTest::TearDown();
    }

    // What the system information page counts.
    int pendingCount() const { return int(apps->pendingChargesApp->property("pendingCharges").toList().size()); }

    static std::optional<Entities::Transaction> row(const QString &nsu)
    {
        // Straight from the table: the facade's lookup would refresh the row at the gateway.
        return UnitOfWork().Transactions()->getByChargeNSU(nsu);
    }

    // A credit sale through the API (with screens it runs through the sale app); its NSU.
    QString sellThroughTheApi(const QString &merchantChargeId)
    {
        const QByteArray body = QStringLiteral(R"({"amount":1500,"paymentType":"Credit","installmentType":"None",)"
                                               R"("merchantChargeId":"%1"})")
                                    .arg(merchantChargeId)
                                    .toUtf8();
        const ApiReply started = api->post("/v1/charge/authorization", body);
        EXPECT_EQ(started.status, 200) << started.body.toStdString();
        json answer;
        EXPECT_TRUE(waitUntil([&] {
            answer = api->post("/v1/charge/authorization").json();
            return answer.is_object() && answer.value("status", json()) == "FINISHED";
        }));
        EXPECT_TRUE(waitUntil([&] { return !simulated->adapter->paymentInProgress(); }));
        if (!answer.is_object() || !answer["charge"].is_object())
            return {};
        return QString::fromStdString(answer["charge"].value("nsu", std::string()));
    }

    // One exchange of the point-of-sale files: the request in, its answer out.
    ZevoroMap exchange(const ZevoroMap &request)
    {
        {
            QFile file(home.filePath(QStringLiteral("request.tmp")));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            zevoro::ZevoroSerializer::write(request, file);
        }
        EXPECT_TRUE(QFile::rename(home.filePath(QStringLiteral("request.tmp")),
                                  home.filePath(QStringLiteral("req/zevoro.001"))));
        const QString answerPath = home.filePath(QStringLiteral("resp/zevoro.001"));
        if (!waitUntil([&] { return QFile::exists(answerPath); }, 60000)) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        QFile file(answerPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const ZevoroMap answer = zevoro::ZevoroSerializer::read(file);
        file.close();
        QFile::remove(answerPath);
        QFile::remove(home.filePath(QStringLiteral("resp/zevoro.sts")));
        return answer;
    }

    std::unique_ptr<SimulatedPaymentFacade> simulated;
    ReadHoldingAdapter *reads = nullptr;
    std::atomic<int> settlementChanges{0};
    EventLog events;
    std::unique_ptr<RecordingQRCodeFacade> qrCode;
    std::shared_ptr<AppsContainer> apps;
    HttpServiceCallbacks relay;
    std::optional<LocalApiCertificate> tls;
    std::unique_ptr<WebService> service;
    std::unique_ptr<ApiClient> api;
    QTemporaryDir home;
    std::unique_ptr<zevoro::ZevoroFileManager> files;
    std::unique_ptr<zevoro::ZevoroController> controller;
};

enum class Seller { Api, Files };

struct PathCase
{
    const char *name;
    Seller seller;
    // Takes the sale out of the waiting ones; false when its front end said it failed.
    std::function<bool(PendingCountAcrossFrontEnds &, const QString &nsu)> settle;
};

// Each row: a sale left waiting for its confirmation, then one front end settles it. The count
// shows the sale once the settlement has looked at it, and drops to 0 on its own once the front
// end has answered; the settlement itself stays asleep until its next cycle, minutes away.
TEST_F(PendingCountAcrossFrontEnds, CountDropsOnceAFrontEndSettlesTheSale)
{
    using Fixture = PendingCountAcrossFrontEnds;
    const PathCase cases[] = {
        {"the API's confirmation", Seller::Api,
         [](Fixture &f, const QString &nsu) {
             const ApiReply reply = f.api->post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
             return reply.json().value("confirmed", false);
         }},
        {"the API's reversal", Seller::Api,
         [](Fixture &f, const QString &nsu) {
             const ApiReply reply = f.api->post(QStringLiteral("/v1/charge/reversal?nsu=") + nsu);
             return reply.json().value("canceled", false);
         }},
        {"the files' CNF", Seller::Files,
         [](Fixture &f, const QString &) {
             return zevoro::firstValue(f.exchange(fields({{0, "CNF"}, {1, "2"}})), 9) == QStringLiteral("0");
         }},
        {"the files' NCN", Seller::Files,
         [](Fixture &f, const QString &) {
             return zevoro::firstValue(f.exchange(fields({{0, "NCN"}, {1, "2"}})), 9) == QStringLiteral("0");
         }},
        // The screens' cancellation refuses a sale that is not confirmed; on the screens a waiting
        // sale is settled from the pending page, here its reversal.
        {"the screens' reversal", Seller::Api,
         [](Fixture &f, const QString &nsu) {
             const auto reversed = f.apps->pendingChargesApp->revert(nsu);
             waitFor(reversed);
             return reversed.result().canceled;
         }},
    };
    int sale = 0;
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int settledBefore = settlementChanges;
        QString nsu;
        if (c.seller == Seller::Api) {
            nsu = sellThroughTheApi(QStringLiteral("order-%1").arg(++sale));
        } else {
            const ZevoroMap sold =
                exchange(fields({{0, "CRT"}, {1, "1"}, {3, "1500"}, {731, "1"}, {732, "1"}, {999, "0"}}));
            ASSERT_EQ(zevoro::firstValue(sold, 9), QStringLiteral("0")) << ::testing::PrintToString(sold);
            nsu = zevoro::firstValue(sold, 12);
        }
        ASSERT_FALSE(nsu.isEmpty());
        ASSERT_TRUE(row(nsu).has_value());
        ASSERT_EQ(row(nsu)->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
        // The settlement's pass after the sale has looked at it and gone to sleep: from now on
        // nothing but the front end's work can tell the list to be read again.
        ASSERT_TRUE(waitUntil([&] { return settlementChanges > settledBefore; }));
        ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << pendingCount();

        ASSERT_TRUE(c.settle(*this, nsu));

        EXPECT_NE(row(nsu)->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
        EXPECT_TRUE(waitUntil([&] { return pendingCount() == 0; }, 10000)) << "the page still counts " << pendingCount();
        EXPECT_EQ(settlementChanges, settledBefore + 1) << "the settlement ran again";
    }
}

// Every payment, cancellation and confirmation starts its own read of the list, and the reads
// may end in any order. The read started at a sale's end finds the sale waiting; held until the
// API's confirmation and the confirmation's own read have ended, it ends last. The count stays 0.
TEST_F(PendingCountAcrossFrontEnds, AReadStartedBeforeTheConfirmationNeverBringsTheSaleBack)
{
    // Reads end on the pool's threads and may end after this body has returned, while the app
    // lives on: the count belongs to the slot, and the slot is taken off when the body ends.
    const auto listsRead = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting =
        QObject::connect(apps->pendingChargesApp.get(), &PendingChargesApp::updatePendingChargesFinished,
                         apps->pendingChargesApp.get(), [listsRead] { ++*listsRead; }, Qt::DirectConnection);
    const auto stopCounting = qScopeGuard([counting] { QObject::disconnect(counting); });
    const int settledBefore = settlementChanges;
    reads->holdNextReadThatFindsASale();
    const QString nsu = sellThroughTheApi(QStringLiteral("order-held-read"));
    ASSERT_FALSE(nsu.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reads->holding(); })) << "no read found the sale waiting";
    // The settlement's pass after the sale has looked at it, and its read has ended; the
    // settlement then sleeps until its next cycle, minutes away.
    ASSERT_TRUE(waitUntil([&] { return settlementChanges > settledBefore; }));
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << pendingCount();

    const ApiReply confirmed = api->post(QStringLiteral("/v1/charge/confirmation?nsu=") + nsu);
    ASSERT_TRUE(confirmed.json().value("confirmed", false)) << confirmed.body.toStdString();
    ASSERT_NE(row(nsu)->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 0; })) << "the confirmation's read";

    const int readBefore = *listsRead;
    reads->release();
    ASSERT_TRUE(waitUntil([&] { return *listsRead > readBefore; })) << "the held read never ended";
    EXPECT_EQ(pendingCount(), 0) << "the read started at the sale's end put the confirmed sale back";
    EXPECT_EQ(settlementChanges, settledBefore + 1) << "the settlement ran again";
}

} // namespace
