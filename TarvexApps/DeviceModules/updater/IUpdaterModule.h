#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QString>

namespace tarvex {

// What the application updater needs of the platform: the key sent with every update check, the
// folder it works in and, on a terminal, the installation of one unpacked file.
class DEVICEMODULES_EXPORT IUpdaterModule
{
public:
    virtual ~IUpdaterModule() = default;
    virtual QString getSignatureKey() const = 0;
    virtual QString defaultWritablePath() const = 0;
    virtual bool installPackage(const QString &source, const QString &destination) const = 0;
};

} // namespace tarvex
