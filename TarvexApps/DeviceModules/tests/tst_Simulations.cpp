// The desktop's simulated modules and the set that Modules hands out.

#include "DeviceModules/Modules.h"
#include "DeviceModules/SimulatedModules.h"
#include "DeviceModules/network/gprs/SimulatedGprsModule.h"
#include "DeviceModules/network/wifi/SimulatedWifiModule.h"
#include "DeviceModules/printer/SimulatedPrinterModule.h"
#include "DeviceModules/updater/DesktopUpdaterModule.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>

using namespace tarvex;
using namespace std::chrono_literals;

namespace {

// Records the pauses instead of taking them.
struct RecordedPauses
{
    // The returned callable keeps a pointer to this object, so the object must outlive every
    // module that was given the sleeper. Nothing waits: a module that asks for 5 s returns at once
    // and the 5 s is only noted.
    Sleeper sleeper()
    {
        return [this](std::chrono::milliseconds pause) {
            std::lock_guard lock(mutex);
            pauses.push_back(pause);
        };
    }
    // Hands over the recorded pauses and empties the list under one lock, so a later call returns
    // only what was recorded since.
    std::vector<std::chrono::milliseconds> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(pauses, {});
    }
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST(Simulations, ModemAndWifiChipAnswerAsScripted)
{
    // Declared before the two modules, so it is destroyed after them and their sleepers stay valid
    // throughout.
    RecordedPauses pauses;
    SimulatedGprsModule modem(pauses.sleeper());
    SimulatedWifiModule chip(pauses.sleeper());
    QList<WifiApInfo> scanned;
    WifiApInfo none;

    // One scripted step: `act` runs, then `check`, and `paused` lists the pauses of both together.
    // A check may therefore call the modules itself.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        std::function<void()> check;
        std::vector<std::chrono::milliseconds> paused;
    };
    // The steps share one modem, one chip and one scan list, so their order matters. Joining the
    // wifi, for example, takes the network that the scan step stored at index 0.
    const std::vector<Step> steps = {
        {"connect while off", [] {},
         [&] {
             EXPECT_EQ(modem.connectGprs("apn", "u", "p"), IGprsModule::_DEV_NOT_OPEN);
             EXPECT_EQ(modem.getStatus(), GprsStatusEnum::DISCONNECTED);
         },
         {}},
        {"connect once on", [&] { modem.switchGprs(true); },
         [&] {
             // The call is made in the check, and its pauses still count: switching on, connecting
             // and reading the status must add up to one pause of 5 s.
             EXPECT_EQ(modem.connectGprs("apn", "u", "p"), IGprsModule::OK);
             EXPECT_EQ(modem.getStatus(), GprsStatusEnum::CONNECTED);
         },
         {5s}},
        {"disconnect", [] {},
         [&] {
             EXPECT_EQ(modem.disconnectGprs(), IGprsModule::OK);
             EXPECT_EQ(modem.getStatus(), GprsStatusEnum::DISCONNECTED);
         },
         {2s}},
        {"AT commands", [] {},
         [&] {
             EXPECT_EQ(modem.sendATCommand("AT+CIMI\r"), QByteArray("72410"));
             // The command is recognised inside a longer text, with a trailing carriage return or
             // with leading characters. An unknown command gives an empty answer.
             EXPECT_EQ(modem.sendATCommand("xxAT+CIMI"), QByteArray("72410"));
             EXPECT_EQ(modem.sendATCommand("AT+CSQ"), QByteArray());
             EXPECT_EQ(modem.getIMSI(), 72410u);
             EXPECT_EQ(modem.getImei(), QStringLiteral("1234"));
         },
         {}},
        {"two scans", [&] {
             // Both scans fill the same list. The check then wants eight entries with "d" at index
             // 3 and again at index 7, so the second scan must not replace the first.
             chip.scan(scanned);
             chip.scan(scanned);
         },
         [&] {
             // An ASSERT, because the next lines index into the list. Inside a lambda it leaves
             // only this check, and the remaining steps still run.
             ASSERT_EQ(scanned.size(), 8);
             EXPECT_EQ(scanned[0].essid, QStringLiteral("a"));
             EXPECT_EQ(scanned[0].rssi, WifiApInfo::RSSI_EXCELENT);
             EXPECT_EQ(scanned[3].essid, QStringLiteral("d"));
             EXPECT_EQ(scanned[3].rssi, WifiApInfo::RSSI_WEAK);
             EXPECT_EQ(scanned[7].essid, QStringLiteral("d"));
             EXPECT_EQ(scanned[1].bssid, QStringLiteral("0"));
             EXPECT_FALSE(scanned[1].saved);
         },
         {1s, 1s}},
        {"wifi status at start", [] {}, [&] { EXPECT_EQ(chip.getStatus(none), IWifiModule::_NOT_CONNECTED); }, {}},
        {"wifi joined", [&] {
             // Works on a copy, so the password is not written into the shared scan list.
             WifiApInfo ap = scanned[0];
             ap.password = QStringLiteral("secret-wifi-password");
             tarvex::test::LogCapture log;
             EXPECT_EQ(chip.connectWifi(ap), IWifiModule::OK);
             EXPECT_FALSE(log.contains(QStringLiteral("secret-wifi-password")));
             // Proves that the capture did see the call's log output. Without it, the missing
             // password above would also hold for an empty log.
             EXPECT_TRUE(log.contains(QStringLiteral("connectWifi:")));
         },
         [&] { EXPECT_EQ(chip.getStatus(none), IWifiModule::OK); },
         {1s}},
        {"wifi left", [&] { chip.disconnectWifi(); }, [&] { EXPECT_EQ(chip.getStatus(none), IWifiModule::_NOT_CONNECTED); },
         {1s}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        step.check();
        // Taken after the check so that its pauses are included, and it clears the list for the
        // next step.
        EXPECT_EQ(pauses.take(), step.paused);
    }
}

TEST(Simulations, SmallModulesKeepTheirValues)
{
    SimulatedPowerModule power;
    EXPECT_EQ(power.getBatteryLevel(), 50);
    EXPECT_EQ(power.getBatteryStatus(), PowerStatusEnum::DISCHARGING);
    // The two settings get different numbers, so mixing them up would show when they are read
    // back.
    power.setSleepTime(60);
    power.setBacklightTime(30);
    EXPECT_EQ(power.getSleepTime(), 60);
    EXPECT_EQ(power.getBacklightTime(), 30);
    SimulatedNetworkModule network;
    EXPECT_EQ(network.getDefaultRoute(), NetworkInterfacesEnum::WIFI);
    EXPECT_TRUE(network.setDefaultRoute(NetworkInterfacesEnum::GPRS));
    EXPECT_EQ(network.getDefaultRoute(), NetworkInterfacesEnum::GPRS);
    DesktopUpdaterModule updater;
    EXPECT_EQ(updater.defaultWritablePath(), AppSettings::getGenericDataDirPath());
    EXPECT_FALSE(updater.installPackage(QStringLiteral("a"), QStringLiteral("b")));
}

TEST(Simulations, ModulesHandOutOneOfEach)
{
    const Modules modules;
    // Two calls must give the same object, not a new one each time.
    EXPECT_EQ(modules.updater(), modules.updater());
    // The cast gives null if the set holds another implementation, so this pins the concrete
    // desktop type.
    EXPECT_NE(dynamic_cast<DesktopUpdaterModule *>(modules.updater().get()), nullptr);
    EXPECT_NE(dynamic_cast<SimulatedGprsModule *>(modules.gprs().get()), nullptr);
    EXPECT_NE(dynamic_cast<SimulatedPrinterModule *>(modules.printer().get()), nullptr);
    // Without a QObject parent, no other object deletes the module behind the set's back.
    EXPECT_EQ(modules.power()->parent(), nullptr);
}

TEST(Simulations, PrinterWindowGrowsOnTheGuiThread)
{
    // The sleeper does nothing, so feeding and printing take no simulated time.
    SimulatedPrinterModule printer([](std::chrono::milliseconds) {});
    EXPECT_EQ(printer.feed(20), PrinterStatusEnum::OK);
    QLabel *window = printer.previewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(384, 20));
    const QImage strip = window->pixmap().toImage();
    EXPECT_EQ(strip.pixelColor(10, 10), QColor(Qt::black));

    // Printed from a pool thread: the image reaches the window through the GUI thread.
    QImage receipt(200, 50, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled. White also sets the receipt apart
    // from the black feed strip.
    receipt.fill(Qt::white);
    QThread *printingThread = nullptr;
    // The lambda uses locals by reference, which is sound because the test waits for it to finish
    // before going on.
    QtConcurrent::run([&] {
        printingThread = QThread::currentThread();
        EXPECT_EQ(printer.print(receipt), PrinterStatusEnum::OK);
    }).waitForFinished();
    // Without a different thread, the unchanged window size below would prove nothing.
    EXPECT_NE(printingThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(window->size(), QSize(384, 20));  // not drawn on the printing thread
    // Delivers the drawing that the print left for the GUI thread. The height then grows from 20
    // to 20 + 50 = 70.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(384, 70));
    const QImage both = window->pixmap().toImage();
    EXPECT_EQ(both.pixelColor(10, 10), QColor(Qt::black));
    // Row 30 lies in the receipt, which takes rows 20 to 69, while row 10 is still in the feed
    // strip.
    EXPECT_EQ(both.pixelColor(10, 30), QColor(Qt::white));
    EXPECT_TRUE(window->isVisible());
}

} // namespace
