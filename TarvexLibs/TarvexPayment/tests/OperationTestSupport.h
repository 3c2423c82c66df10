#pragma once

// Shared set-up of the initialisation and table-load tests: a private database, the process's
// application settings and identity headers put back, the merchant customisation folder held by
// one test at a time, a terminal-management double that records every call, and a simulated PIN
// pad that records what is loaded into it.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsSimulator.h"

#include <QDateTime>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace optest {

using namespace tarvex;

// The code of the Exception that `action` throws, with its description when asked; 0 when it
// throws none.
inline int thrownCode(const std::function<void()> &action, QString *description = nullptr)
{
    try {
        action();
    } catch (const Exception &error) {
        if (description)
            *description = error.description();
        return error.code;
    }
    return 0;
}

// A terminal-management client that records every call and answers what the test sets; what is
// not set is the simulator's canned answer. With `unreachable` every call throws as a transport
// failure does.
class RecordingTms : public TmsSimulator
{
public:
    TmsDataContracts::ActivationResponse activateTerminal(const TmsDataContracts::ActivationRequest &request) override
    {
        record(QStringLiteral("activateTerminal"));
        activationRequests.push_back(request);
        failIfUnreachable();
        return activationAnswer ? *activationAnswer : TmsSimulator::activateTerminal(request);
    }

    TmsDataContracts::ActivationResponse
    validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &request) override
    {
        record(QStringLiteral("validateCheckoutActivationMfa"));
        activationRequests.push_back(request);
        failIfUnreachable();
        return activationAnswer ? *activationAnswer : TmsDataContracts::ActivationResponse();
    }

    TmsDataContracts::ActivationResponse getMerchant() override
    {
        record(QStringLiteral("getMerchant"));
        failIfUnreachable();
        return merchantAnswer ? *merchantAnswer : TmsSimulator::getMerchant();
    }

    TmsDataContracts::CheckoutResponse checkActivation(const QString &checkoutId) override
    {
        record(QStringLiteral("checkActivation"));
        checkedCheckouts << checkoutId;
        failIfUnreachable();
        TmsDataContracts::CheckoutResponse response;
        response.success = true;
        response.status = checkoutStatus;
        return response;
    }

    TmsDataContracts::EmvTablesResponse getTables(const TmsDataContracts::EmvTablesRequest &request) override
    {
        record(QStringLiteral("getTables"));
        tablesRequests.push_back(request);
        if (unreachable || tablesUnreachable)
            throw Exception(Exception::CODE(-1983), QStringLiteral("Request timed out."));
        return tablesAnswer ? *tablesAnswer : TmsSimulator::getTables(request);
    }

    TmsDataContracts::DownloadAssetsResponse downloadAssets(const TmsDataContracts::DownloadAssetsRequest &request) override
    {
        record(QStringLiteral("downloadAssets"));
        assetsRequests.push_back(request);
        failIfUnreachable();
        return assetsAnswer ? *assetsAnswer : TmsSimulator::downloadAssets(request);
    }

    QStringList calls;
    std::vector<TmsDataContracts::ActivationRequest> activationRequests;
    QStringList checkedCheckouts;
    std::vector<TmsDataContracts::EmvTablesRequest> tablesRequests;
    std::vector<TmsDataContracts::DownloadAssetsRequest> assetsRequests;

    bool unreachable = false;
    bool tablesUnreachable = false;
    std::optional<TmsDataContracts::ActivationResponse> activationAnswer;
    std::optional<TmsDataContracts::ActivationResponse> merchantAnswer;
    std::optional<TmsDataContracts::EmvTablesResponse> tablesAnswer;
    std::optional<TmsDataContracts::DownloadAssetsResponse> assetsAnswer;
    CheckoutStatusEnum::CODE checkoutStatus = CheckoutStatusEnum::ACTIVE;

private:
    void record(const QString &call) { calls << call; }
    void failIfUnreachable() const
    {
        if (unreachable)
            throw Exception(Exception::CODE(-1983), QStringLiteral("Request timed out."));
    }
};

// A simulated PIN pad that records the table loads, the texts shown and the closes, reports the
// table version a test sets and ends the load with the status a test sets.
class RecordingDevice : public PaymentDeviceSimulator
{
public:
    RecordingDevice()
        : PaymentDeviceSimulator(nullptr, nullptr)
    {
    }

    GetTableVersionResponse getTableVersion(int acquirerIndex) override
    {
        GetTableVersionResponse response = PaymentDeviceSimulator::getTableVersion(acquirerIndex);
        response.tableVersion = tableVersion;
        return response;
    }
    AbecsResult tableClean() override
    {
        ++cleans;
        return PaymentDeviceSimulator::tableClean();
    }
    AbecsResult tableLoad(const TableLoadRequest &request) override
    {
        loads.push_back(request);
        PaymentDeviceSimulator::tableLoad(request);
        return AbecsResult(AbecsResult::CODE(loadStatus));
    }
    AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override
    {
        shown << text;
        return PaymentDeviceSimulator::display(text, waitMs, status, asset);
    }
    AbecsResult close(const QString &message, AssetIdEnum::CODE asset) override
    {
        ++closes;
        return PaymentDeviceSimulator::close(message, asset);
    }
    void setReconnectionProcedure(const std::function<void(IPaymentDevice &)> &procedure) override
    {
        reconnectionProcedure = procedure;
    }

    QString tableVersion;
    int loadStatus = 0;
    int cleans = 0;
    int closes = 0;
    std::vector<TableLoadRequest> loads;
    QStringList shown;
    std::function<void(IPaymentDevice &)> reconnectionProcedure;
};

// The simulator's canned EMV tables (one "Simulator" table, version "2406170001").
inline TmsDataContracts::EmvTablesResponse cannedTables()
{
    TmsSimulator simulator;
    return simulator.getTables({});
}

inline QString jsonText(const nlohmann::json &document)
{
    return QString::fromStdString(document.dump());
}

// A successful activation answer for a merchant with the given code (empty: none in the record).
inline TmsDataContracts::ActivationResponse merchantAnswer(const QString &fantasyName, const QString &activationCode,
                                                           const QString &checkoutId = QString())
{
    TmsDataContracts::ActivationResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    answer.merchant = std::make_shared<TmsDataContracts::Merchant>();
    answer.merchant->id = QStringLiteral("m-") + fantasyName;
    answer.merchant->cnpj = QStringLiteral("12345678000195");
    answer.merchant->fantasyName = fantasyName;
    answer.merchant->activationCode = activationCode;
    answer.merchant->isActive = true;
    answer.accessToken = QStringLiteral("access-of-") + fantasyName;
    answer.refreshToken = QStringLiteral("refresh-of-") + fantasyName;
    answer.checkoutId = checkoutId;
    return answer;
}

// A private database and settings, the identity headers cleared, and the program data's merchant
// customisation folder held for the test (test processes run side by side and share it).
class OperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folderLock = std::make_unique<QLockFile>(AppSettings::getProgramDataPath()
                                                   + QStringLiteral("/customization-tests.lock"));
        m_folderLock->setStaleLockTime(600000); // a crashed holder is found by its process id
        ASSERT_TRUE(m_folderLock->tryLock(60000));
        ASSERT_TRUE(m_databaseDir.isValid());
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        useFreshDatabase();
        QSettings().clear();
        tarvex::test::clearIdentity();
        DisplayMediaSettings::customizationDir().removeRecursively();
    }

    void TearDown() override
    {
        closeConnection();
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
        QSettings().clear();
        tarvex::test::clearIdentity();
        DisplayMediaSettings::customizationDir().removeRecursively();
        m_folderLock->unlock();
    }

    // A new, empty database file for the units of work made from now on.
    void useFreshDatabase()
    {
        closeConnection();
        UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("tarvex-%1.db").arg(++m_databases)));
        ConfigRepository::clearCache();
    }

    static void closeConnection()
    {
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
    }

    static QString stored(const QString &key) { return UnitOfWork().configRepository()->value(key); }
    static void store(const QString &key, const QString &value)
    {
        ASSERT_TRUE(UnitOfWork().configRepository()->setValue(key, value));
    }

    static void storeTransaction(OperationStatus::CODE state)
    {
        Entities::Transaction row;
        row.setoperationStatus(state);
        row.setcreationDateTime(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        ASSERT_TRUE(UnitOfWork().Transactions()->insert(row));
    }

    static QList<int> transactionStates()
    {
        QList<int> states;
        for (const auto &row : UnitOfWork().Transactions()->getAll({QStringLiteral("ORDER BY id"), {}}))
            states << row.getoperationStatus();
        return states;
    }

    QTemporaryDir m_databaseDir;
    int m_databases = 0;
    std::unique_ptr<QLockFile> m_folderLock;
};

} // namespace optest
