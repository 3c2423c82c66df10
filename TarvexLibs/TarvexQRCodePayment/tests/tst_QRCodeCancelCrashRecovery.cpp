// A PIX sale's cancellation cut off before its outcome was stored: the program killed while the
// QR-code gateway's answer was held after the refund (the database as that moment left it), the
// answer lost, or the refund still waiting when the cancellation stopped following it. The row
// carries its mark from before the gateway was asked; the settlement passes (the next start's and
// every later one) ask the QR-code gateway, never the card gateway, and write what it holds.
//
// A PIX sale cut off the same way (killed while its QR code waited, or while it cancelled its unpaid
// charge) was never told approved: the passes cancel its charge, paid or not, and store it so; a
// pass never touches a sale whose payment still runs. Nor is a sale told approved whose paid charge
// the database would not store: it ends -2001, its charge refunded once, as the passes would.

#include "QRCodeTestSupport.h"

#include "TarvexQRCodePayment/Controller/Gateway/StatefulQRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include "TarvexCommon/Enums/ChargeStatus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace tarvex;
using namespace tarvex::test::qr;

namespace {

// The simulated QR-code gateway as the terminal reaches it: every call counted, and the line may
// lose an answer (after the gateway acted), drop a cancellation before it reaches the gateway, or
// show a refund that still waits.
class QRCodeLine : public IQRCodeGateway
{
public:
    explicit QRCodeLine(std::shared_ptr<StatefulQRCodeGatewaySimulator> gateway) : gateway(std::move(gateway)) {}

    QRCodeResponse chargeCreate(const QRCodePayRequest &request) override
    {
        if (cut)
            return {};
        return gateway->chargeCreate(request);
    }
    QRCodeResponse chargeStatus(const QString &chargeId) override
    {
        ++statuses;
        if (loseStatus || cut)
            return {};
        return waiting(gateway->chargeStatus(chargeId));
    }
    QRCodeResponse chargeCancel(const QRCodeCancelRequest &request) override
    {
        if (cut)
            return {};
        ++cancels;
        if (dropCancel)
            return {};
        QRCodeResponse answer = gateway->chargeCancel(request);
        if (loseCancel)
            return {};
        return waiting(answer);
    }

    std::shared_ptr<StatefulQRCodeGatewaySimulator> gateway;
    std::atomic<int> statuses{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> loseStatus{false};
    std::atomic<bool> dropCancel{false};
    std::atomic<bool> loseCancel{false};
    std::atomic<bool> refundWaits{false};
    // The program has ended: nothing it sends reaches the gateway any more.
    std::atomic<bool> cut{false};

private:
    QRCodeResponse waiting(QRCodeResponse answer) const
    {
        if (refundWaits && answer.charge) {
            answer.charge = std::make_shared<Charge>(*answer.charge);
            answer.charge->chargeStatus = ChargeStatus::PENDING;
            answer.charge->transaction.transactionStatus = QRCodeGatewayDataContracts::TransactionResult::PendingCancel;
            answer.charge->transaction.isCanceled = false;
        }
        return answer;
    }
};

// Another program on the database file: one statement run on a connection of its own, or a write
// transaction held while the object lives.
class AnotherProgram
{
public:
    explicit AnotherProgram(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~AnotherProgram()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (m_holding)
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    AnotherProgram(const AnotherProgram &) = delete;
    AnotherProgram &operator=(const AnotherProgram &) = delete;

    bool run(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return m_open && query.exec(statement);
    }
    bool holdWrites() { return m_holding = run(QStringLiteral("BEGIN IMMEDIATE")); }

private:
    const QString m_name = QStringLiteral("another-program");
    bool m_open = false;
    bool m_holding = false;
};

// The card gateway of the settlement worker, which knows nothing of QR-code charges.
class CardGateway : public GatewaySimulator
{
public:
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &id) override
    {
        ++lookups;
        return GatewaySimulator::getChargeByMerchantTransactionId(id);
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &id) override
    {
        ++lookups;
        return GatewaySimulator::getChargeById(id);
    }
    std::atomic<int> lookups{0};
};

class QRCodeCancelCrashRecovery : public QRDatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QRDatabaseTest::SetUp());
        storeSchemes({scheme(AcquirerEnum::VEVUVOZI, 1, 60, false)});
        card->setSleeper([](int) {});
        makeFacade();
    }

    void TearDown() override
    {
        if (worker) {
            worker->stop();
            worker->wait();
            worker.reset();
        }
        facade.reset();
        QRDatabaseTest::TearDown();
    }

    // The screens' facade over the current database: one second of a scheme lasts a millisecond,
    // and no pause waits.
    void makeFacade()
    {
        facade = std::make_unique<QRCodeFacade>(QRCodeFacadeParameters{line, host, device, unitOfWork});
        QRCodeTiming timing;
        timing.sleep = [](std::chrono::milliseconds) {};
        timing.second = std::chrono::milliseconds(1);
        facade->setTiming(timing);
    }

    // A PIX sale the customer paid, stored as its payment leaves it; its NSU.
    QString paidSale()
    {
        QRCodePayRequest request;
        request.amount = 4990;
        request.paymentType = PaymentType::PIX;
        request.acquirer = AcquirerEnum::VEVUVOZI;
        request.merchantChargeId = QStringLiteral("mc-pix");
        const QRCodeResponse created = simulator->chargeCreate(request);
        EXPECT_TRUE(created.charge);
        if (!created.charge)
            return {};
        chargeId = created.charge->id;
        EXPECT_TRUE(simulator->payCharge(chargeId));
        Entities::Transaction row;
        QRCodePayment::Mapping::toTransactionEntity(*simulator->chargeStatus(chargeId).charge, row);
        EXPECT_TRUE(unitOfWork->Transactions()->insert(row));
        return created.charge->nsu;
    }

    QRCodeResponse cancel(const QString &nsu)
    {
        QRCodeCancelRequest request;
        request.nsu = nsu;
        return facade->cancel(request);
    }

    ChargeStatus::CODE atTheGateway() const { return simulator->chargeStatus(chargeId).charge->chargeStatus; }

    Entities::Transaction onlyRow() const
    {
        const std::vector<Entities::Transaction> stored = rows();
        EXPECT_EQ(stored.size(), 1u);
        return stored.empty() ? Entities::Transaction() : stored.front();
    }

    // The program started again on the database `path`, with a new facade; its settlement is
    // started apart (startSettlement), as the start's initialisation starts it.
    void startAgainOn(const QString &path)
    {
        facade.reset();
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        UnitOfWork::setDbPath(path);
        ConfigRepository::clearCache();
        unitOfWork = std::make_shared<UnitOfWork>();
        makeFacade();
    }

    // The settlement worker of the payment library, with the facade's settlement of QR-code rows.
    void startSettlement()
    {
        worker = std::make_unique<PendingTransactionsWorker>(*card, *unitOfWork, TmsDataContracts::EmvTablesResponse());
        worker->setWaitTime(5);
        worker->setQRCodeSettlement(facade->cancelationSettlement());
        worker->start();
    }

    // The worker ends once no row is left for it.
    bool settlementEnded() { return worker->wait(QDeadlineTimer(30000)); }

    std::shared_ptr<StatefulQRCodeGatewaySimulator> simulator = std::make_shared<StatefulQRCodeGatewaySimulator>(700000001);
    std::shared_ptr<QRCodeLine> line = std::make_shared<QRCodeLine>(simulator);
    std::shared_ptr<CardGateway> card = std::make_shared<CardGateway>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<PaymentDeviceSimulator> device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    std::unique_ptr<QRCodeFacade> facade;
    std::unique_ptr<PendingTransactionsWorker> worker;
    QString chargeId;
};

// Killed while the gateway's answer is held after it refunded: the database as that moment left
// it shows the sale paid, with its mark. The next start's settlement asks the QR-code gateway (the
// card gateway is never asked) and stores the sale cancelled, as the gateway holds it; the lists
// show it, and a new cancellation is told it was cancelled without a second refund.
TEST_F(QRCodeCancelCrashRecovery, ACancellationCutOffAfterTheGatewayRefundedIsSettledByTheNextStart)
{
    const QString nsu = paidSale();
    ASSERT_FALSE(nsu.isEmpty());
    const QString hold = m_databaseDir.filePath(QStringLiteral("answer-may-go"));
    const QString crashed = m_databaseDir.filePath(QStringLiteral("crashed.db"));
    simulator->setCancelationAnswerHold(hold);
    QRCodeResponse cutOff;
    std::unique_ptr<QThread> cancelling(QThread::create([&] { cutOff = cancel(nsu); }));
    cancelling->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atTheGateway() == ChargeStatus::CANCELED; }, 30000));
    // The program ends here: what it had written is what the next start finds.
    ASSERT_TRUE(QFile::copy(UnitOfWork::dbPath(), crashed));
    {
        QFile release(hold);
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(cancelling->wait(QDeadlineTimer(30000)));
    EXPECT_TRUE(cutOff.success) << "the cancellation that was not cut off ends cancelled";
    EXPECT_EQ(line->cancels.load(), 1);

    startAgainOn(crashed);
    {
        const Entities::Transaction asLeft = onlyRow();
        EXPECT_FALSE(asLeft.getisCanceled()) << "the outcome was never written";
        EXPECT_EQ(asLeft.getchargeStatus(), ChargeStatus::AUTHORIZED);
        EXPECT_TRUE(asLeft.getcancelationSent()) << "marked before the gateway was asked";
    }
    startSettlement();
    ASSERT_TRUE(settlementEnded());
    EXPECT_EQ(card->lookups.load(), 0) << "the card gateway knows nothing of a QR-code charge";
    EXPECT_GE(line->statuses.load(), 1);
    const Entities::Transaction settled = onlyRow();
    EXPECT_TRUE(settled.getisCanceled());
    EXPECT_EQ(settled.getchargeStatus(), ChargeStatus::CANCELED);
    EXPECT_FALSE(settled.getcancelationSent());
    const std::vector<Entities::Transaction> listed =
        unitOfWork->Transactions()->getPaginated(1, 10, std::nullopt, std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].getisCanceled());

    const QRCodeResponse again = cancel(nsu);
    ASSERT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(again.errors[0].errorCode, -1950) << again.errors[0].description.toStdString();
    EXPECT_EQ(line->cancels.load(), 1) << "the customer is refunded once";
}

// A cancellation that ends without the gateway's word leaves its sale, still shown paid, to the
// settlement passes: its answer lost after the refund (-1957), the refund still waiting when the
// cancellation stopped following it, or the request lost before the gateway. A pass that gets no
// answer (or a refund still waiting) leaves the mark for a later one, which writes what the gateway
// then holds: cancelled, or still paid with the mark cleared.
TEST_F(QRCodeCancelCrashRecovery, ACancellationLeftWithoutTheGatewaysWordIsSettledByALaterPass)
{
    const struct
    {
        const char *name;
        std::atomic<bool> QRCodeLine::*fault;
        std::optional<int> errorCode;
        std::atomic<bool> QRCodeLine::*passFault;
        bool refunded;
    } cases[] = {
        {"answer lost after the refund", &QRCodeLine::loseCancel, -1957, &QRCodeLine::loseStatus, true},
        {"refund still waiting at the end of the waiting time", &QRCodeLine::refundWaits, std::nullopt,
         &QRCodeLine::refundWaits, true},
        {"request lost before the gateway", &QRCodeLine::dropCancel, -1957, &QRCodeLine::loseStatus, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unitOfWork->Transactions()->deleteAll({QStringLiteral("WHERE 1"), {}}));
        line->cancels = 0;
        line->statuses = 0;
        const QString nsu = paidSale();
        ASSERT_FALSE(nsu.isEmpty());

        (*line).*c.fault = true;
        const QRCodeResponse answer = cancel(nsu);
        (*line).*c.fault = false;
        EXPECT_FALSE(answer.charge && answer.charge->transaction.isCanceled) << "not told it was cancelled";
        if (c.errorCode) {
            ASSERT_EQ(answer.errors.size(), 1u);
            EXPECT_EQ(answer.errors[0].errorCode, *c.errorCode);
        }
        EXPECT_EQ(atTheGateway(), c.refunded ? ChargeStatus::CANCELED : ChargeStatus::AUTHORIZED);
        Entities::Transaction row = onlyRow();
        EXPECT_FALSE(row.getisCanceled());
        EXPECT_TRUE(row.getcancelationSent()) << "left to the settlement";

        // A pass without the gateway's word keeps the mark.
        (*line).*c.passFault = true;
        const int before = line->statuses;
        startSettlement();
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->statuses > before + 1; }, 30000));
        row = onlyRow();
        EXPECT_FALSE(row.getisCanceled());
        EXPECT_TRUE(row.getcancelationSent());
        // A later pass gets it.
        (*line).*c.passFault = false;
        ASSERT_TRUE(settlementEnded());
        worker.reset();
        EXPECT_EQ(card->lookups.load(), 0);
        row = onlyRow();
        EXPECT_EQ(row.getisCanceled(), c.refunded);
        EXPECT_EQ(row.getchargeStatus(), c.refunded ? ChargeStatus::CANCELED : ChargeStatus::AUTHORIZED);
        EXPECT_FALSE(row.getcancelationSent());

        // A cancellation sent again is told it was cancelled; one that never reached the gateway is
        // made now, once.
        const QRCodeResponse again = cancel(nsu);
        if (c.refunded) {
            ASSERT_EQ(again.errors.size(), 1u);
            EXPECT_EQ(again.errors[0].errorCode, -1950);
        } else {
            EXPECT_TRUE(again.success);
            EXPECT_TRUE(onlyRow().getisCanceled());
            EXPECT_FALSE(onlyRow().getcancelationSent());
        }
        EXPECT_EQ(line->cancels.load(), c.refunded ? 1 : 2);
    }
}

// PIX sales over the screens' facade: the QR code waits long enough (a minute of the scheme) for a
// test to act while it is shown.
class QRCodeSaleCrashRecovery : public QRCodeCancelCrashRecovery
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QRCodeCancelCrashRecovery::SetUp());
        storeSchemes({scheme(AcquirerEnum::VEVUVOZI, 1, 60000, false)});
    }

    void TearDown() override
    {
        if (selling) {
            line->cut = true;
            selling->wait();
        }
        QRCodeCancelCrashRecovery::TearDown();
    }

    // Each row sells on a database of its own, over a gateway line of its own.
    void startRun(int run)
    {
        startAgainOn(m_databaseDir.filePath(QStringLiteral("run-%1.db").arg(run)));
        storeSchemes({scheme(AcquirerEnum::VEVUVOZI, 1, 60000, false)});
        line = std::make_shared<QRCodeLine>(simulator);
        makeFacade();
    }

    // Starts a PIX sale on a thread of its own, as the screens run it, and waits until its QR code
    // is shown (its row stored); the charge's id.
    QString sellUntilTheQRCodeShows(std::shared_ptr<QRCodePayAbort> abort = nullptr)
    {
        selling.reset(QThread::create([this, abort] {
            QRCodePayRequest request;
            request.amount = 4990;
            request.paymentType = PaymentType::PIX;
            request.acquirer = AcquirerEnum::VEVUVOZI;
            request.merchantChargeId = QStringLiteral("mc-pix");
            sold = facade->pay(request, abort);
        }));
        auto shown = std::make_shared<std::atomic<bool>>(false);
        QObject::connect(
            facade.get(), &QRCodeFacade::qrCodeGenerated, facade.get(), [shown](const QString &) { *shown = true; },
            Qt::DirectConnection);
        selling->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *shown || selling->isFinished(); }, 30000));
        const std::vector<Entities::Transaction> stored = rows();
        EXPECT_EQ(stored.size(), 1u);
        chargeId = stored.empty() ? QString() : stored.front().gettransactionId();
        return chargeId;
    }

    bool saleEnded() { return selling->wait(QDeadlineTimer(30000)); }

    // One settlement pass of this run, on the test's thread.
    void onePass()
    {
        PendingTransactionsWorker pass(*card, *unitOfWork, TmsDataContracts::EmvTablesResponse());
        pass.setQRCodeSettlement(facade->cancelationSettlement());
        pass.updatePendingTransactionsList();
        pass.processPendingTransactions();
    }

    std::unique_ptr<QThread> selling;
    QRCodeResponse sold;
};

// Killed while the QR code waited (the database as that moment left it: the row stored waiting),
// then the customer pays or not, or the gateway ends the charge (the sale was cancelling its unpaid
// charge when it was killed). The next start's settlement cancels a charge that waits or was paid
// (the point of sale was never told it was approved), once, and stores every one cancelled, as
// the gateway holds it; the lists show it so, and the card gateway is never asked.
TEST_F(QRCodeSaleCrashRecovery, APixSaleCutOffWhileItsQRCodeWaitedIsCancelledByTheNextStart)
{
    enum class Then { NobodyPays, TheCustomerPays, TheGatewayEndsIt };
    const struct
    {
        const char *name;
        Then then;
        int cancelsSent;
    } cases[] = {
        {"nobody pays", Then::NobodyPays, 1},
        {"the customer pays before the start", Then::TheCustomerPays, 1},
        {"its unpaid charge was being cancelled", Then::TheGatewayEndsIt, 0},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startRun(++run);
        ASSERT_FALSE(sellUntilTheQRCodeShows().isEmpty());
        // The program ends here: what it had written is what the next start finds.
        const QString crashed = m_databaseDir.filePath(QStringLiteral("crashed-%1.db").arg(run));
        ASSERT_TRUE(QFile::copy(UnitOfWork::dbPath(), crashed));
        line->cut = true;
        ASSERT_TRUE(saleEnded());
        selling.reset();
        EXPECT_EQ(atTheGateway(), ChargeStatus::PENDING) << "nothing of the ended program reached the gateway";
        if (c.then == Then::TheCustomerPays)
            ASSERT_TRUE(simulator->payCharge(chargeId));
        if (c.then == Then::TheGatewayEndsIt) {
            QRCodeCancelRequest request;
            request.transactionId = chargeId;
            ASSERT_TRUE(simulator->chargeCancel(request).charge);
        }

        line = std::make_shared<QRCodeLine>(simulator);
        startAgainOn(crashed);
        {
            const Entities::Transaction asLeft = onlyRow();
            EXPECT_EQ(asLeft.getchargeStatus(), ChargeStatus::PENDING);
            EXPECT_FALSE(asLeft.getisCanceled());
            EXPECT_TRUE(asLeft.getcancelationSent()) << "marked when it was stored";
        }
        startSettlement();
        ASSERT_TRUE(settlementEnded());
        worker.reset();
        EXPECT_EQ(card->lookups.load(), 0) << "the card gateway knows nothing of a QR-code charge";
        EXPECT_EQ(line->cancels.load(), c.cancelsSent);
        EXPECT_EQ(atTheGateway(), ChargeStatus::CANCELED);
        const Entities::Transaction settled = onlyRow();
        EXPECT_TRUE(settled.getisCanceled());
        EXPECT_EQ(settled.getchargeStatus(), ChargeStatus::CANCELED);
        EXPECT_FALSE(settled.getcancelationSent());
        EXPECT_TRUE(unitOfWork->Transactions()->getUnsettled().empty());
        const std::vector<Entities::Transaction> listed =
            unitOfWork->Transactions()->getPaginated(1, 10, std::nullopt, std::nullopt);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].getisCanceled());
        EXPECT_EQ(listed[0].getchargeStatus(), ChargeStatus::CANCELED);

        // A later pass finds nothing more to do: the customer is refunded once.
        onePass();
        EXPECT_EQ(line->cancels.load(), c.cancelsSent);
    }
}

// A pass of the running program leaves a PIX sale whose QR code is shown to its payment: paid, the
// sale is approved and stands. A sale that ends with its unpaid charge still payable (its
// cancellation lost) leaves its row marked, and a later pass cancels that charge.
TEST_F(QRCodeSaleCrashRecovery, APassLeavesARunningPixSaleAloneAndWithdrawsTheChargeItCouldNotCancel)
{
    const struct
    {
        const char *name;
        bool paid;
    } cases[] = {
        {"the customer pays", true},
        {"the operator aborts and the cancellation is lost", false},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startRun(++run);
        const auto abort = std::make_shared<QRCodePayAbort>();
        ASSERT_FALSE(sellUntilTheQRCodeShows(abort).isEmpty());

        onePass();
        EXPECT_EQ(line->cancels.load(), 0) << "the running sale owns its charge";
        EXPECT_EQ(atTheGateway(), ChargeStatus::PENDING);
        EXPECT_EQ(onlyRow().getchargeStatus(), ChargeStatus::PENDING);

        if (c.paid) {
            ASSERT_TRUE(simulator->payCharge(chargeId));
        } else {
            line->dropCancel = true;
            EXPECT_EQ(abort->abort(), std::optional<bool>(false)) << "the charge is still payable";
        }
        ASSERT_TRUE(saleEnded());
        selling.reset();
        line->dropCancel = false;
        EXPECT_EQ(sold.success, c.paid);
        Entities::Transaction row = onlyRow();
        EXPECT_EQ(row.getchargeStatus(), c.paid ? ChargeStatus::AUTHORIZED : ChargeStatus::PENDING);
        EXPECT_EQ(row.getcancelationSent(), !c.paid) << "marked while its charge may still be paid";

        onePass();
        EXPECT_EQ(card->lookups.load(), 0);
        EXPECT_EQ(atTheGateway(), c.paid ? ChargeStatus::AUTHORIZED : ChargeStatus::CANCELED);
        row = onlyRow();
        EXPECT_EQ(row.getisApproved(), c.paid);
        EXPECT_EQ(row.getisCanceled(), !c.paid);
        EXPECT_FALSE(row.getcancelationSent());
        EXPECT_EQ(line->cancels.load(), c.paid ? 0 : 2);
    }
}

// The customer pays while the database will not take the paid charge: another program holds it for
// writing past SQLite's wait, or it refuses that write (a full disk, an I/O error). The sale is not
// told approved (-2001, no approved charge, no receipt) and its charge is refunded at once; the
// row, marked since its QR code showed, is stored cancelled as soon as the database takes a write
// (the refund's own, or the next pass's). A refund the gateway refuses (the charge answered still
// paid) leaves the row marked, even though the database takes writes again by then, and the next
// pass refunds the charge. The customer is refunded once.
TEST_F(QRCodeSaleCrashRecovery, APaidPixSaleWhoseOutcomeCannotBeStoredIsNotToldApprovedAndRefundedOnce)
{
    enum class Refusal { WritesHeld, PaidChargeRefused, WritesHeldUntilTheRefundIsRefused };
    const struct
    {
        const char *name;
        Refusal refusal;
        bool refundStoredAtOnce;
    } cases[] = {
        {"another program holds the database for writing", Refusal::WritesHeld, false},
        {"the database refuses to store the paid charge", Refusal::PaidChargeRefused, true},
        {"another program holds the database until the gateway refuses the refund",
         Refusal::WritesHeldUntilTheRefundIsRefused, false},
    };
    host->canPrint = true;
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startRun(++run);
        const bool refundRefused = c.refusal == Refusal::WritesHeldUntilTheRefundIsRefused;
        const QString hold = m_databaseDir.filePath(QStringLiteral("refund-answer-may-go-%1").arg(run));
        simulator->setPaidChargeRefundRefused(refundRefused);
        simulator->setCancelationAnswerHold(refundRefused ? hold : QString());
        // The sale's connection, opened from now on, gives up on a lock at once.
        DatabaseAccessManager::instance().setBusyTimeout(0);
        ASSERT_FALSE(sellUntilTheQRCodeShows().isEmpty());
        {
            std::optional<AnotherProgram> other(std::in_place, UnitOfWork::dbPath());
            if (c.refusal == Refusal::PaidChargeRefused)
                ASSERT_TRUE(other->run(QStringLiteral("CREATE TRIGGER refuse_paid BEFORE UPDATE ON Transactions WHEN "
                                                      "NEW.chargeStatus = %1 BEGIN SELECT RAISE(ABORT, 'disk I/O "
                                                      "error'); END")
                                           .arg(int(ChargeStatus::AUTHORIZED))));
            else
                ASSERT_TRUE(other->holdWrites());
            ASSERT_TRUE(simulator->payCharge(chargeId));
            if (refundRefused) {
                // The other program lets go while the gateway answers the refund: from then on the
                // database would take any write of the sale.
                ASSERT_TRUE(QTest::qWaitFor([&] { return line->cancels > 0 || selling->isFinished(); }, 30000));
                other.reset();
                QFile release(hold);
                ASSERT_TRUE(release.open(QIODevice::WriteOnly));
            }
            ASSERT_TRUE(saleEnded());
            selling.reset();
        }
        DatabaseAccessManager::instance().setBusyTimeout(-1);
        simulator->setPaidChargeRefundRefused(false);

        EXPECT_FALSE(sold.charge && sold.charge->transaction.isApproved) << "told approved";
        EXPECT_FALSE(sold.success);
        ASSERT_EQ(sold.errors.size(), 1u);
        EXPECT_EQ(sold.errors[0].errorCode, -2001);
        EXPECT_TRUE(host->printed.isEmpty()) << "a receipt as approved";
        EXPECT_EQ(atTheGateway(), refundRefused ? ChargeStatus::AUTHORIZED : ChargeStatus::CANCELED)
            << "the payment is given back at once unless the gateway refuses";
        EXPECT_EQ(line->cancels.load(), 1);
        Entities::Transaction row = onlyRow();
        EXPECT_EQ(row.getchargeStatus(), c.refundStoredAtOnce ? ChargeStatus::CANCELED : ChargeStatus::PENDING);
        EXPECT_EQ(row.getcancelationSent(), !c.refundStoredAtOnce) << "left to the settlement";

        onePass();
        EXPECT_EQ(card->lookups.load(), 0);
        row = onlyRow();
        EXPECT_EQ(row.getchargeStatus(), ChargeStatus::CANCELED);
        EXPECT_TRUE(row.getisCanceled());
        EXPECT_FALSE(row.getcancelationSent());
        EXPECT_TRUE(unitOfWork->Transactions()->getUnsettled().empty());
        EXPECT_EQ(atTheGateway(), ChargeStatus::CANCELED);
        const int cancelsSent = refundRefused ? 2 : 1;
        EXPECT_EQ(line->cancels.load(), cancelsSent) << "the pass refunds a refund refused";
        // A later pass finds nothing more to do: the customer is refunded once.
        onePass();
        EXPECT_EQ(line->cancels.load(), cancelsSent);
    }
}

} // namespace
