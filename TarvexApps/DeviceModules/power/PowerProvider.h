#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tarvex {

class IPowerModule;

// "$PowerProvider": the battery's level and status, polled every 5 s on the provider's thread,
// and the sleep switch of the launcher (sleep and backlight times on while the launcher shows).
class DEVICEMODULES_EXPORT PowerProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPreciseBatteryLevel MEMBER m_hasPreciseBatteryLevel)
    Q_PROPERTY(quint8 batteryLevel READ getBatteryLevel NOTIFY batteryLevelChanged)
    Q_PROPERTY(tarvex::PowerStatusEnum::CODE status READ getBatteryStatus NOTIFY batteryStatusChanged)

public:
    explicit PowerProvider(std::shared_ptr<IPowerModule> module,
                           std::chrono::milliseconds pollInterval = std::chrono::seconds(5));

    Q_INVOKABLE void switchSleep(bool enable);
    Q_INVOKABLE tarvex::PowerStatusEnum::CODE getBatteryStatus() const { return m_status; }
    Q_INVOKABLE quint8 getBatteryLevel() const { return m_batteryLevel; }
    Q_INVOKABLE void reboot();
    bool hasPreciseBatteryLevel() const { return m_hasPreciseBatteryLevel; }

signals:
    void batteryStatusChanged(tarvex::PowerStatusEnum::CODE status);
    void powerEvent(tarvex::PowerEventEnum::CODE event);
    void batteryLevelChanged(quint8 level);

protected slots:
    virtual void onTimerTimeout();

private:
    std::shared_ptr<IPowerModule> m_module;
    QTimer *m_timer;
    bool m_hasPreciseBatteryLevel = false;
    quint8 m_batteryLevel = 100;
    PowerStatusEnum::CODE m_status = PowerStatusEnum::CHARGED;
};

} // namespace tarvex
