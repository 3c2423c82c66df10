#pragma once

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"

#include <QList>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// A PIN pad on a USB serial port (115200 baud, 8N1). The port is opened for one exchange at a
// time. When it cannot be opened, reconnect looks for the PIN pad on the ports of the known
// PIN-pad makers and moves to the first one that answers a close command.
class TARVEXPAYMENT_EXPORT PinpadDeviceWired : public IPinpadDevice
{
    Q_OBJECT

public:
    // USB vendor identifiers of PIN pads, in the order they are tried.
    static constexpr std::array<quint16, 3> pinpadVendorIds{0x1753, 0x11CA, 0x1234};

    // Candidate ports for a scan, as names or device paths, in the order to probe them.
    using PortListProvider = std::function<QStringList(const QString &storedPortName)>;
    // True when a PIN pad answers on the port.
    using PortProbe = std::function<bool(const QString &port)>;

    // What the candidate filter needs to know of a port.
    struct PortIdentity
    {
        QString name;
        std::optional<quint16> vendorId;
    };

    explicit PinpadDeviceWired(const QSerialPortInfo &port);
    // A port by name ("ttyUSB0") or by device path; a path also reaches ports the system does
    // not list, such as pseudo-terminals.
    explicit PinpadDeviceWired(const QString &portNameOrPath);
    ~PinpadDeviceWired() override;

    bool open() override;
    void close() override;
    bool isOpen() override;
    PinpadConnectionType connectionType() const override;
    qint64 write(const QByteArray &bytes) override;
    bool waitForReadyRead(int milliseconds) override;
    bool read(char &byte) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() override;
    bool reconnect() override;
    void handleError() override;

    // The system's serial ports that may hold a PIN pad: the port called `portName`, whatever
    // its maker, and every port of a known PIN-pad maker, in the system's order.
    static QList<QSerialPortInfo> getSerialPortList(const QString &portName);
    // The same choice over plain descriptions: the indexes of the candidates.
    static QList<qsizetype> candidateIndexes(const QString &portName, const QList<PortIdentity> &ports);

    // Errors after which the PIN pad cannot be reached through the open port.
    static bool isDisconnectingError(QSerialPort::SerialPortError error);

    // The name or path the port is opened by, and its system description when it has one.
    QString portLocation() const { return m_portLocation; }
    QSerialPortInfo portInfo() const { return m_portInfo; }
    // The last QSerialPort::SerialPortError reported while the port was open.
    int lastError() const { return m_lastError; }

    // Seams for the port scan: where the candidates come from, how one is probed, the link
    // timings of the default probe, and whether this transport scans at all (a probe's own
    // transport does not).
    void setPortListProvider(PortListProvider provider);
    void setPortProbe(PortProbe probe);
    void setProbeTimings(const AbecsLinkTimings &timings);
    void setScanEnabled(bool enabled);

private:
    void onSerialError(QSerialPort::SerialPortError error);
    void destroyPort();
    QStringList candidatePorts() const;
    bool probePort(const QString &port) const;

    std::unique_ptr<QSerialPort> m_port;
    QSerialPortInfo m_portInfo;
    QString m_portLocation;
    int m_lastError = QSerialPort::NoError;
    bool m_connected = false;

    PortListProvider m_portListProvider;
    PortProbe m_portProbe;
    AbecsLinkTimings m_probeTimings;
    bool m_scanEnabled = true;
};

} // namespace tarvex
