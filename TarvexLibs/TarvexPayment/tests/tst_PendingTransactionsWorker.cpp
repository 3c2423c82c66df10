// The background settlement of unfinished transaction rows: what one pass decides for each row
// state and gateway answer, the rows it must leave to a running payment, the expiry of rows whose
// confirmation period has run out, and the thread's life (start, wait, stop, restart).

#include "ScriptedGateway.h"
#include "StoredTransactionRows.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Repositories/RepositoryCore.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaEnum>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;
using GatewayDataContracts::ChargeResponse;
using GatewayDataContracts::TransactionResult;

namespace {

const QString kStone = Json::wordText(Json::acquirerWords(), AcquirerEnum::STONE);
// The fixed "now" of the tests: far from any row's creation unless a test says otherwise.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime);

ChargeResponse chargeAnswer(ChargeStatus::CODE status, TransactionResult::CODE transactionStatus = TransactionResult::Captured,
                            bool needCompletion = false, const QString &chargeId = QStringLiteral("charge-1"))
{
    ChargeResponse answer;
    answer.success = true;
    answer.charge = std::make_shared<GatewayDataContracts::Charge>();
    answer.charge->id = chargeId;
    answer.charge->nsu = QStringLiteral("000123456");
    answer.charge->chargeStatus = status;
    answer.charge->transactions.transactionStatus = transactionStatus;
    answer.charge->transactions.needCompletion = needCompletion;
    answer.charge->transactions.acquirer = AcquirerEnum::STONE;
    answer.charge->transactions.amount = 1500;
    answer.charge->transactions.creationDateTime = QStringLiteral("2026-05-10T15:30:00.000");
    return answer;
}

// A pre-authorisation's charge as the gateway holds it, approved long before.
ChargeResponse preAuthorizationHeld(ChargeStatus::CODE status, bool needCompletion, quint64 amount)
{
    ChargeResponse answer = chargeAnswer(status, TransactionResult::Captured, needCompletion);
    answer.charge->transactions.isApproved = true;
    answer.charge->transactions.amount = amount;
    return answer;
}

ChargeResponse noCharge()
{
    ChargeResponse answer;
    answer.success = true;
    return answer;
}

ChargeResponse failedLookup()
{
    ChargeResponse answer;
    answer.success = false;
    answer.errors.emplace_back(-1957, QStringLiteral("gateway unavailable"));
    return answer;
}

GatewayDataContracts::CancelResponse reversalAnswer(std::optional<ChargeStatus::CODE> status)
{
    GatewayDataContracts::CancelResponse answer;
    answer.success = true;
    if (status) {
        answer.charge = chargeAnswer(*status).charge;
        answer.canceled = *status == ChargeStatus::CANCELED;
    }
    return answer;
}

Entities::Transaction pendingRow(OperationStatus::CODE state, const QString &merchantTransactionId,
                                 const QString &created = QStringLiteral("2026-05-10T15:30:00.000"))
{
    Entities::Transaction row;
    row.setoperationStatus(state);
    row.setmerchantTransactionId(merchantTransactionId);
    row.setacquirerName(kStone);
    row.setcreationDateTime(created);
    row.setchargeStatus(ChargeStatus::UNDEFINED);
    row.setmerchantReceipt(QStringLiteral("VIA ESTABELECIMENTO"));
    return row;
}

// A pre-authorisation of 1000 whose capture (of 1500) or increment (of 500, under its own id) went
// without its outcome being stored: the row pending, naming the operation sent.
Entities::Transaction continuationRow(PayOperationTypeEnum::CODE sent, const QString &merchantTransactionId,
                                      const QString &created = QStringLiteral("2026-05-10T15:30:00.000"))
{
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, merchantTransactionId, created);
    row.setchargeNsu(QStringLiteral("000123456"));
    row.setoperationType(int(sent));
    row.setamount(1500);
    const bool increment = sent == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
    row.setincrementAmount(increment ? 500 : 0);
    row.setincrementMerchantChargeId(increment ? QStringLiteral("its-own-id") : QString());
    return row;
}

TmsDataContracts::EmvTablesResponse tablesWithDays(std::optional<quint8> days)
{
    TmsDataContracts::AcquirerEmvTable stone;
    stone.acquirer = AcquirerEnum::STONE;
    stone.acquirerRestrictions.pendingResolutionDays = days;
    TmsDataContracts::EmvTablesResponse tables;
    tables.success = true;
    tables.emvTables = {stone};
    return tables;
}

// Looks charges up as a gateway does: the charge it answers names the merchant transaction id it
// was asked for, unless the script names one itself.
class EchoingGateway : public ScriptedGateway
{
public:
    ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override
    {
        return named(ScriptedGateway::getChargeByMerchantTransactionId(merchantTransactionId), merchantTransactionId);
    }

    static ChargeResponse named(ChargeResponse answer, const QString &merchantTransactionId)
    {
        if (answer.charge && answer.charge->transactions.merchantTransactionId.isEmpty()) {
            answer.charge = std::make_shared<GatewayDataContracts::Charge>(*answer.charge);
            answer.charge->transactions.merchantTransactionId = merchantTransactionId;
        }
        return answer;
    }
};

class PendingWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(database.isValid()); }

    std::unique_ptr<PendingTransactionsWorker> makeWorker(IGateway &gateway,
                                                          const TmsDataContracts::EmvTablesResponse &tables = {})
    {
        auto worker = std::make_unique<PendingTransactionsWorker>(gateway, *database.unitOfWork, tables);
        worker->setClock([this]() { return now; });
        worker->setMonotonicClock([this]() { return monotonic; });
        return worker;
    }

    // One cycle's work on the test's thread.
    static void runOnePass(PendingTransactionsWorker &worker)
    {
        worker.updatePendingTransactionsList();
        worker.processPendingTransactions();
    }

    // Time that really passes moves both clocks; a clock stepped moves `now` alone.
    void letPass(qint64 milliseconds)
    {
        now = now.addMSecs(milliseconds);
        monotonic += std::chrono::milliseconds(milliseconds);
    }

    TemporaryTransactionDatabase database;
    QDateTime now = kNow;
    // The monotonic clock: still, but where a test moves it.
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::now();
};

// ----- One row, one answer ---------------------------------------------------------------------

enum class Reversal { None, Canceled, StillAuthorized, WithoutCharge };

struct DecisionCase
{
    const char *name;
    OperationStatus::CODE stored;
    ChargeResponse lookup;
    Reversal reversal;
    // Empty: the row is gone.
    std::optional<int> expectedState;
    ReversionReason::CODE expectedReason;
    // The row was rewritten from the charge (its charge status and NSU follow the charge held).
    bool refreshed;
};

TEST_F(PendingWorkerTest, DecidesEachRowByItsStateAndTheGatewayAnswer)
{
    const DecisionCase cases[] = {
        {"failed lookup keeps a pending row", OperationStatus::PENDING, failedLookup(), Reversal::None,
         OperationStatus::PENDING, ReversionReason::UNDEFINED, false},
        {"failed lookup keeps a row owing a reversal", OperationStatus::PENDING_REVERSAL, failedLookup(), Reversal::None,
         OperationStatus::PENDING_REVERSAL, ReversionReason::UNDEFINED, false},
        {"unknown old charge removes the row", OperationStatus::PENDING, noCharge(), Reversal::None, std::nullopt,
         ReversionReason::UNDEFINED, false},
        {"canceled charge settles a row owing a reversal without reversing", OperationStatus::PENDING_REVERSAL,
         chargeAnswer(ChargeStatus::CANCELED), Reversal::None, OperationStatus::PROCESSED, ReversionReason::UNDEFINED,
         true},
        {"charge needing completion awaits confirmation", OperationStatus::PENDING,
         chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::Captured, true), Reversal::None,
         OperationStatus::PENDING_CONFIRMATION, ReversionReason::UNDEFINED, true},
        {"confirmed charge settles a pending row", OperationStatus::PENDING, chargeAnswer(ChargeStatus::AUTHORIZED),
         Reversal::None, OperationStatus::PROCESSED, ReversionReason::UNDEFINED, true},
        {"confirmed charge settles a row awaiting confirmation", OperationStatus::PENDING_CONFIRMATION,
         chargeAnswer(ChargeStatus::AUTHORIZED), Reversal::None, OperationStatus::PROCESSED, ReversionReason::UNDEFINED,
         true},
        {"pending referral is reversed as aborted referral, also when a reversal is owed",
         OperationStatus::PENDING_REVERSAL, chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::PendingReferral),
         Reversal::Canceled, OperationStatus::PROCESSED, ReversionReason::REFERRAL_ABORTED, true},
        {"owed reversal is sent as time-out", OperationStatus::PENDING_REVERSAL, chargeAnswer(ChargeStatus::AUTHORIZED),
         Reversal::Canceled, OperationStatus::PROCESSED, ReversionReason::TEF_TIMEOUT, true},
        {"reversal that did not take keeps the owed state", OperationStatus::PENDING_REVERSAL,
         chargeAnswer(ChargeStatus::AUTHORIZED), Reversal::StillAuthorized, OperationStatus::PENDING_REVERSAL,
         ReversionReason::TEF_TIMEOUT, true},
        // The lookup proved the charge the row's: the row keeps owing it, under its charge id.
        {"reversal answer without a charge keeps the reversal owed", OperationStatus::PENDING_REVERSAL,
         chargeAnswer(ChargeStatus::AUTHORIZED), Reversal::WithoutCharge, OperationStatus::PENDING_REVERSAL,
         ReversionReason::TEF_TIMEOUT, true},
    };

    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(c.lookup);
        switch (c.reversal) {
        case Reversal::None:
            break;
        case Reversal::Canceled:
            gateway.reversal.answer(reversalAnswer(ChargeStatus::CANCELED));
            break;
        case Reversal::StillAuthorized:
            gateway.reversal.answer(reversalAnswer(ChargeStatus::AUTHORIZED));
            break;
        case Reversal::WithoutCharge:
            gateway.reversal.answer(reversalAnswer(std::nullopt));
            break;
        }
        Entities::Transaction row = pendingRow(c.stored, QStringLiteral("mtid-%1").arg(int(&c - cases)));
        const quint64 id = database.store(row);
        ASSERT_NE(id, 0u);

        runOnePass(*makeWorker(gateway));

        EXPECT_EQ(gateway.merchantTransactionIds, QStringList{row.getmerchantTransactionId()});
        const std::optional<Entities::Transaction> after = database.byId(id);
        if (!c.expectedState) {
            EXPECT_FALSE(after.has_value());
        } else {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->getoperationStatus(), *c.expectedState);
            if (c.refreshed) {
                EXPECT_EQ(after->getchargeNsu(), QStringLiteral("000123456"));
                EXPECT_EQ(after->gettransactionId(), QStringLiteral("charge-1"));
            } else {
                EXPECT_EQ(after->getchargeStatus(), int(ChargeStatus::UNDEFINED));
                EXPECT_TRUE(after->getchargeNsu().isEmpty());
            }
            // The receipts printed when the row was stored are kept.
            EXPECT_EQ(after->getmerchantReceipt(), QStringLiteral("VIA ESTABELECIMENTO"));
        }
        if (c.expectedReason == ReversionReason::UNDEFINED) {
            EXPECT_TRUE(gateway.cancelRequests.empty());
        } else {
            ASSERT_EQ(gateway.cancelRequests.size(), 1u);
            const auto &[route, request] = gateway.cancelRequests.front();
            EXPECT_EQ(route, QStringLiteral("reversal"));
            EXPECT_EQ(request.chargeId, QStringLiteral("charge-1"));
            EXPECT_TRUE(request.merchantTransactionId.isEmpty());
            EXPECT_EQ(request.contract.reversionReason, c.expectedReason);
            EXPECT_EQ(request.contract.device.tefVersion, QStringLiteral("1.5.10"));
            EXPECT_TRUE(request.contract.pan.isEmpty());
            EXPECT_TRUE(request.contract.track2.isEmpty());
            EXPECT_EQ(request.contract.entryMode, EntryType::NONE);
        }
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

TEST_F(PendingWorkerTest, ReversalThatDidNotTakeIsSentAgainNextCycle)
{
    EchoingGateway gateway;
    gateway.chargeByMerchantTransactionId.answer(chargeAnswer(ChargeStatus::AUTHORIZED));
    gateway.reversal.answer(reversalAnswer(ChargeStatus::AUTHORIZED));
    gateway.chargeByMerchantTransactionId.answer(chargeAnswer(ChargeStatus::AUTHORIZED));
    gateway.reversal.answer(reversalAnswer(ChargeStatus::CANCELED));
    Entities::Transaction row = pendingRow(OperationStatus::PENDING_REVERSAL, QStringLiteral("mtid-again"));
    const quint64 id = database.store(row);

    auto worker = makeWorker(gateway);
    runOnePass(*worker);
    EXPECT_EQ(database.byId(id)->getoperationStatus(), int(OperationStatus::PENDING_REVERSAL));
    runOnePass(*worker);
    EXPECT_EQ(database.byId(id)->getoperationStatus(), int(OperationStatus::PROCESSED));
    EXPECT_EQ(database.byId(id)->getchargeStatus(), int(ChargeStatus::CANCELED));
    EXPECT_EQ(gateway.cancelRequests.size(), 2u);
}

// The reversal the worker sends for a charge still held is settled by the status of the row's
// own charge in the reversal's answer, whatever the answer's flags say: released (cancelled, not
// authorised) the row is PROCESSED; holding money or undecided it still owes the reversal, which
// the next pass sends again.
TEST_F(PendingWorkerTest, ReversalAnswerSettlesTheRowOnlyWithTheMoneyReleased)
{
    const std::pair<ChargeStatus::CODE, bool> cases[] = {
        {ChargeStatus::CANCELED, true},         {ChargeStatus::NOT_AUTHORIZED, true},
        {ChargeStatus::AUTHORIZED, false},      {ChargeStatus::PRE_AUTHORIZED, false},
        {ChargeStatus::PARTIAL, false},         {ChargeStatus::PENDING, false},
        {ChargeStatus::UNDEFINED, false},
    };
    const QString lookup = QStringLiteral("chargeByMerchantTransactionId");
    const QString reversal = QStringLiteral("reversal");
    int number = 0;
    for (const auto &[status, settles] : cases) {
        SCOPED_TRACE(QMetaEnum::fromType<ChargeStatus::CODE>().valueToKey(status));
        EchoingGateway gateway;
        for (int pass = 0; pass < 2; ++pass) {
            gateway.chargeByMerchantTransactionId.answer(chargeAnswer(ChargeStatus::AUTHORIZED));
            GatewayDataContracts::CancelResponse answer = reversalAnswer(status);
            answer.canceled = true;
            answer.charge->transactions.isCanceled = true;
            gateway.reversal.answer(answer);
        }
        Entities::Transaction row = pendingRow(OperationStatus::PENDING_REVERSAL, QStringLiteral("reversed-%1").arg(++number));
        const quint64 id = database.store(row);
        auto worker = makeWorker(gateway);

        runOnePass(*worker);

        EXPECT_EQ(gateway.calls, (QStringList{lookup, reversal}));
        const Entities::Transaction after = *database.byId(id);
        EXPECT_EQ(after.getoperationStatus(),
                  int(settles ? OperationStatus::PROCESSED : OperationStatus::PENDING_REVERSAL));
        EXPECT_EQ(after.getchargeStatus(), int(status));
        EXPECT_EQ(after.gettransactionId(), QStringLiteral("charge-1"));

        gateway.calls.clear();
        runOnePass(*worker);
        EXPECT_EQ(gateway.calls, settles ? QStringList{} : (QStringList{lookup, reversal}));
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// ----- An owed reversal is settled by the money ------------------------------------------------

enum class ReversalAnswer { Released, Refused, NoCharge, TransportError };

struct OwedCase
{
    const char *name;
    // The lookup's charge status; Held stands for the operation's own (authorised or pre-authorised).
    std::optional<ChargeStatus::CODE> lookup;
    std::optional<ReversalAnswer> reversal; // empty: no reversal is due
    OperationStatus::CODE afterFirst;
    bool written; // the first pass wrote the row (with the looked-up charge's identifiers)
};

// A row owing its reversal (a sale or a new pre-authorisation whose answer was lost) becomes
// PROCESSED only once the gateway's charge shows the money released. Each case runs two passes:
// on the second pass the gateway holds the operation's charge and releases it when reversed. The
// reversal's answer omits the row's identifiers, which the row keeps for the next lookup.
TEST_F(PendingWorkerTest, OwedReversalIsSettledOnlyWhenTheMoneyIsReleased)
{
    const std::optional<ChargeStatus::CODE> held; // the operation's own status
    const OwedCase cases[] = {
        {"charge held, reversal releases it", held, ReversalAnswer::Released, OperationStatus::PROCESSED, true},
        {"charge held, reversal refused with the charge unchanged", held, ReversalAnswer::Refused,
         OperationStatus::PENDING_REVERSAL, true},
        {"charge held, reversal answered without a charge", held, ReversalAnswer::NoCharge,
         OperationStatus::PENDING_REVERSAL, true},
        {"charge held, reversal lost in transport", held, ReversalAnswer::TransportError,
         OperationStatus::PENDING_REVERSAL, false},
        {"partly authorised charge, reversal releases it", ChargeStatus::PARTIAL, ReversalAnswer::Released,
         OperationStatus::PROCESSED, true},
        {"charge already cancelled", ChargeStatus::CANCELED, std::nullopt, OperationStatus::PROCESSED, true},
        {"charge not authorised", ChargeStatus::NOT_AUTHORIZED, std::nullopt, OperationStatus::PROCESSED, true},
        {"charge still pending", ChargeStatus::PENDING, std::nullopt, OperationStatus::PENDING_REVERSAL, true},
        {"charge status undefined", ChargeStatus::UNDEFINED, std::nullopt, OperationStatus::PENDING_REVERSAL, true},
    };
    const std::pair<const char *, ChargeStatus::CODE> operations[] = {
        {"sale", ChargeStatus::AUTHORIZED},
        {"pre-authorisation", ChargeStatus::PRE_AUTHORIZED},
    };
    const QString reversal = QStringLiteral("reversal");
    const QString lookup = QStringLiteral("chargeByMerchantTransactionId");

    int number = 0;
    for (const auto &[operation, holding] : operations) {
        for (const OwedCase &c : cases) {
            SCOPED_TRACE(std::string(operation) + ": " + c.name);
            const QString mtid = QStringLiteral("owed-%1").arg(++number);
            EchoingGateway gateway;
            // First pass.
            gateway.chargeByMerchantTransactionId.answer(chargeAnswer(c.lookup.value_or(holding)));
            if (c.reversal) {
                GatewayDataContracts::CancelResponse answer;
                switch (*c.reversal) {
                case ReversalAnswer::Released:
                case ReversalAnswer::Refused: {
                    const bool released = *c.reversal == ReversalAnswer::Released;
                    answer.success = released;
                    answer.canceled = released;
                    answer.charge = chargeAnswer(released ? ChargeStatus::CANCELED : c.lookup.value_or(holding)).charge;
                    answer.charge->nsu.clear(); // no identifier but the charge id
                    if (!released)
                        answer.errors.emplace_back(51, QStringLiteral("Estorno negado"));
                    gateway.reversal.answer(answer);
                    break;
                }
                case ReversalAnswer::NoCharge:
                    answer.errors.emplace_back(-1957, QStringLiteral("empty answer"));
                    gateway.reversal.answer(answer);
                    break;
                case ReversalAnswer::TransportError:
                    gateway.reversal.fail(Exception(Exception::CODE(-1984), QStringLiteral("connection reset")));
                    break;
                }
            }
            // Second pass: the operation's charge, released by its reversal.
            gateway.chargeByMerchantTransactionId.answer(chargeAnswer(holding));
            GatewayDataContracts::CancelResponse released;
            released.success = released.canceled = true;
            released.charge = chargeAnswer(ChargeStatus::CANCELED).charge;
            released.charge->nsu.clear();
            gateway.reversal.answer(released);

            Entities::Transaction row = pendingRow(OperationStatus::PENDING_REVERSAL, mtid);
            row.setmerchantChargeId(QStringLiteral("order-%1").arg(number));
            const quint64 id = database.store(row);
            auto worker = makeWorker(gateway);

            runOnePass(*worker);

            const QStringList firstCalls =
                c.reversal ? QStringList{lookup, reversal} : QStringList{lookup};
            EXPECT_EQ(gateway.calls, firstCalls);
            Entities::Transaction after = *database.byId(id);
            EXPECT_EQ(after.getoperationStatus(), int(c.afterFirst));
            EXPECT_EQ(after.getmerchantTransactionId(), mtid);
            EXPECT_EQ(after.getmerchantChargeId(), QStringLiteral("order-%1").arg(number));
            EXPECT_EQ(after.gettransactionId(), c.written ? QStringLiteral("charge-1") : QString());
            EXPECT_EQ(after.getchargeNsu(), c.written ? QStringLiteral("000123456") : QString());
            for (const auto &[route, request] : gateway.cancelRequests)
                EXPECT_EQ(request.chargeId, QStringLiteral("charge-1"));

            gateway.calls.clear();
            runOnePass(*worker);

            if (c.afterFirst == OperationStatus::PROCESSED) {
                EXPECT_TRUE(gateway.calls.isEmpty());
            } else {
                EXPECT_EQ(gateway.calls, (QStringList{lookup, reversal}));
                // The second lookup asks for the row's own merchant transaction id again.
                EXPECT_EQ(gateway.merchantTransactionIds.last(), mtid);
            }
            after = *database.byId(id);
            EXPECT_EQ(after.getoperationStatus(), int(OperationStatus::PROCESSED));
            EXPECT_EQ(after.getchargeStatus(), int(c.lookup == ChargeStatus::NOT_AUTHORIZED ? ChargeStatus::NOT_AUTHORIZED
                                                                                           : ChargeStatus::CANCELED));
            EXPECT_EQ(after.getmerchantTransactionId(), mtid);
            EXPECT_EQ(after.getmerchantChargeId(), QStringLiteral("order-%1").arg(number));
            EXPECT_EQ(after.gettransactionId(), QStringLiteral("charge-1"));
            EXPECT_EQ(after.getchargeNsu(), QStringLiteral("000123456"));
        }
    }
}

// A lookup that answers another charge (another sale's, or a gateway's canned one) changes
// nothing: the row keeps its own sale, no reversal is sent, and the mismatch is logged at
// critical level with masked card numbers only. The next pass asks again.
TEST_F(PendingWorkerTest, LookupAnsweringAnotherChargeChangesNothing)
{
    struct IdentityCase
    {
        const char *name;
        OperationStatus::CODE stored;
        QString rowChargeId;
        QString answeredChargeId;
        QString answeredMerchantTransactionId;
    };
    const IdentityCase cases[] = {
        {"row with a charge id, another charge id answered", OperationStatus::PENDING_CONFIRMATION,
         QStringLiteral("charge-mine"), QStringLiteral("charge-other"), QStringLiteral("identity")},
        {"row owing a reversal, another charge id answered", OperationStatus::PENDING_REVERSAL,
         QStringLiteral("charge-mine"), QStringLiteral("charge-other"), QStringLiteral("identity")},
        {"row without a charge id, another merchant transaction answered", OperationStatus::PENDING_REVERSAL, QString(),
         QStringLiteral("charge-other"), QStringLiteral("somebody-else")},
        {"row without a charge id, a charge naming no merchant transaction", OperationStatus::PENDING, QString(),
         QStringLiteral("charge-other"), QString()},
    };
    const QString answeredPan = QStringLiteral("5453010000000018");
    for (const IdentityCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGateway gateway; // answers exactly the charge scripted
        for (int pass = 0; pass < 2; ++pass) {
            ChargeResponse other = chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::Captured, false,
                                                c.answeredChargeId);
            other.charge->transactions.merchantTransactionId = c.answeredMerchantTransactionId;
            other.charge->transactions.amount = 1000;
            other.charge->merchantChargeId = QStringLiteral("canned-order");
            other.charge->transactions.card.cardNumber = answeredPan;
            gateway.chargeByMerchantTransactionId.answer(other);
        }
        Entities::Transaction row = pendingRow(c.stored, QStringLiteral("identity"));
        row.settransactionId(c.rowChargeId);
        row.setchargeNsu(c.rowChargeId.isEmpty() ? QString() : QStringLiteral("000000777"));
        row.setmerchantChargeId(QStringLiteral("my-order"));
        row.setamount(1500);
        row.setmaskedPan(QStringLiteral("411111******1111"));
        const quint64 id = database.store(row);
        const Entities::Transaction before = *database.byId(id);
        auto worker = makeWorker(gateway);
        LogCapture log;

        runOnePass(*worker);
        runOnePass(*worker);

        EXPECT_EQ(gateway.calls, (QStringList{QStringLiteral("chargeByMerchantTransactionId"),
                                              QStringLiteral("chargeByMerchantTransactionId")}));
        const Entities::Transaction after = *database.byId(id);
        EXPECT_EQ(RepositoryCore::writtenColumns(after), RepositoryCore::writtenColumns(before));
        const QStringList critical = log.lines(QtCriticalMsg);
        ASSERT_EQ(critical.size(), 2);
        EXPECT_TRUE(critical.first().contains(QStringLiteral("not the row's own")));
        EXPECT_TRUE(critical.first().contains(QStringLiteral("545301******0018")));
        EXPECT_FALSE(log.contains(answeredPan));
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// An error while one row is settled leaves that row and goes on with the next.
TEST_F(PendingWorkerTest, ErrorsOfOneRowLeaveItAndTheNextRowIsSettled)
{
    EchoingGateway gateway;
    gateway.chargeByMerchantTransactionId.fail(Exception(Exception::CODE(-1983), QStringLiteral("time-out")));
    gateway.chargeByMerchantTransactionId.fail(std::runtime_error("malformed answer"));
    gateway.chargeByMerchantTransactionId.answer(chargeAnswer(ChargeStatus::AUTHORIZED));
    gateway.reversal.fail(Exception(Exception::CODE(-1984), QStringLiteral("network")));
    gateway.chargeByMerchantTransactionId.answer(chargeAnswer(ChargeStatus::AUTHORIZED));

    Entities::Transaction rows[] = {pendingRow(OperationStatus::PENDING, QStringLiteral("a")),
                                    pendingRow(OperationStatus::PENDING_CONFIRMATION, QStringLiteral("b")),
                                    pendingRow(OperationStatus::PENDING_REVERSAL, QStringLiteral("c")),
                                    pendingRow(OperationStatus::PENDING, QStringLiteral("d"))};
    for (Entities::Transaction &row : rows)
        database.store(row);

    LogCapture log;
    runOnePass(*makeWorker(gateway));

    EXPECT_EQ(database.byId(rows[0].getId())->getoperationStatus(), int(OperationStatus::PENDING));
    EXPECT_EQ(database.byId(rows[1].getId())->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));
    EXPECT_EQ(database.byId(rows[2].getId())->getoperationStatus(), int(OperationStatus::PENDING_REVERSAL));
    EXPECT_EQ(database.byId(rows[2].getId())->getchargeStatus(), int(ChargeStatus::UNDEFINED));
    EXPECT_EQ(database.byId(rows[3].getId())->getoperationStatus(), int(OperationStatus::PROCESSED));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("malformed answer")));
}

// ----- What a running payment owns -------------------------------------------------------------

// The gateway may not know a charge yet while the payment that sent it waits for its answer.
TEST_F(PendingWorkerTest, UnknownChargeOfAYoungOrUndatedRowIsKept)
{
    struct AgeCase
    {
        const char *name;
        QString created;
        bool removed;
    };
    const qint64 timeoutMs = PendingTransactionsWorker::defaultRequestTimeoutMs;
    const AgeCase cases[] = {
        {"created just now", kNow.toString(Qt::ISODateWithMs), false},
        {"one millisecond short of the request time-out", kNow.addMSecs(1 - timeoutMs).toString(Qt::ISODateWithMs),
         false},
        {"exactly the request time-out ago", kNow.addMSecs(-timeoutMs).toString(Qt::ISODateWithMs), true},
        {"created in UTC long ago", QStringLiteral("2026-05-10T15:30:00.000Z"), true},
        {"creation time unreadable", QStringLiteral("10/05/2026 15:30"), false},
        {"creation time empty", QString(), false},
    };
    for (const AgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(noCharge());
        Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("young"), c.created);
        const quint64 id = database.store(row);
        runOnePass(*makeWorker(gateway));
        EXPECT_EQ(database.byId(id).has_value(), !c.removed);
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// A sale the gateway does not know goes from the terminal for good: each row dropped is told in a
// warning with what identifies the sale and why; a pass that dropped or rewrote rows says so once,
// one that changed nothing stays silent.
TEST_F(PendingWorkerTest, EveryRowDroppedIsLoggedAndAPassThatChangedRowsSaysSo)
{
    EchoingGateway gateway;
    // One look-up for each row of the first pass, one for the row kept in the second.
    for (int i = 0; i < 4; ++i)
        gateway.chargeByMerchantTransactionId.answer(noCharge());
    struct Stored
    {
        const char *merchantTransactionId;
        const char *nsu;
        quint64 amount;
        QString created;
        bool dropped;
    };
    const Stored stored[] = {
        {"sale-awaiting-confirmation", "000000101", 1500, QStringLiteral("2026-05-10T15:30:00.000"), true},
        {"sale-of-unknown-outcome", "", 2750, QStringLiteral("2026-05-31T11:00:00.000"), true},
        {"sale-just-sent", "", 990, kNow.toString(Qt::ISODateWithMs), false},
    };
    std::vector<quint64> ids;
    for (const Stored &entry : stored) {
        Entities::Transaction row = pendingRow(*entry.nsu ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PENDING,
                                               QString::fromLatin1(entry.merchantTransactionId), entry.created);
        row.setchargeNsu(QString::fromLatin1(entry.nsu));
        row.setamount(entry.amount);
        ids.push_back(database.store(row));
        ASSERT_NE(ids.back(), 0u);
    }
    const std::unique_ptr<PendingTransactionsWorker> worker = makeWorker(gateway);
    int changes = 0;
    QObject::connect(worker.get(), &PendingTransactionsWorker::rowsChanged, [&changes] { ++changes; });

    {
        LogCapture log;
        runOnePass(*worker);
        const QStringList warnings = log.lines(QtWarningMsg);
        QStringList dropped;
        for (const QString &line : warnings) {
            if (line.contains(QLatin1String("dropped")))
                dropped << line;
        }
        ASSERT_EQ(dropped.size(), 2) << log.all().toStdString();
        for (int i = 0; i < 3; ++i) {
            const Stored &entry = stored[i];
            SCOPED_TRACE(entry.merchantTransactionId);
            EXPECT_EQ(database.byId(ids[size_t(i)]).has_value(), !entry.dropped);
            const QStringList told = dropped.filter(QString::fromLatin1(entry.merchantTransactionId));
            ASSERT_EQ(told.size(), entry.dropped ? 1 : 0) << log.all().toStdString();
            if (!entry.dropped)
                continue;
            const QString &line = told.front();
            EXPECT_TRUE(line.contains(QStringLiteral("NSU %1").arg(*entry.nsu ? QString::fromLatin1(entry.nsu)
                                                                                  : QStringLiteral("none"))))
                << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("amount %1").arg(entry.amount))) << line.toStdString();
            EXPECT_TRUE(line.contains(QLatin1String("the gateway does not know its charge"))) << line.toStdString();
        }
    }
    EXPECT_EQ(changes, 1);

    // The young row stays, untouched: nothing changed, nothing is said.
    runOnePass(*worker);
    EXPECT_TRUE(database.byId(ids[2]).has_value());
    EXPECT_EQ(changes, 1);
}

// A gateway whose look-up lets the test act (as a payment, cancellation or confirmation would)
// while the worker waits for the answer.
class LookupHookGateway : public EchoingGateway
{
public:
    std::function<void()> duringLookup;
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override
    {
        if (duringLookup)
            duringLookup();
        return EchoingGateway::getChargeByMerchantTransactionId(merchantTransactionId);
    }
};

TEST_F(PendingWorkerTest, NeverWritesOverOrRemovesARowChangedSinceThePassReadIt)
{
    struct RaceCase
    {
        const char *name;
        OperationStatus::CODE stored;
        ChargeResponse lookup;
        OperationStatus::CODE writtenMeanwhile;
    };
    const RaceCase cases[] = {
        {"confirmation stored while the pass looked up", OperationStatus::PENDING_CONFIRMATION,
         chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::Captured, true), OperationStatus::PROCESSED},
        {"payment outcome stored while the pass looked up", OperationStatus::PENDING,
         chargeAnswer(ChargeStatus::AUTHORIZED), OperationStatus::PENDING_REVERSAL},
        {"payment outcome stored while an unknown charge was looked up", OperationStatus::PENDING, noCharge(),
         OperationStatus::PENDING_CONFIRMATION},
    };
    for (const RaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        LookupHookGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(c.lookup);
        Entities::Transaction row = pendingRow(c.stored, QStringLiteral("owned"));
        const quint64 id = database.store(row);
        gateway.duringLookup = [&]() {
            Entities::Transaction mine = *database.byId(id);
            mine.setoperationStatus(c.writtenMeanwhile);
            mine.setchargeNsu(QStringLiteral("written-by-operation"));
            ASSERT_TRUE(UnitOfWork().Transactions()->update(mine));
        };

        LogCapture log;
        runOnePass(*makeWorker(gateway, tablesWithDays(0)));
        // A row kept is not told as dropped.
        EXPECT_FALSE(log.contains(QStringLiteral("dropped"))) << log.all().toStdString();

        const std::optional<Entities::Transaction> after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->getoperationStatus(), int(c.writtenMeanwhile));
        EXPECT_EQ(after->getchargeNsu(), QStringLiteral("written-by-operation"));
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// The point of sale collects a sale's end while a pass looks the sale up, and the end is marked
// answered on its row: the pass still writes what the gateway says of the row, or expires it when
// its confirmation period has run out, and the mark stays.
TEST_F(PendingWorkerTest, AnEndAnsweredWhileThePassLooksTheRowUpStaysAnswered)
{
    const struct
    {
        const char *name;
        TmsDataContracts::EmvTablesResponse tables;
        OperationStatus::CODE written;
    } cases[] = {
        {"still waiting for its confirmation", {}, OperationStatus::PENDING_CONFIRMATION},
        {"its confirmation period run out", tablesWithDays(0), OperationStatus::PROCESSED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LookupHookGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(
            chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::Captured, true));
        Entities::Transaction row = pendingRow(OperationStatus::PENDING_CONFIRMATION, QStringLiteral("answered"));
        row.setchargeNsu(QStringLiteral("000123456"));
        const quint64 id = database.store(row);
        gateway.duringLookup = [&]() {
            ASSERT_TRUE(UnitOfWork().Transactions()->setEndAnswered(QStringLiteral("000123456")));
        };

        runOnePass(*makeWorker(gateway, c.tables));

        const std::optional<Entities::Transaction> after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->getendAnswered());
        EXPECT_EQ(after->getoperationStatus(), int(c.written));
        EXPECT_EQ(after->gettransactionId(), QStringLiteral("charge-1")) << "the looked-up charge is written";
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// A capture or an increment of a pre-authorisation of 1000 cut off before its outcome was stored:
// its row pending, naming the operation sent (an increment of 500 under its own id, the row holding
// the 1500 it would make; a capture of 1500). The pass writes what the gateway holds and keeps the
// operation on the row for its request sent again, whose end nobody was answered; an increment the
// gateway did not make is taken off the row, so that its request sent again is made, not answered
// as made. One not made because the pre-authorisation ended at the gateway (its refusal lost with
// its answer) keeps its end in the same write: not made, -1968 in the terminal's words, what it
// asked, for its request sent again.
TEST_F(PendingWorkerTest, ACaptureOrAnIncrementCutOffIsSettledAsTheGatewayHoldsIt)
{
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE sent;
        ChargeResponse lookup;
        OperationStatus::CODE settledAs;
        quint64 amount;
        bool incrementKept;
        // The end kept for its request sent again: its error's words (none: no end kept).
        QString failedEnd;
    } cases[] = {
        {"capture made", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, preAuthorizationHeld(ChargeStatus::AUTHORIZED, true, 1500),
         OperationStatus::PENDING_CONFIRMATION, 1500, false, {}},
        {"capture not made", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), OperationStatus::PROCESSED, 1000, false, {}},
        {"increment made", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1500), OperationStatus::PROCESSED, 1500, true, {}},
        {"increment not made", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), OperationStatus::PROCESSED, 1000, false, {}},
        {"capture not made, the pre-authorisation ended at the gateway", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         preAuthorizationHeld(ChargeStatus::CANCELED, false, 1000), OperationStatus::PROCESSED, 1000, false,
         QStringLiteral("CAPTURA NÃO REALIZADA")},
        {"increment not made, the pre-authorisation ended at the gateway",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, preAuthorizationHeld(ChargeStatus::CANCELED, false, 1000),
         OperationStatus::PROCESSED, 1000, false, QStringLiteral("INCREMENTO NÃO REALIZADO")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(c.lookup);
        Entities::Transaction row = continuationRow(c.sent, QStringLiteral("cut-off"));
        const quint64 id = database.store(row);
        ASSERT_NE(id, 0u);

        LogCapture log;
        runOnePass(*makeWorker(gateway));

        const std::optional<Entities::Transaction> after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->getoperationStatus(), int(c.settledAs));
        EXPECT_EQ(after->getchargeStatus(), int(c.lookup.charge->chargeStatus));
        EXPECT_EQ(after->getamount(), c.amount);
        EXPECT_EQ(after->getoperationType(), int(c.sent));
        EXPECT_FALSE(after->getendAnswered());
        EXPECT_EQ(after->getincrementAmount(), c.incrementKept ? 500u : 0u);
        EXPECT_EQ(after->getincrementMerchantChargeId(), c.incrementKept ? QStringLiteral("its-own-id") : QString());
        const std::optional<Mapping::FailedContinuation> failed = Mapping::failedContinuationOf(*after);
        EXPECT_EQ(failed.has_value(), !c.failedEnd.isEmpty()) << after->getfailedEnd().toStdString();
        if (failed && !c.failedEnd.isEmpty()) {
            const bool increment = c.sent == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
            EXPECT_EQ(failed->amount, increment ? 500u : 1500u);
            EXPECT_EQ(failed->merchantChargeId, increment ? QStringLiteral("its-own-id") : QString());
            ASSERT_EQ(failed->errors.size(), 1u);
            EXPECT_EQ(failed->errors.front().errorCode, -1968);
            EXPECT_EQ(failed->errors.front().message, c.failedEnd);
            EXPECT_TRUE(failed->errors.front().description.contains(QStringLiteral("terminou no gateway")))
                << failed->errors.front().description.toStdString();
            EXPECT_EQ(failed->operatorMessage, c.failedEnd);
        }
        EXPECT_TRUE(log.contains(QStringLiteral("cut off before its outcome was stored, is settled by the gateway")))
            << log.lines().join('\n').toStdString();
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// A capture of 1500 or an increment of 500 on a pre-authorisation of 1000, whose answer was lost
// (within a run, or by a kill) and which the pre-authorisation does not show when the first pass
// looks: its request went 6 s before, so the gateway may make it yet. The row stays as stored,
// pending and naming the operation (its request sent again is asked to try again), and the next
// pass looks again: one the gateway has made meanwhile is written made, for its request's
// repetition; one still not shown once the request time-out has passed since it went is written
// not made, the pre-authorisation as it was.
TEST_F(PendingWorkerTest, ACaptureOrAnIncrementNotShownYetIsLookedAtAgainUntilTheRequestTimeOut)
{
    const qint64 timeoutMs = PendingTransactionsWorker::defaultRequestTimeoutMs;
    const QDateTime sent = kNow.addSecs(-6);
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        ChargeResponse notShown;
        // The second pass: when, and what the gateway holds then.
        QDateTime later;
        ChargeResponse lookup;
        OperationStatus::CODE settledAs;
        quint64 amount;
        bool made;
    } cases[] = {
        {"a capture made after the first pass", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), kNow.addSecs(30), preAuthorizationHeld(ChargeStatus::AUTHORIZED, true, 1500),
         OperationStatus::PENDING_CONFIRMATION, 1500, true},
        {"an increment made after the first pass", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), kNow.addSecs(30), preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1500),
         OperationStatus::PROCESSED, 1500, true},
        {"a capture never made", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), sent.addMSecs(timeoutMs),
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), OperationStatus::PROCESSED, 1000, false},
        {"an increment never made", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), sent.addMSecs(timeoutMs),
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), OperationStatus::PROCESSED, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(c.notShown);
        gateway.chargeByMerchantTransactionId.answer(c.lookup);
        const bool increment = c.operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
        Entities::Transaction row = continuationRow(c.operation, QStringLiteral("late"), sent.toString(Qt::ISODateWithMs));
        const quint64 id = database.store(row);
        ASSERT_NE(id, 0u);
        const std::unique_ptr<PendingTransactionsWorker> worker = makeWorker(gateway);
        int passesWritten = 0;
        QObject::connect(worker.get(), &PendingTransactionsWorker::rowsChanged, [&] { ++passesWritten; });

        now = kNow;
        LogCapture log;
        runOnePass(*worker);
        std::optional<Entities::Transaction> after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->getoperationStatus(), int(OperationStatus::PENDING)) << "settled before it could be made";
        EXPECT_EQ(after->getchargeStatus(), int(ChargeStatus::UNDEFINED));
        EXPECT_EQ(after->getamount(), 1500u);
        EXPECT_EQ(after->getoperationType(), int(c.operation));
        EXPECT_EQ(after->getincrementAmount(), increment ? 500u : 0u);
        EXPECT_EQ(after->getincrementMerchantChargeId(), increment ? QStringLiteral("its-own-id") : QString());
        EXPECT_EQ(after->getcreationDateTime().toStdString(), sent.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(passesWritten, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("may still be on its way"))) << log.lines().join('\n').toStdString();

        letPass(kNow.msecsTo(c.later));
        runOnePass(*worker);
        after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(gateway.merchantTransactionIds.size(), 2) << "not looked at again";
        EXPECT_EQ(after->getoperationStatus(), int(c.settledAs));
        EXPECT_EQ(after->getchargeStatus(), int(c.lookup.charge->chargeStatus));
        EXPECT_EQ(after->getamount(), c.amount);
        EXPECT_EQ(after->getoperationType(), int(c.operation));
        EXPECT_FALSE(after->getendAnswered());
        EXPECT_EQ(after->getincrementAmount(), increment && c.made ? 500u : 0u);
        EXPECT_EQ(after->getincrementMerchantChargeId(), increment && c.made ? QStringLiteral("its-own-id") : QString());
        EXPECT_EQ(passesWritten, 1);
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// A capture or an increment on a pre-authorisation of 1000, cut off by the end of an earlier run
// (no note of its send in this one), its answer lost, not shown when this run's first pass looks.
// Its stored time says how old it was then, read with its offset (a row written with one in
// another zone) or as local time (a row of an older version, without one): it waits what remains
// of the request time-out, on the monotonic clock, however the wall clock is stepped after that
// pass; a time ahead of the clock (a clock set back since) waits the whole time-out from that pass.
// A pre-authorisation the gateway holds cancelled waits for nothing: settled at the first pass.
TEST_F(PendingWorkerTest, ACaptureOrAnIncrementOfAnEarlierRunWaitsWhatIsLeftOfTheRequestTimeOut)
{
    const qint64 timeoutMs = PendingTransactionsWorker::defaultRequestTimeoutMs;
    const QString thirtySecondsBefore = kNow.addSecs(-30).toString(Qt::ISODateWithMs);
    const QDateTime thirtySecondsBeforeElsewhere = kNow.addSecs(-30).toOffsetFromUtc(kNow.offsetFromUtc() + 5 * 3600);
    const struct
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        QString created;
        ChargeResponse held;
        // How far the wall clock is stepped after the first pass.
        qint64 stepSecs;
        // The time after the first pass from which it is written not made (0: at the first pass).
        qint64 settledAfterMs;
    } cases[] = {
        {"a capture sent 30 s before, written without an offset", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         thirtySecondsBefore, preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), 0, timeoutMs - 30000},
        {"an increment sent 30 s before, written with the offset of another zone",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, thirtySecondsBeforeElsewhere.toString(Qt::ISODateWithMs),
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), 0, timeoutMs - 30000},
        {"a capture sent 30 s before, the clock stepped an hour forward", PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         thirtySecondsBefore, preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), 3600, timeoutMs - 30000},
        {"an increment sent 30 s before, the clock stepped an hour back",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, thirtySecondsBefore,
         preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000), -3600, timeoutMs - 30000},
        {"an increment whose time is an hour ahead of the clock", PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION,
         kNow.addSecs(3600).toString(Qt::ISODateWithMs), preAuthorizationHeld(ChargeStatus::PRE_AUTHORIZED, false, 1000),
         0, timeoutMs},
        {"a capture sent 6 s before, its pre-authorisation cancelled at the gateway",
         PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, kNow.addSecs(-6).toString(Qt::ISODateWithMs),
         preAuthorizationHeld(ChargeStatus::CANCELED, false, 1000), 0, 0},
        {"an increment sent 6 s before, its pre-authorisation cancelled at the gateway",
         PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, kNow.addSecs(-6).toString(Qt::ISODateWithMs),
         preAuthorizationHeld(ChargeStatus::CANCELED, false, 1000), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        now = kNow;
        EchoingGateway gateway;
        for (int pass = 0; pass < 3; ++pass)
            gateway.chargeByMerchantTransactionId.answer(c.held);
        Entities::Transaction row = continuationRow(c.operation, QStringLiteral("earlier-run"), c.created);
        const quint64 id = database.store(row);
        ASSERT_NE(id, 0u);
        const std::unique_ptr<PendingTransactionsWorker> worker = makeWorker(gateway);
        const auto settled = [&] {
            const std::optional<Entities::Transaction> after = database.byId(id);
            EXPECT_TRUE(after.has_value());
            return after && after->getoperationStatus() != int(OperationStatus::PENDING);
        };

        runOnePass(*worker);
        if (c.settledAfterMs == 0) {
            EXPECT_TRUE(settled()) << "kept waiting for nothing";
        } else {
            EXPECT_FALSE(settled()) << "settled before it could be made";
            now = now.addSecs(c.stepSecs);
            letPass(c.settledAfterMs - 1);
            runOnePass(*worker);
            EXPECT_FALSE(settled()) << "settled before the request time-out";
            letPass(1);
            runOnePass(*worker);
            EXPECT_TRUE(settled()) << "still waiting once the request time-out has passed";
        }
        const std::optional<Entities::Transaction> after = database.byId(id);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->getchargeStatus(), int(c.held.charge->chargeStatus));
        EXPECT_EQ(after->getamount(), 1000u);
        EXPECT_EQ(after->getincrementAmount(), 0u);
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// The stored transactions, whose read of one row fails while `failReads` is set, as a busy or
// unreadable database file makes it fail; everything else is the real repository's.
class FailingReadTransactions : public TransactionRepository
{
public:
    using TransactionRepository::TransactionRepository;
    std::optional<bool> isStored(quint64 id) const override
    {
        if (failReads)
            return std::nullopt;
        return TransactionRepository::isStored(id);
    }
    std::atomic<bool> failReads{false};
};

// A row the gateway does not know, changed by a payment while the pass looked it up: the removal
// takes nothing, and reading the row back fails. The failed read tells nothing about the row, so
// the pass neither logs it as dropped nor says the rows changed; the row stays as the payment
// wrote it.
TEST_F(PendingWorkerTest, AFailedReadClaimsNoRowDropped)
{
    auto transactions = std::make_shared<FailingReadTransactions>(UnitOfWork::dbPath());
    UnitOfWork unitOfWork(nullptr, nullptr, transactions);
    LookupHookGateway gateway;
    gateway.chargeByMerchantTransactionId.answer(noCharge());
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("unreadable"));
    const quint64 id = database.store(row);
    gateway.duringLookup = [&]() {
        Entities::Transaction mine = *database.byId(id);
        mine.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
        ASSERT_TRUE(UnitOfWork().Transactions()->update(mine));
        transactions->failReads = true;
    };
    PendingTransactionsWorker worker(gateway, unitOfWork, {});
    worker.setClock([this]() { return now; });
    int changes = 0;
    QObject::connect(&worker, &PendingTransactionsWorker::rowsChanged, [&changes] { ++changes; });

    LogCapture log;
    runOnePass(worker);

    EXPECT_FALSE(log.contains(QStringLiteral("dropped"))) << log.all().toStdString();
    EXPECT_EQ(changes, 0);
    const std::optional<Entities::Transaction> after = database.byId(id);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));
}

// ----- Expiry ----------------------------------------------------------------------------------

TEST_F(PendingWorkerTest, RowsExpireAfterTheirAcquirersPendingResolutionDays)
{
    struct ExpiryCase
    {
        const char *name;
        std::optional<quint8> days;
        QString created;
        QDateTime now;
        bool expired;
    };
    const QString created = QStringLiteral("2026-05-10T15:30:00.000");
    const QDateTime may11(QDate(2026, 5, 11), QTime(0, 0), Qt::LocalTime);
    const QDateTime may13(QDate(2026, 5, 13), QTime(0, 0), Qt::LocalTime);
    const QDateTime day256(QDate(2026, 5, 10).addDays(256), QTime(0, 0), Qt::LocalTime);
    const ExpiryCase cases[] = {
        {"0 days, at the deadline", 0, created, may11, false},
        {"0 days, just after the deadline", 0, created, may11.addMSecs(1), true},
        {"2 days, the day before the deadline", 2, created, may13.addMSecs(-1), false},
        {"2 days, just after the deadline", 2, created, may13.addMSecs(1), true},
        {"255 days, at the deadline", 255, created, day256, false},
        {"255 days, just after the deadline", 255, created, day256.addMSecs(1), true},
        {"no days set: never", std::nullopt, created, day256.addYears(5), false},
        {"unreadable creation time: never", 0, QStringLiteral("2026-05-10 15h30"), day256.addYears(5), false},
    };
    for (const ExpiryCase &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.answer(failedLookup());
        Entities::Transaction row = pendingRow(OperationStatus::PENDING_CONFIRMATION, QStringLiteral("expiring"), c.created);
        const quint64 id = database.store(row);
        now = c.now;
        const std::unique_ptr<PendingTransactionsWorker> worker = makeWorker(gateway, tablesWithDays(c.days));
        int changes = 0;
        QObject::connect(worker.get(), &PendingTransactionsWorker::rowsChanged, [&changes] { ++changes; });
        LogCapture log;
        runOnePass(*worker);
        EXPECT_EQ(database.byId(id)->getoperationStatus(),
                  int(c.expired ? OperationStatus::PROCESSED : OperationStatus::PENDING_CONFIRMATION));
        // Given up, never confirmed: the row tells it from a confirmed sale, and the log says so.
        EXPECT_EQ(database.byId(id)->getgivenUp(), c.expired);
        EXPECT_EQ(log.contains(QStringLiteral("was never confirmed within its acquirer's resolution period")), c.expired)
            << log.lines().join('\n').toStdString();
        // The look-up failed, so the expiry is the pass's only change: the list of sales waiting
        // for confirmation must be read again, or it keeps offering the expired one.
        EXPECT_EQ(changes, c.expired ? 1 : 0);
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

TEST_F(PendingWorkerTest, ExpiryFollowsTheTablesOfTheLatestInitialisation)
{
    EchoingGateway gateway;
    gateway.chargeByMerchantTransactionId.answer(failedLookup());
    gateway.chargeByMerchantTransactionId.answer(failedLookup());
    Entities::Transaction row = pendingRow(OperationStatus::PENDING_CONFIRMATION, QStringLiteral("tables"));
    const quint64 id = database.store(row);
    Entities::Transaction other = pendingRow(OperationStatus::PENDING_CONFIRMATION, QStringLiteral("other-acquirer"));
    other.setacquirerName(QStringLiteral("NOT-IN-TABLES"));
    database.store(other);

    auto worker = makeWorker(gateway, tablesWithDays(std::nullopt));
    runOnePass(*worker);
    EXPECT_EQ(database.byId(id)->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));

    worker->setEmvTables(tablesWithDays(2));
    runOnePass(*worker);
    EXPECT_EQ(database.byId(id)->getoperationStatus(), int(OperationStatus::PROCESSED));
    EXPECT_EQ(database.byId(other.getId())->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));
}

// Only a confirmation period runs out by the clock. A charge whose outcome is unknown or whose
// reversal is owed waits for the gateway however late it is (a reversal owed at 23:58 with the
// gateway down must still be sent after midnight); the pass says so at critical level.
TEST_F(PendingWorkerTest, OnlyRowsAwaitingConfirmationExpire)
{
    struct StateCase
    {
        const char *name;
        OperationStatus::CODE stored;
        OperationStatus::CODE after;
        bool reported;
    };
    const StateCase cases[] = {
        {"awaiting confirmation", OperationStatus::PENDING_CONFIRMATION, OperationStatus::PROCESSED, false},
        {"outcome unknown", OperationStatus::PENDING, OperationStatus::PENDING, true},
        {"reversal owed", OperationStatus::PENDING_REVERSAL, OperationStatus::PENDING_REVERSAL, true},
    };
    const QString pan = QStringLiteral("4111111111111111");
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        EchoingGateway gateway;
        gateway.chargeByMerchantTransactionId.fail(std::runtime_error("gateway down"));
        Entities::Transaction row =
            pendingRow(c.stored, QStringLiteral("late-%1").arg(int(c.stored)), QStringLiteral("2026-05-10T23:58:00.000"));
        row.setmaskedPan(pan);
        const quint64 id = database.store(row);
        now = QDateTime(QDate(2026, 5, 11), QTime(0, 1), Qt::LocalTime);
        LogCapture log;

        runOnePass(*makeWorker(gateway, tablesWithDays(0)));

        EXPECT_EQ(database.byId(id)->getoperationStatus(), int(c.after));
        const QString critical = log.lines(QtCriticalMsg).join(QLatin1Char('\n'));
        EXPECT_EQ(critical.contains(QStringLiteral("resolution period"))
                      && critical.contains(row.getmerchantTransactionId()) && critical.contains(QStringLiteral("411111")),
                  c.reported)
            << critical.toStdString();
        EXPECT_FALSE(log.contains(pan));
        UnitOfWork().Transactions()->deleteAll({QStringLiteral("WHERE id=?"), {id}});
    }
}

// ----- The thread ------------------------------------------------------------------------------

// A gateway for the threaded tests: its look-ups can be held until the test lets them go, and it
// counts them; it locks its own state, as the worker's thread and the test share it.
class GatedGateway : public ScriptedGateway
{
public:
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override
    {
        std::unique_lock lock(m_mutex);
        ++m_lookups;
        m_changed.notify_all();
        m_changed.wait(lock, [this]() { return !m_hold; });
        return EchoingGateway::named(m_answers.empty() ? m_last : takeFirst(), merchantTransactionId);
    }

    void hold(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_hold = held;
        m_changed.notify_all();
    }
    // Answers in order; the last one for good.
    void answer(const ChargeResponse &answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
        m_last = answer;
    }
    int lookups() const
    {
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }
    bool waitForLookups(int count, int timeoutMs = 10000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&]() { return m_lookups >= count; });
    }

private:
    ChargeResponse takeFirst()
    {
        ChargeResponse first = m_answers.front();
        m_answers.pop_front();
        return first;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    int m_lookups = 0;
    std::deque<ChargeResponse> m_answers;
    ChargeResponse m_last = failedLookup();
};

constexpr unsigned long kEndBound = 10000; // generous bound for a thread to end on a loaded machine

TEST_F(PendingWorkerTest, ThreadEndsAtOnceWithoutUnfinishedRows)
{
    GatedGateway gateway;
    auto worker = makeWorker(gateway);
    worker->start();
    ASSERT_TRUE(worker->wait(kEndBound));
    EXPECT_FALSE(worker->isProcessing());
    EXPECT_EQ(gateway.lookups(), 0);
}

TEST_F(PendingWorkerTest, CyclesUntilNoUnfinishedRowIsLeftThenEnds)
{
    GatedGateway gateway;
    gateway.answer(failedLookup());
    gateway.answer(chargeAnswer(ChargeStatus::AUTHORIZED));
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("cycles"));
    const quint64 id = database.store(row);

    auto worker = makeWorker(gateway);
    worker->setWaitTime(5);
    worker->start();
    ASSERT_TRUE(worker->wait(kEndBound));
    EXPECT_FALSE(worker->isProcessing());
    EXPECT_EQ(gateway.lookups(), 2);
    EXPECT_EQ(database.byId(id)->getoperationStatus(), int(OperationStatus::PROCESSED));
}

TEST_F(PendingWorkerTest, StopWakesAThreadWaitingForTheNextCycle)
{
    GatedGateway gateway;
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("waiting"));
    database.store(row);

    auto worker = makeWorker(gateway); // waits the full 120000 ms between cycles
    worker->start();
    ASSERT_TRUE(gateway.waitForLookups(1));
    QElapsedTimer timer;
    timer.start();
    worker->stop();
    ASSERT_TRUE(worker->wait(kEndBound));
    EXPECT_LT(timer.elapsed(), qint64(kEndBound));
    EXPECT_EQ(gateway.lookups(), 1);
    EXPECT_FALSE(worker->isProcessing());
}

TEST_F(PendingWorkerTest, StopDuringAPassLetsItFinishAndEndsWithoutWaiting)
{
    GatedGateway gateway;
    gateway.answer(chargeAnswer(ChargeStatus::AUTHORIZED, TransactionResult::Captured, true));
    Entities::Transaction first = pendingRow(OperationStatus::PENDING, QStringLiteral("first"));
    Entities::Transaction second = pendingRow(OperationStatus::PENDING, QStringLiteral("second"));
    database.store(first);
    database.store(second);

    auto worker = makeWorker(gateway);
    gateway.hold(true);
    worker->start();
    ASSERT_TRUE(gateway.waitForLookups(1));
    worker->stop();
    gateway.hold(false);
    ASSERT_TRUE(worker->wait(kEndBound));
    // The pass went on with the second row, then the thread ended instead of waiting.
    EXPECT_EQ(gateway.lookups(), 2);
    EXPECT_EQ(database.byId(first.getId())->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));
    EXPECT_EQ(database.byId(second.getId())->getoperationStatus(), int(OperationStatus::PENDING_CONFIRMATION));
}

// After a payment the facade starts the worker again even when the stopped pass has not ended yet
// (its wait for the pass is bounded): the thread must then go on with its cycles.
TEST_F(PendingWorkerTest, StartWhileAStoppedPassIsFinishingKeepsTheWorkerGoing)
{
    GatedGateway gateway;
    gateway.answer(failedLookup());
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("restart"));
    database.store(row);

    auto worker = makeWorker(gateway);
    worker->setWaitTime(5);
    gateway.hold(true);
    worker->start();
    ASSERT_TRUE(gateway.waitForLookups(1));
    worker->stop();
    worker->start();
    gateway.hold(false);
    ASSERT_TRUE(gateway.waitForLookups(3));
    EXPECT_TRUE(worker->isRunning());
    worker->stop();
    ASSERT_TRUE(worker->wait(kEndBound));
}

TEST_F(PendingWorkerTest, StoppedWorkerStartsAgain)
{
    GatedGateway gateway;
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("again"));
    database.store(row);

    auto worker = makeWorker(gateway);
    for (int round = 1; round <= 3; ++round) {
        worker->start();
        ASSERT_TRUE(gateway.waitForLookups(round));
        worker->stop();
        ASSERT_TRUE(worker->wait(kEndBound));
    }
    EXPECT_EQ(gateway.lookups(), 3);
}

TEST_F(PendingWorkerTest, StopRightAfterStartIsNotLost)
{
    GatedGateway gateway;
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("early"));
    database.store(row);

    auto worker = makeWorker(gateway); // a lost stop would leave it waiting 120000 ms
    for (int round = 0; round < 20; ++round) {
        worker->start();
        worker->stop();
        ASSERT_TRUE(worker->wait(kEndBound)) << "round " << round;
        EXPECT_FALSE(worker->isProcessing());
    }
}

TEST_F(PendingWorkerTest, DestroyingARunningWorkerEndsItsThread)
{
    GatedGateway gateway;
    Entities::Transaction row = pendingRow(OperationStatus::PENDING, QStringLiteral("destroyed"));
    database.store(row);

    auto worker = makeWorker(gateway);
    worker->start();
    ASSERT_TRUE(gateway.waitForLookups(1));
    QElapsedTimer timer;
    timer.start();
    worker.reset();
    EXPECT_LT(timer.elapsed(), qint64(kEndBound));
}

} // namespace
