// The QML providers over the device modules and the payment facade.

#include "DeviceModules/SimulatedModules.h"
#include "DeviceModules/card/CardProvider.h"
#include "DeviceModules/device/DeviceSettingsProvider.h"
#include "DeviceModules/power/PowerProvider.h"
#include "DeviceModules/printer/IPrinterModule.h"
#include "DeviceModules/printer/PrinterProvider.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tarvex;
using namespace std::chrono_literals;

namespace {

// The PIN pad's side of a card wait: each wait blocks until the test answers it.
class ScriptedCardEvents : public CardEventSource
{
public:
    // Records the request and wakes waitForRequests(), then blocks until an answer or a failure is
    // set. Both directions share one condition variable, so each side checks its own condition
    // after waking.
    CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request) override
    {
        std::unique_lock lock(mutex);
        requests.push_back(request);
        changed.notify_all();
        changed.wait(lock, [this] { return answer.has_value() || failure; });
        if (failure) {
            // Cleared before throwing, so one fail() ends one wait and the next wait blocks again.
            failure = false;
            throw Exception(Exception::CODE(-1000));
        }
        const CheckEventEventCode::CODE event = *answer;
        // The answer is used up here; left in place, it would end the next wait at once.
        answer.reset();
        return event;
    }
    // Only counts. The blocked wait goes on until the test answers it, so a test that stops the
    // provider still has to call answerWith() or fail().
    void abortDeviceOperation() override
    {
        std::lock_guard lock(mutex);
        ++aborts;
    }
    void removeCard(const QString &) override
    {
        std::lock_guard lock(mutex);
        ++removes;
    }
    // The count is the total since the object was made, not the number of new requests, which is
    // why the test below asks for 1, 2, 3 and then 4. It returns at once if they have already
    // arrived.
    void waitForRequests(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return requests.size() >= count; });
    }
    void answerWith(CheckEventEventCode::CODE event)
    {
        std::lock_guard lock(mutex);
        // An answer given before a wait begins is kept and ends that wait as soon as it starts.
        answer = event;
        changed.notify_all();
    }
    void fail()
    {
        std::lock_guard lock(mutex);
        failure = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LibDataContracts::CheckEventRequest> requests;
    std::optional<CheckEventEventCode::CODE> answer;
    bool failure = false;
    int aborts = 0;
    int removes = 0;
};

TEST(CardProviderWait, TwoStartsMakeOneWaitAndItsOutcomeIsSignalled)
{
    auto events = std::make_shared<ScriptedCardEvents>();
    CardProvider provider(events);
    QSignalSpy cards(&provider, &CardProvider::cardEvent);
    QSignalSpy cancels(&provider, &CardProvider::canceledEvent);

    provider.stopCheckCardEvent().waitForFinished();
    EXPECT_EQ(events->aborts, 0);  // nothing waits: the PIN pad is left alone

    provider.startCheckCardEvent(true);
    // Ignored while the first wait is pending: one request arrives, and it keeps the contactless
    // flag of the first start.
    provider.startCheckCardEvent();
    events->waitForRequests(1);
    EXPECT_TRUE(provider.isCheckingEvent());
    // The future finishes once the abort has been sent, although the wait itself is still blocked.
    provider.stopCheckCardEvent().waitForFinished();
    EXPECT_EQ(events->aborts, 1);
    events->answerWith(CheckEventEventCode::ON_ICC);
    // The wait runs in the global pool; the outcome is signalled by the time the pool is idle.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(events->requests.size(), 1u);
    const auto &request = events->requests.front();
    EXPECT_TRUE(request.onMagneticStripe && request.onIcc && request.onCtls);
    EXPECT_FALSE(request.onKeyPressed);
    EXPECT_EQ(request.timeout, 0);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front().front().value<CheckEventEventCode::CODE>(), CheckEventEventCode::ON_ICC);

    // No event (the wait was aborted): cancelled, not a card.
    provider.startCheckCardEvent();
    events->waitForRequests(2);
    events->answerWith(CheckEventEventCode::UNDEFINED);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(cancels.size(), 1);
    // Started without the argument, so this request leaves contactless cards out.
    EXPECT_FALSE(events->requests.back().onCtls);

    // A wait that throws (no PIN pad) does not block the next one.
    provider.startCheckCardEvent();
    events->waitForRequests(3);
    events->fail();
    QThreadPool::globalInstance()->waitForDone();
    // The flag has to fall after an exception too, or the next start would be ignored as a second
    // one.
    EXPECT_FALSE(provider.isCheckingEvent());
    provider.startCheckCardEvent();
    events->waitForRequests(4);
    events->answerWith(CheckEventEventCode::ON_MAGNETIC_STRIPE);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(cards.size(), 2);
    // Still 1, from the aborted wait: the wait that threw sent neither a card nor a cancellation.
    EXPECT_EQ(cancels.size(), 1);
}

TEST(PowerProviderPolling, ReadsTheModuleAndSwitchesSleep)
{
    auto power = std::make_shared<SimulatedPowerModule>();
    // With an hour between polls the timer does not fire during the test, which calls the timeout
    // slot itself.
    PowerProvider provider(power, 1h);
    EXPECT_EQ(provider.getBatteryLevel(), 50);
    EXPECT_EQ(provider.getBatteryStatus(), PowerStatusEnum::DISCHARGING);
    EXPECT_TRUE(provider.hasPreciseBatteryLevel());
    QSignalSpy level(&provider, &PowerProvider::batteryLevelChanged);
    QSignalSpy status(&provider, &PowerProvider::batteryStatusChanged);
    // Invoked by name through the meta-object. The module still gives the values read at
    // construction, so neither change signal is sent.
    QMetaObject::invokeMethod(&provider, "onTimerTimeout");
    EXPECT_EQ(level.size(), 0);
    EXPECT_EQ(status.size(), 0);

    // Switching sleep on sets 60 for sleep and 30 for the backlight; switching it off sets both to
    // 0.
    provider.switchSleep(true);
    EXPECT_EQ(power->getSleepTime(), 60);
    EXPECT_EQ(power->getBacklightTime(), 30);
    provider.switchSleep(false);
    EXPECT_EQ(power->getSleepTime(), 0);
    EXPECT_EQ(power->getBacklightTime(), 0);
    QSignalSpy events(&provider, &PowerProvider::powerEvent);
    emit power->powerEvent(PowerEventEnum::ENTER_SLEEP);
    EXPECT_EQ(events.size(), 1);
}

class RecordingPrinter : public IPrinterModule
{
public:
    int print(const QImage &image) override
    {
        std::lock_guard lock(mutex);
        images.push_back(image);
        // A result other than OK, so the test can tell that the printer's own code reaches
        // printFinished.
        return PrinterStatusEnum::OUT_OF_PAPER;
    }
    int feed(int) override { return PrinterStatusEnum::OK; }
    std::mutex mutex;
    std::vector<QImage> images;
};

TEST(PrinterProviderPrint, DithersToOneBitOnlyWhenAsked)
{
    auto printer = std::make_shared<RecordingPrinter>();
    PrinterProvider provider(printer);
    QSignalSpy finished(&provider, &PrinterProvider::printFinished);
    QImage receipt(64, 32, QImage::Format_RGB32);
    receipt.fill(QColor(128, 128, 128));
    // Waiting for each print fixes the order: image 0 is the dithered one, image 1 the plain one.
    provider.print(receipt, true).waitForFinished();
    provider.print(receipt).waitForFinished();
    ASSERT_EQ(printer->images.size(), 2u);
    EXPECT_EQ(printer->images[0].format(), QImage::Format_Mono);
    EXPECT_EQ(printer->images[0].size(), receipt.size());
    // Mid grey diffuses into a mix of black and white dots.
    int black = 0;
    // Looks at the 64 dots of row 10. A plain threshold would turn an even grey into 0 or 64 equal
    // dots, both outside the accepted range of 11 to 53.
    for (int x = 0; x < 64; ++x)
        black += printer->images[0].pixelIndex(x, 10) == 1 ? 1 : 0;
    EXPECT_GT(black, 10);
    EXPECT_LT(black, 54);
    // Without the flag, the image reaches the printer with its content unchanged.
    EXPECT_EQ(printer->images[1], receipt);
    // Delivers the finished signals still waiting in this thread's event queue before they are
    // counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished.front().front().toInt(), int(PrinterStatusEnum::OUT_OF_PAPER));
}

class RecordingDeviceSettings : public IDeviceSettingsModule
{
public:
    void setScreenBrightness(quint8 level) const override { calls.push_back(QStringLiteral("brightness %1").arg(level)); }
    // arg() writes a bool as a number, so the recorded text is "light 0" or "light 1".
    void switchLight(bool on) const override { calls.push_back(QStringLiteral("light %1").arg(on)); }
    void switchBeep(bool on) const override { calls.push_back(QStringLiteral("beep %1").arg(on)); }
    mutable QStringList calls;
};

class DeviceSettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Has to come before a test creates its UnitOfWork, so that the database lies in the
        // temporary folder.
        UnitOfWork::setDbPath(folder.filePath(QStringLiteral("devices.db")));
        // The cache is shared beyond a single test and could otherwise answer with values from an
        // earlier database.
        ConfigRepository::clearCache();
        QSettings().clear();
    }
    void TearDown() override
    {
        // Closes this thread's connection while the database file still exists; the folder is
        // removed later, with the fixture.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        ConfigRepository::clearCache();
        QSettings().clear();
    }
    QTemporaryDir folder;
};

TEST_F(DeviceSettingsStore, AFreshStoreGetsTheDefaultsWrittenOnce)
{
    UnitOfWork unitOfWork;
    auto module = std::make_shared<RecordingDeviceSettings>();
    DeviceSettingsProvider provider(module, unitOfWork);
    auto config = unitOfWork.configRepository();
    // Numbers and switches are both stored as text.
    EXPECT_EQ(config->value(QStringLiteral("device.screenBrightness")), QStringLiteral("10"));
    EXPECT_EQ(config->value(QStringLiteral("device.keyboardLightEnabled")), QStringLiteral("false"));
    EXPECT_EQ(config->value(QStringLiteral("device.keyboardBeepEnabled")), QStringLiteral("false"));
    // Building the provider is enough to apply the settings to the module: light, then beep, then
    // brightness.
    EXPECT_EQ(module->calls, (QStringList{QStringLiteral("light 0"), QStringLiteral("beep 0"), QStringLiteral("brightness 10")}));
    EXPECT_EQ(provider.getScreenBrightness(), 10);

    QSignalSpy light(&provider, &DeviceSettingsProvider::keyboardLightChanged);
    provider.setProperty("keyboardLight", true);
    // Setting the value it already has sends no second signal.
    provider.setProperty("keyboardLight", true);
    EXPECT_EQ(light.size(), 1);
    EXPECT_EQ(config->value(QStringLiteral("device.keyboardLightEnabled")), QStringLiteral("true"));
}

TEST_F(DeviceSettingsStore, OlderSettingsAreMovedIntoTheStore)
{
    {
        // The inner scope ends this QSettings object, so its values are written before the
        // provider looks for them.
        QSettings settings;
        settings.setValue(QStringLiteral("usersettings/keyboardLight"), true);
        settings.setValue(QStringLiteral("usersettings/brightness"), 100);
    }
    UnitOfWork unitOfWork;
    auto module = std::make_shared<RecordingDeviceSettings>();
    DeviceSettingsProvider provider(module, unitOfWork);
    auto config = unitOfWork.configRepository();
    EXPECT_EQ(config->value(QStringLiteral("device.screenBrightness")), QStringLiteral("100"));
    EXPECT_EQ(config->value(QStringLiteral("device.keyboardLightEnabled")), QStringLiteral("true"));
    // childKeys() lists top-level keys only, so the group is checked separately below. Both being
    // gone shows that the old values are moved, not copied.
    EXPECT_TRUE(QSettings().childKeys().isEmpty());
    EXPECT_FALSE(QSettings().childGroups().contains(QStringLiteral("usersettings")));
    // 100 is the starting value: the module is not asked for it.
    EXPECT_EQ(module->calls, (QStringList{QStringLiteral("light 1"), QStringLiteral("beep 0")}));
}

} // namespace
