// Recovery after a crash in the middle of a sale: a child process stores the sale's row, sends
// the charge and is killed before any answer. A new facade on that database initialises, and its
// settlement worker settles the row according to what the gateway says of the charge.

#include "CancelChainFixtures.h"
#include "FacadeTestSupport.h"
#include "RecordingPaymentDevice.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace facadetest;

namespace {

// What the gateway says of the crashed sale's charge, and what it was asked.
class SettlementGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &id) override
    {
        {
            std::lock_guard lock(mutex);
            lookedUp << id;
        }
        GatewayDataContracts::ChargeResponse answer = lookup();
        // The gateway's lookup answers the charge asked for, under its merchant transaction id.
        if (answer.charge)
            answer.charge->transactions.merchantTransactionId = id;
        ++lookups;
        return answer;
    }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        reversals.push_back(request.contract.reversionReason);
        return GatewaySimulator::chargeReversal(request);
    }
    std::function<GatewayDataContracts::ChargeResponse()> lookup;
    std::mutex mutex;
    QStringList lookedUp;
    std::atomic<int> lookups{0};
    std::vector<ReversionReason::CODE> reversals;
};

GatewayDataContracts::ChargeResponse chargeAnswer(bool needCompletion,
                                                   GatewayDataContracts::TransactionResult::CODE status)
{
    GatewayDataContracts::ChargeResponse answer = GatewaySimulator().getDefaultChargeResponse();
    answer.charge->chargeStatus = ChargeStatus::AUTHORIZED;
    answer.charge->transactions.needCompletion = needCompletion;
    answer.charge->transactions.transactionStatus = status;
    // Of today: within the confirmation period of the acquirer.
    answer.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    return answer;
}

class PaymentFacadeCrashRecovery : public FacadeTestBase
{
protected:
    // Runs the child's sale on `database` and kills it once the charge is on its way; the
    // merchant transaction id of the charge.
    QString crashInTheMiddleOfASale(const QString &database, const QString &operation = QString())
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(CRASH_SALE_PATH), operation.isEmpty() ? QStringList{database}
                                                                       : QStringList{database, operation});
        EXPECT_TRUE(child.waitForStarted(10000));
        QByteArray said;
        while (!said.contains("CHARGE SENT") && !said.contains("FAILED") && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        child.kill(); // SIGKILL: nothing of the child's own clean-up runs
        child.waitForFinished(10000);
        EXPECT_TRUE(said.contains("CHARGE SENT")) << said.toStdString();
        const qsizetype at = said.indexOf("CHARGE SENT ");
        return QString::fromLatin1(said.mid(at + 12).split('\n').value(0)).trimmed();
    }

    // A copy of the crashed database for one case, made the database of the units of work
    // built from now on.
    void useCopyOf(const QString &crashed, const QString &name)
    {
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        const QString copy = m_dir.filePath(name + QStringLiteral(".db"));
        ASSERT_TRUE(QFile::copy(crashed, copy));
        UnitOfWork::setDbPath(copy);
        ConfigRepository::clearCache();
        unitOfWork = std::make_shared<UnitOfWork>();
    }

    // Initialises a new facade on the current database and lets its worker finish one pass.
    void recoverWith(const std::shared_ptr<SettlementGateway> &settlement)
    {
        settlement->setSleeper([](int) {});
        gateway = settlement;
        script.connectDevice = device;
        facade = std::make_unique<PaymentFacade>(parameters(), std::make_shared<ConnectOnlyFactory>(parameters(), script));
        facade->setSleeper([](int) {});
        ASSERT_TRUE(facade->init(initRequest()).success);
        finishPass(*settlement, 1);
    }

    // One case of a settlement table: a copy of the crashed database whose row is stored as
    // `storedAs`, recovered by a new facade whose gateway answers the lookup with `answer`.
    void settleCopy(const QString &crashed, const QString &name, OperationStatus::CODE storedAs,
                    const std::function<GatewayDataContracts::ChargeResponse()> &answer,
                    std::shared_ptr<SettlementGateway> &settlement)
    {
        facade.reset();
        useCopyOf(crashed, name);
        if (storedAs != OperationStatus::PENDING) {
            Entities::Transaction row = rows()[0];
            row.setoperationStatus(storedAs);
            ASSERT_TRUE(unitOfWork->Transactions()->update(row));
        }
        settlement = std::make_shared<SettlementGateway>();
        settlement->lookup = answer;
        recoverWith(settlement);
    }

    // Waits until the worker's pass has asked the gateway `lookups` times in all, then stops it;
    // a stop lets the running pass end.
    void finishPass(SettlementGateway &settlement, int lookups)
    {
        for (int i = 0; i < 2000 && settlement.lookups < lookups; ++i)
            QThread::msleep(10);
        ASSERT_GE(settlement.lookups, lookups);
        auto worker = facade->pendingTransactionsWorker();
        ASSERT_TRUE(worker);
        worker->stop();
        ASSERT_TRUE(worker->wait(20000));
    }

    std::vector<Entities::Transaction> rows() const { return unitOfWork->Transactions()->getAll({}); }

    QTemporaryDir m_dir;
};

TEST_F(PaymentFacadeCrashRecovery, WorkerSettlesTheRowAChargeLeftBehind)
{
    ASSERT_TRUE(m_dir.isValid());
    const QString crashed = m_dir.filePath(QStringLiteral("crashed.db"));
    const QString merchantTransactionId = crashInTheMiddleOfASale(crashed);
    ASSERT_FALSE(merchantTransactionId.isEmpty());

    // The row was stored before the charge went out.
    useCopyOf(crashed, QStringLiteral("as-left"));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].getoperationStatus(), OperationStatus::PENDING);
    EXPECT_EQ(rows()[0].getmerchantTransactionId(), merchantTransactionId);

    using Result = GatewayDataContracts::TransactionResult;
    const struct
    {
        const char *name;
        OperationStatus::CODE storedAs;
        std::function<GatewayDataContracts::ChargeResponse()> answer;
        std::optional<OperationStatus::CODE> settledAs; // nothing: the row is gone
        std::vector<ReversionReason::CODE> reversals;
    } cases[] = {
        {"charge stands", OperationStatus::PENDING, [] { return chargeAnswer(false, Result::Captured); },
         OperationStatus::PROCESSED, {}},
        {"needs completion", OperationStatus::PENDING, [] { return chargeAnswer(true, Result::Captured); },
         OperationStatus::PENDING_CONFIRMATION, {}},
        {"pending referral", OperationStatus::PENDING, [] { return chargeAnswer(false, Result::PendingReferral); },
         OperationStatus::PROCESSED, {ReversionReason::CODE(6)}},
        {"failed lookup", OperationStatus::PENDING, [] { return GatewayDataContracts::ChargeResponse(); },
         OperationStatus::PENDING, {}},
        {"left owing a reversal", OperationStatus::PENDING_REVERSAL,
         [] { return chargeAnswer(false, Result::Captured); }, OperationStatus::PROCESSED, {ReversionReason::CODE(3)}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SettlementGateway> settlement;
        ASSERT_NO_FATAL_FAILURE(
            settleCopy(crashed, QStringLiteral("case-%1").arg(++n), c.storedAs, c.answer, settlement));

        EXPECT_EQ(settlement->lookedUp, QStringList{merchantTransactionId});
        EXPECT_EQ(settlement->reversals, c.reversals);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].getoperationStatus(), *c.settledAs);
    }

    // The charge awaiting completion is then confirmed by the host.
    facade.reset();
    useCopyOf(crashed, QStringLiteral("confirmed"));
    auto settlement = std::make_shared<SettlementGateway>();
    settlement->lookup = [] { return chargeAnswer(true, Result::Captured); };
    recoverWith(settlement);
    ASSERT_EQ(rows()[0].getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    const LibDataContracts::ConfirmResponse confirmed = facade->confirm(rows()[0].getchargeNsu());
    EXPECT_TRUE(confirmed.success) << (confirmed.errors.empty() ? 0 : confirmed.errors[0].errorCode);
    EXPECT_EQ(rows()[0].getoperationStatus(), OperationStatus::PROCESSED);

    // Unknown to the gateway: kept while the charge may still be on its way, removed once the
    // gateway's request time-out has passed.
    facade.reset();
    useCopyOf(crashed, QStringLiteral("unknown"));
    settlement = std::make_shared<SettlementGateway>();
    settlement->lookup = [] {
        GatewayDataContracts::ChargeResponse answer;
        answer.success = true;
        return answer;
    };
    recoverWith(settlement);
    EXPECT_EQ(rows().size(), 1u) << "a young row is kept";
    auto worker = facade->pendingTransactionsWorker();
    worker->setRequestTimeout(0);
    worker->start();
    finishPass(*settlement, 2);
    EXPECT_TRUE(rows().empty()) << "an old unknown row is removed";
}

// A pre-authorisation crashed the same way: the hold it may have placed is released when the
// row owes its reversal, and stands when the row was only waiting for its answer.
TEST_F(PaymentFacadeCrashRecovery, WorkerSettlesThePreAuthorisationAChargeLeftBehind)
{
    ASSERT_TRUE(m_dir.isValid());
    const QString crashed = m_dir.filePath(QStringLiteral("crashed-pre-authorisation.db"));
    const QString merchantTransactionId = crashInTheMiddleOfASale(crashed, QStringLiteral("pre-authorisation"));
    ASSERT_FALSE(merchantTransactionId.isEmpty());

    auto preAuthorized = [] {
        GatewayDataContracts::ChargeResponse answer = chargeAnswer(false, GatewayDataContracts::TransactionResult::Captured);
        answer.charge->chargeStatus = ChargeStatus::PRE_AUTHORIZED;
        return answer;
    };
    const struct
    {
        const char *name;
        OperationStatus::CODE storedAs;
        std::function<GatewayDataContracts::ChargeResponse()> answer;
        OperationStatus::CODE settledAs;
        std::vector<ReversionReason::CODE> reversals;
    } cases[] = {
        {"pre-authorisation stands", OperationStatus::PENDING, preAuthorized, OperationStatus::PROCESSED, {}},
        {"pre-authorisation left owing a reversal", OperationStatus::PENDING_REVERSAL, preAuthorized,
         OperationStatus::PROCESSED, {ReversionReason::CODE(3)}},
        {"failed lookup", OperationStatus::PENDING_REVERSAL, [] { return GatewayDataContracts::ChargeResponse(); },
         OperationStatus::PENDING_REVERSAL, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        facade.reset();
        useCopyOf(crashed, QStringLiteral("pre-authorisation-as-left-%1").arg(n + 1));
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].getoperationStatus(), OperationStatus::PENDING);
        std::shared_ptr<SettlementGateway> settlement;
        ASSERT_NO_FATAL_FAILURE(settleCopy(crashed, QStringLiteral("pre-authorisation-%1").arg(++n), c.storedAs,
                                           c.answer, settlement));

        EXPECT_EQ(settlement->lookedUp, QStringList{merchantTransactionId});
        EXPECT_EQ(settlement->reversals, c.reversals);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].getoperationStatus(), c.settledAs);
    }
}

// A cancellation of a confirmed sale cut off right after the gateway made it: the database as a
// crash at that moment leaves it (copied as the gateway answers, before the chain writes its
// outcome). The next start's settlement looks the charge up and writes what the gateway holds; a
// reversal of the sale is then told it was cancelled. Without the gateway's word the row keeps
// waiting for a later pass.
TEST_F(PaymentFacadeCrashRecovery, ACancellationCutOffAfterTheGatewayMadeItIsSettledByTheNextStart)
{
    ASSERT_TRUE(m_dir.isValid());
    const QString crashed = m_dir.filePath(QStringLiteral("crashed-cancelation.db"));
    Entities::Transaction confirmed = test::saleRow(test::kSaleNsu, OperationStatus::PROCESSED);
    ASSERT_TRUE(unitOfWork->Transactions()->insert(confirmed));

    // The gateway holds the sale confirmed and cancels it; the program ends as it answers.
    class CancellingGateway : public GatewaySimulator
    {
    public:
        explicit CancellingGateway(QString crashImage) : m_crashImage(std::move(crashImage)) {}
        GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &) override
        {
            EXPECT_TRUE(QFile::copy(UnitOfWork::dbPath(), m_crashImage));
            return test::cancelledAnswer();
        }

    private:
        QString m_crashImage;
    };
    auto cancelling = std::make_shared<CancellingGateway>(crashed);
    cancelling->setSleeper([](int) {});
    cancelling->setChargeResponse(test::chargeAnswer(test::saleCharge()));
    auto reader = std::make_shared<test::RecordingPaymentDevice>();
    reader->setCard(test::stripeCard());
    const TmsDataContracts::EmvTablesResponse tables = test::cancelTables();
    const TmsDataContracts::Merchant merchant;
    CancelOperation operation(reader, std::make_shared<test::ReceiptCallbacks>(), cancelling, *unitOfWork, tables,
                              merchant, {});
    ASSERT_TRUE(operation.process(test::cancelRequest(test::kSaleNsu)).canceled);
    ASSERT_TRUE(QFile::exists(crashed));

    useCopyOf(crashed, QStringLiteral("cancelation-as-left"));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(rows()[0].getisCanceled()) << "the outcome was never written";

    const auto cancelledCharge = [] {
        GatewayDataContracts::ChargeResponse answer;
        answer.success = true;
        answer.charge = test::cancelledAnswer().charge;
        return answer;
    };
    const auto standingCharge = [] { return test::chargeAnswer(test::saleCharge()); };
    const auto unknownCharge = [] {
        GatewayDataContracts::ChargeResponse answer;
        answer.success = true;
        return answer;
    };
    const struct
    {
        const char *name;
        std::function<GatewayDataContracts::ChargeResponse()> answer;
        bool cancelled;
        bool stillWaits;
    } cases[] = {
        {"cancelled at the gateway", cancelledCharge, true, false},
        {"still standing at the gateway", standingCharge, false, false},
        {"failed lookup", [] { return GatewayDataContracts::ChargeResponse(); }, false, true},
        // Cancelled by nobody: the confirmed sale stays in the records, although its row is years
        // older than the gateway's request time-out, after which an unfinished sale unknown to the
        // gateway is removed.
        {"not known to the gateway", unknownCharge, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SettlementGateway> settlement;
        ASSERT_NO_FATAL_FAILURE(settleCopy(crashed, QStringLiteral("cancelation-%1").arg(++n),
                                           OperationStatus::PENDING, c.answer, settlement));
        EXPECT_EQ(settlement->lookedUp, QStringList{QStringLiteral("1")});
        ASSERT_EQ(rows().size(), 1u);
        const Entities::Transaction row = rows()[0];
        EXPECT_EQ(row.getoperationStatus(), OperationStatus::PROCESSED);
        EXPECT_EQ(row.getisCanceled(), c.cancelled);
        EXPECT_EQ(row.getchargeStatus(), c.cancelled ? ChargeStatus::CANCELED : ChargeStatus::AUTHORIZED);
        EXPECT_EQ(row.getcancelationSent(), c.stillWaits);
        EXPECT_TRUE(settlement->reversals.empty());
        if (c.cancelled) {
            const LibDataContracts::CancelResponse reversal = facade->cancel(test::cancelRequest(test::kSaleNsu, true));
            ASSERT_EQ(reversal.errors.size(), 1u);
            EXPECT_EQ(reversal.errors[0].errorCode, -1950) << reversal.errors[0].description.toStdString();
        }
        if (c.stillWaits) {
            // A later pass looks again, and writes what the gateway then holds.
            settlement->lookup = cancelledCharge;
            auto worker = facade->pendingTransactionsWorker();
            worker->start();
            finishPass(*settlement, 2);
            EXPECT_TRUE(rows()[0].getisCanceled());
            EXPECT_FALSE(rows()[0].getcancelationSent());
        }
    }
}

} // namespace
