#pragma once

// The enumerations of the device layer. Each is a small QObject class holding only its `CODE`,
// so that QML can name the values ("Tarvex.Enums" 1.0) and queued signals can carry them.

#include "DeviceModules/devicemodules_export.h"

#include <QObject>

namespace tarvex {

class DEVICEMODULES_EXPORT GprsStatusEnum : public QObject
{
    Q_OBJECT
public:
    enum CODE { INIT_FAILED = 0, DISCONNECTED = 1, CONNECTING = 2, DISCONNECTING = 3, CONNECTED = 4 };
    Q_ENUM(CODE)
};

class DEVICEMODULES_EXPORT WifiStatusEnum : public QObject
{
    Q_OBJECT
public:
    enum CODE { DISCONNECTED = 0, CONNECTING = 1, DISCONNECTING = 2, CONNECTED = 3 };
    Q_ENUM(CODE)
};

class DEVICEMODULES_EXPORT NetworkInterfacesEnum : public QObject
{
    Q_OBJECT
public:
    enum CODE { NONE = 0, GPRS = 1, WIFI = 2 };
    Q_ENUM(CODE)
};

class DEVICEMODULES_EXPORT PowerStatusEnum : public QObject
{
    Q_OBJECT
public:
    enum CODE { UNDEFINED = 0, MISSING = 1, DISCHARGED = 2, DISCHARGING = 3, CHARGING = 4, CHARGED = 5 };
    Q_ENUM(CODE)
};

class DEVICEMODULES_EXPORT PowerEventEnum : public QObject
{
    Q_OBJECT
public:
    enum CODE {
        UNDEFINED = 0,
        NO_EVENT = 1,
        ENTER_SLEEP = 2,
        EXIT_SLEEP = 3,
        ENTER_SCREENSAVER = 4,
        EXIT_SCREENSAVER = 5,
        ENTER_POWEROFF = 6,
        POWER_ABNORMAL = 7,
        BATTERY_DAMAGE = 8,
    };
    Q_ENUM(CODE)
};

class DEVICEMODULES_EXPORT PrinterStatusEnum : public QObject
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

// The application updater's progress.
class DEVICEMODULES_EXPORT UpdateStatus : public QObject
{
    Q_OBJECT
public:
    enum CODE { READY = 0, CHECKING = 1, DOWNLOADING = 2, EXTRACTING = 3, INSTALLING = 4, INSTALLED = 5 };
    Q_ENUM(CODE)
};

// Registers the status enumerations the screens name in "Tarvex.Enums" 1.0 (`GprsStatus`,
// `WifiStatus`, `NetworkInterfaces`, `PowerStatus`, `PrinterStatusEnum`, `UpdateStatus`) and
// their meta-types. The screens use them whether or not a provider exists, so the user
// interface root registers them once; calling it again does no harm.
DEVICEMODULES_EXPORT void registerDeviceEnums();

} // namespace tarvex
