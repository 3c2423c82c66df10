// The facade's PIN-pad connection through the library's own factory to the scripted PIN pad on a
// pseudo-terminal: the identity headers of later requests, the stored terminal information, the
// connection signal, and the disconnection signal when the PIN pad is unplugged.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"
#include "FacadeTestSupport.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpMethod.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarvex;
using tarvex::test::PeerAction;

namespace {

// Both tests here drive connectDevice on a facade and then look for its effects elsewhere: in the
// signals, in the stored configuration and in the headers of a request builder that is never
// handed the facade. The first test runs over a byte-level peer, the second over a device object
// supplied by a scripted factory. The fixture adds nothing of its own to its base.
class PaymentFacadeDeviceTest : public facadetest::FacadeTestBase
{
};

TEST_F(PaymentFacadeDeviceTest, RealConnectionAnnouncesThePinPadAndRelaysItsUnplugging)
{
    tarvex::test::AbecsPeer peer;
    // The PIN pad answers its identity in either form the device may ask.
    peer.setResponder([](const QByteArray &command) -> std::optional<tarvex::test::AbecsPeer::Actions> {
        if (command.startsWith("GIN00200"))
            return tarvex::test::AbecsPeer::Actions{
                PeerAction::reply(devicetest::identityReply("000", "PPC930", "SN-FACADE-1"))};
        // This form carries the identity as tagged items. In this test only this reply is given
        // MAKER, the value expected later in the manufacturer header.
        if (command.startsWith("GIX"))
            return tarvex::test::AbecsPeer::Actions{PeerAction::reply(abecstest::tlvReply(
                "GIX", "000",
                {abecstest::item(0x8001, "SN-FACADE-1"), abecstest::item(0x8003, "PPC930"),
                 abecstest::item(0x8004, "MAKER")}))};
        return std::nullopt;
    });

    // The facade's own factory, built from the host's parameters.
    facade = std::make_unique<PaymentFacade>(parameters());
    facade->setSleeper([](int) {});
    // A spy records only what is emitted after its construction, so both must exist before
    // connectDevice runs.
    QSignalSpy connected(facade.get(), &PaymentFacade::deviceConnected);
    QSignalSpy disconnected(facade.get(), &PaymentFacade::deviceDisconnected);

    LibDataContracts::InitRequest request;
    request.pinpadPortName = {peer.devicePath()};
    const Models::TerminalInfo info = facade->connectDevice(request);

    EXPECT_EQ(info.serialNumber, QStringLiteral("SN-FACADE-1"));
    EXPECT_EQ(info.model, QStringLiteral("PPC930"));
    EXPECT_TRUE(facade->isDeviceConnected());
    EXPECT_EQ(connected.count(), 1);

    // Read back through the fixture's unit of work and not from the returned info, so this checks
    // that connecting wrote the identity to the configuration, as JSON text.
    const nlohmann::json stored =
        nlohmann::json::parse(unitOfWork->configRepository()->value(QStringLiteral("terminalInfo")).toStdString());
    EXPECT_EQ(stored["serialNumber"], "SN-FACADE-1");

    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    // The builder receives only a URL and a method. The identity headers below can therefore come
    // only from state that connecting left behind, which is why the builder is made after
    // connectDevice.
    HttpRequestHelper::HttpRequestBuilder builder(QUrl(QStringLiteral("https://127.0.0.1/v1")),
                                                  HttpRequestHelper::HttpMethod::GET);
    builder.addDefaultHeaders();
    const QNetworkRequest sent = builder.request();
    EXPECT_EQ(sent.rawHeader("x-tarvex-terminalserialnumber"), QByteArray("SN-FACADE-1"));
    EXPECT_EQ(sent.rawHeader("x-tarvex-terminalmodel"), QByteArray("PPC930"));
    EXPECT_EQ(sent.rawHeader("x-tarvex-terminalmanufacturer"), QByteArray("MAKER"));
    EXPECT_EQ(sent.rawHeader("x-tarvex-source"), QByteArray("Pinpad"));

    // The next exchange finds the PIN pad gone.
    peer.unplug();
    // Whether display throws is left open, since only the signal matters here. An exception of a
    // type other than Exception would still fail the test.
    try {
        facade->display(QStringLiteral("OLA"));
    } catch (const Exception &) {
    }
    EXPECT_EQ(disconnected.count(), 1);
}

TEST_F(PaymentFacadeDeviceTest, SimulatedDeviceNamesItsSourceAndRelaysNothing)
{
    facadetest::Script script;
    auto simulated = std::make_shared<facadetest::AbortableDevice>();
    // The type is set before connecting, so that it is in place when the source header is settled:
    // Simulated here, against Pinpad in the test above.
    simulated->setDeviceType(DeviceType::Simulated);
    script.connectDevice = simulated;
    auto factory = std::make_shared<facadetest::ScriptedFactory>(parameters(), script);
    facade = std::make_unique<PaymentFacade>(parameters(), factory);
    facade->setSleeper([](int) {});
    QSignalSpy connected(facade.get(), &PaymentFacade::deviceConnected);

    facade->connectDevice({});
    EXPECT_EQ(connected.count(), 1);
    // Comparing shared pointers compares identity: the facade and the factory must both hold this
    // very object, not an equal one.
    EXPECT_EQ(facade->getDevice(), simulated);
    EXPECT_EQ(factory->device(), simulated);

    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    HttpRequestHelper::HttpRequestBuilder builder(QUrl(QStringLiteral("https://127.0.0.1/v1")),
                                                  HttpRequestHelper::HttpMethod::GET);
    builder.addDefaultHeaders();
    EXPECT_EQ(builder.request().rawHeader("x-tarvex-source"), QByteArray("Simulated"));
}

} // namespace
