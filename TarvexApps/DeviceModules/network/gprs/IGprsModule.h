#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tarvex {

// The GPRS modem. Operations block their caller (connecting takes seconds); they are called from
// the GPRS worker's thread and from pool threads.
class DEVICEMODULES_EXPORT IGprsModule : public QObject
{
    Q_OBJECT
public:
    enum Result {
        UNDEFINED = -1,
        OK = 0,
        NOT_CONNECTED = 1,
        _DEV_NOT_EXIST = 2,
        _DEV_NOT_OPEN = 3,
        _INVALID_PARAM = 4,
        _MEM_FAULT = 5,
        _NOT_FOUND_AP = 6,
        _WL_POWER_ONING = 7,
        _WL_POWER_OFF = 8,
        _WL_NOT_INIT = 9,
        _WL_NOT_RESPOND = 10,
    };
    Q_ENUM(Result)

    using QObject::QObject;
    ~IGprsModule() override = default;

    virtual Result init() const = 0;
    virtual QString getImei() const = 0;
    // The modem's answer to an AT command.
    virtual QByteArray sendATCommand(const QByteArray &command) const = 0;
    virtual Result connectGprs(const QString &apn, const QString &username, const QString &password) const = 0;
    virtual Result disconnectGprs() const = 0;
    virtual GprsStatusEnum::CODE getStatus() const = 0;
    virtual int getSignalStrength() const = 0;
    // The SIM's home-network code (country and network code as one number, e.g. 72410).
    virtual quint32 getIMSI() const = 0;
    virtual QString getCcid() const = 0;
    virtual void switchGprs(bool on) const = 0;
};

} // namespace tarvex
