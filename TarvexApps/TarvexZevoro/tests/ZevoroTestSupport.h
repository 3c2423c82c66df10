/*
 * Lets tests of the user-interface objects run against a scripted payment facade and a database
 * file of their own. A test sets handlers and state on `FakeFacade`; the calls then record what
 * they were given and answer from the handler or with a fixed default. `DatabaseTest` points
 * `UnitOfWork` at a new file and clears what an earlier test may have left in caches and settings.
 * `DatabaseLock` holds a lock on such a file from a second connection, and `waitUntil` keeps
 * events running while other threads work.
 */
#pragma once

// A fake payment facade over a fresh database of its own, for the user-interface objects.

#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zevorotest {

// The initialisation of a terminal over the simulated terminal-management service.
inline tarvex::LibDataContracts::InitRequest simulatorInitRequest()
{
    tarvex::LibDataContracts::InitRequest init;
    init.activationCode = QStringLiteral("777777777");
    init.applicationToken = QStringLiteral("app-token");
    init.applicationName = QStringLiteral("TarvexTests");
    init.applicationVersion = QStringLiteral("1.0.0");
    return init;
}

// The shared pool sized as the program sizes it at start: a sale's task holds a pool thread while
// it waits for the operator, and on a one-CPU machine a pool sized by the CPUs alone would queue
// the abort meant to release it behind that very task.
inline void sizeTheSharedPoolAsTheProgramDoes()
{
    // One CPU gives 8 threads, sixteen give 16. The pool is global, so the size stays for the
    // tests that follow in the same process.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
}

// Runs the event loop until `done` holds or the bound passes.
inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    // The bound is counted at 2 per pass and not read from a clock: 20000 means 10000 passes,
    // however long the handlers in them take.
    for (int waited = 0; waited < boundMs; waited += 2) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // `processEvents` returns early when nothing is queued; the pause keeps the loop from
        // spinning while another thread works.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, since the last pass may have brought the result; with a bound of 0 it is the
    // one look taken.
    return done();
}

// Scripted answers of the facade's operations, recorded requests, and settable state. An
// operation without a script answers an empty success; a PIN-pad service without a script and
// without a device throws as the facade does (Exception -1000).
class FakeFacade : public tarvex::PaymentFacadePort
{
public:
    using InitRequest = tarvex::LibDataContracts::InitRequest;
    using InitResponse = tarvex::LibDataContracts::InitResponse;
    using PayRequest = tarvex::LibDataContracts::PayRequest;
    using PayResponse = tarvex::LibDataContracts::PayResponse;
    using CancelRequest = tarvex::LibDataContracts::CancelRequest;
    using CancelResponse = tarvex::LibDataContracts::CancelResponse;
    using ConfirmResponse = tarvex::LibDataContracts::ConfirmResponse;
    using ReportResponse = tarvex::LibDataContracts::ReportResponse;

    std::shared_ptr<tarvex::UnitOfWork> unitOfWork = std::make_shared<tarvex::UnitOfWork>();
    std::shared_ptr<tarvex::ITms> tms;
    std::shared_ptr<tarvex::IGateway> gateway;
    // Null means that no PIN pad is connected: `isDeviceConnected` and `requireDevice` go by this
    // pointer alone.
    std::shared_ptr<tarvex::IPaymentDevice> device;
    // Decides `isInitialized`. `init` fills neither this nor `initResponse`, so a test that needs
    // an initialised terminal sets them itself, in `onInit` for example.
    std::shared_ptr<tarvex::InitOperationResponse> initResult;
    std::shared_ptr<InitResponse> initResponse;
    // Raised and lowered by `pay`, which may run on a pool thread while another asks. A test can
    // also set it directly to have a payment in progress without calling `pay`.
    std::atomic<bool> payment{false};
    // The handlers run on the thread of the caller and nothing guards their assignment, so set
    // them before another thread can call the facade.
    std::function<InitResponse(const InitRequest &)> onInit;
    std::function<void(const InitRequest &)> onConnectDevice;
    std::function<tarvex::CheckEventEventCode::CODE(const tarvex::LibDataContracts::CheckEventRequest &)> onCheckEvent;
    std::function<void(const QString &)> onDisplay;
    std::function<void(const QString &)> onRemoveCard;
    std::function<QString(tarvex::GetClearDataMessageIndex::CODE, std::optional<quint8>, std::optional<quint8>)>
        onGetClearData;
    std::function<int(const QString &, const QStringList &, quint8)> onGetMenuSelection;
    std::function<PayResponse(const PayRequest &)> onPay;
    std::function<CancelResponse(const CancelRequest &)> onCancel;
    std::function<ConfirmResponse(const QString &)> onConfirm;
    std::function<bool()> onAbortPay;
    std::function<std::optional<tarvex::Entities::Transaction>(const QString &)> onGetChargeByNsu;
    std::function<ReportResponse(unsigned, unsigned, std::optional<tarvex::ChargeStatus::CODE>,
                                 std::optional<tarvex::OperationStatus::CODE>)>
        onGetChargesPaginated;
    std::function<ReportResponse(const QDateTime &, const QDateTime &, const QSet<tarvex::ChargeStatus::CODE> &)>
        onGetChargesByDateInterval;
    std::function<ReportResponse()> onClosing;
    // The recorded requests, NSUs and texts are appended under `mutex`; take it to read them while
    // a call may still come from another thread.
    std::vector<InitRequest> initRequests;
    std::vector<PayRequest> payRequests;
    std::vector<CancelRequest> cancelRequests;
    std::vector<QString> confirmedNsus;
    mutable std::vector<QString> displayed;
    mutable std::atomic<int> abortDeviceOperations{0};
    std::atomic<int> emvTableUpdates{0};
    mutable std::mutex mutex;

    std::shared_ptr<tarvex::UnitOfWork> getUnitOfWork() const override { return unitOfWork; }
    std::shared_ptr<tarvex::ITms> getTms() const override { return tms; }
    std::shared_ptr<tarvex::IGateway> getGateway() const override { return gateway; }
    std::shared_ptr<tarvex::IPaymentDevice> getDevice() const override { return device; }
    std::shared_ptr<tarvex::InitOperationResponse> getInitOperationResponse() const override { return initResult; }
    std::shared_ptr<InitResponse> getInitResponse() const override { return initResponse; }
    bool isInitialized() const override { return initResult != nullptr; }
    bool isDeviceConnected() const override { return device != nullptr; }
    // Clearing `payment` does not make this false while `ownGateBusy` still returns true.
    bool paymentInProgress() const override { return payment || ownGateBusy(); }
    InitResponse init(const InitRequest &request) override
    {
        {
            // Released before the handler runs, here and in the other recording calls: the mutex
            // is not recursive, so a handler that reads the records under it or calls the facade
            // again would otherwise block itself.
            std::lock_guard lock(mutex);
            initRequests.push_back(request);
        }
        if (onInit)
            return onInit(request);
        InitResponse response;
        response.success = true;
        return response;
    }
    void connectDevice(const InitRequest &request) override
    {
        // Without a handler this succeeds but leaves `device` as it is; a handler that is to
        // connect a PIN pad has to set it.
        if (onConnectDevice)
            onConnectDevice(request);
    }
    tarvex::CheckEventEventCode::CODE checkEvent(const tarvex::LibDataContracts::CheckEventRequest &request) override
    {
        // A script comes before the device check, so a test can script an event without a device.
        if (onCheckEvent)
            return onCheckEvent(request);
        requireDevice();
        return tarvex::CheckEventEventCode::CODE(0);
    }
    void display(const QString &text) const override
    {
        {
            // Recorded before the device check, so the text is in `displayed` even when the call
            // then throws.
            std::lock_guard lock(mutex);
            displayed.push_back(text);
        }
        if (onDisplay)
            onDisplay(text);
        else
            requireDevice();
    }
    void removeCard(const QString &prompt) const override
    {
        if (onRemoveCard)
            onRemoveCard(prompt);
        else
            requireDevice();
    }
    QString getClearData(tarvex::GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                         std::optional<quint8> maxLength) const override
    {
        if (onGetClearData)
            return onGetClearData(prompt, minLength, maxLength);
        requireDevice();
        return {};
    }
    int getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const override
    {
        if (onGetMenuSelection)
            return onGetMenuSelection(title, options, timeout);
        // With a device set this still answers -1 and does not ask that device; a choice has to
        // come from the handler.
        requireDevice();
        return -1;
    }
    PayResponse pay(const PayRequest &request) override
    {
        {
            std::lock_guard lock(mutex);
            payRequests.push_back(request);
        }
        // Raised before the handler, so that code asking `paymentInProgress` while `onPay` runs
        // sees the payment. `onPay` has to return normally, because the lines after it lower the
        // flag and announce the end.
        payment = true;
        PayResponse response;
        if (onPay)
            response = onPay(request);
        else
            response.success = true;
        payment = false;
        // Sent after the flag is lowered: a directly connected slot, which runs here on the paying
        // thread, already finds `payment` false.
        emit paymentFinished();
        return response;
    }
    CancelResponse cancel(const CancelRequest &request) override
    {
        {
            std::lock_guard lock(mutex);
            cancelRequests.push_back(request);
        }
        if (onCancel)
            return onCancel(request);
        CancelResponse response;
        response.success = true;
        return response;
    }
    ConfirmResponse confirm(const QString &nsu) override
    {
        {
            std::lock_guard lock(mutex);
            confirmedNsus.push_back(nsu);
        }
        // The default answer changes no stored row; a test that expects the sale confirmed in the
        // database does that in `onConfirm`.
        if (onConfirm)
            return onConfirm(nsu);
        ConfirmResponse response;
        response.success = true;
        return response;
    }
    // The default true does not end a running `onPay`. A handler that blocks there has to be
    // released by `onAbortPay` or by the test.
    bool abortPay() const override { return onAbortPay ? onAbortPay() : true; }
    void abortDeviceOperation() const override { ++abortDeviceOperations; }
    std::optional<tarvex::Entities::Transaction> getChargeByNsu(const QString &nsu) const override
    {
        if (onGetChargeByNsu)
            return onGetChargeByNsu(nsu);
        // Without a script the charge is unknown, even if the test's database holds a sale with
        // this NSU.
        return std::nullopt;
    }
    ReportResponse getChargesPaginated(unsigned page, unsigned pageSize,
                                       std::optional<tarvex::ChargeStatus::CODE> chargeStatus,
                                       std::optional<tarvex::OperationStatus::CODE> operationStatus) const override
    {
        if (onGetChargesPaginated)
            return onGetChargesPaginated(page, pageSize, chargeStatus, operationStatus);
        ReportResponse response;
        response.success = true;
        return response;
    }
    ReportResponse getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                            const QSet<tarvex::ChargeStatus::CODE> &chargeStates) const override
    {
        if (onGetChargesByDateInterval)
            return onGetChargesByDateInterval(from, to, chargeStates);
        ReportResponse response;
        response.success = true;
        return response;
    }
    ReportResponse closing() override
    {
        if (onClosing)
            return onClosing();
        ReportResponse response;
        response.success = true;
        return response;
    }
    // Leaves the report as it came, so the merchant data in it is what the script put there.
    void setMerchantData(ReportResponse &) const override {}
    void updateEmvTables() override { ++emvTableUpdates; }

private:
    void requireDevice() const
    {
        if (!device)
            throw tarvex::Exception(tarvex::Exception::CODE(-1000), QString());
    }
};

// A fresh database file and empty settings for every test; the shared customisation folder is
// held while the test runs (the activation's wipe removes it).
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A lock file and not a mutex, because test programs running side by side as separate
        // processes share this folder.
        m_folderLock = std::make_unique<QLockFile>(tarvex::AppSettings::getProgramDataPath()
                                                   + QStringLiteral("/customization-tests.lock"));
        // Ten minutes instead of Qt's 30 seconds, so that another process does not take the lock
        // of a long test for an abandoned one.
        m_folderLock->setStaleLockTime(600000);
        // Waits up to a minute for another holder. On failure the test body is skipped but
        // `TearDown` still runs, which is why the lock object is created before this check;
        // unlocking a lock that was not obtained does nothing.
        ASSERT_TRUE(m_folderLock->tryLock(60000));
        ASSERT_TRUE(m_databaseDir.isValid());
        tarvex::DatabaseAccessManager::instance().setSleepFunction([](int) {});
        // Closed before the path changes, since a connection left open on this thread would stay
        // with the earlier file.
        closeConnection();
        tarvex::UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("zevoro.db")));
        // The cache is shared by the whole process and could otherwise answer with values from the
        // previous test's database.
        tarvex::ConfigRepository::clearCache();
        // Empties the settings under the organisation and application names that are set at this
        // moment, so the test main has to set its own names first.
        QSettings().clear();
    }

    void TearDown() override
    {
        // Closed first, so that the file is no longer in use on this thread when the temporary
        // folder is deleted with the fixture.
        closeConnection();
        tarvex::DatabaseAccessManager::instance().resetToDefaults();
        tarvex::ConfigRepository::clearCache();
        QSettings().clear();
        // Last, so that the next holder does not start before this test has cleaned up.
        m_folderLock->unlock();
    }

    static void closeConnection()
    {
        // Connections are named by thread, so one that a pool thread opened is not closed here.
        tarvex::DatabaseAccessManager::instance().closeConnection(
            tarvex::DatabaseAccessManager::connectionNameForCurrentThread());
    }

    static QString stored(const QString &key) { return tarvex::UnitOfWork().configRepository()->value(key); }
    static void store(const QString &key, const QString &value)
    {
        // A failed assertion here leaves this helper and marks the test failed, but the calling
        // test goes on with its next line.
        ASSERT_TRUE(tarvex::UnitOfWork().configRepository()->setValue(key, value));
    }

    // Created with the fixture, before `SetUp`, and deleted with its files when the fixture is
    // destroyed, after `TearDown`.
    QTemporaryDir m_databaseDir;
    std::unique_ptr<QLockFile> m_folderLock;
};

// A sale stored approved and waiting for its confirmation.
inline tarvex::Entities::Transaction waitingSale(
    const QString &nsu, const QString &merchantChargeId, quint64 amount,
    tarvex::PayOperationTypeEnum::CODE operation = tarvex::PayOperationTypeEnum::AUTHORIZATION)
{
    using namespace tarvex;
    // The sale is built in memory; the caller has to store it. With the defaults it is a credit
    // authorization in a single payment.
    Entities::Transaction sale;
    sale.setchargeNsu(nsu);
    sale.setmerchantChargeId(merchantChargeId);
    sale.setamount(amount);
    sale.setpaymentType(PaymentType::CREDIT);
    sale.setinstallmentType(InstallmentType::NONE);
    sale.setinstallmentNumber(1);
    sale.setoperationType(operation);
    // These three belong together: the charge is approved and authorized, while the operation
    // still waits. The charge status stays AUTHORIZED for another `operation` too, so a test that
    // needs a different one sets it on the result.
    sale.setisApproved(true);
    sale.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    sale.setchargeStatus(ChargeStatus::AUTHORIZED);
    return sale;
}

// Another program's transaction on the database file, held while the object lives: every
// statement of this thread that needs what it holds fails at once (its wait for the lock cut to
// nothing, as a lock held past SQLite's wait ends it). A write lock lets reads go on; an exclusive
// one (as another program's commit holds it) stops them too.
class DatabaseLock
{
public:
    // `Writes` begins an immediate transaction, which takes the write lock at once, where a plain
    // BEGIN would wait for the first statement. `Everything` begins an exclusive one, which stops
    // readers with a rollback journal but not in SQLite's WAL mode.
    enum class Held { Writes, Everything };
    DatabaseLock(const QString &path, Held held)
    {
        // Before the lock is taken, so that this thread's next statement already runs without a
        // wait.
        waitForLocks(0);
        // SQLite's locks are held per connection, so a second one under its own name conflicts
        // with this thread's usual connection although both are in one process. It stays
        // registered, and the transaction open, after this local handle is gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Nothing is thrown when the file cannot be opened or someone else has the lock; `held()`
        // is then false, so a test should check it before relying on the lock.
        m_held = db.open()
                 && QSqlQuery(db).exec(held == Held::Writes ? QStringLiteral("BEGIN IMMEDIATE")
                                                            : QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~DatabaseLock()
    {
        {
            // The inner block ends the handle and the query before `removeDatabase`, which warns
            // of a connection still in use otherwise. The `false` keeps a connection that failed
            // to open from being tried again; a ROLLBACK without a transaction just fails, and its
            // result is ignored.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        // After the lock is gone, back to the default wait. It reaches the connection of the
        // thread it runs on, so create and destroy the object on the thread whose statements are
        // to fail.
        waitForLocks(-1);
    }
    // A copy would share the connection name, and the first of the two destroyed would end the
    // lock of the other.
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    bool held() const { return m_held; }

private:
    // This thread's connection made anew, waiting for a lock at most `milliseconds` (negative:
    // Qt's default).
    static void waitForLocks(int milliseconds)
    {
        // Set before the old connection is closed, so that the one opened next already gets the
        // new limit.
        tarvex::DatabaseAccessManager::instance().setBusyTimeout(milliseconds);
        const QString thread = tarvex::DatabaseAccessManager::connectionNameForCurrentThread();
        tarvex::DatabaseAccessManager::instance().closeConnection(thread);
        // Queries and handles of this thread on the old connection must be gone by now, since
        // removing it leaves them unusable.
        QSqlDatabase::removeDatabase(thread);
    }

    // Unique for each object, because `addDatabase` with a name already in use replaces that
    // connection and would drop the other lock.
    const QString m_name = QStringLiteral("lock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool m_held = false;
};

} // namespace zevorotest
