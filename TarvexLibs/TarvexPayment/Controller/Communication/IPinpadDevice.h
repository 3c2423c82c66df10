#pragma once

#include "TarvexPayment/Controller/Communication/PinpadConnectionType.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QObject>

namespace tarvex {

// The byte pipe between the link layer and the PIN pad. The link opens it with reconnect at
// the start of every exchange and closes it at the end, and uses it from one thread at a time.
class TARVEXPAYMENT_EXPORT IPinpadDevice : public QObject
{
    Q_OBJECT

public:
    explicit IPinpadDevice(QObject *parent = nullptr);
    ~IPinpadDevice() override;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual PinpadConnectionType connectionType() const = 0;
    // Bytes written (and handed to the line), -1 on error.
    virtual qint64 write(const QByteArray &bytes) = 0;
    // True when new data arrived within the time.
    virtual bool waitForReadyRead(int milliseconds) = 0;
    // Takes the next received byte, without waiting. A zero byte is data like any other, so
    // the result says whether a byte was there at all.
    virtual bool read(char &byte) = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() = 0;
    // Makes sure the port is open, finding the PIN pad again if it moved; true when open.
    virtual bool reconnect() = 0;
    virtual void handleError() = 0;

signals:
    // The PIN pad is gone (unplugged, or not found when an exchange started).
    void deviceDisconnected();
};

} // namespace tarvex
