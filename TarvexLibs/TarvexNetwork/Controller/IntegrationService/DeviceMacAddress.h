#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include <QList>
#include <QString>

namespace tarvex {

// The facts of one network interface that decide the terminal's MAC-address header.
struct NetworkInterfaceEntry
{
    bool loopback = false;
    QString hardwareAddress;
    QString name;
};

// The MAC-address value for a list of interfaces in the order the system reports them: every
// non-loopback interface overwrites the value with its hardware address, or with its name when
// it has none, so the last one decides; with no such interface `current` stays.
TARVEXNETWORK_EXPORT QString pickDeviceMacAddress(const QList<NetworkInterfaceEntry> &interfaces,
                                                  const QString &current);

// The machine's interfaces, in the system's order.
QList<NetworkInterfaceEntry> machineNetworkInterfaces();

} // namespace tarvex
