/*
 * Turns a module that must be asked into properties that announce their changes. Each timer tick
 * compares the module's answers with the stored ones and signals only differences, while power
 * events pass straight through.
 */
#include "DeviceModules/power/PowerProvider.h"

#include "DeviceModules/power/IPowerModule.h"

namespace tarvex {

PowerProvider::PowerProvider(std::shared_ptr<IPowerModule> module, std::chrono::milliseconds pollInterval)
    : QObject(nullptr), m_module(std::move(module)), m_timer(new QTimer(this))
{
    registerDeviceEnums();
    m_hasPreciseBatteryLevel = m_module->hasPreciseBatteryLevel();
    connect(m_timer, &QTimer::timeout, this, &PowerProvider::onTimerTimeout);
    m_timer->setInterval(pollInterval);
    m_timer->start();
    // Read once here, so the getters hold real values before the first tick.
    m_batteryLevel = m_module->getBatteryLevel();
    m_status = m_module->getBatteryStatus();
    connect(m_module.get(), &IPowerModule::powerEvent, this, &PowerProvider::powerEvent);
}

void PowerProvider::onTimerTimeout()
{
    const PowerStatusEnum::CODE status = m_module->getBatteryStatus();
    if (status != m_status) {
        m_status = status;
        emit batteryStatusChanged(status);
    }
    const quint8 level = m_module->getBatteryLevel();
    if (level != m_batteryLevel) {
        // Stored before the signal, so slots read the new level; the precision flag is refreshed
        // only along with it.
        m_batteryLevel = level;
        m_hasPreciseBatteryLevel = m_module->hasPreciseBatteryLevel();
        emit batteryLevelChanged(level);
    }
}

void PowerProvider::switchSleep(bool enable)
{
    // On gives sleep after 60 s and backlight off after 30 s; off passes 0 for both.
    m_module->setSleepTime(enable ? 60 : 0);
    m_module->setBacklightTime(enable ? 30 : 0);
}

void PowerProvider::reboot()
{
    m_module->reboot();
}

} // namespace tarvex
