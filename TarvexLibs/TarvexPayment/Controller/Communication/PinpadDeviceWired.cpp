/*
 * Carries bytes to and from a PIN pad over a QSerialPort that is built anew for each opening, and
 * finds the PIN pad again when its port has gone. open makes and configures the port, the reading
 * and writing methods borrow it, and destroyPort is the one place that gives it up. A
 * disconnecting error clears m_connected, so isOpen turns false while the port object may still
 * exist. reconnect tries the stored location first and then probes other candidates, by default
 * through a second instance of this class that does not scan.
 */
#include "TarvexPayment/Controller/Communication/PinpadDeviceWired.h"

#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include <QDebug>
#include <QMetaType>

#include <algorithm>

namespace tarvex {

namespace {

constexpr int kWriteTimeoutMs = 2000;

void registerErrorType()
{
    // Queued connections and signal spies look the enum up by this name. Registering it again is
    // harmless, so both constructors do it.
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
}

} // namespace

bool PinpadDeviceWired::isDisconnectingError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
    case QSerialPort::ReadError:
    case QSerialPort::UnknownError:
    // An unplugged USB adapter (or a hung-up line) shows as a resource error, and the port
    // may close itself after it.
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
        return true;
    // A wait that runs out is reported as TimeoutError and lands here: a slow answer must not
    // count as a lost PIN pad.
    default:
        return false;
    }
}

PinpadDeviceWired::PinpadDeviceWired(const QSerialPortInfo &port)
    : m_portInfo(port)
    , m_portLocation(port.systemLocation().isEmpty() ? port.portName() : port.systemLocation())
{
    registerErrorType();
}

PinpadDeviceWired::PinpadDeviceWired(const QString &portNameOrPath)
    : m_portLocation(portNameOrPath)
{
    registerErrorType();
    // The first port matching by name or path wins. Without a match m_portInfo stays null, and
    // open falls back to the text as given.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.portName() == portNameOrPath || info.systemLocation() == portNameOrPath) {
            m_portInfo = info;
            break;
        }
    }
}

PinpadDeviceWired::~PinpadDeviceWired()
{
    // Done here so that the error handler is cut off while the members it writes still exist.
    destroyPort();
}

bool PinpadDeviceWired::open()
{
    // Each opening starts with a clean error. The handler is connected only after a successful
    // open, so a failed one leaves NoError here.
    m_lastError = QSerialPort::NoError;
    destroyPort();

    m_port = std::make_unique<QSerialPort>();
    if (!m_portInfo.isNull())
        m_port->setPort(m_portInfo);
    else
        m_port->setPortName(m_portLocation);
    m_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setParity(QSerialPort::NoParity);

    // A failed attempt leaves a closed port object behind; the next open, close or reconnect scan
    // removes it.
    m_connected = m_port->open(QIODevice::ReadWrite);
    if (m_connected) {
        // The transport may live in another thread than the exchange that opened the port;
        // the handler must run where the port reports, inside the exchange.
        connect(m_port.get(), &QSerialPort::errorOccurred, this, &PinpadDeviceWired::onSerialError,
                Qt::DirectConnection);
        // Bytes left from an earlier exchange (a late EOT, a reply nobody waited for) must not
        // be taken for the answer to the next command.
        m_port->clear();
    }
    return m_connected;
}

void PinpadDeviceWired::close()
{
    destroyPort();
}

bool PinpadDeviceWired::isOpen()
{
    // After a disconnecting error Qt may still call the port open, so m_connected has to agree.
    return m_port && m_port->isOpen() && m_connected;
}

PinpadConnectionType PinpadDeviceWired::connectionType() const
{
    return WIRED;
}

// Returns the number of bytes the port accepted, or -1 when there is no port. It blocks the caller
// for up to kWriteTimeoutMs while they are sent.
qint64 PinpadDeviceWired::write(const QByteArray &bytes)
{
    if (!m_port)
        return -1;
    const qint64 written = m_port->write(bytes);
    // The exchange runs without an event loop: the bytes leave only while someone waits.
    if (written > 0)
        m_port->waitForBytesWritten(kWriteTimeoutMs);
    return written;
}

bool PinpadDeviceWired::waitForReadyRead(int milliseconds)
{
    return m_port && m_port->waitForReadyRead(milliseconds);
}

bool PinpadDeviceWired::read(char &byte)
{
    return m_port && m_port->getChar(&byte);
}

QByteArray PinpadDeviceWired::readAll()
{
    return m_port ? m_port->readAll() : QByteArray();
}

qint64 PinpadDeviceWired::bytesAvailable()
{
    return m_port ? m_port->bytesAvailable() : 0;
}

bool PinpadDeviceWired::reconnect()
{
    if (isOpen())
        return true;
    if (open())
        return true;
    // The failed open left its port object; it is dropped before other ports are probed.
    destroyPort();
    if (!m_scanEnabled)
        return false;

    for (const QString &candidate : candidatePorts()) {
        if (!probePort(candidate))
            continue;
        m_portLocation = candidate;
        // open prefers m_portInfo to m_portLocation, so the old description must go. If the system
        // does not list the new port, it stays null and the path is used.
        m_portInfo = QSerialPortInfo();
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
            if (info.systemLocation() == candidate || info.portName() == candidate) {
                m_portInfo = info;
                break;
            }
        }
        qInfo() << "PIN pad found on" << candidate;
        // The first port that answers ends the scan: if it cannot be opened now, the result is
        // false and later candidates are not tried.
        return open();
    }
    return false;
}

// Does nothing, since port errors are taken up in onSerialError as they are reported.
void PinpadDeviceWired::handleError()
{
}

// Keeps the order of `ports`, not that of the vendor list. For example, with portName "ttyUSB0"
// and the ports ttyS0 (no vendor), ttyUSB0 (vendor 0x0403) and ttyACM0 (vendor 0x11CA), the result
// is 1, 2: one by name, one by maker.
QList<qsizetype> PinpadDeviceWired::candidateIndexes(const QString &portName, const QList<PortIdentity> &ports)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const PortIdentity &port = ports.at(i);
        if (!portName.isEmpty() && port.name == portName) {
            indexes.append(i);
            // A port that matches by name and by maker is listed once.
            continue;
        }
        if (port.vendorId
            && std::find(pinpadVendorIds.begin(), pinpadVendorIds.end(), *port.vendorId) != pinpadVendorIds.end())
            indexes.append(i);
    }
    return indexes;
}

QList<QSerialPortInfo> PinpadDeviceWired::getSerialPortList(const QString &portName)
{
    // Taken once, because the indexes found below point into this very list; a second enumeration
    // could differ.
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    QList<PortIdentity> identities;
    identities.reserve(available.size());
    for (const QSerialPortInfo &info : available) {
        identities.append({info.portName(),
                           info.hasVendorIdentifier() ? std::optional<quint16>(info.vendorIdentifier()) : std::nullopt});
    }
    QList<QSerialPortInfo> ports;
    for (qsizetype index : candidateIndexes(portName, identities))
        ports.append(available.at(index));
    return ports;
}

void PinpadDeviceWired::setPortListProvider(PortListProvider provider)
{
    m_portListProvider = std::move(provider);
}

void PinpadDeviceWired::setPortProbe(PortProbe probe)
{
    m_portProbe = std::move(probe);
}

void PinpadDeviceWired::setProbeTimings(const AbecsLinkTimings &timings)
{
    m_probeTimings = timings;
}

// With scanning off, reconnect only retries the stored port.
void PinpadDeviceWired::setScanEnabled(bool enabled)
{
    m_scanEnabled = enabled;
}

void PinpadDeviceWired::onSerialError(QSerialPort::SerialPortError error)
{
    m_lastError = error;
    if (m_connected && isDisconnectingError(error)) {
        qCritical() << "Serial Device disconected: " << error;
        // Cleared before the signal, so that slots already see isOpen as false and further errors
        // do not announce the loss again. The port is not destroyed here, as this runs inside its
        // own signal.
        m_connected = false;
        emit deviceDisconnected();
    }
}

void PinpadDeviceWired::destroyPort()
{
    if (!m_port)
        return;
    // Disconnected first, so that closing cannot call onSerialError. m_connected may stay true,
    // but isOpen is false without a port.
    m_port->disconnect(this);
    if (m_port->isOpen())
        m_port->close();
    m_port.reset();
}

QStringList PinpadDeviceWired::candidatePorts() const
{
    // candidateIndexes compares port names, not device paths, so the system's name is preferred to
    // the stored location.
    const QString storedName = m_portInfo.isNull() ? m_portLocation : m_portInfo.portName();
    if (m_portListProvider)
        return m_portListProvider(storedName);
    QStringList ports;
    for (const QSerialPortInfo &info : getSerialPortList(storedName))
        ports.append(info.systemLocation());
    return ports;
}

bool PinpadDeviceWired::probePort(const QString &port) const
{
    if (m_portProbe)
        return m_portProbe(port);
    // A close command is harmless on any PIN pad and is answered by every one; status 9 comes
    // from PIN pads that cannot read the idle text but are there all the same.
    auto transport = std::make_shared<PinpadDeviceWired>(port);
    // Keeps a reconnect on the probe's transport from starting a scan within the scan.
    transport->setScanEnabled(false);
    auto link = std::make_shared<AbecsPinpadProtocol>(nullptr, transport, m_probeTimings);
    PaymentDevice device(link, nullptr);
    const AbecsResult result = device.close(QString(), AssetIdEnum::UNDEFINED);
    return result.code == AbecsResult::ST_OK || result.code == AbecsResult::ST_ERRPKTSEC;
}

} // namespace tarvex
