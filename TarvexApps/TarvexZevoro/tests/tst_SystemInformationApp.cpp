// The system information's back end over a fake facade: the PIN pad's state from the stored
// terminal information, and the gateway's link check on the thread pool; and over the payment
// library with the simulated PIN pad, as the simulated terminal builds it.

#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/SystemInformationApp/SystemInformationApp.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexTms/TmsSimulator.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <thread>

using namespace tarvex;

namespace {

// A gateway whose link check answers as scripted: online, offline, or nothing until the caller's
// time-out (or until the test releases it).
class ScriptedLinkGateway : public GatewaySimulator
{
public:
    enum class Answer { Online, Offline, Silent };

    bool checkLink(int timeoutMs) const override
    {
        std::unique_lock lock(m_mutex);
        m_timeouts.push_back(timeoutMs);
        m_checking = true;
        m_changed.notify_all();
        if (answer == Answer::Silent)
            m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_released; });
        m_checking = false;
        return answer == Answer::Online || (answer == Answer::Silent && m_released && releaseOnline);
    }

    bool waitUntilChecking(int timeoutMs) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_checking; });
    }
    void release(bool online)
    {
        std::lock_guard lock(m_mutex);
        releaseOnline = online;
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<int> timeouts() const
    {
        std::lock_guard lock(m_mutex);
        return m_timeouts;
    }

    Answer answer = Answer::Online;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::vector<int> m_timeouts;
    mutable bool m_checking = false;
    bool m_released = false;
    bool releaseOnline = false;
};

class SystemInformationAppTest : public zevorotest::DatabaseTest
{
protected:
    // The facade's signals come from the thread that ran its operation.
    void emitFromPoolThread(void (PaymentFacadePort::*signal)())
    {
        std::thread([this, signal] { (facade.*signal)(); }).join();
    }

    zevorotest::FakeFacade facade;
};

const QString kTerminalInfo = QStringLiteral(
    R"({"manufacturer":"Gertec","model":"PPC930","serialNumber":"5C123456","specVersion":"2.12"})");

} // namespace

TEST_F(SystemInformationAppTest, PinPadStateComesFromTheStoredInformationAndRepeatsNoSignal)
{
    SystemInformationApp app(facade);
    EXPECT_FALSE(app.pinpadConnected());
    EXPECT_TRUE(app.pinpadModel().isEmpty());
    QSignalSpy model(&app, &SystemInformationApp::pinpadModelChanged);
    QSignalSpy version(&app, &SystemInformationApp::abecsVersionChanged);
    QSignalSpy connected(&app, &SystemInformationApp::pinpadConnectedChanged);

    store(QStringLiteral("terminalInfo"), kTerminalInfo);
    facade.device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    emitFromPoolThread(&PaymentFacadePort::deviceConnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.pinpadConnected(); }, 5000));
    EXPECT_EQ(app.pinpadModel(), QStringLiteral("PPC930"));
    EXPECT_EQ(app.abecsVersion(), QStringLiteral("2.12"));
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(connected.count(), 1);

    // The same PIN pad again: nothing changed, nothing announced. The disconnection's
    // "serialNumber" "NONE" does not touch model or version.
    store(QStringLiteral("terminalInfo"), QString(kTerminalInfo).replace(QStringLiteral("5C123456"), QStringLiteral("NONE")));
    emitFromPoolThread(&PaymentFacadePort::deviceConnected);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(SystemInformationAppTest, UnreadableStoredInformationLeavesModelAndVersionEmpty)
{
    for (const QString &stored : {QStringLiteral("{broken"), QStringLiteral("[1,2]"), QStringLiteral(R"({"model":7})")}) {
        // No PIN pad yet when the app is made: the connection below is what it hears.
        facade.device.reset();
        SystemInformationApp app(facade);
        app.setPinpadModel(QStringLiteral("old"));
        app.setAbecsVersion(QStringLiteral("old"));
        store(QStringLiteral("terminalInfo"), stored);
        facade.device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        emitFromPoolThread(&PaymentFacadePort::deviceConnected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.pinpadConnected(); }, 5000)) << qPrintable(stored);
        EXPECT_TRUE(app.pinpadModel().isEmpty()) << qPrintable(stored);
        EXPECT_TRUE(app.abecsVersion().isEmpty()) << qPrintable(stored);
    }
}

// The simulated terminal hands its PIN pad to the library when it builds it, so no connection
// is ever announced: an app made after it (or its page opened after the initialisation stored
// the terminal information) shows the PIN pad from the library's state.
TEST_F(SystemInformationAppTest, OverTheSimulatedPinPadTheAppShowsThePinPadItFinds)
{
    auto device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    FacadeParameters parameters;
    parameters.callbacks = std::make_shared<CallbacksDummy>();
    parameters.device = device;
    parameters.gateway = std::make_shared<GatewaySimulator>();
    parameters.tms = std::make_shared<TmsSimulator>();
    parameters.unitOfWork = std::make_shared<UnitOfWork>();
    PaymentFacade library(parameters, nullptr);
    library.setSleeper([](int) {});
    PaymentFacadeAdapter adapter(library);
    QSignalSpy announced(&adapter, &PaymentFacadePort::deviceConnected);

    // Made with the facade, before the initialisation, as the screens' apps are at start-up.
    SystemInformationApp early(adapter);
    const LibDataContracts::InitRequest init = zevorotest::simulatorInitRequest();
    const auto initialised = adapter.init(init);
    ASSERT_TRUE(initialised.success) << (initialised.errors.empty() ? "" : qPrintable(initialised.errors.front().message));
    QCoreApplication::processEvents();

    const QString model = device->terminalInfo().model;
    const QString version = device->terminalInfo().specVersion;
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(version.isEmpty());
    SystemInformationApp late(adapter);
    EXPECT_TRUE(late.pinpadConnected());
    EXPECT_EQ(late.pinpadModel(), model);
    EXPECT_EQ(late.abecsVersion(), version);

    // The app made before sees it when its page opens.
    early.refreshPinpad();
    EXPECT_TRUE(early.pinpadConnected());
    EXPECT_EQ(early.pinpadModel(), model);
    EXPECT_EQ(early.abecsVersion(), version);
    EXPECT_EQ(announced.count(), 0) << "the simulated PIN pad is never announced";
}

TEST_F(SystemInformationAppTest, LinkCheckRunsOnThePoolWithTheFifteenSecondTimeOut)
{
    struct Row
    {
        ScriptedLinkGateway::Answer answer;
        bool online;
    };
    for (const Row row : {Row{ScriptedLinkGateway::Answer::Online, true}, Row{ScriptedLinkGateway::Answer::Offline, false}}) {
        auto gateway = std::make_shared<ScriptedLinkGateway>();
        gateway->answer = row.answer;
        facade.gateway = gateway;
        SystemInformationApp app(facade);
        QSignalSpy checked(&app, &SystemInformationApp::linkChecked);
        QSignalSpy network(&app, &SystemInformationApp::networkStatusChanged);
        emitFromPoolThread(&PaymentFacadePort::initOperationResponseChanged);
        ASSERT_TRUE(checked.wait(5000));
        EXPECT_EQ(app.networkStatus(), row.online);
        EXPECT_EQ(network.count(), row.online ? 1 : 0);
        EXPECT_EQ(gateway->timeouts(), std::vector<int>{15000});
    }
}

TEST_F(SystemInformationAppTest, SilentGatewayIsOfflineAfterTheTimeOutWhileTheMainThreadServesEvents)
{
    auto gateway = std::make_shared<ScriptedLinkGateway>();
    gateway->answer = ScriptedLinkGateway::Answer::Silent;
    facade.gateway = gateway;
    SystemInformationApp app(facade);
    app.setNetworkStatus(true);
    app.setLinkCheckTimeout(std::chrono::milliseconds(60000));
    QSignalSpy checked(&app, &SystemInformationApp::linkChecked);

    emitFromPoolThread(&PaymentFacadePort::initOperationResponseChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway->waitUntilChecking(0); }, 5000));
    // The main thread is free while the gateway keeps silent.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return served; }, 5000));
    EXPECT_TRUE(app.linkCheckRunning());
    // One check at a time: a second initialisation meanwhile starts none.
    emitFromPoolThread(&PaymentFacadePort::initOperationResponseChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(gateway->timeouts().size(), 1u);
    EXPECT_EQ(checked.count(), 0);

    gateway->release(false);
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_FALSE(app.networkStatus());
    EXPECT_FALSE(app.linkCheckRunning());

    // With a short time-out of its own the silent gateway is offline when it runs out.
    auto silent = std::make_shared<ScriptedLinkGateway>();
    silent->answer = ScriptedLinkGateway::Answer::Silent;
    facade.gateway = silent;
    app.setNetworkStatus(true);
    app.setLinkCheckTimeout(std::chrono::milliseconds(30));
    emitFromPoolThread(&PaymentFacadePort::initOperationResponseChanged);
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_FALSE(app.networkStatus());
    EXPECT_EQ(silent->timeouts(), std::vector<int>{30});
}

TEST_F(SystemInformationAppTest, NoGatewayIsOffline)
{
    SystemInformationApp app(facade);
    app.setNetworkStatus(true);
    QSignalSpy checked(&app, &SystemInformationApp::linkChecked);
    emitFromPoolThread(&PaymentFacadePort::initOperationResponseChanged);
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_FALSE(app.networkStatus());
}
