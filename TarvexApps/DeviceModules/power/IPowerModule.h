/*
 * Sets what a terminal's power hardware must offer. PowerProvider polls the battery getters on a
 * timer, passes sleep and reboot requests down, and relays powerEvent, which the module emits by
 * itself.
 */
#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"

#include <QObject>

namespace tarvex {

// Battery, sleep and backlight of the terminal.
class DEVICEMODULES_EXPORT IPowerModule : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IPowerModule() override = default;

    virtual int getBacklightTime() const = 0;
    // PowerProvider passes 0 here and to setSleepTime when sleep is switched off.
    virtual void setBacklightTime(int seconds) const = 0;
    virtual int getSleepTime() const = 0;
    virtual void setSleepTime(int seconds) const = 0;
    virtual bool hasPreciseBatteryLevel() const = 0;
    virtual quint8 getBatteryLevel() const = 0;
    virtual PowerStatusEnum::CODE getBatteryStatus() const = 0;
    virtual void reboot() const = 0;

signals:
    void powerEvent(PowerEventEnum::CODE event);
};

} // namespace tarvex
