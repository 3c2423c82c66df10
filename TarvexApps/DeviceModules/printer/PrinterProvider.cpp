/*
 * Moves slow printer calls off the caller's thread: each request becomes a pool task, kept in
 * m_tasks, that emits the module's answer from the pool thread.
 */
#include "DeviceModules/printer/PrinterProvider.h"

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/printer/IPrinterModule.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

PrinterProvider::PrinterProvider(std::shared_ptr<IPrinterModule> module) : QObject(nullptr), m_module(std::move(module))
{
    registerDeviceEnums();
}

PrinterProvider::~PrinterProvider() = default;

QImage PrinterProvider::dithered(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
}

QFuture<void> PrinterProvider::print(const QImage &image, bool dither)
{
    // A deep copy, so the task does not depend on a buffer the caller may change or free.
    const QImage copy = image.copy();
    std::shared_ptr<IPrinterModule> module = m_module;
    return m_tasks.add(QtConcurrent::run([this, module, copy, dither] {
        emit printFinished(module->print(dither ? dithered(copy) : copy));
    }));
}

QFuture<void> PrinterProvider::feed(int size)
{
    // The task's own reference keeps the module alive until the call returns.
    std::shared_ptr<IPrinterModule> module = m_module;
    return m_tasks.add(QtConcurrent::run([this, module, size] { emit printFinished(module->feed(size)); }));
}

} // namespace tarvex
