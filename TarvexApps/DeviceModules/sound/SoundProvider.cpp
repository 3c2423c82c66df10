/*
 * Hands each beep to the pool, so the caller is not held up.
 */
#include "DeviceModules/sound/SoundProvider.h"

#include "DeviceModules/sound/ISoundModule.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

SoundProvider::SoundProvider(std::shared_ptr<ISoundModule> module) : QObject(nullptr), m_module(std::move(module))
{
}

QFuture<void> SoundProvider::beep(uint frequencyLevel, uint duration) const
{
    // The task holds its own reference and outlives the provider if need be.
    std::shared_ptr<ISoundModule> module = m_module;
    return QtConcurrent::run([module, frequencyLevel, duration] { module->beep(frequencyLevel, duration); });
}

} // namespace tarvex
