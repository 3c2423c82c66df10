#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarvex {

class IDeviceInfoModule;
class IPaymentDevice;

// The terminal's serial number (from the PIN pad) and the health of its encryption keys, both
// read once at construction.
class DEVICEMODULES_EXPORT DeviceInfoProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serialNumber READ getSerialNumber CONSTANT)
    Q_PROPERTY(bool fileHealth READ hasValidEncryptionKeys CONSTANT)

public:
    DeviceInfoProvider(std::shared_ptr<IDeviceInfoModule> module, IPaymentDevice &device);

    Q_INVOKABLE bool isPos() const { return false; }
    // This system is built for the "production" environment only.
    Q_INVOKABLE bool isDebug() const { return false; }
    Q_INVOKABLE QString getSerialNumber() const { return m_serialNumber; }
    Q_INVOKABLE bool hasValidEncryptionKeys() const { return m_fileHealth; }

private:
    std::shared_ptr<IDeviceInfoModule> m_module;
    QString m_serialNumber;
    bool m_fileHealth = false;
};

} // namespace tarvex
