#pragma once

#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/network/wifi/WifiApInfo.h"

#include <QList>
#include <QObject>

namespace tarvex {

// The Wi-Fi chip. Operations block their caller; they are called from the Wi-Fi worker's thread
// and from pool threads.
class DEVICEMODULES_EXPORT IWifiModule : public QObject
{
    Q_OBJECT
public:
    enum Result {
        UNDEFINED = -1,
        OK = 0,
        CONNECTING = 1,
        _DEV_NOT_EXIST = 2,
        _DEV_NOT_OPEN = 3,
        _INVALID_PARAM = 4,
        _MEM_FAULT = 5,
        _NET_AUTH = 6,
        _NET_DHCP_DISCOVER = 7,
        _NET_DHCP_OFFER = 8,
        _NET_DHCP_START = 9,
        _NET_IF = 10,
        _NET_SERVER_BUSY = 11,
        _WIFI_BAD_SIGNAL = 12,
        _WIFI_POWER_OFF = 13,
        _NOT_FOUND_AP = 14,
        _NOT_CONNECTED = 15,
        WRONG_PASSWORD = 16,
    };
    Q_ENUM(Result)

    using QObject::QObject;
    ~IWifiModule() override = default;

    virtual Result init() const = 0;
    // Appends the access points found to `out` (it is not cleared).
    virtual Result scan(QList<WifiApInfo> &out) const = 0;
    virtual Result connectWifi(WifiApInfo &ap) const = 0;
    virtual void disconnectWifi() const = 0;
    virtual Result switchWifi(bool on) const = 0;
    // OK when connected (the chip may refresh `connected`), CONNECTING while joining.
    virtual Result getStatus(WifiApInfo &connected) const = 0;
    virtual int getSignalStrength() const = 0;
};

} // namespace tarvex
