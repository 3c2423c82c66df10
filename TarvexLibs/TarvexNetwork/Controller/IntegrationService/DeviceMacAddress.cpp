/*
 * Keeps the rule that picks the MAC-address value apart from the query of the machine, so the rule
 * can run on a plain list of entries.
 */
#include "TarvexNetwork/Controller/IntegrationService/DeviceMacAddress.h"

#include <QNetworkInterface>

namespace tarvex {

QString pickDeviceMacAddress(const QList<NetworkInterfaceEntry> &interfaces, const QString &current)
{
    QString value = current;
    for (const NetworkInterfaceEntry &entry : interfaces) {
        if (entry.loopback)
            continue;
        // Entries lo (loopback), eth0 with a hardware address and tun0 without one give "tun0".
        value = entry.hardwareAddress.isEmpty() ? entry.name : entry.hardwareAddress;
    }
    return value;
}

QList<NetworkInterfaceEntry> machineNetworkInterfaces()
{
    QList<NetworkInterfaceEntry> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        result.append({iface.flags().testFlag(QNetworkInterface::IsLoopBack), iface.hardwareAddress(),
                       iface.name()});
    }
    return result;
}

} // namespace tarvex
