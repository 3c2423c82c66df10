// The pending-charges app: the list the screens show, the confirmation and reversal with the
// refresh before their finished signals, failures that still finish in the operator's words, the
// stored report read on the main thread while the pool replaces it, the list of the read started
// last when reads end out of order, and, over the payment library
// and the simulated gateway after a restart (it knows none of the stored charges), the list read
// again when the settlement drops the sales the gateway does not know.

#include "SaleAppsTestSupport.h"

#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"

#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexTms/TmsSimulator.h"
#include "TestSupport/LogCapture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;
using zevorotest::waitFor;

namespace {

LibDataContracts::PaymentResultCharge pending(const char *nsu, const char *created, PaymentType::CODE type,
                                              quint64 amount = 15050)
{
    LibDataContracts::PaymentResultCharge charge;
    charge.nsu = QString::fromLatin1(nsu);
    charge.creationDateTime = QString::fromLatin1(created);
    charge.paymentType = type;
    charge.amount = amount;
    charge.brand = CardBrandEnum::CODE(2);
    charge.cardNumber = QStringLiteral("555555******4444");
    return charge;
}

class PendingChargesAppTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        fake = std::make_unique<FakeFacade>();
        fake->onGetChargesPaginated = [this](unsigned page, unsigned size, std::optional<ChargeStatus::CODE> status,
                                             std::optional<OperationStatus::CODE> operation) {
            EXPECT_EQ(page, 0u);
            EXPECT_EQ(size, 0u);
            EXPECT_FALSE(status.has_value());
            EXPECT_EQ(operation, OperationStatus::PENDING_CONFIRMATION);
            ++refreshes;
            std::lock_guard lock(reportMutex);
            FakeFacade::ReportResponse answer;
            answer.charges = charges;
            return answer;
        };
        app = std::make_unique<PendingChargesApp>(*fake);
    }
    void TearDown() override
    {
        app.reset();
        fake.reset();
        DatabaseTest::TearDown();
    }
    void setCharges(std::vector<LibDataContracts::PaymentResultCharge> list)
    {
        std::lock_guard lock(reportMutex);
        charges = std::move(list);
    }

    std::unique_ptr<FakeFacade> fake;
    std::unique_ptr<PendingChargesApp> app;
    std::mutex reportMutex;
    std::vector<LibDataContracts::PaymentResultCharge> charges;
    std::atomic<int> refreshes{0};
};

TEST_F(PendingChargesAppTest, ListIsNewestFirstWithPlainSpacesAndTypeLabels)
{
    setCharges({pending("000000001", "2026-03-10T10:00:00", PaymentType::CREDIT),
                pending("000000002", "2026-03-10T10:05:00", PaymentType::UNDEFINED),
                pending("000000003", "2026-03-09T23:59:00", PaymentType::PIX, 9)});
    QSignalSpy updated(app.get(), &PendingChargesApp::updatePendingChargesFinished);
    const auto future = app->updatePendingCharges();
    waitFor(future);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(future.result().charges.size(), 3u);

    const QVariantList list = app->getPendingCharges();
    ASSERT_EQ(list.size(), 3);
    QStringList order;
    for (const QVariant &entry : list)
        order << entry.toMap().value(QStringLiteral("nsu")).toString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("000000002"), QStringLiteral("000000001"), QStringLiteral("000000003")}));

    const QVariantMap credit = list.at(1).toMap();
    EXPECT_EQ(credit.keys(), (QStringList{QStringLiteral("amount"), QStringLiteral("brandCode"),
                                          QStringLiteral("cardNumber"), QStringLiteral("dateTime"), QStringLiteral("nsu"),
                                          QStringLiteral("paymentType")}));
    QString expected = QLocale(QLocale::Portuguese, QLocale::Brazil).toCurrencyString(150.50);
    expected.replace(QChar(0x00A0), u' ');
    EXPECT_EQ(credit.value(QStringLiteral("amount")).toString(), expected);
    EXPECT_EQ(credit.value(QStringLiteral("amount")).toString(), QStringLiteral("R$ 150,50"));
    EXPECT_EQ(credit.value(QStringLiteral("paymentType")).toString(), QStringLiteral("crédito"));
    EXPECT_EQ(credit.value(QStringLiteral("brandCode")).toInt(), 2);
    EXPECT_EQ(list.at(0).toMap().value(QStringLiteral("paymentType")).toString(), QString());
    EXPECT_EQ(list.at(2).toMap().value(QStringLiteral("paymentType")).toString(), QStringLiteral("pix"));
}

TEST_F(PendingChargesAppTest, ConfirmationAndReversalRefreshBeforeTheirFinishedSignal)
{
    // The operator reads a failure in the display text's lines; the gateway's own English text
    // (the answer's HTTP status set) never reaches the page.
    struct Case
    {
        const char *what;
        bool revert;
        bool flag;
        std::vector<Models::Error> errors;
        int httpStatus;
        QString finished;
    };
    const QString notFound = QStringLiteral("TRANSAÇÃO NÃO\nENCONTRADA");
    const Models::Error gatewayNotFound(404, QStringLiteral("Charge '7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30' not found"));
    const Case cases[] = {
        {"confirmed", false, true, {}, 200, QString()},
        {"not confirmed", false, false, {}, 200, QStringLiteral("Falha ao confirmar")},
        {"confirmation error", false, false, {Models::Error(Exception(Exception::CODE(-1957)))}, 0,
         QStringLiteral("FALHA NA\nCOMUNICAÇÃO")},
        {"confirmation of a charge the gateway does not know", false, false, {gatewayNotFound}, 404, notFound},
        {"confirmation the gateway refused", false, false, {Models::Error(422, QStringLiteral("Charge already captured"))},
         422, QStringLiteral("Falha ao confirmar")},
        {"reversed", true, true, {}, 200, QString()},
        {"not reversed", true, false, {}, 200, QStringLiteral("Falha ao estornar")},
        {"reversal error", true, false, {Models::Error(Exception(Exception::CODE(-1987)))}, 0, notFound},
        {"reversal the gateway refused", true, false, {Models::Error(422, QStringLiteral("Charge already canceled"))},
         422, QStringLiteral("Falha ao estornar")},
    };
    for (const Case &c : cases) {
        setCharges({pending("000000001", "2026-03-10T10:00:00", PaymentType::DEBIT)});
        waitFor(app->updatePendingCharges());
        ASSERT_EQ(app->getPendingCharges().size(), 1);
        fake->cancelRequests.clear();
        fake->onConfirm = [&](const QString &) {
            setCharges({});
            FakeFacade::ConfirmResponse answer;
            answer.confirmed = c.flag;
            answer.errors = c.errors;
            answer.statusCode = c.httpStatus;
            return answer;
        };
        fake->onCancel = [&](const LibDataContracts::CancelRequest &) {
            setCharges({});
            FakeFacade::CancelResponse answer;
            answer.canceled = c.flag;
            answer.errors = c.errors;
            answer.statusCode = c.httpStatus;
            return answer;
        };
        // What the screens read when the finished signal arrives.
        int listed = -1;
        QString message = QStringLiteral("none");
        const auto finished = [&](const QString &error) {
            message = error;
            listed = int(app->getPendingCharges().size());
        };
        QMetaObject::Connection connection =
            c.revert ? QObject::connect(app.get(), &PendingChargesApp::revertFinished, app.get(), finished, Qt::DirectConnection)
                     : QObject::connect(app.get(), &PendingChargesApp::confirmFinished, app.get(), finished, Qt::DirectConnection);
        if (c.revert)
            waitFor(app->revert(QStringLiteral("000000001")));
        else
            waitFor(app->confirm(QStringLiteral("000000001")));
        QObject::disconnect(connection);

        EXPECT_EQ(message.toStdString(), c.finished.toStdString()) << c.what;
        EXPECT_EQ(listed, 0) << c.what;
        if (c.revert) {
            ASSERT_EQ(fake->cancelRequests.size(), 1u) << c.what;
            EXPECT_EQ(fake->cancelRequests[0].reversionReason, 5) << c.what;
            EXPECT_TRUE(fake->cancelRequests[0].isReversal) << c.what;
            EXPECT_EQ(fake->cancelRequests[0].nsu, QStringLiteral("000000001")) << c.what;
        }
    }
}

TEST_F(PendingChargesAppTest, FailuresInsideTheTasksStillFinish)
{
    setCharges({pending("000000001", "2026-03-10T10:00:00", PaymentType::DEBIT)});
    waitFor(app->updatePendingCharges());

    fake->onGetChargesPaginated = [](auto, auto, auto, auto) -> FakeFacade::ReportResponse {
        throw std::runtime_error("database is locked");
    };
    QSignalSpy confirmed(app.get(), &PendingChargesApp::confirmFinished);
    QSignalSpy updated(app.get(), &PendingChargesApp::updatePendingChargesFinished);
    fake->onConfirm = [](const QString &) {
        FakeFacade::ConfirmResponse answer;
        answer.confirmed = true;
        return answer;
    };
    const auto future = app->confirm(QStringLiteral("000000001"));
    waitFor(future);
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toString(), QString());
    EXPECT_EQ(updated.count(), 1);
    // The list keeps the last report that was read.
    EXPECT_EQ(app->getPendingCharges().size(), 1);

    fake->onCancel = [](const LibDataContracts::CancelRequest &) -> FakeFacade::CancelResponse {
        throw Exception(Exception::CODE(-1999));
    };
    QSignalSpy reverted(app.get(), &PendingChargesApp::revertFinished);
    const auto reversal = app->revert(QStringLiteral("000000001"));
    waitFor(reversal);
    ASSERT_EQ(reverted.count(), 1);
    EXPECT_FALSE(reverted.at(0).at(0).toString().isEmpty());
    ASSERT_EQ(reversal.result().errors.size(), 1u);
    EXPECT_EQ(reversal.result().errors[0].errorCode, -1999);
}

TEST_F(PendingChargesAppTest, MainThreadReadsWhileThePoolReplacesTheReport)
{
    std::vector<LibDataContracts::PaymentResultCharge> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(pending("000000001", "2026-03-10T10:00:00", PaymentType::CREDIT, quint64(100 + i)));
    setCharges(many);
    std::vector<QFuture<LibDataContracts::ReportResponse>> running;
    for (int i = 0; i < 200; ++i)
        running.push_back(app->updatePendingCharges());
    int reads = 0;
    for (auto &future : running) {
        while (!future.isFinished()) {
            const QVariantList list = app->getPendingCharges();
            EXPECT_TRUE(list.isEmpty() || list.size() == 40);
            ++reads;
            if (reads > 100000)
                break;
        }
        future.waitForFinished();
    }
    EXPECT_EQ(refreshes.load(), 200);
    EXPECT_EQ(app->getPendingCharges().size(), 40);
}

// Every operation of every front end starts a read of the list, and the reads run side by side on
// the pool. A read started before an action finds the sale still waiting; held until the action
// and its own read have ended, it ends last: the list stays the one read after the action.
TEST_F(PendingChargesAppTest, AReadThatStartedBeforeAnActionAndEndsAfterItNeverBringsTheSaleBack)
{
    // The held read, the action's task and the action's own read run at once.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(threads, 4));
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });

    struct Case
    {
        const char *what;
        bool revert;
    };
    for (const Case c : {Case{"confirmation", false}, Case{"reversal", true}}) {
        SCOPED_TRACE(c.what);
        setCharges({pending("000000001", "2026-03-10T10:00:00", PaymentType::CREDIT)});
        waitFor(app->updatePendingCharges());
        ASSERT_EQ(app->getPendingCharges().size(), 1);

        // The next read takes its rows and then waits for the test.
        std::mutex heldMutex;
        std::condition_variable heldChanged;
        bool holding = false;
        bool released = false;
        const auto read = fake->onGetChargesPaginated;
        bool holdNext = true;
        fake->onGetChargesPaginated = [&](unsigned page, unsigned size, std::optional<ChargeStatus::CODE> status,
                                          std::optional<OperationStatus::CODE> operation) {
            FakeFacade::ReportResponse answer = read(page, size, status, operation);
            std::unique_lock lock(heldMutex);
            if (std::exchange(holdNext, false)) {
                holding = true;
                heldChanged.notify_all();
                heldChanged.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
            }
            return answer;
        };
        const auto older = app->updatePendingCharges();
        {
            std::unique_lock lock(heldMutex);
            ASSERT_TRUE(heldChanged.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
        }

        fake->onConfirm = [&](const QString &) {
            setCharges({});
            FakeFacade::ConfirmResponse answer;
            answer.confirmed = true;
            return answer;
        };
        fake->onCancel = [&](const LibDataContracts::CancelRequest &) {
            setCharges({});
            FakeFacade::CancelResponse answer;
            answer.canceled = true;
            return answer;
        };
        if (c.revert)
            waitFor(app->revert(QStringLiteral("000000001")));
        else
            waitFor(app->confirm(QStringLiteral("000000001")));
        EXPECT_EQ(app->getPendingCharges().size(), 0) << "the action's own read";

        {
            std::lock_guard lock(heldMutex);
            released = true;
        }
        heldChanged.notify_all();
        waitFor(older);
        EXPECT_EQ(older.result().charges.size(), 1u) << "the held read found the sale waiting";
        EXPECT_EQ(app->getPendingCharges().size(), 0) << "the older read put the settled sale back";
        fake->onGetChargesPaginated = read;
    }
}

// The terminal started again over the simulated gateway, which keeps its charges only in memory:
// the sales stored before the restart still wait for confirmation, and the gateway knows none of
// them. The settlement drops those older than the request time-out, each told in the log, and the
// list the screens show is read again at once; confirming the one it keeps (too young to drop)
// fails in the operator's words.
class PendingChargesAfterARestart : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        auto callbacks = std::make_shared<CallbacksDummy>();
        auto device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
        device->setSleepFunction([](std::chrono::milliseconds) {});
        FacadeParameters parameters;
        parameters.callbacks = callbacks;
        parameters.device = device;
        parameters.gateway = std::make_shared<StatefulGatewaySimulator>();
        parameters.tms = std::make_shared<TmsSimulator>();
        parameters.unitOfWork = std::make_shared<UnitOfWork>();
        unitOfWork = parameters.unitOfWork;
        facade = std::make_unique<PaymentFacade>(parameters, nullptr);
        adapter = std::make_unique<PaymentFacadeAdapter>(*facade);
        app = std::make_unique<PendingChargesApp>(*adapter);
    }
    void TearDown() override
    {
        app.reset();
        adapter.reset();
        facade.reset();
        unitOfWork.reset();
        DatabaseTest::TearDown();
    }

    // A card sale that waits for its confirmation, as the sale stored it before the restart.
    quint64 storeSale(const QString &nsu, quint64 amount, const QDateTime &created)
    {
        Entities::Transaction row;
        row.setchargeNsu(nsu);
        row.setmerchantTransactionId(QStringLiteral("mtid-") + nsu);
        row.setmerchantChargeId(QStringLiteral("mtid-") + nsu);
        row.settransactionId(QStringLiteral("7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1") + nsu.right(3));
        row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
        row.setchargeStatus(ChargeStatus::AUTHORIZED);
        row.setisApproved(true);
        row.setentryMode(EntryType::MAGNETIC_STRIPE);
        row.setpaymentType(PaymentType::CREDIT);
        row.setamount(amount);
        row.setacquirerName(QStringLiteral("Simulator"));
        row.setmaskedPan(QStringLiteral("411111******1111"));
        row.setcreationDateTime(created.toString(Qt::ISODateWithMs));
        return unitOfWork->Transactions()->insert(row).id;
    }

    QStringList listedNsus() const
    {
        QStringList nsus;
        for (const QVariant &entry : app->getPendingCharges())
            nsus << entry.toMap().value(QStringLiteral("nsu")).toString();
        return nsus;
    }

    std::shared_ptr<UnitOfWork> unitOfWork;
    std::unique_ptr<PaymentFacade> facade;
    std::unique_ptr<PaymentFacadeAdapter> adapter;
    std::unique_ptr<PendingChargesApp> app;
};

TEST_F(PendingChargesAfterARestart, DroppedSalesAreLoggedAndLeaveTheListAtOnce)
{
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_NE(storeSale(QStringLiteral("000000101"), 1500, now.addSecs(-3600)), 0u);
    ASSERT_NE(storeSale(QStringLiteral("000000102"), 2750, now.addSecs(-600)), 0u);
    ASSERT_NE(storeSale(QStringLiteral("000000103"), 990, now), 0u);

    // The start-up list, read before the settlement's first pass.
    waitFor(app->updatePendingCharges());
    ASSERT_EQ(listedNsus(), (QStringList{QStringLiteral("000000103"), QStringLiteral("000000102"),
                                         QStringLiteral("000000101")}));

    // The initialisation starts the settlement: it drops the two old sales.
    tarvex::test::LogCapture log;
    const LibDataContracts::InitRequest init = zevorotest::simulatorInitRequest();
    const auto initialised = adapter->init(init);
    ASSERT_TRUE(initialised.errors.empty()) << initialised.errors.front().message.toStdString();

    // Nobody touches the screens: the list follows the stored rows by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedNsus() == QStringList{QStringLiteral("000000103")}; }, 20000))
        << listedNsus().join(u',').toStdString() << "\n" << log.all().toStdString();
    QStringList dropped = log.lines(QtWarningMsg).filter(QStringLiteral("dropped"));
    ASSERT_EQ(dropped.size(), 2) << log.all().toStdString();
    dropped.sort();
    EXPECT_TRUE(dropped[0].contains(QLatin1String("NSU 000000101")) && dropped[0].contains(QLatin1String("mtid-000000101"))
                && dropped[0].contains(QLatin1String("amount 1500"))
                && dropped[0].contains(QLatin1String("the gateway does not know its charge")))
        << dropped[0].toStdString();
    EXPECT_TRUE(dropped[1].contains(QLatin1String("NSU 000000102")) && dropped[1].contains(QLatin1String("mtid-000000102"))
                && dropped[1].contains(QLatin1String("amount 2750")))
        << dropped[1].toStdString();

    // The young sale the settlement kept: its confirmation fails in the operator's words, and the
    // list is read again before the page hears of it.
    QString shown = QStringLiteral("none");
    QStringList listedWhenShown;
    QObject::connect(app.get(), &PendingChargesApp::confirmFinished, app.get(), [&](const QString &error) {
        shown = error;
        listedWhenShown = listedNsus();
    }, Qt::DirectConnection);
    const auto confirmation = app->confirm(QStringLiteral("000000103"));
    waitFor(confirmation);
    ASSERT_FALSE(confirmation.result().confirmed);
    EXPECT_EQ(shown.toStdString(), "TRANSAÇÃO NÃO\nENCONTRADA");
    EXPECT_EQ(shown, StringUtils::fromDisplayMessage(Exception(Exception::CODE(-1987)).displayMessage()));
    EXPECT_EQ(listedWhenShown, QStringList{QStringLiteral("000000103")});
    EXPECT_TRUE(log.contains(QString::fromUtf8(StatefulGatewaySimulator::kNotFoundText)))
        << "the gateway's own text goes to the log";
}

// Another operation holds the PIN pad (a sale, a cancellation, the test sale and its undo): the
// operator's Estornar on a waiting sale is refused by the library with the local API's text; the
// page says it in the screens' words, those of the sale refused on the screens, and the sale stays
// listed, unchanged. Once the PIN pad is free the reversal is sent.
TEST_F(PendingChargesAfterARestart, AReversalWhileThePinPadIsHeldIsRefusedInTheScreensWords)
{
    ASSERT_NE(storeSale(QStringLiteral("000000104"), 100, QDateTime::currentDateTime()), 0u);
    waitFor(app->updatePendingCharges());
    ASSERT_EQ(listedNsus(), QStringList{QStringLiteral("000000104")});

    OperationGate::TicketPtr held = adapter->beginOperation();
    ASSERT_TRUE(held);
    QStringList shown;
    QObject::connect(app.get(), &PendingChargesApp::revertFinished, app.get(),
                     [&](const QString &error) { shown << error; }, Qt::DirectConnection);
    const auto refused = app->revert(QStringLiteral("000000104"));
    waitFor(refused);
    ASSERT_EQ(refused.result().errors.size(), 1u);
    EXPECT_EQ(refused.result().errors[0].errorCode, OperationGate::kRefusalCode);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toStdString(), "UM PAGAMENTO\nESTÁ OCORRENDO");
    EXPECT_EQ(shown[0].toStdString(),
              StringUtils::fromDisplayMessage(Exception(Exception::CODE(OperationGate::kRefusalCode)).displayMessage())
                  .toStdString());
    EXPECT_EQ(listedNsus(), QStringList{QStringLiteral("000000104")});
    const std::optional<Entities::Transaction> row = unitOfWork->Transactions()->getByChargeNSU(QStringLiteral("000000104"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    EXPECT_FALSE(row->getisCanceled());

    held.reset();
    const auto sent = app->revert(QStringLiteral("000000104"));
    waitFor(sent);
    ASSERT_EQ(shown.size(), 2);
    for (const Models::Error &error : sent.result().errors)
        EXPECT_NE(error.errorCode, OperationGate::kRefusalCode) << "refused once the PIN pad was free";
}

} // namespace
