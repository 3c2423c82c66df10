// The PIN-pad connection of the init request: which address the factory is asked for, the two
// failures, and one real connection through the device factory to the scripted PIN pad.

#include "DeviceTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexCommon/Errors/Exception.h"

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Records what it is asked for and makes a device only when told to.
class FakeFactory : public PaymentDeviceFactory
{
public:
    std::shared_ptr<IPaymentDevice> createPaymentDevice(PinpadConnectionType type,
                                                        std::shared_ptr<IPaymentCallbacks> callbacks,
                                                        const QString &address) override
    {
        // Recorded before the decision below, so a request that yields no device is counted too.
        asked.append({type, address});
        lastCallbacks = std::move(callbacks);
        // An empty pointer is how the factory reports that it has no device. Turning that into an
        // exception is left to ConnectDeviceOperation.
        if (!makesDevice)
            return {};
        return std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
    }

    bool makesDevice = true;
    QList<std::pair<PinpadConnectionType, QString>> asked;
    std::shared_ptr<IPaymentCallbacks> lastCallbacks;
};

// Both parameters have the same type, so swapping them would compile. The Bluetooth addresses come
// first.
LibDataContracts::InitRequest addresses(QStringList bluetooth, QStringList ports)
{
    LibDataContracts::InitRequest request;
    request.pinpadBluetoothAddress = std::move(bluetooth);
    request.pinpadPortName = std::move(ports);
    return request;
}

} // namespace

TEST(ConnectDeviceOperation, AsksForTheFirstBluetoothAddressElseTheFirstPort)
{
    const struct
    {
        const char *name;
        LibDataContracts::InitRequest request;
        PinpadConnectionType type;
        QString address;
        // The code depends on the kind of connection that was asked for: -1998 for Bluetooth,
        // -1999 for wired.
        int errorWithoutDevice;
    } cases[] = {
        {"both lists: Bluetooth wins", addresses({"AA:BB", "CC:DD"}, {"/dev/ttyUSB0"}), BLUETOOTH, "AA:BB", -1998},
        {"ports only: the first", addresses({}, {"/dev/ttyUSB1", "/dev/ttyUSB2"}), WIRED, "/dev/ttyUSB1", -1999},
        {"nothing: a wired PIN pad on any port", addresses({}, {}), WIRED, "", -1999},
    };
    auto callbacks = std::make_shared<tarvex::test::RecordingCallbacks>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each request runs once with a device and once without, with a new factory each time so
        // that the record starts empty.
        for (const bool makesDevice : {true, false}) {
            auto factory = std::make_shared<FakeFactory>();
            factory->makesDevice = makesDevice;
            ConnectDeviceOperation operation(callbacks, factory);

            int error = 0;
            std::shared_ptr<IPaymentDevice> device;
            try {
                device = operation.process(c.request);
            } catch (const Exception &e) {
                error = e.code;
            }

            // One request only: if the first Bluetooth address gives no device, the operation
            // tries neither the second address nor the port "/dev/ttyUSB0". The ASSERT also guards
            // the front() calls that follow.
            ASSERT_EQ(factory->asked.size(), 1);
            EXPECT_EQ(factory->asked.front().first, c.type);
            EXPECT_EQ(factory->asked.front().second, c.address);
            // Compares pointers: the factory must receive the caller's own callbacks object.
            EXPECT_EQ(factory->lastCallbacks, callbacks);
            EXPECT_EQ(error, makesDevice ? 0 : c.errorWithoutDevice);
            // A failure leaves device empty because process throws before the assignment takes
            // place.
            EXPECT_EQ(device != nullptr, makesDevice);
        }
    }
}

TEST(ConnectDeviceOperation, RealFactoryConnectsThePinPadAtThePortsPath)
{
    // Declared first and therefore destroyed last, so the scripted PIN pad outlives the device
    // that talks to it.
    tarvex::test::AbecsPeer peer;
    auto callbacks = std::make_shared<devicetest::Host>();
    auto factory = std::make_shared<PaymentDeviceFactory>(devicetest::fastTimings(), std::chrono::milliseconds(0));
    ConnectDeviceOperation operation(callbacks, factory);

    // With no Bluetooth address given, the peer's path is taken as the first port and passed on to
    // the factory.
    const std::shared_ptr<IPaymentDevice> device = operation.process(addresses({}, {peer.devicePath()}));

    ASSERT_NE(device, nullptr);
    EXPECT_EQ(callbacks->device(), device.get()) << "the host holds the device it was given";
    peer.sync();
    // value(0) gives an empty QByteArray if no command came in, so a missing probe fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(peer.commandCodes().value(0), QByteArray("CLO")) << "the port was probed";
    // The device must still open after the probe. The last check then gives a Bluetooth address
    // along with a working port and expects an exception, so there is no fallback to the port.
    EXPECT_EQ(device->open().result.code, 0);

    // The factory makes no Bluetooth device.
    EXPECT_THROW(operation.process(addresses({"AA:BB"}, {peer.devicePath()})), Exception);
}
