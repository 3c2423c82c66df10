// The user-interface root hands a downloaded update over through the program's orderly end: exit
// code 100 only once the running payment has ended, the unpacked version left in "extraction"
// for the loader. Also the short-receipt setting of the screens.

#include "TarvexZevoro/tests/RecordingTerminator.h"
#include "ZevoroTestSupport.h"

#include "UpdateTestSupport.h"

#include "DeviceModules/updater/UpdaterProvider.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/Modules/TransactionalSettingsProvider.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsSimulator.h"

#include "TestSupport/HttpsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTimer>

using namespace tarvex;
using namespace std::chrono_literals;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;

using zevorotest::RecordingTerminator;

namespace {

// Answers every update check with success and version 9.0.0, whatever the request says. The
// package address is the one the test last put in `url`, so a test can change the offer after the
// fixture has been built.
class OfferingTms : public TmsSimulator
{
public:
    TmsDataContracts::UpdateResponse checkForUpdate(const TmsDataContracts::UpdateRequest &) override
    {
        TmsDataContracts::UpdateResponse response;
        response.success = true;
        response.version = QStringLiteral("9.0.0");
        response.packageUrl = url;
        return response;
    }
    // Read without a lock by checkForUpdate, so change it only while no update cycle runs.
    QString url;
};

// Builds the real container, exit handling and view over a fake facade, with a local HTTPS server
// that serves the update package.
class UpdateHandOver : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns only from that function; the wrapper makes
        // this one stop as well.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        // Values set on the machine that runs the tests must not reach the updater.
        qunsetenv("TARVEX_UPDATE_PUBLIC_KEY");
        qunsetenv("GPRS_ARTIFACTORY");
        // Lower than the offered 9.0.0, so the offer counts as an update.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.5.10"));
        NetworkSecuritySettings::setAdditionalCaCertificates({server.caCertificate()});
        tarvex::test::ScriptedAnswer package;
        package.body = devicetest::makeArchive({devicetest::ArchiveEntry::file(QStringLiteral("TefStation"), "v9")});
        package.headers = {{"Content-Type", "application/octet-stream"}};
        server.setAnswer(QStringLiteral("/tefstation.tar.gz"), package);
        tms->url = server.url(QStringLiteral("/tefstation.tar.gz")).toString();

        facade = std::make_unique<FakeFacade>();
        // The facade and the fixture share this object, which is how a test reaches `url` later.
        facade->tms = tms;
        QRCodeFacadeParameters parameters;
        parameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
        parameters.unitOfWork = facade->unitOfWork;
        qrCodeFacade = std::make_unique<QRCodeFacade>(parameters);
        container = std::make_unique<AppsContainer>(*facade, *qrCodeFacade);
        // The payment state is asked through `facade` at each call, so the facade has to outlive
        // this object.
        programExit = std::make_unique<ProgramExit>([this] { return facade->paymentInProgress(); }, terminator);
        programExit->setPollInterval(5ms);
        // Built last, because it is handed references to the objects above.
        view = std::make_unique<zevoro::ZevoroView>(*facade, callbacks, *container, *programExit,
                                                    QUrl(QStringLiteral("qrc:/root-fixtures/main.qml")));
    }
    void TearDown() override
    {
        // The exit a test went through may have armed the watchdog; it is stopped before the
        // objects go.
        programExit->watchdog().cancel();
        // Destroyed in the reverse order of their making, so that nothing outlives what it refers
        // to.
        view.reset();
        programExit.reset();
        container.reset();
        qrCodeFacade.reset();
        facade.reset();
        // The certificates and the application version belong to the whole process and would
        // otherwise carry over into the next test.
        NetworkSecuritySettings::setAdditionalCaCertificates({});
        QCoreApplication::setApplicationVersion(QString());
        QDir(AppSettings::getGenericDataDirPath() + QStringLiteral("/extraction")).removeRecursively();
        DatabaseTest::TearDown();
    }

    // Finds the updater the way the QML pages do, by its context property. Gives null when the
    // property is missing or holds another type.
    UpdaterProvider *updater() const
    {
        return qobject_cast<UpdaterProvider *>(
            view->engine().rootContext()->contextProperty(QStringLiteral("$UpdaterProvider")).value<QObject *>());
    }

    tarvex::test::HttpsTestServer server;
    std::shared_ptr<OfferingTms> tms = std::make_shared<OfferingTms>();
    std::unique_ptr<FakeFacade> facade;
    std::unique_ptr<QRCodeFacade> qrCodeFacade;
    std::unique_ptr<AppsContainer> container;
    std::shared_ptr<RecordingTerminator> terminator = std::make_shared<RecordingTerminator>();
    std::unique_ptr<ProgramExit> programExit;
    PPCompCallbacks callbacks;
    std::unique_ptr<zevoro::ZevoroView> view;
};

TEST_F(UpdateHandOver, EndsWithCode100OnlyAfterTheRunningPaymentEnded)
{
    ASSERT_NE(updater(), nullptr);
    facade->payment = true;
    // One entry for each exit request, holding the payment flag at that moment. A single `false`
    // at the end proves both that the exit was asked for once and that the payment was over.
    std::vector<bool> paymentAtExit;
    QObject::connect(programExit.get(), &ProgramExit::exitRequested, programExit.get(),
                     [&](int) { paymentAtExit.push_back(facade->payment); });

    // The cycle runs on the pool; its hand-over reaches this thread once the loop runs.
    updater()->checkForNewVersion().waitForFinished();
    // Waiting for the future runs no event loop, so the package is already unpacked here while the
    // hand-over has not been handled yet.
    EXPECT_EQ(updater()->status(), UpdateStatus::INSTALLING);
    const QString extraction = AppSettings::getGenericDataDirPath() + QStringLiteral("/extraction");
    EXPECT_TRUE(QFile::exists(extraction + QStringLiteral("/TefStation")));

    int ticks = 0;
    QTimer payment;
    QObject::connect(&payment, &QTimer::timeout, [&] {
        // Checked before the flag is cleared, so the fifth tick still covers a running payment.
        EXPECT_FALSE(programExit->watchdog().isArmed());
        // The payment lasts five ticks of 5 ms, about 25 ms of the event loop.
        if (++ticks == 5)
            facade->payment = false;
    });
    payment.start(5);
    // Returns only when the exit handling ends the loop; were the payment never to end, the test
    // would hang here.
    EXPECT_EQ(QCoreApplication::exec(), ExitCodeEnum::UPDATE_REQUESTED);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(paymentAtExit, std::vector<bool>{false});
    // Left for the loader.
    EXPECT_TRUE(QFile::exists(extraction + QStringLiteral("/TefStation")));
    std::lock_guard lock(terminator->mutex);
    // The program left through its event loop, without a call to the terminator.
    EXPECT_TRUE(terminator->codes.empty());
}

TEST_F(UpdateHandOver, DeviceConnectionStartsTheUpdater)
{
    tms->url.clear();  // a version without a package: nothing to install
    QSignalSpy finished(updater(), &UpdaterProvider::checkForNewVersionFinished);
    emit facade->deviceConnected();
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the pool's cycle queued for this thread; waiting for the pool alone does not.
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().front().toString(), QString());
    EXPECT_EQ(updater()->status(), UpdateStatus::READY);
}

// Adds nothing to the database fixture; it gives the settings test a suite name of its own.
class ShortReceiptSetting : public DatabaseTest
{
};

TEST_F(ShortReceiptSetting, WrittenOnceOnAFreshStoreAndOnlyOnChange)
{
    UnitOfWork unitOfWork;
    auto config = unitOfWork.configRepository();
    const QString key = QString::fromLatin1(TransactionalSettingsProvider::shortReceiptKey);
    ASSERT_TRUE(config->value(key).isEmpty());

    TransactionalSettingsProvider provider(unitOfWork);
    EXPECT_FALSE(provider.shortReceiptEnabled());
    // Constructing the provider is enough to store the default.
    EXPECT_EQ(config->value(key), QStringLiteral("false"));

    QSignalSpy changed(&provider, &TransactionalSettingsProvider::shortReceiptChanged);
    provider.setProperty("shortReceipt", true);
    // The same value again must not be announced, hence one signal for two writes.
    provider.setProperty("shortReceipt", true);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(config->value(key), QStringLiteral("true"));

    // A second provider (the next start) takes the stored value.
    TransactionalSettingsProvider again(unitOfWork);
    EXPECT_TRUE(again.shortReceiptEnabled());
    // Written past the provider, which takes the new value when init() reads the store again.
    config->setValueBool(key, false);
    again.init();
    EXPECT_FALSE(again.property("shortReceipt").toBool());
}

} // namespace
