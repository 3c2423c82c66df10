#pragma once

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/PinpadConnectionType.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentDevice;
class IPinpadDevice;

// Makes the payment device for a kind of connection: the simulator, or a PIN pad found on a
// serial port by sending every candidate port a close command. Every call starts a fresh scan.
//
// Only the device that is returned is announced to the host (IPaymentCallbacks::setDevice):
// the probes run without callbacks, so the host never holds a device the factory has dropped.
class TARVEXPAYMENT_EXPORT PaymentDeviceFactory
{
public:
    // The candidate ports for a port name, as names or device paths, in the order to probe.
    using PortListProvider = std::function<QStringList(const QString &portName)>;

    explicit PaymentDeviceFactory(AbecsLinkTimings timings = {},
                                  std::chrono::milliseconds reconnectionWait = PaymentDevice::defaultReconnectionWait);
    virtual ~PaymentDeviceFactory();

    // Type 1: the simulator (the port name is ignored); type 3: getWiredPinpad; any other
    // type: empty, without touching a port.
    virtual std::shared_ptr<IPaymentDevice> createPaymentDevice(PinpadConnectionType type,
                                                                std::shared_ptr<IPaymentCallbacks> callbacks,
                                                                const QString &portName);
    // The first candidate port whose PIN pad accepts the probe, as a device for the host;
    // empty when none does.
    virtual std::shared_ptr<IPaymentDevice> getWiredPinpad(std::shared_ptr<IPaymentCallbacks> callbacks,
                                                           const QString &portName);
    // The probe: a close command answered with 0, 9 or 15 proves an ABECS PIN pad, whatever
    // state it was left in.
    virtual bool getDeviceOnCloseStatus(IPaymentDevice &device);

    // Where the candidates come from; the system's serial ports by default.
    void setPortListProvider(PortListProvider provider);

    // The system's ports named `portName` or made by a known PIN-pad maker, in the system's
    // order. A name that is a device path (pseudo-terminals and other ports the system does not
    // list) comes first when the list does not already hold it.
    static QStringList systemPortList(const QString &portName);

protected:
    // The transport for one candidate port; may throw, which skips that port alone.
    virtual std::shared_ptr<IPinpadDevice> createTransport(const QString &port);

private:
    QStringList candidatePorts(const QString &portName) const;

    AbecsLinkTimings m_timings;
    std::chrono::milliseconds m_reconnectionWait;
    PortListProvider m_portListProvider;
};

} // namespace tarvex
