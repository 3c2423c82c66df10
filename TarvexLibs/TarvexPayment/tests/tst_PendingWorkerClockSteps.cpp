// The settlement's wait for a capture or an increment whose answer was lost, sent by the pay
// operation over the stateful gateway simulator, with the wall clock stepped between the send and
// the settlement's passes (an NTP correction, an operator's change): the wait is the request
// time-out of the time that really passed (the monotonic clock, moved by the test), never what the
// wall clock says; a pre-authorisation the gateway holds ended is settled at once.

#include "PayChainTestSupport.h"
#include "PayTestFixture.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Core/SentRequests.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"

#include "TestSupport/QtPrinters.h"

#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace tarvex;
using namespace tarvex::test;
using namespace std::chrono_literals;
using GatewayDataContracts::ChargeRequest;
using GatewayDataContracts::ChargeResponse;

namespace {

// What becomes of the next capture or increment: its answer never comes back in every case.
enum class Late {
    // The gateway makes it later (an issuer slow to answer), when the test says.
    MadeLater,
    // It never reached the gateway.
    Never,
    // The gateway ends the pre-authorisation and refuses it.
    PreAuthorizationEnded,
};

class LateGateway : public StatefulGatewaySimulator
{
public:
    LateGateway() : StatefulGatewaySimulator(1000) {}

    ChargeResponse chargeCapture(const ChargeRequest &request) override { return lost(request, false); }
    ChargeResponse chargeIncrementalPreAuthorization(const ChargeRequest &request) override
    {
        return lost(request, true);
    }

    // Makes the capture or increment whose answer was lost, as the gateway does late.
    ChargeResponse makeTheLateOne()
    {
        const std::optional<std::pair<ChargeRequest, bool>> late = std::exchange(m_late, std::nullopt);
        if (!late)
            return {};
        return late->second ? StatefulGatewaySimulator::chargeIncrementalPreAuthorization(late->first)
                            : StatefulGatewaySimulator::chargeCapture(late->first);
    }

    std::optional<Late> next;

private:
    ChargeResponse lost(const ChargeRequest &request, bool increment)
    {
        const std::optional<Late> late = std::exchange(next, std::nullopt);
        if (!late) {
            return increment ? StatefulGatewaySimulator::chargeIncrementalPreAuthorization(request)
                             : StatefulGatewaySimulator::chargeCapture(request);
        }
        switch (*late) {
        case Late::MadeLater:
            m_late = {request, increment};
            break;
        case Late::Never:
            break;
        case Late::PreAuthorizationEnded:
            setCaptureAndIncrementRefusal(CaptureAndIncrementRefusal::PreAuthorizationEnded);
            increment ? StatefulGatewaySimulator::chargeIncrementalPreAuthorization(request)
                      : StatefulGatewaySimulator::chargeCapture(request);
            setCaptureAndIncrementRefusal(CaptureAndIncrementRefusal::None);
            break;
        }
        throw std::runtime_error("the answer never came back");
    }

    std::optional<std::pair<ChargeRequest, bool>> m_late;
};

class PendingWorkerClockSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f.tables.cardEncryptionKey.clear();
        device->setEmvTables(f.tables);
        device->loadAids(f.tables);
    }

    LibDataContracts::PayResponse pay(PayOperationTypeEnum::CODE kind, quint64 amount, const QString &nsu = {})
    {
        Models::CardData card;
        const QString pan = QString::fromLatin1(TestCards::visa);
        card.cardEntryType = EntryType::MAGNETIC_STRIPE;
        card.track1 = TestCards::track1(pan);
        card.track2 = TestCards::track2(pan);
        device->setCard(card);
        LibDataContracts::PayRequest request;
        request.operationType = kind;
        request.paymentType = PaymentType::CREDIT;
        request.installmentType = InstallmentType::NONE;
        request.amount = amount;
        request.originalNsu = nsu;
        request.merchantChargeId = kind == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
                                       ? QStringLiteral("its-own-id")
                                       : QString();
        PayOperation operation(device, host, gateway, f.tms, unitOfWork, [](TransactionStatus::CODE, const QString &) {},
                               [](bool) {});
        operation.setSleepFunction([](std::chrono::milliseconds) {});
        return operation.process(PayOperationRequest(request, f.tables, f.merchant));
    }

    // The pre-authorisation's row (beside it, at most the sale of another payment).
    Entities::Transaction row() const
    {
        std::vector<Entities::Transaction> rows = unitOfWork.Transactions()->getAll();
        std::erase_if(rows, [](const Entities::Transaction &row) {
            return row.getoperationType() == int(PayOperationTypeEnum::AUTHORIZATION);
        });
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Entities::Transaction() : rows.front();
    }

    TemporaryProgramData programData;
    UnitOfWork unitOfWork;
    PayFixture f;
    std::shared_ptr<ChainDevice> device = std::make_shared<ChainDevice>();
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
    std::shared_ptr<LateGateway> gateway;
};

// A pre-authorisation of 40070, then its increment of 1500 (under its own id) or its capture of
// 38000, whose answer never comes back: the look-up does not show it, the operation ends not
// approved and the row stays pending. The wall clock is then stepped an hour forward or back, and
// the settlement passes. One the gateway makes later is waited for (the pass a moment later leaves
// the row pending, however far forward the clock went) and written made once it is: the body sent
// again would be answered with its end, and the gateway holds it once. One never made is written
// not made when the request time-out has really passed since it went (not an hour later, for a
// clock set back), and the body sent again is then made, once. One whose pre-authorisation the
// gateway ended is settled at the first pass, cancelled, as the gateway holds it. Another payment
// sent after the lost one and before the clock step changes none of this: the lost one is still
// timed from when it went.
TEST_F(PendingWorkerClockSteps, ALateCaptureOrIncrementIsWaitedForTheTimeThatPassedNotTheClocksReading)
{
    const auto timeout = std::chrono::milliseconds(PendingTransactionsWorker::defaultRequestTimeoutMs);
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        Late late;
        // How far the wall clock is stepped after the send.
        qint64 stepSecs;
        // A sale is made after the lost one was sent, before the step.
        bool anotherPaymentAfter = false;
    } cases[] = {
        {"an increment made later, the clock stepped an hour forward", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         Late::MadeLater, 3600},
        {"an increment made later, the clock stepped an hour back", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         Late::MadeLater, -3600},
        {"an increment never made, the clock stepped an hour forward", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         Late::Never, 3600},
        {"an increment never made, the clock stepped an hour back", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         Late::Never, -3600},
        {"a capture made later, the clock stepped an hour forward", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         Late::MadeLater, 3600},
        {"a capture never made, the clock stepped an hour back", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         Late::Never, -3600},
        {"a capture whose pre-authorisation the gateway ended", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         Late::PreAuthorizationEnded, 0},
        {"an increment whose pre-authorisation the gateway ended", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         Late::PreAuthorizationEnded, 0},
        {"a capture never made, a sale made after it, the clock stepped an hour forward",
         PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, Late::Never, 3600, true},
        {"an increment never made, a sale made after it, the clock stepped an hour back",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, Late::Never, -3600, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unitOfWork.Transactions()->deleteAll({}));
        gateway = std::make_shared<LateGateway>();
        const bool increment = c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
        const quint64 asked = increment ? 1500 : 38000;
        const quint64 whole = increment ? 41570 : 38000; // held once it is made
        const LibDataContracts::PayResponse held = pay(PayOperationTypeEnum::PRE_AUTHORIZATION, 40070);
        ASSERT_TRUE(held.charge);
        const QString nsu = held.charge->nsu;
        const auto gatewayHolds = [&] { return quint64(gateway->getChargeById(nsu).charge->transactions.amount); };
        const auto increments = [&] { return gateway->getChargeById(nsu).charge->transactions.preAuthorizations.size(); };

        gateway->next = c.late;
        const std::chrono::steady_clock::time_point beforeTheSend = std::chrono::steady_clock::now();
        const LibDataContracts::PayResponse lost = pay(c.operation, asked, nsu);
        const std::chrono::steady_clock::time_point afterIt = std::chrono::steady_clock::now();
        if (c.anotherPaymentAfter) {
            const LibDataContracts::PayResponse sale = pay(PayOperationTypeEnum::AUTHORIZATION, 1000);
            ASSERT_TRUE(sale.isApproved);
            ASSERT_TRUE(*sale.isApproved);
        }
        ASSERT_TRUE(lost.isApproved);
        EXPECT_FALSE(*lost.isApproved);
        ASSERT_FALSE(lost.errors.empty());
        EXPECT_EQ(lost.errors.front().errorCode, -1957);
        ASSERT_EQ(row().getoperationStatus(), int(OperationStatus::PENDING));
        // The row's time says its zone: a later run reads it right wherever the terminal is.
        const QString written = row().getcreationDateTime();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$")).match(written).hasMatch()) << written.toStdString();
        EXPECT_LE(std::abs(QDateTime::fromString(written, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTimeUtc())), 5);

        // The settlement, the wall clock stepped; the monotonic clock stands still but where the
        // test moves it, `passed` after the operation ended. The request went while it ran.
        std::chrono::milliseconds passed{0};
        const auto operationTook = std::chrono::duration_cast<std::chrono::milliseconds>(afterIt - beforeTheSend);
        PendingTransactionsWorker worker(*gateway, unitOfWork, {});
        worker.setClock([&] { return QDateTime::currentDateTime().addSecs(c.stepSecs); });
        worker.setMonotonicClock([&] { return afterIt + passed; });
        const auto aPassAfter = [&](std::chrono::milliseconds time) {
            passed = time;
            worker.updatePendingTransactionsList();
            worker.processPendingTransactions();
            return row();
        };

        Entities::Transaction after = aPassAfter(1s);
        if (c.late == Late::PreAuthorizationEnded) {
            EXPECT_EQ(after.getoperationStatus(), int(OperationStatus::PROCESSED)) << "kept waiting for nothing";
            EXPECT_EQ(after.getchargeStatus(), int(ChargeStatus::CANCELED));
            EXPECT_TRUE(after.getisCanceled());
            EXPECT_EQ(after.getamount(), 40070u);
            EXPECT_EQ(after.getincrementAmount(), 0u);
            EXPECT_EQ(gatewayHolds(), 40070u);
            continue;
        }
        EXPECT_EQ(after.getoperationStatus(), int(OperationStatus::PENDING)) << "settled before it could be made";
        EXPECT_EQ(after.getamount(), increment ? 41570u : 38000u);

        if (c.late == Late::MadeLater) {
            ASSERT_TRUE(gateway->makeTheLateOne().charge);
            after = aPassAfter(30s);
            EXPECT_EQ(after.getoperationStatus(),
                      int(increment ? OperationStatus::PROCESSED : OperationStatus::PENDING_CONFIRMATION));
            EXPECT_EQ(after.getamount(), whole);
            // What its body sent again is told by: answered with its end, not made again.
            EXPECT_EQ(after.getincrementAmount(), increment ? 1500u : 0u);
            EXPECT_EQ(after.getincrementMerchantChargeId().toStdString(), increment ? "its-own-id" : "");
        } else {
            after = aPassAfter(timeout - operationTook - 1ms);
            EXPECT_EQ(after.getoperationStatus(), int(OperationStatus::PENDING)) << "settled before the time-out";
            after = aPassAfter(timeout);
            EXPECT_EQ(after.getoperationStatus(), int(OperationStatus::PROCESSED))
                << "still waiting once the request time-out has passed";
            EXPECT_EQ(after.getchargeStatus(), int(ChargeStatus::PRE_AUTHORIZED));
            EXPECT_EQ(after.getamount(), 40070u);
            EXPECT_EQ(after.getincrementAmount(), 0u);
            EXPECT_EQ(gatewayHolds(), 40070u);
            // Its body sent again is made now, once.
            const LibDataContracts::PayResponse again = pay(c.operation, asked, nsu);
            ASSERT_TRUE(again.isApproved);
            EXPECT_TRUE(*again.isApproved);
        }
        EXPECT_EQ(gatewayHolds(), whole) << "charged twice";
        EXPECT_EQ(increments(), qsizetype(increment ? 2 : 1));
    }
}

// Every request sent in this run is remembered, not only the last: of two requests noted one after
// the other, each is found, at the moment it went; the same row under another time is another
// request.
TEST(SentRequestsNotes, EachRequestNotedIsFound)
{
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString firstTime = QStringLiteral("2024-03-01T09:00:00.000-03:00");
    const QString secondTime = QStringLiteral("2024-03-01T09:00:01.000-03:00");
    SentRequests::noteSent(first, firstTime);
    const std::chrono::steady_clock::time_point between = std::chrono::steady_clock::now();
    SentRequests::noteSent(second, secondTime);

    const std::optional<SentRequests::Instant> firstSent = SentRequests::sentAt(first, firstTime);
    const std::optional<SentRequests::Instant> secondSent = SentRequests::sentAt(second, secondTime);
    ASSERT_TRUE(firstSent) << "the earlier request forgotten once another was sent";
    ASSERT_TRUE(secondSent);
    EXPECT_LE(*firstSent, between);
    EXPECT_GE(*secondSent, between);
    EXPECT_FALSE(SentRequests::sentAt(first, secondTime));
}

} // namespace
