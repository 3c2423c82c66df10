/*
 * Makes the device enumerations usable from QML and in queued signals. One call does both: the QML
 * names let scripts read the values, and the meta-types let Qt copy them between threads.
 */
#include "DeviceModules/DeviceEnums.h"

#include <QMetaType>
#include <QtQml/qqml.h>

namespace tarvex {

void registerDeviceEnums()
{
    // QML reports this text when a script tries to create one of these types, which exist just for
    // their values.
    const QString why = QStringLiteral("an enumeration");
    qmlRegisterUncreatableType<GprsStatusEnum>("Tarvex.Enums", 1, 0, "GprsStatus", why);
    qmlRegisterUncreatableType<WifiStatusEnum>("Tarvex.Enums", 1, 0, "WifiStatus", why);
    qmlRegisterUncreatableType<NetworkInterfacesEnum>("Tarvex.Enums", 1, 0, "NetworkInterfaces", why);
    qmlRegisterUncreatableType<PowerStatusEnum>("Tarvex.Enums", 1, 0, "PowerStatus", why);
    qmlRegisterUncreatableType<PrinterStatusEnum>("Tarvex.Enums", 1, 0, "PrinterStatusEnum", why);
    qmlRegisterUncreatableType<UpdateStatus>("Tarvex.Enums", 1, 0, "UpdateStatus", why);
    // The names lack the namespace, so signatures spelled that way resolve. PowerEventEnum gets a
    // meta-type but no QML name.
    qRegisterMetaType<GprsStatusEnum::CODE>("GprsStatusEnum::CODE");
    qRegisterMetaType<WifiStatusEnum::CODE>("WifiStatusEnum::CODE");
    qRegisterMetaType<NetworkInterfacesEnum::CODE>("NetworkInterfacesEnum::CODE");
    qRegisterMetaType<PowerStatusEnum::CODE>("PowerStatusEnum::CODE");
    qRegisterMetaType<PowerEventEnum::CODE>("PowerEventEnum::CODE");
    qRegisterMetaType<PrinterStatusEnum::CODE>("PrinterStatusEnum::CODE");
    qRegisterMetaType<UpdateStatus::CODE>("UpdateStatus::CODE");
}

} // namespace tarvex
