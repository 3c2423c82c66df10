#pragma once

// Stand-ins for the enumerations the program registers in "Tarvex.Enums" (the launcher's app
// ids, the printer, power and network statuses), so that screens can be tested without the
// program. Values follow the program's.

#include <QObject>

namespace tarvex::qmltest {

class AppIdEnumStub : public QObject
{
    Q_OBJECT
public:
    enum CODE {
        UNDEFINED = -1,
        LAUNCHER = 0,
        ACTIVATION = 1,
        AUTHORIZATION = 2,
        PRE_AUTHORIZATION = 3,
        CANCELATION = 4,
        REPRINT = 5,
        CONFIGURATION = 6,
        REPORTS = 7,
        PENDING_TRANSACTIONS = 8,
        TYPED_PAN = 9,
        SYSTEM_INFORMATION = 10,
    };
    Q_ENUM(CODE)
};

class PrinterStatusEnumStub : public QObject
{
    Q_OBJECT
public:
    enum CODE {
        UNKNOWN_ERROR = -1,
        OK = 0,
        BUSY = 1,
        UNFINISHED = 2,
        MALFUNCTIONS = 3,
        OUT_OF_PAPER = 4,
        OVERHEAT = 5,
        UNDERVOLTAGE = 6,
        OVERVOLTAGE = 7,
        DATA_WRONG_FORMAT = 8,
        DATA_TOO_LARGE = 9,
    };
    Q_ENUM(CODE)
};

class PowerStatusStub : public QObject
{
    Q_OBJECT
public:
    enum CODE { NORMAL = 0, CHARGING = 1, DISCHARGED = 2 };
    Q_ENUM(CODE)
};

class GprsStatusStub : public QObject
{
    Q_OBJECT
public:
    enum CODE { DISCONNECTED = 0, CONNECTED = 4 };
    Q_ENUM(CODE)
};

class WifiStatusStub : public QObject
{
    Q_OBJECT
public:
    enum CODE { DISCONNECTED = 0, CONNECTED = 3 };
    Q_ENUM(CODE)
};

} // namespace tarvex::qmltest
