#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"

#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include <QDebug>
#include <QSerialPortInfo>

namespace tarvex {

PaymentDeviceFactory::PaymentDeviceFactory(AbecsLinkTimings timings, std::chrono::milliseconds reconnectionWait)
    : m_timings(timings)
    , m_reconnectionWait(reconnectionWait)
{
}

PaymentDeviceFactory::~PaymentDeviceFactory() = default;

std::shared_ptr<IPaymentDevice> PaymentDeviceFactory::createPaymentDevice(PinpadConnectionType type,
                                                                          std::shared_ptr<IPaymentCallbacks> callbacks,
                                                                          const QString &portName)
{
    switch (type) {
    case SIMULATOR:
        return std::make_shared<PaymentDeviceSimulator>(std::move(callbacks), std::shared_ptr<IPaymentProtocol>());
    case WIRED:
        return getWiredPinpad(std::move(callbacks), portName);
    default:
        // No device is made for a Bluetooth PIN pad, nor for an unknown kind of connection.
        return {};
    }
}

std::shared_ptr<IPaymentDevice> PaymentDeviceFactory::getWiredPinpad(std::shared_ptr<IPaymentCallbacks> callbacks,
                                                                     const QString &portName)
{
    for (const QString &port : candidatePorts(portName)) {
        std::shared_ptr<IPinpadDevice> transport;
        std::shared_ptr<PaymentDevice> probe;
        try {
            transport = createTransport(port);
            if (!transport || !transport->open())
                continue;
            // The probe has no callbacks: it is not announced to the host, which must only
            // ever hold the device it is finally given.
            auto probeLink = std::make_shared<AbecsPinpadProtocol>(nullptr, transport, m_timings);
            probe = std::make_shared<PaymentDevice>(probeLink, nullptr, m_reconnectionWait);
        } catch (...) {
            qCritical().noquote() << QStringLiteral("Failed to open connection with port: ") + port;
            continue;
        }

        if (!getDeviceOnCloseStatus(*probe))
            continue;

        // Accepted. The probe's link holds no session (a close ends it), so a device made over
        // the same transport is in the very state the probe left: closed, PIN pad idle.
        probe.reset();
        if (auto *wired = dynamic_cast<PinpadDeviceWired *>(transport.get()))
            wired->setScanEnabled(true);
        auto link = std::make_shared<AbecsPinpadProtocol>(callbacks, transport, m_timings);
        return std::make_shared<PaymentDevice>(link, callbacks, m_reconnectionWait);
    }
    return {};
}

bool PaymentDeviceFactory::getDeviceOnCloseStatus(IPaymentDevice &device)
{
    const int code = device.close(QString(), AssetIdEnum::LOGO).code;
    // 0 executed, 9 secure-channel decoding error, 15 not opened: each is a PIN pad answering.
    constexpr unsigned acceptedCodes = (1u << 0) | (1u << 9) | (1u << 15);
    return code >= 0 && code < 16 && ((acceptedCodes >> code) & 1u) != 0;
}

void PaymentDeviceFactory::setPortListProvider(PortListProvider provider)
{
    m_portListProvider = std::move(provider);
}

QStringList PaymentDeviceFactory::systemPortList(const QString &portName)
{
    QStringList ports;
    bool nameListed = false;
    for (const QSerialPortInfo &info : PinpadDeviceWired::getSerialPortList(portName)) {
        const QString location = info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
        if (!portName.isEmpty() && (location == portName || info.portName() == portName))
            nameListed = true;
        ports.append(location);
    }
    if (!nameListed && portName.contains(QLatin1Char('/')))
        ports.prepend(portName);
    return ports;
}

std::shared_ptr<IPinpadDevice> PaymentDeviceFactory::createTransport(const QString &port)
{
    auto wired = std::make_shared<PinpadDeviceWired>(port);
    // A probe must answer for its own port only; the port scan of a lost PIN pad is switched
    // on for the device that is kept.
    wired->setScanEnabled(false);
    wired->setProbeTimings(m_timings);
    return wired;
}

QStringList PaymentDeviceFactory::candidatePorts(const QString &portName) const
{
    return m_portListProvider ? m_portListProvider(portName) : systemPortList(portName);
}

} // namespace tarvex
