/*
 * Keeps the keyboard light, key beep and brightness in step between the configuration store, the
 * device module and the properties. Construction first moves old settings into the store, then
 * feeds the stored values through the same setters that later changes use. Each setter skips an
 * unchanged value, otherwise stores it, applies it, remembers it and signals.
 */
#include "DeviceModules/device/DeviceSettingsProvider.h"

#include "DeviceModules/device/IDeviceSettingsModule.h"

#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QSettings>

namespace tarvex {

namespace {
const QString kLight = QStringLiteral("device.keyboardLightEnabled");
const QString kBeep = QStringLiteral("device.keyboardBeepEnabled");
const QString kBrightness = QStringLiteral("device.screenBrightness");
} // namespace

DeviceSettingsProvider::DeviceSettingsProvider(std::shared_ptr<IDeviceSettingsModule> module, UnitOfWork &unitOfWork)
    : QObject(nullptr), m_module(std::move(module)), m_unitOfWork(unitOfWork)
{
    // Must precede init, which would otherwise read the store before the old values arrive there.
    migrate();
    init();
}

void DeviceSettingsProvider::init()
{
    const auto config = m_unitOfWork.configRepository();
    // With no stored entry the light and beep default to off and the brightness to 10.
    switchKeyboardLight(config->valueBool(kLight, false));
    switchKeyboardBeep(config->valueBool(kBeep, false));
    setScreenBrightness(static_cast<quint8>(config->value(kBrightness, QStringLiteral("10")).toUInt()));
}

void DeviceSettingsProvider::migrate() const
{
    QSettings settings;
    // A missing group means there is nothing to move, so values already in the store are not
    // overwritten by defaults.
    if (!settings.childGroups().contains(QStringLiteral("usersettings")))
        return;
    settings.beginGroup(QStringLiteral("usersettings"));
    const auto config = m_unitOfWork.configRepository();
    config->setValueBool(kLight, settings.value(QStringLiteral("keyboardLight"), false).toBool());
    config->setValueBool(kBeep, settings.value(QStringLiteral("keyboardBeep"), false).toBool());
    config->setValue(kBrightness, QString::number(settings.value(QStringLiteral("brightness"), 10).toUInt()));
    // Removes the keys of the group that is open, so it has to run before endGroup. With the group
    // gone, the next start returns early above.
    settings.remove(QString());
    settings.endGroup();
}

void DeviceSettingsProvider::setScreenBrightness(quint8 level)
{
    if (level == m_screenBrightness)
        return;
    m_unitOfWork.configRepository()->setValue(kBrightness, QString::number(level));
    m_module->setScreenBrightness(level);
    m_screenBrightness = level;
    emit screenBrightnessChanged();
}

void DeviceSettingsProvider::switchKeyboardLight(bool on)
{
    // The remembered value starts empty, and an empty optional equals neither true nor false. The
    // first call therefore reaches the module even when it passes false.
    if (m_keyboardLight == on)
        return;
    m_unitOfWork.configRepository()->setValueBool(kLight, on);
    m_module->switchLight(on);
    m_keyboardLight = on;
    emit keyboardLightChanged();
}

void DeviceSettingsProvider::switchKeyboardBeep(bool on)
{
    if (m_keyboardBeep == on)
        return;
    m_unitOfWork.configRepository()->setValueBool(kBeep, on);
    m_module->switchBeep(on);
    // Updated before the signal, so a receiver that reads the property gets the new value.
    m_keyboardBeep = on;
    emit keyboardBeepChanged();
}

} // namespace tarvex
