/*
 * Holds the simulated actions that just leave a trace in the debug log.
 */
#include "DeviceModules/SimulatedModules.h"

#include <QDebug>

namespace tarvex {

void SimulatedPowerModule::reboot() const
{
    qDebug() << "REBOOT!";
}

void SimulatedSoundModule::beep(quint32, quint32) const
{
    qDebug() << "SimulatedSound::beep";
}

} // namespace tarvex
