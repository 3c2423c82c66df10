// The pending-charges app: the list the screens show, the confirmation and reversal with the
// refresh before their finished signals, failures that still finish, and the stored report read
// on the main thread while the pool replaces it.

#include "SaleAppsTestSupport.h"

#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QSignalSpy>

#include <atomic>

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
        DatabaseTest::SetUp();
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
    struct Case
    {
        const char *what;
        bool revert;
        bool flag;
        std::vector<Models::Error> errors;
        QString finished;
    };
    const Case cases[] = {
        {"confirmed", false, true, {}, QString()},
        {"not confirmed", false, false, {}, QStringLiteral("Falha ao confirmar")},
        {"confirmation error", false, false, {Models::Error(-1957, QStringLiteral("FALHA NA COMUNICACAO"))},
         QStringLiteral("FALHA NA COMUNICACAO")},
        {"reversed", true, true, {}, QString()},
        {"not reversed", true, false, {}, QStringLiteral("Falha ao estornar")},
        {"reversal error", true, false, {Models::Error(-1987, QStringLiteral("NAO ENCONTRADA"))},
         QStringLiteral("NAO ENCONTRADA")},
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
            return answer;
        };
        fake->onCancel = [&](const LibDataContracts::CancelRequest &) {
            setCharges({});
            FakeFacade::CancelResponse answer;
            answer.canceled = c.flag;
            answer.errors = c.errors;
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

        EXPECT_EQ(message, c.finished) << c.what;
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

} // namespace
