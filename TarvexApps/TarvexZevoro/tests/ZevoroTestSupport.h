#pragma once

// A fake payment facade over a fresh database of its own, for the user-interface objects.

#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"

#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zevorotest {

// Scripted answers of the facade's long operations, recorded requests, and settable state.
class FakeFacade : public tarvex::PaymentFacadePort
{
public:
    std::shared_ptr<tarvex::UnitOfWork> unitOfWork = std::make_shared<tarvex::UnitOfWork>();
    std::shared_ptr<tarvex::ITms> tms;
    std::shared_ptr<tarvex::IPaymentDevice> device;
    std::shared_ptr<tarvex::InitOperationResponse> initResult;
    std::atomic<bool> payment{false};
    std::function<tarvex::LibDataContracts::InitResponse(const tarvex::LibDataContracts::InitRequest &)> onInit;
    std::function<void(const tarvex::LibDataContracts::InitRequest &)> onConnectDevice;
    std::vector<tarvex::LibDataContracts::InitRequest> initRequests;
    std::mutex mutex;

    std::shared_ptr<tarvex::UnitOfWork> getUnitOfWork() const override { return unitOfWork; }
    std::shared_ptr<tarvex::ITms> getTms() const override { return tms; }
    std::shared_ptr<tarvex::IPaymentDevice> getDevice() const override { return device; }
    std::shared_ptr<tarvex::InitOperationResponse> getInitOperationResponse() const override { return initResult; }
    bool isDeviceConnected() const override { return device != nullptr; }
    bool paymentInProgress() const override { return payment; }
    tarvex::LibDataContracts::InitResponse init(const tarvex::LibDataContracts::InitRequest &request) override
    {
        {
            std::lock_guard lock(mutex);
            initRequests.push_back(request);
        }
        if (onInit)
            return onInit(request);
        tarvex::LibDataContracts::InitResponse response;
        response.success = true;
        return response;
    }
    void connectDevice(const tarvex::LibDataContracts::InitRequest &request) override
    {
        if (onConnectDevice)
            onConnectDevice(request);
    }

    std::shared_ptr<tarvex::IGateway> gateway;
    std::shared_ptr<tarvex::IGateway> getGateway() const override { return gateway; }
};

// A fresh database file and empty settings for every test; the shared customisation folder is
// held while the test runs (the activation's wipe removes it).
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folderLock = std::make_unique<QLockFile>(tarvex::AppSettings::getProgramDataPath()
                                                   + QStringLiteral("/customization-tests.lock"));
        m_folderLock->setStaleLockTime(600000);
        ASSERT_TRUE(m_folderLock->tryLock(60000));
        ASSERT_TRUE(m_databaseDir.isValid());
        tarvex::DatabaseAccessManager::instance().setSleepFunction([](int) {});
        closeConnection();
        tarvex::UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("zevoro.db")));
        tarvex::ConfigRepository::clearCache();
        QSettings().clear();
    }

    void TearDown() override
    {
        closeConnection();
        tarvex::DatabaseAccessManager::instance().resetToDefaults();
        tarvex::ConfigRepository::clearCache();
        QSettings().clear();
        m_folderLock->unlock();
    }

    static void closeConnection()
    {
        tarvex::DatabaseAccessManager::instance().closeConnection(
            tarvex::DatabaseAccessManager::connectionNameForCurrentThread());
    }

    static QString stored(const QString &key) { return tarvex::UnitOfWork().configRepository()->value(key); }
    static void store(const QString &key, const QString &value)
    {
        ASSERT_TRUE(tarvex::UnitOfWork().configRepository()->setValue(key, value));
    }

    QTemporaryDir m_databaseDir;
    std::unique_ptr<QLockFile> m_folderLock;
};

} // namespace zevorotest
