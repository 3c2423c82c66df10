#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace tarvex {

// One Wi-Fi access point as the chip reports it and the screens list it. The password is not a
// property: QML never reads it back.
class DEVICEMODULES_EXPORT WifiApInfo
{
    Q_GADGET
    Q_PROPERTY(QString essid MEMBER essid)
    Q_PROPERTY(RSSI rssi MEMBER rssi)
    Q_PROPERTY(QString bssid MEMBER bssid)
    Q_PROPERTY(int channel MEMBER channel)
    Q_PROPERTY(int mode MEMBER mode)
    Q_PROPERTY(int authMode MEMBER authMode)
    Q_PROPERTY(int secMode MEMBER secMode)
    Q_PROPERTY(QString ipAddress MEMBER ipAddress)
    Q_PROPERTY(QString macAddress MEMBER macAddress)
    Q_PROPERTY(bool saved MEMBER saved)
public:
    enum RSSI { RSSI_WEAK = 0, RSSI_FAIR = 1, RSSI_GOOD = 2, RSSI_EXCELENT = 3 };
    Q_ENUM(RSSI)

    QString essid;
    RSSI rssi = RSSI_WEAK;
    QString bssid;
    int channel = 0;
    int mode = 0;
    int authMode = 0;
    int secMode = 0;
    QString password;
    QString ipAddress;
    QString macAddress;
    bool saved = false;
};

} // namespace tarvex

Q_DECLARE_METATYPE(tarvex::WifiApInfo)
