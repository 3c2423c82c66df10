#pragma once

#include "DeviceModules/updater/IUpdaterModule.h"

namespace tarvex {

// The desktop's updater module: works in the program-data folder and installs nothing itself
// (the loader copies an unpacked update into place).
class DEVICEMODULES_EXPORT DesktopUpdaterModule : public IUpdaterModule
{
public:
    QString getSignatureKey() const override { return {}; }
    QString defaultWritablePath() const override;
    bool installPackage(const QString &, const QString &) const override { return false; }
};

} // namespace tarvex
