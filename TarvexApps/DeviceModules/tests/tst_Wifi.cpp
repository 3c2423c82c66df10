// The Wi-Fi worker over a scripted chip, and its provider.

#include "DeviceModules/network/wifi/IWifiModule.h"
#include "DeviceModules/network/wifi/WifiProvider.h"
#include "DeviceModules/network/wifi/WifiWorker.h"

#include "TestSupport/LogCapture.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>

using namespace tarvex;

namespace {

WifiApInfo ap(const char *essid, WifiApInfo::RSSI rssi, const char *bssid = "00")
{
    WifiApInfo info;
    info.essid = QString::fromLatin1(essid);
    info.rssi = rssi;
    info.bssid = QString::fromLatin1(bssid);
    return info;
}

// Stands in for the hardware. The interface methods are const, so everything they record is
// mutable. The two atomics can be read while another thread works on the chip; joins is locked
// only on writing, so a test reads it once the call or future that fills it has finished.
class ScriptedChip : public IWifiModule
{
public:
    Result init() const override { return OK; }
    Result scan(QList<WifiApInfo> &out) const override
    {
        // Runs before the results are handed over, so a test can call back into the worker while
        // its scan is still open.
        if (duringScan)
            duringScan();
        out += inRange;
        return OK;
    }
    Result connectWifi(WifiApInfo &info) const override
    {
        std::lock_guard lock(mutex);
        // One string holds name and password, so "loja|pw" checks both in a single comparison.
        joins << info.essid + QLatin1Char('|') + info.password;
        // A refused join leaves connected as it was; only disconnectWifi() clears it.
        if (joinResult == OK)
            connected = true;
        return joinResult;
    }
    void disconnectWifi() const override
    {
        ++disconnects;
        connected = false;
    }
    Result switchWifi(bool) const override { return OK; }
    // The info stays untouched: the chip tells whether it is joined, not to which network.
    Result getStatus(WifiApInfo &) const override { return connected ? OK : _NOT_CONNECTED; }
    int getSignalStrength() const override { return 3; }

    QList<WifiApInfo> inRange;
    std::function<void()> duringScan;
    Result joinResult = OK;
    mutable std::mutex mutex;
    mutable QStringList joins;
    mutable std::atomic<bool> connected{false};
    mutable std::atomic<int> disconnects{0};
};

class WifiWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default QSettings outlive a single test, and some tests write wifi/enabled or
        // wifi/recordedAps there, so they are emptied before and after each one.
        QSettings().clear();
        // Three entries share the name casa, and two of them tie for the strongest signal, which
        // exercises both the merging and the tie rule.
        chip.inRange = {ap("casa", WifiApInfo::RSSI_FAIR, "1"), ap("loja", WifiApInfo::RSSI_GOOD),
                        ap("casa", WifiApInfo::RSSI_EXCELENT, "2"), ap("casa", WifiApInfo::RSSI_EXCELENT, "3"),
                        ap("bar", WifiApInfo::RSSI_WEAK)};
    }
    void TearDown() override { QSettings().clear(); }
    // Must stay declared before savedPath, whose initializer already calls filePath() on it.
    QTemporaryDir folder;
    QString savedPath = folder.filePath(QStringLiteral("wifi/networks.ini"));
    // As a fixture member it outlives the workers, which are locals of the test bodies and see
    // changes made to it after their construction.
    ScriptedChip chip;
};

QStringList names(const QList<WifiApInfo> &list)
{
    QStringList essids;
    for (const WifiApInfo &info : list)
        essids << info.essid;
    return essids;
}

TEST_F(WifiWorkerTest, ScansOneEntryPerNetworkStrongestFirstAndTheJoinedOneOnTop)
{
    WifiWorker worker(chip, savedPath);
    QList<WifiApInfo> found = worker.scan();
    EXPECT_EQ(names(found), (QStringList{QStringLiteral("casa"), QStringLiteral("loja"), QStringLiteral("bar")}));
    EXPECT_EQ(found[0].bssid, QStringLiteral("2"));  // the strongest, first seen on a tie

    // The weakest network is joined on purpose: it can reach the top of the next scan only by
    // being the joined one.
    WifiApInfo bar = found[2];
    bar.password = QStringLiteral("pw-bar");
    EXPECT_EQ(worker.connectWifi(bar), IWifiModule::OK);
    found = worker.scan();
    EXPECT_EQ(names(found), (QStringList{QStringLiteral("bar"), QStringLiteral("casa"), QStringLiteral("loja")}));
    EXPECT_TRUE(found[0].saved);
    EXPECT_EQ(found[0].password, QStringLiteral("pw-bar"));
    EXPECT_FALSE(found[1].saved);
}

TEST_F(WifiWorkerTest, ASecondScanDuringAScanGetsNothing)
{
    WifiWorker worker(chip, savedPath);
    QList<WifiApInfo> inner;
    bool nested = false;
    chip.duringScan = [&] {
        // The first call sets the flag and goes on to scan; later calls return at once, so the
        // hook cannot recurse even if the inner scan reached the chip.
        if (std::exchange(nested, true))
            return;
        inner = worker.scan();
    };
    EXPECT_EQ(worker.scan().size(), 3);
    EXPECT_TRUE(inner.isEmpty());
    EXPECT_EQ(worker.scan().size(), 3);  // free again
}

TEST_F(WifiWorkerTest, SavesJoinedNetworksInAnOwnerOnlyFileAndRejoinsThem)
{
    // Captures from before the first worker exists, so the password check below covers its whole
    // life.
    tarvex::test::LogCapture log;
    {
        // The block ends this worker before the file is examined and a second worker opens the
        // same path.
        WifiWorker worker(chip, savedPath);
        QSignalSpy status(&worker, &WifiWorker::statusChanged);
        WifiApInfo loja = ap("loja", WifiApInfo::RSSI_GOOD);
        loja.password = QStringLiteral("segredo-da-loja");
        EXPECT_EQ(worker.connectWifi(loja), IWifiModule::OK);
        // Every join disconnects first.
        QList<WifiStatusEnum::CODE> seen;
        for (const auto &arguments : status)
            seen << arguments.front().value<WifiStatusEnum::CODE>();
        EXPECT_EQ(seen, (QList<WifiStatusEnum::CODE>{WifiStatusEnum::DISCONNECTING, WifiStatusEnum::DISCONNECTED,
                                                     WifiStatusEnum::CONNECTING, WifiStatusEnum::CONNECTED}));
        EXPECT_EQ(worker.getConnectedWifi().essid, QStringLiteral("loja"));
    }
    // Masks out the owner's read and write bits, which Qt reports under both Owner and User;
    // whatever is left, such as a group or other bit, fails the test.
    EXPECT_EQ(QFile::permissions(savedPath) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    EXPECT_FALSE(QSettings().allKeys().join(QLatin1Char(' ')).contains(QStringLiteral("recordedAps")));
    EXPECT_FALSE(log.contains(QStringLiteral("segredo-da-loja")));

    // Next start: the saved network is rejoined with its password after a lost connection.
    chip.connected = false;
    WifiWorker worker(chip, savedPath);
    EXPECT_EQ(worker.savedNetworks().value(QStringLiteral("loja")), QStringLiteral("segredo-da-loja"));
    // Drops the first worker's join, so the list shows only what the pass does.
    chip.joins.clear();
    // Runs one pass in the test's own thread, without init(), so its effect can be checked right
    // after it returns.
    worker.runPass();
    EXPECT_EQ(chip.joins, QStringList{QStringLiteral("loja|segredo-da-loja")});
    EXPECT_EQ(worker.getStatus(), WifiStatusEnum::CONNECTED);
}

TEST_F(WifiWorkerTest, NetworksOfTheSharedSettingsMoveIntoTheOwnerOnlyFile)
{
    // Must be stored before the worker is built, which is expected to find it and take it over.
    QSettings().setValue(QStringLiteral("wifi/recordedAps"), QVariantMap{{QStringLiteral("loja"), QStringLiteral("pw")}});
    WifiWorker worker(chip, savedPath);
    EXPECT_EQ(worker.savedNetworks().value(QStringLiteral("loja")), QStringLiteral("pw"));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("wifi/recordedAps")));
    EXPECT_EQ(QFile::permissions(savedPath) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The key has left the shared settings by now, so a second worker can know the password only
    // from the file.
    WifiWorker again(chip, savedPath);
    EXPECT_EQ(again.savedNetworks().value(QStringLiteral("loja")), QStringLiteral("pw"));
}

TEST_F(WifiWorkerTest, ARefusedJoinSavesNothingAndStaysConnecting)
{
    WifiWorker worker(chip, savedPath);
    chip.joinResult = IWifiModule::WRONG_PASSWORD;
    WifiApInfo loja = ap("loja", WifiApInfo::RSSI_GOOD);
    EXPECT_EQ(worker.connectWifi(loja), IWifiModule::WRONG_PASSWORD);
    EXPECT_EQ(worker.getStatus(), WifiStatusEnum::CONNECTING);
    EXPECT_TRUE(worker.savedNetworks().isEmpty());
    worker.runPass();  // the next poll reads the chip
    // The refused join left the chip unconnected, so its answer replaces CONNECTING.
    EXPECT_EQ(worker.getStatus(), WifiStatusEnum::DISCONNECTED);

    // Changed while the worker exists: the switch takes effect at the next join, which then
    // returns without reaching the chip.
    QSettings().setValue(QStringLiteral("wifi/enabled"), false);
    chip.joins.clear();
    EXPECT_EQ(worker.connectWifi(loja), IWifiModule::_NOT_CONNECTED);
    EXPECT_TRUE(chip.joins.isEmpty());
}

TEST_F(WifiWorkerTest, ForgettingTheJoinedNetworkDisconnectsIt)
{
    WifiWorker worker(chip, savedPath);
    WifiApInfo loja = ap("loja", WifiApInfo::RSSI_GOOD);
    WifiApInfo bar = ap("bar", WifiApInfo::RSSI_WEAK);
    // The order matters: both networks get saved, but loja, joined last, is the current one.
    worker.connectWifi(bar);
    worker.connectWifi(loja);
    // Each join has already disconnected once, so the checks below compare with this count instead
    // of zero.
    const int disconnects = chip.disconnects;

    // Set by hand, so that the false checked below must come from forgetWifi().
    bar.saved = true;
    worker.forgetWifi(bar);
    EXPECT_FALSE(bar.saved);
    EXPECT_EQ(chip.disconnects, disconnects);
    EXPECT_EQ(worker.getStatus(), WifiStatusEnum::CONNECTED);
    worker.forgetWifi(loja);
    EXPECT_EQ(chip.disconnects, disconnects + 1);
    EXPECT_EQ(worker.getStatus(), WifiStatusEnum::DISCONNECTED);
    EXPECT_TRUE(worker.savedNetworks().isEmpty());
}

TEST_F(WifiWorkerTest, WithoutSavedNetworksInitDisconnectsOnceAndTheLoopOnlyPolls)
{
    // Held by pointer so the test can end the worker at a chosen point.
    auto worker = std::make_unique<WifiWorker>(chip, savedPath, std::chrono::hours(1));
    worker->init();
    EXPECT_EQ(chip.disconnects, 1);
    EXPECT_TRUE(worker->isRunning());
    // A repeated init() must not disconnect again, hence the count stays at 1.
    worker->init();
    EXPECT_EQ(chip.disconnects, 1);
    // joins is read without the lock, so the worker goes first.
    worker.reset();
    EXPECT_TRUE(chip.joins.isEmpty());
}

TEST_F(WifiWorkerTest, TheProviderJoinsFromItsListAndReportsErrors)
{
    WifiWorker worker(chip, savedPath);
    WifiProvider provider(worker);
    QStringList outcomes;
    // The direct connection runs the lambda in the emitting thread. A queued one would need an
    // event loop, which the test does not run, and outcomes would stay empty.
    QObject::connect(&provider, &WifiProvider::connectToWifiFinished, &provider,
                     [&](const QString &error) { outcomes << error; }, Qt::DirectConnection);

    // No scan has filled the provider's list yet, so the name is not found and the chip is never
    // asked.
    provider.connectToWifi(QStringLiteral("loja"), QStringLiteral("pw")).waitForFinished();
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Acess Point não encontrado")});
    EXPECT_TRUE(chip.joins.isEmpty());

    QSignalSpy scanned(&provider, &WifiProvider::scanFinished);
    provider.scanWifi().waitForFinished();
    EXPECT_EQ(scanned.size(), 1);
    EXPECT_EQ(provider.wifiAps().size(), 3);
    provider.connectToWifi(QStringLiteral("loja"), QStringLiteral("pw")).waitForFinished();
    // An empty error text is the report of success.
    EXPECT_EQ(outcomes.last(), QString());
    EXPECT_EQ(provider.status(), WifiStatusEnum::CONNECTED);

    // Without a password a saved network uses its stored one.
    provider.scanWifi().waitForFinished();
    chip.joins.clear();
    // The expected "pw" is the password given at the earlier successful join.
    provider.connectToWifi(QStringLiteral("loja")).waitForFinished();
    EXPECT_EQ(chip.joins, QStringList{QStringLiteral("loja|pw")});

    chip.joinResult = IWifiModule::WRONG_PASSWORD;
    provider.connectToWifi(QStringLiteral("casa"), QStringLiteral("x")).waitForFinished();
    EXPECT_EQ(outcomes.last(), QStringLiteral("Senha incorreta"));

    // Outside the list: a warning, nothing forgotten.
    tarvex::test::LogCapture log;
    // The list has three entries, so index 7 lies outside it.
    provider.forgetWifi(7).waitForFinished();
    EXPECT_TRUE(log.contains(QStringLiteral("no access point at")));
    EXPECT_FALSE(worker.savedNetworks().isEmpty());
    // The position depends on the last scan, which puts the joined network on top, so it is looked
    // up rather than assumed.
    const int index = int(names(provider.wifiAps()).indexOf(QStringLiteral("loja")));
    provider.forgetWifi(index).waitForFinished();
    EXPECT_TRUE(worker.savedNetworks().isEmpty());
    // Forgetting clears the flag in the provider's own list and keeps the entry at its index,
    // without a new scan.
    EXPECT_FALSE(provider.wifiAps().at(index).saved);

    QSettings().setValue(QStringLiteral("wifi/enabled"), false);
    QSignalSpy changed(&provider, &WifiProvider::wifiApsChanged);
    provider.scanWifi().waitForFinished();
    // One signal for each of the three scans: with Wi-Fi switched off a scan still reports its
    // end, but leaves the list unchanged.
    EXPECT_EQ(scanned.size(), 3);
    EXPECT_EQ(changed.size(), 0);
    // A code without a text of its own falls back to the general message.
    EXPECT_EQ(provider.handleError(IWifiModule::_NOT_CONNECTED), QStringLiteral("Erro desconhecido"));
}

} // namespace
