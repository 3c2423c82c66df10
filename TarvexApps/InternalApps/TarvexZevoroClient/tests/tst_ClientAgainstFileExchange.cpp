// The test client against the terminal program's own file exchange and command controller, over
// the payment facade built from the simulated PIN pad, gateway and terminal-management service:
// a sale that awaits confirmation, then its confirmation.

#include "ClientTestSupport.h"

#include "TestCards.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsSimulator.h"

#include <QComboBox>
#include <QDateTime>
#include <QLockFile>
#include <QSettings>

#include <chrono>

namespace {

using namespace clienttest;
using namespace std::chrono_literals;

// Adds what the terminal side keeps outside the temporary home: the database, cached
// configuration, settings and request headers. These are shared by the whole process, so they are
// reset both before and after a test.
class ClientAgainstFileExchange : public ClientTest
{
protected:
    void SetUp() override
    {
        // Test processes that share the program data folder take turns through this lock. Waiting
        // ends after one minute and fails the test; the stale time is raised to ten minutes so
        // that a slow holder does not lose the lock to another process.
        m_folderLock = std::make_unique<QLockFile>(AppSettings::getProgramDataPath()
                                                   + QStringLiteral("/customization-tests.lock"));
        m_folderLock->setStaleLockTime(600000);
        ASSERT_TRUE(m_folderLock->tryLock(60000));
        DatabaseAccessManager::instance().resetToDefaults();
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(m_database.filePath(QStringLiteral("exchange.db")));
        ConfigRepository::clearCache();
        // A default QSettings goes by the application's name, which ClientTestMain sets for the
        // test program.
        QSettings().clear();
    }
    void TearDown() override
    {
        // The window belongs to the base fixture and would outlive this function; its watcher and
        // timer must be gone before the shared state is reset.
        window.reset();
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
        QSettings().clear();
        using HttpRequestHelper::HttpRequestBuilder;
        // The headers are static and outlive the facade that ran in the test, so they are emptied
        // by hand.
        HttpRequestBuilder::setHeaderTerminalModel(QString());
        HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
        HttpRequestBuilder::setHeaderManufacturer(QString());
        HttpRequestBuilder::setHeaderSource(QString());
        m_folderLock->unlock();
    }

    // Destroyed after TearDown has closed the connection, so the database file is no longer in use
    // when its folder is deleted.
    QTemporaryDir m_database;
    std::unique_ptr<QLockFile> m_folderLock;
};

// Pays and then confirms through real files, checking after each step both what the window shows
// and what the database holds.
TEST_F(ClientAgainstFileExchange, SaleThenConfirmation)
{
    const QString pan = QString::fromLatin1(test::TestCards::mastercard);
    auto device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    // The simulators' pauses are replaced by empty functions, here and below, so that no time is
    // spent on simulated delays.
    device->setSleepFunction([](std::chrono::milliseconds) {});
    Models::CardData card;
    card.cardEntryType = EntryType::MAGNETIC_STRIPE;
    card.pan = pan;
    card.track1 = test::TestCards::track1(pan);
    card.track2 = test::TestCards::track2(pan);
    device->setCard(card);
    auto gateway = std::make_shared<GatewaySimulator>();
    gateway->setSleeper([](int) {});
    // A sale the gateway wants confirmed.
    GatewayDataContracts::ChargeResponse sale = gateway->getDefaultChargeResponse();
    // Approved but still to be completed: this is what should leave the transaction pending and
    // enable the client's confirm button.
    sale.charge->transactions.needCompletion = true;
    sale.charge->transactions.isCapture = false;
    sale.charge->transactions.card.cardNumber = StringUtils::maskPAN(pan);
    sale.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    gateway->setChargeResponse(sale);
    auto unitOfWork = std::make_shared<UnitOfWork>();

    FacadeParameters parameters;
    parameters.device = device;
    parameters.gateway = gateway;
    parameters.tms = std::make_shared<TmsSimulator>();
    parameters.unitOfWork = unitOfWork;
    PaymentFacade facade(parameters);
    facade.setSleeper([](int) {});
    LibDataContracts::InitRequest init;
    init.applicationName = QStringLiteral("TarvexZevoroClientTests");
    init.applicationToken = QStringLiteral("token");
    init.applicationVersion = QStringLiteral("1.0.0");
    init.activationCode = QStringLiteral("777777777"); // the simulator's code
    ASSERT_TRUE(facade.init(init).success);

    PaymentFacadeAdapter port(facade);
    QRCodeFacadeParameters qrParameters;
    qrParameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
    // Device and unit of work are the ones the payment facade uses, so both facades work on the
    // same PIN pad and database.
    qrParameters.device = device;
    qrParameters.unitOfWork = unitOfWork;
    QRCodeFacade qrCodeFacade(qrParameters);
    AppsContainer container(port, qrCodeFacade);
    // An activated terminal with its administrator password set: no activation screen is due.
    ASSERT_TRUE(unitOfWork->configRepository()->setValue(QStringLiteral("admPass"), QStringLiteral("set")));
    ASSERT_TRUE(unitOfWork->configRepository()->setValue(QStringLiteral("resetAdmPass"), QString()));

    // Built on the home folder whose "req" and "resp" makeWindow hands to the client, which is how
    // the two sides meet.
    zevoro::ZevoroFileManager files(m_home.path());
    // Both intervals are cut to 10 ms to keep the exchange well inside waitUntil's 20 seconds.
    files.setSettleTime(10ms);
    files.setRetryInterval(10ms);
    zevoro::ZevoroController controller(port, container, files);

    // The default acknowledgement time of ten minutes keeps the client's own timeout box out of
    // this test.
    makeWindow();
    // The installment box stays at its first entry, so the request carries financing "1" and no
    // number of installments.
    child<QComboBox>("comboBoxPaymentType")->setCurrentIndex(1); // credit, in one go
    // Scripted before the click: the box opens inside waitUntil's event loop and would hold the
    // test if nothing closed it.
    expectBox();
    click("pushButtonPay");
    // The condition is looked at again only after processEvents returns. By then the handler has
    // run to its end, so receipts and buttons are already set.
    ASSERT_TRUE(waitUntil([this] { return boxes.done() && window->isEnabled(); }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("TarvexZevoroClient: TRANSAÇÃO APROVADA")});
    EXPECT_TRUE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    EXPECT_FALSE(text("textEditCardholderVia").isEmpty());
    EXPECT_FALSE(text("textEditMerchantVia").isEmpty());
    std::vector<Entities::Transaction> rows = unitOfWork->Transactions()->getAll({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getoperationStatus(), OperationStatus::PENDING_CONFIRMATION);
    // The window starts with R$ 10,00 in the amount field, which is sent as 1000 cents.
    EXPECT_EQ(rows[0].getamount(), 1000u);

    expectBox();
    // Sends CNF with the finalization values kept from the sale's answer.
    click("pushButtonConfirm");
    ASSERT_TRUE(waitUntil([this] { return boxes.done() && window->isEnabled(); }));
    EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: OPERAÇÃO FINALIZADA COM SUCESSO"));
    EXPECT_FALSE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    rows = unitOfWork->Transactions()->getAll({});
    // Still one row: the confirmation changes the sale's status instead of adding a transaction.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getoperationStatus(), OperationStatus::PROCESSED);
    // Both sides have cleared their files.
    EXPECT_TRUE(QDir(m_home.filePath(QStringLiteral("req"))).entryList(QDir::Files).isEmpty());
    // The answer folder is given time to empty, while the request folder must be empty at once.
    EXPECT_TRUE(waitUntil([this] { return QDir(m_home.filePath(QStringLiteral("resp"))).entryList(QDir::Files).isEmpty(); }));
}

} // namespace
