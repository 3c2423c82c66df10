// The network manager over scripted workers, a scripted route and a scripted gateway.

#include "DeviceModules/SimulatedModules.h"
#include "DeviceModules/network/INetworkModule.h"
#include "DeviceModules/network/NetworkManager.h"
#include "DeviceModules/network/gprs/GprsWorker.h"
#include "DeviceModules/network/gprs/SimulatedGprsModule.h"
#include "DeviceModules/network/wifi/SimulatedWifiModule.h"
#include "DeviceModules/network/wifi/WifiWorker.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tarvex;
using HttpRequestHelper::HttpRequestBuilder;

namespace {

// The tests drive NetworkManager through the status signals of fake workers and read back the
// routes it asked for, the environment variables and host mappings it set, and the link checks it
// made. The manager looks at the status of both workers when one of them signals, so a test sets
// the statuses first and then emits. Reactions pass through the thread pool and the event loop, so
// settle() has to run before their results are read. The variables and mappings belong to the
// whole process, which is why the fixture clears them before and after each test.
class ScriptedGprsWorker : public GprsWorker
{
public:
    // The path does not exist, so no catalogue takes part; the tests set apn by hand.
    explicit ScriptedGprsWorker(IGprsModule &module) : GprsWorker(module, QStringLiteral("/nonexistent/gprs.json")) {}
    GprsStatusEnum::CODE getStatus() const override { return status; }
    // Returns a copy made under the lock, so a test can replace apn while the manager asks for it
    // from another thread.
    Apn currentApn() const override
    {
        std::lock_guard lock(mutex);
        return apn;
    }
    // Counts the call in place of the real start, so no modem is switched on and no worker thread
    // runs.
    void init() override { ++inits; }
    // Keeps the values in order, so a test sees both which events arrived and in what sequence.
    void setSleeping(bool sleeping) override { sleeps.push_back(sleeping); }

    std::atomic<GprsStatusEnum::CODE> status{GprsStatusEnum::DISCONNECTED};
    mutable std::mutex mutex;
    Apn apn;
    std::atomic<int> inits{0};
    std::vector<bool> sleeps;
};

// Replaces just the status and the start. Assigning status emits nothing, so a test can change the
// state with or without telling the manager.
class ScriptedWifiWorker : public WifiWorker
{
public:
    ScriptedWifiWorker(IWifiModule &module, const QString &path) : WifiWorker(module, path) {}
    WifiStatusEnum::CODE getStatus() const override { return status; }
    void init() override { ++inits; }
    std::atomic<WifiStatusEnum::CODE> status{WifiStatusEnum::DISCONNECTED};
    std::atomic<int> inits{0};
};

class ScriptedRoute : public INetworkModule
{
public:
    NetworkInterfacesEnum::CODE getDefaultRoute() const override { return route; }
    // A refused request is recorded too, but the route moves only when it is accepted;
    // getDefaultRoute() therefore answers with the last accepted one.
    bool setDefaultRoute(NetworkInterfacesEnum::CODE wanted) const override
    {
        std::lock_guard lock(mutex);
        asked.push_back(wanted);
        if (!accept)
            return false;
        route = wanted;
        return true;
    }
    mutable std::mutex mutex;
    mutable std::vector<NetworkInterfacesEnum::CODE> asked;
    mutable std::atomic<NetworkInterfacesEnum::CODE> route{NetworkInterfacesEnum::NONE};
    std::atomic<bool> accept{true};
};

class ScriptedLink : public GatewaySimulator
{
public:
    // Counts the check and announces it before blocking, so a test can wait until a check is
    // really under way. With hold at its default of false it returns up at once.
    bool checkLink(int timeoutMs) const override
    {
        std::unique_lock lock(mutex);
        ++checks;
        lastTimeout = timeoutMs;
        entered.notify_all();
        // Waiting gives up the mutex, which lets the test take it to clear hold.
        released.wait(lock, [this] { return !hold; });
        return up;
    }
    mutable std::mutex mutex;
    mutable std::condition_variable entered;
    mutable std::condition_variable released;
    mutable int checks = 0;
    mutable int lastTimeout = 0;
    // Change it under the mutex and then notify released, or a blocked check may not wake; up is
    // atomic and may be set without the lock.
    bool hold = false;
    std::atomic<bool> up{true};
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A value already in the environment would look as if the manager had set it.
        for (const char *variable : {"GPRS_API_GATEWAY_URL", "GPRS_API_TMS_URL", "GPRS_ARTIFACTORY"})
            qunsetenv(variable);
        HttpRequestBuilder::setHostMapping({});
        // Built after the clean-up, so whatever the tests find in the variables and mappings comes
        // from this manager.
        manager = std::make_unique<NetworkManager>(link, gprs, wifi, route, power);
    }
    void TearDown() override
    {
        // Comes first because a task still running could use the manager after its destruction, or
        // set the variables again after they are cleared.
        settle();
        manager.reset();
        for (const char *variable : {"GPRS_API_GATEWAY_URL", "GPRS_API_TMS_URL", "GPRS_ARTIFACTORY"})
            qunsetenv(variable);
        HttpRequestBuilder::setHostMapping({});
    }
    // Runs the pool tasks and the queued reactions until nothing is left.
    void settle()
    {
        // A finished task can queue an event, and handling that event can start another task, so
        // the two are drained in turn. The number of rounds is fixed: a chain of up to 20 such
        // steps is followed.
        for (int i = 0; i < 20; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        // The last round of events may have started one more task.
        QThreadPool::globalInstance()->waitForDone();
    }
    // Built anew on each call, so a test can change its copy in the worker and still compare with
    // the full original.
    static Apn apnWithEndpoints()
    {
        Apn apn;
        apn.name = QStringLiteral("Vivo");
        apn.apn = QStringLiteral("zap.vivo.com.br");
        apn.endpoints = Endpoints{QStringLiteral("https://gw.vivo"), QStringLiteral("https://tms.vivo"),
                                  QStringLiteral("10.1.1.1:8081")};
        apn.hostMapping = {HostMapping{QStringLiteral("api.tarvex.com"), QStringLiteral("10.1.1.2")}};
        return apn;
    }

    QTemporaryDir folder;
    SimulatedGprsModule modem;
    SimulatedWifiModule chip;
    // The workers take references to modem and chip, so those are declared first and destroyed
    // last.
    ScriptedGprsWorker gprs{modem};
    ScriptedWifiWorker wifi{chip, folder.filePath(QStringLiteral("wifi.ini"))};
    ScriptedRoute route;
    ScriptedLink link;
    SimulatedPowerModule power;
    std::unique_ptr<NetworkManager> manager;
};

TEST_F(NetworkManagerTest, PrefersWifiAndFallsBackToGprs)
{
    struct Case
    {
        const char *tag;
        WifiStatusEnum::CODE wifiStatus;
        GprsStatusEnum::CODE gprsStatus;
        bool wifiChanged;  // else the GPRS status changed
        // The first route the manager should ask for; nullopt means that it should ask for none,
        // which differs from asking for NONE.
        std::optional<NetworkInterfacesEnum::CODE> routed;
    } cases[] = {
        {"both, wifi changes", WifiStatusEnum::CONNECTED, GprsStatusEnum::CONNECTED, true, NetworkInterfacesEnum::WIFI},
        {"both, gprs changes", WifiStatusEnum::CONNECTED, GprsStatusEnum::CONNECTED, false, NetworkInterfacesEnum::WIFI},
        {"wifi dropped", WifiStatusEnum::DISCONNECTED, GprsStatusEnum::CONNECTED, true, NetworkInterfacesEnum::GPRS},
        {"gprs came", WifiStatusEnum::DISCONNECTED, GprsStatusEnum::CONNECTED, false, NetworkInterfacesEnum::GPRS},
        {"nothing, wifi changes", WifiStatusEnum::DISCONNECTED, GprsStatusEnum::DISCONNECTED, true,
         NetworkInterfacesEnum::NONE},
        {"gprs dropped", WifiStatusEnum::DISCONNECTED, GprsStatusEnum::DISCONNECTED, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Only the recorded requests are cleared. The manager stays the same through the table, so
        // a row starts from the interface the row before it left, and the order of the rows
        // counts.
        route.asked.clear();
        wifi.status = c.wifiStatus;
        gprs.status = c.gprsStatus;
        if (c.wifiChanged)
            emit wifi.statusChanged(c.wifiStatus);
        else
            emit gprs.statusChanged(c.gprsStatus);
        settle();
        // Stops the test if a route was expected but none was asked for, since front() on an empty
        // vector is undefined.
        ASSERT_FALSE(route.asked.empty() && c.routed);
        if (c.routed)
            EXPECT_EQ(route.asked.front(), *c.routed);
        else
            EXPECT_TRUE(route.asked.empty());
    }
}

TEST_F(NetworkManagerTest, GprsBringsItsEndpointsAndMappingsAndWifiRemovesThem)
{
    {
        std::lock_guard lock(gprs.mutex);
        gprs.apn = apnWithEndpoints();
    }
    QSignalSpy changed(manager.get(), &NetworkManager::currentInterfaceChanged);
    // Set before the signal, since the manager asks the worker for its status as well.
    gprs.status = GprsStatusEnum::CONNECTED;
    emit gprs.statusChanged(GprsStatusEnum::CONNECTED);
    settle();
    EXPECT_EQ(manager->currentInterface(), NetworkInterfacesEnum::GPRS);
    EXPECT_EQ(qgetenv("GPRS_API_GATEWAY_URL"), QByteArray("https://gw.vivo"));
    EXPECT_EQ(qgetenv("GPRS_API_TMS_URL"), QByteArray("https://tms.vivo"));
    EXPECT_EQ(qgetenv("GPRS_ARTIFACTORY"), QByteArray("10.1.1.1:8081"));
    EXPECT_EQ(HttpRequestBuilder::getHostMapping(), apnWithEndpoints().hostMapping);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(link.checks, 1);  // the change is checked

    // An access point without endpoints keeps the variables, but its (empty) mappings replace.
    {
        std::lock_guard lock(gprs.mutex);
        gprs.apn.endpoints.reset();
        gprs.apn.hostMapping.clear();
    }
    // A direct call has taken full effect when it returns, so no settle() is needed before reading
    // the results.
    manager->setCurrentInterface(NetworkInterfacesEnum::GPRS);
    EXPECT_EQ(qgetenv("GPRS_ARTIFACTORY"), QByteArray("10.1.1.1:8081"));
    EXPECT_TRUE(HttpRequestBuilder::getHostMapping().isEmpty());
    EXPECT_EQ(changed.size(), 1);  // the same interface again: no signal

    {
        std::lock_guard lock(gprs.mutex);
        gprs.apn = apnWithEndpoints();
    }
    // Puts the mapping back, which the step before had emptied, so that Wi-Fi has both variables
    // and a mapping to remove.
    manager->setCurrentInterface(NetworkInterfacesEnum::GPRS);
    wifi.status = WifiStatusEnum::CONNECTED;
    emit wifi.statusChanged(WifiStatusEnum::CONNECTED);
    settle();
    EXPECT_EQ(manager->currentInterface(), NetworkInterfacesEnum::WIFI);
    EXPECT_FALSE(qEnvironmentVariableIsSet("GPRS_API_GATEWAY_URL"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("GPRS_ARTIFACTORY"));
    EXPECT_TRUE(HttpRequestBuilder::getHostMapping().isEmpty());

    // A refused route changes nothing.
    route.accept = false;
    // The worker's access point still has endpoints, so an accepted route would have set
    // GPRS_ARTIFACTORY again.
    manager->setCurrentInterface(NetworkInterfacesEnum::GPRS);
    EXPECT_EQ(manager->currentInterface(), NetworkInterfacesEnum::WIFI);
    EXPECT_FALSE(qEnvironmentVariableIsSet("GPRS_ARTIFACTORY"));
}

TEST_F(NetworkManagerTest, BootConnectedIsAnnouncedOnceAndNoLinkMeansNone)
{
    QSignalSpy boot(manager.get(), &NetworkManager::bootConnected);
    QSignalSpy finished(manager.get(), &NetworkManager::checkAuthorizerLinkFinished);
    wifi.status = WifiStatusEnum::CONNECTED;
    emit wifi.statusChanged(WifiStatusEnum::CONNECTED);
    settle();
    // The change to Wi-Fi has already run one check, and this is the second. Both report their
    // end, giving 2 checks and 2 finished signals, but bootConnected is sent for the first alone.
    manager->checkAuthorizerLink().waitForFinished();
    settle();
    EXPECT_EQ(boot.size(), 1);
    EXPECT_EQ(link.checks, 2);
    EXPECT_EQ(link.lastTimeout, 15000);
    EXPECT_TRUE(manager->connected());
    EXPECT_EQ(finished.size(), 2);

    // No signal is emitted, so the manager finds out during the check that neither worker is
    // connected.
    wifi.status = WifiStatusEnum::DISCONNECTED;
    manager->checkAuthorizerLink().waitForFinished();
    EXPECT_EQ(manager->currentInterface(), NetworkInterfacesEnum::NONE);
    EXPECT_FALSE(manager->connected());
    // Still 2: without a connection the gateway is not asked, yet the finished signal is sent,
    // carrying false.
    EXPECT_EQ(link.checks, 2);
    EXPECT_FALSE(finished.back().front().toBool());
}

TEST_F(NetworkManagerTest, FailsOverOnceWhenTheGatewayAnswersOverNeither)
{
    // The gateway fails over both interfaces although both workers report a connection, so the
    // failed check itself has to cause the switch.
    link.up = false;
    gprs.status = GprsStatusEnum::CONNECTED;
    wifi.status = WifiStatusEnum::CONNECTED;
    emit wifi.statusChanged(WifiStatusEnum::CONNECTED);
    settle();
    // Wi-Fi checked, then GPRS once; no endless alternation.
    EXPECT_EQ(route.asked, (std::vector<NetworkInterfacesEnum::CODE>{NetworkInterfacesEnum::WIFI,
                                                                    NetworkInterfacesEnum::GPRS}));
    EXPECT_EQ(link.checks, 2);
    EXPECT_FALSE(manager->connected());

    // The next change of the workers allows another fail-over.
    route.asked.clear();
    // The status is the same as before; the signal alone is enough to allow the fail-over again.
    emit wifi.statusChanged(WifiStatusEnum::CONNECTED);
    settle();
    EXPECT_EQ(route.asked, (std::vector<NetworkInterfacesEnum::CODE>{NetworkInterfacesEnum::WIFI,
                                                                    NetworkInterfacesEnum::GPRS}));
}

TEST_F(NetworkManagerTest, OneLinkCheckAtATime)
{
    // Set without a signal, so that the only checks are the two this test starts.
    wifi.status = WifiStatusEnum::CONNECTED;
    {
        std::lock_guard lock(link.mutex);
        // Has to be set before the check starts, or the first check could finish before the second
        // is tried.
        link.hold = true;
    }
    QFuture<void> first = manager->checkAuthorizerLink();
    {
        std::unique_lock lock(link.mutex);
        // Waits until the first check is inside the gateway call. The condition also holds if the
        // check got there before this wait began.
        link.entered.wait(lock, [this] { return link.checks == 1; });
    }
    QFuture<void> second = manager->checkAuthorizerLink();
    // The second call does not queue behind the first: its future comes back finished and
    // cancelled at once.
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(second.isCanceled());
    {
        std::lock_guard lock(link.mutex);
        link.hold = false;
    }
    // Without this wake-up the first check would stay blocked and the wait below would not end.
    link.released.notify_all();
    first.waitForFinished();
    EXPECT_EQ(link.checks, 1);
}

TEST_F(NetworkManagerTest, SleepReachesTheGprsWorkerOnlyAndInitStartsBoth)
{
    emit power.powerEvent(PowerEventEnum::ENTER_SLEEP);
    emit power.powerEvent(PowerEventEnum::ENTER_SCREENSAVER);
    emit power.powerEvent(PowerEventEnum::EXIT_SLEEP);
    // Three events give two entries: entering sleep gives true, leaving it gives false, and the
    // screensaver is not passed on.
    EXPECT_EQ(gprs.sleeps, (std::vector<bool>{true, false}));
    manager->init().waitForFinished();
    EXPECT_EQ(gprs.inits, 1);
    EXPECT_EQ(wifi.inits, 1);
}

} // namespace
