/*
 * Builds the checkout window over simulated services and a private database, and lets tests work
 * it by the object names of its widgets. The base fixture takes a lock, points persistence at a
 * temporary folder and clears process-wide state; the second adds a card, the simulators and the
 * window. A test calls makeWindow() before it reads a widget, and can still change the simulators
 * afterwards, since the window shares them. Teardown runs the other way: window, unit of work,
 * then database.
 */
#pragma once

// What the checkout's tests share: answering the window's dialogs from the test, a private
// database, and the window over a facade built from the simulated PIN pad, gateway and
// terminal-management service with every pause made instant.

#include "MainWindow.h"
#include "ModalScript.h"

#include "TestCards.h"
#include "TestSupport/QtPrinters.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsSimulator.h"

#include <QApplication>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace checkouttest {

using namespace tarvex;
using tarvex::test::ModalScript;

// A private database and settings for each test; the shared customisation folder is held while
// the test runs, as by the other programs' tests that initialise a terminal.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folderLock = std::make_unique<QLockFile>(AppSettings::getProgramDataPath()
                                                   + QStringLiteral("/customization-tests.lock"));
        // A lock older than ten minutes counts as left behind; tryLock waits at most one minute
        // for another holder.
        m_folderLock->setStaleLockTime(600000);
        ASSERT_TRUE(m_folderLock->tryLock(60000));
        ASSERT_TRUE(m_databaseDir.isValid());
        DatabaseAccessManager::instance().resetToDefaults();
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("checkout.db")));
        ConfigRepository::clearCache();
        // Opens the store of the current organisation and application names, which the test
        // program sets to its own organisation.
        QSettings().clear();
    }

    void TearDown() override
    {
        // Connections are named by thread, so this closes the one of the test's thread only.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
        QSettings().clear();
        using HttpRequestHelper::HttpRequestBuilder;
        // These headers are static and would otherwise carry over into the next test of the same
        // process.
        HttpRequestBuilder::setHeaderTerminalModel(QString());
        HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
        HttpRequestBuilder::setHeaderManufacturer(QString());
        HttpRequestBuilder::setHeaderSource(QString());
        // Released last, after the shared state is reset. GoogleTest also runs TearDown after a
        // failed SetUp, and unlocking a lock that was not taken does nothing.
        m_folderLock->unlock();
    }

    QTemporaryDir m_databaseDir;
    std::unique_ptr<QLockFile> m_folderLock;
};

// The window over the simulators.
class SimulatedCheckout : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so this macro is needed to stop
        // here too when the base SetUp fails.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        device->setSleepFunction([](std::chrono::milliseconds) {});
        Models::CardData card;
        card.cardEntryType = EntryType::MAGNETIC_STRIPE;
        card.pan = QString::fromLatin1(test::TestCards::mastercard);
        card.track1 = test::TestCards::track1(card.pan);
        card.track2 = test::TestCards::track2(card.pan);
        device->setCard(card);
        gateway->setSleeper([](int) {});
        // Created after the base SetUp has set the private database path.
        unitOfWork = std::make_shared<UnitOfWork>();
    }

    void TearDown() override
    {
        window.reset();
        unitOfWork.reset();
        DatabaseTest::TearDown();
    }

    MainWindow &makeWindow()
    {
        FacadeParameters parameters;
        parameters.device = device;
        parameters.gateway = gateway;
        parameters.tms = tms;
        parameters.unitOfWork = unitOfWork;
        window = std::make_unique<MainWindow>(parameters);
        // The sleeper and timings belong to the facade, which exists only once the window is
        // built.
        window->facade().setSleeper([](int) {});
        PaymentFacade::Timings timings;
        timings.connectPauseMs = 0;
        timings.checkEventRetryPauseMs = 0;
        window->facade().setTimings(timings);
        return *window;
    }

    // Fails the test with the name when no child has both this object name and type T. ASSERT
    // macros need a void function, hence EXPECT.
    template <typename T>
    T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    QString statusStyle() const { return window->statusBar()->styleSheet(); }

    // Initialises through the window with the terminal-management simulator's activation code.
    bool initialise()
    {
        child<QLineEdit>("lineEditTarvexCode")->setText(QStringLiteral("777777777"));
        child<QPushButton>("pushButtonInit")->click();
        // click() returns after the handler has run, so the status bar already holds the outcome.
        return status() == QStringLiteral("Pinpad inicializado com sucesso");
    }

    std::shared_ptr<PaymentDeviceSimulator> device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    std::shared_ptr<GatewaySimulator> gateway = std::make_shared<GatewaySimulator>();
    std::shared_ptr<TmsSimulator> tms = std::make_shared<TmsSimulator>();
    std::shared_ptr<UnitOfWork> unitOfWork;
    std::unique_ptr<MainWindow> window;
};

} // namespace checkouttest
