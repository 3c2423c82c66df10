/*
 * Gives the desktop updater its writable folder, the generic data folder of AppSettings.
 */
#include "DeviceModules/updater/DesktopUpdaterModule.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

namespace tarvex {

QString DesktopUpdaterModule::defaultWritablePath() const
{
    return AppSettings::getGenericDataDirPath();
}

} // namespace tarvex
