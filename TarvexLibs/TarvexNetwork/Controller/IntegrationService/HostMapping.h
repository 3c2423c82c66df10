#pragma once

#include <QString>

namespace tarvex {

// One rule of the network settings: every outgoing URL whose text contains `origin` is sent to
// `destination` instead (a port number, or a host with an optional scheme and port).
struct HostMapping
{
    QString origin;
    QString destination;

    bool operator==(const HostMapping &) const = default;
};

} // namespace tarvex
