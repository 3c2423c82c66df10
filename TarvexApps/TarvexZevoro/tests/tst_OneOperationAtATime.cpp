// One payment or cancellation at a time whatever the front end: the sale and cancellation apps
// refuse while another operation holds the facade's gate (the screens see the error page), and
// every abort ends the operation it meets: one that comes before the sale reaches its wait for
// the operator, and the local API's abort with screens while the sale or the cancellation waits
// for the operator.

#include "SaleAppsTestSupport.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <QHttpServer>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::EventLog;
using zevorotest::FakeFacade;
using zevorotest::RecordingQRCodeFacade;

namespace {

constexpr int kRefused = -1994;
// The refusal as the screens show it: the display text of the refusal, in the operator's lines.
const QString kRefusedOnTheScreens = QStringLiteral("UM PAGAMENTO\nESTÁ OCORRENDO");

class SaleAppsTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        zevorotest::sizeTheSharedPoolAsTheProgramDoes();
        fake = std::make_unique<FakeFacade>();
        qr = std::make_unique<RecordingQRCodeFacade>(log);
        apps = std::make_shared<AppsContainer>(*fake, *qr);
    }
    void TearDown() override
    {
        server.reset();
        apps.reset();
        qr.reset();
        fake.reset();
        QCoreApplication::processEvents();
        DatabaseTest::TearDown();
    }

    // The API's handlers with the screens' apps, as TefStation builds them with screens.
    PaymentSdkServerV1 &handlers()
    {
        if (!server)
            server = std::make_unique<PaymentSdkServerV1>(httpServer, *fake, apps, relay);
        return *server;
    }

    // The abort route as the API runs it: on a pool thread, so that it never waits on the main one.
    HttpServiceResponse abortThroughTheApi()
    {
        QFuture<HttpServiceResponse> abort = QtConcurrent::run([this] {
            return handleNoexcept({}, [this](const HttpServiceRequest &request) {
                return handlers().handlePaymentAbort(request);
            });
        });
        // Answered at once: the events of the main thread keep running meanwhile, bounded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return abort.isFinished(); }, 5000));
        return abort.isFinished() ? abort.result() : HttpServiceResponse{};
    }

    template <typename T>
    bool finishes(const QFuture<T> &future, int boundMs = 5000)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, boundMs);
    }

    EventLog log;
    std::unique_ptr<FakeFacade> fake;
    std::unique_ptr<RecordingQRCodeFacade> qr;
    std::shared_ptr<AppsContainer> apps;
    QHttpServer httpServer;
    HttpServiceCallbacks relay;
    std::unique_ptr<PaymentSdkServerV1> server;
};

TEST_F(SaleAppsTest, RefusedAtOnceWhileAnotherOperationHoldsTheGate)
{
    OperationGate::TicketPtr other = fake->beginOperation();
    ASSERT_TRUE(other);
    PaymentApp &sale = *apps->paymentApp;
    CancelationApp &cancellation = *apps->cancelationApp;
    QSignalSpy started(&sale, &PaymentApp::payStarted);
    QSignalSpy preSelections(&sale, &PaymentApp::startPreSelectPayRequest);
    QSignalSpy finished(&sale, &PaymentApp::paymentFinished);
    QSignalSpy cancelFinished(&cancellation, &CancelationApp::cancelFinished);

    // A request-driven sale: its requester gets the refusal; the screens of the running
    // operation are left alone.
    LibDataContracts::PayRequest request;
    request.amount = 700;
    const QFuture<PaymentApp::AnswerModel> refused = sale.pay(request);
    ASSERT_TRUE(refused.isFinished());
    ASSERT_EQ(refused.result()->errors.size(), 1u);
    EXPECT_EQ(refused.result()->errors[0].errorCode, kRefused);
    EXPECT_EQ(refused.result()->errors[0].message.simplified().toStdString(), "UM PAGAMENTO ESTÁ OCORRENDO");
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(finished.count(), 0);

    // A sale from the screens: the operator sees the refusal on the error page.
    sale.getPayRequestProvider()->setAmount(700);
    sale.getPayRequestProvider()->setPaymentType(PaymentType::DEBIT);
    const QFuture<void> screenSale = sale.pay();
    EXPECT_TRUE(screenSale.isFinished());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString().toStdString(), kRefusedOnTheScreens.toStdString());

    // A cancellation: refused before the PIN pad or a row is asked.
    const QFuture<LibDataContracts::CancelResponse> cancelled = cancellation.cancel(QStringLiteral("123"));
    ASSERT_TRUE(cancelled.isFinished());
    ASSERT_EQ(cancelled.result().errors.size(), 1u);
    EXPECT_EQ(cancelled.result().errors[0].errorCode, kRefused);
    ASSERT_EQ(cancelFinished.count(), 1);
    EXPECT_EQ(cancelFinished.at(0).at(0).toMap().value(QStringLiteral("errorCode")).toInt(), kRefused);
    EXPECT_EQ(cancelFinished.at(0).at(0).toMap().value(QStringLiteral("errorMessage")).toString().toStdString(),
              kRefusedOnTheScreens.toStdString());

    EXPECT_EQ(preSelections.count(), 0);
    EXPECT_TRUE(fake->payRequests.empty());
    EXPECT_TRUE(fake->cancelRequests.empty());
    EXPECT_TRUE(fake->displayed.empty());
    EXPECT_TRUE(log.events().isEmpty());

    // Once the other operation has answered, a sale goes through.
    other.reset();
    request.paymentType = PaymentType::DEBIT;
    const QFuture<PaymentApp::AnswerModel> accepted = sale.pay(request);
    ASSERT_TRUE(finishes(accepted));
    EXPECT_EQ(fake->payRequests.size(), 1u);
}

// A sale holds the gate from its acceptance through the operator's wait until its answer.
TEST_F(SaleAppsTest, TheSaleHoldsTheGateWhileTheOperatorChooses)
{
    PaymentApp &sale = *apps->paymentApp;
    std::optional<bool> refusedDuringTheWait;
    QObject::connect(&sale, &PaymentApp::startPreSelectPayRequest, &sale, [&] {
        refusedDuringTheWait = fake->beginOperation() == nullptr && fake->paymentInProgress();
        sale.getPayRequestProvider()->setPaymentType(PaymentType::DEBIT);
        emit sale.preSelectPayRequestFinished();
    }, Qt::QueuedConnection);
    LibDataContracts::PayRequest request;
    request.amount = 700;
    const QFuture<PaymentApp::AnswerModel> future = sale.pay(request);
    ASSERT_TRUE(finishes(future));
    ASSERT_TRUE(refusedDuringTheWait.has_value());
    EXPECT_TRUE(*refusedDuringTheWait);
    EXPECT_EQ(fake->payRequests.size(), 1u);
    EXPECT_FALSE(fake->paymentInProgress());
    EXPECT_TRUE(fake->beginOperation());
}

// An abort that comes before the sale task reaches its wait for the operator's choice is kept:
// the wait ends at once and the sale ends cancelled, without a library call.
TEST_F(SaleAppsTest, AbortBeforeThePreSelectionWaitIsKept)
{
    PaymentApp &sale = *apps->paymentApp;
    // The screens never answer: only the abort can end the wait.
    QSignalSpy preSelections(&sale, &PaymentApp::startPreSelectPayRequest);
    // Direct: the abort comes while pay() is still accepting the sale, before its task runs.
    QObject::connect(&sale, &PaymentApp::payStarted, &sale, [&] { sale.abortPayment(); }, Qt::DirectConnection);
    LibDataContracts::PayRequest request;
    request.amount = 700;
    const QFuture<PaymentApp::AnswerModel> future = sale.pay(request);
    const bool ended = finishes(future);
    if (!ended)
        emit sale.aborted(); // lets the lost task go, so that the test ends
    ASSERT_TRUE(ended);
    ASSERT_EQ(future.result()->errors.size(), 1u);
    EXPECT_EQ(future.result()->errors[0].errorCode, int(AbecsResult::ST_CANCEL));
    EXPECT_TRUE(fake->payRequests.empty());
    EXPECT_FALSE(fake->paymentInProgress());
}

// With screens the API's abort releases each wait for the operator and answers at once; the
// operation then ends.
TEST_F(SaleAppsTest, ApiAbortReleasesEachWaitOfTheScreens)
{
    PaymentApp &sale = *apps->paymentApp;
    CancelationApp &cancellation = *apps->cancelationApp;
    cancellation.setPause([](std::chrono::milliseconds) {});
    const auto successOf = [](const HttpServiceResponse &response) {
        const nlohmann::json body = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
        return body.is_object() && body.value("success", false);
    };

    {
        SCOPED_TRACE("the choice of the payment type");
        QSignalSpy waiting(&sale, &PaymentApp::startPreSelectPayRequest);
        LibDataContracts::PayRequest request;
        request.amount = 700;
        const QFuture<PaymentApp::AnswerModel> future = sale.pay(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.count() == 1; }, 5000));
        EXPECT_TRUE(successOf(abortThroughTheApi()));
        const bool ended = finishes(future);
        if (!ended)
            emit sale.preSelectPayRequestFinished();
        ASSERT_TRUE(ended);
        EXPECT_EQ(future.result()->errors.at(0).errorCode, int(AbecsResult::ST_CANCEL));
        EXPECT_TRUE(fake->payRequests.empty());
    }
    {
        SCOPED_TRACE("the amount asked by the card's product");
        QSignalSpy waiting(&sale, &PaymentApp::startUpdateRequest);
        fake->onPay = [](const LibDataContracts::PayRequest &request) {
            LibDataContracts::PayRequest copy = request;
            FakeFacade::PayResponse response;
            const AbecsResult::CODE result = copy.selfUpdate(TmsDataContracts::Product());
            if (result != AbecsResult::ST_OK)
                response.errors.emplace_back(int(result), AbecsResult(result).displayMessage());
            return response;
        };
        LibDataContracts::PayRequest request;
        request.paymentType = PaymentType::DEBIT;
        const QFuture<PaymentApp::AnswerModel> future = sale.pay(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.count() == 1; }, 5000));
        EXPECT_TRUE(successOf(abortThroughTheApi()));
        const bool ended = finishes(future);
        if (!ended)
            emit sale.updateRequestFinished(0, 0, 0, 0);
        ASSERT_TRUE(ended);
        EXPECT_EQ(future.result()->errors.at(0).errorCode, int(AbecsResult::ST_CANCEL));
    }
    {
        SCOPED_TRACE("the operator's confirmation of a cancellation");
        fake->device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        fake->onDisplay = [](const QString &) {};
        fake->onGetChargeByNsu = [](const QString &nsu) {
            Entities::Transaction row;
            row.setchargeNsu(nsu);
            row.setchargeStatus(ChargeStatus::AUTHORIZED);
            return std::optional<Entities::Transaction>(row);
        };
        QSignalSpy waiting(&cancellation, &CancelationApp::requestCancelConfirmation);
        const QFuture<LibDataContracts::CancelResponse> future = cancellation.cancel(QStringLiteral("123"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.count() == 1; }, 5000));
        EXPECT_TRUE(successOf(abortThroughTheApi()));
        const bool ended = finishes(future);
        if (!ended)
            emit cancellation.confirmationFinished(false);
        ASSERT_TRUE(ended);
        EXPECT_EQ(future.result().errors.at(0).errorCode, int(AbecsResult::ST_CANCEL));
        EXPECT_TRUE(fake->cancelRequests.empty());
    }
    EXPECT_FALSE(fake->paymentInProgress());
}

} // namespace
