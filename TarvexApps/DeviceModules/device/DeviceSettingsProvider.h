#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tarvex {

class IDeviceSettingsModule;
class UnitOfWork;

// The terminal's keyboard light, key beep and screen brightness, kept in the configuration store
// ("device.keyboardLightEnabled", "device.keyboardBeepEnabled", "device.screenBrightness") and
// applied to the module. Older values of the "usersettings" group move into the store once.
class DEVICEMODULES_EXPORT DeviceSettingsProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keyboardLight READ keyboardLightEnabled WRITE switchKeyboardLight NOTIFY keyboardLightChanged)
    Q_PROPERTY(bool keyboardBeep READ keyboardBeepEnabled WRITE switchKeyboardBeep NOTIFY keyboardBeepChanged)
    Q_PROPERTY(quint8 screenBrightness READ getScreenBrightness WRITE setScreenBrightness NOTIFY screenBrightnessChanged)

public:
    DeviceSettingsProvider(std::shared_ptr<IDeviceSettingsModule> module, UnitOfWork &unitOfWork);

    bool keyboardLightEnabled() const { return m_keyboardLight.value_or(false); }
    bool keyboardBeepEnabled() const { return m_keyboardBeep.value_or(false); }
    quint8 getScreenBrightness() const { return m_screenBrightness; }
    // Applies the stored values again.
    void init();
    // Moves the older settings into the configuration store and empties their group.
    void migrate() const;

public slots:
    virtual void setScreenBrightness(quint8 level);
    virtual void switchKeyboardLight(bool on);
    virtual void switchKeyboardBeep(bool on);

signals:
    void screenBrightnessChanged();
    void keyboardBeepChanged();
    void keyboardLightChanged();

private:
    std::shared_ptr<IDeviceSettingsModule> m_module;
    UnitOfWork &m_unitOfWork;
    std::optional<bool> m_keyboardLight;
    std::optional<bool> m_keyboardBeep;
    quint8 m_screenBrightness = 100;
};

} // namespace tarvex
