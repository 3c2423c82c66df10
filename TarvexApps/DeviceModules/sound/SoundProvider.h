/*
 * Offers beeps to the screens as a call that returns at once, with a future for its end.
 */
#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QFuture>
#include <QObject>

#include <memory>

namespace tarvex {

class ISoundModule;

// "$SoundProvider": beeps on the global thread pool.
class DEVICEMODULES_EXPORT SoundProvider : public QObject
{
    Q_OBJECT

public:
    explicit SoundProvider(std::shared_ptr<ISoundModule> module);

    // Both values reach the module unchanged, without a range check.
    Q_INVOKABLE QFuture<void> beep(uint frequencyLevel = 0, uint duration = 200) const;

private:
    std::shared_ptr<ISoundModule> m_module;
};

} // namespace tarvex
