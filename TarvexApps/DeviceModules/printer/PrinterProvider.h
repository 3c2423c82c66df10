#pragma once

#include "DeviceModules/PoolTasks.h"
#include "DeviceModules/devicemodules_export.h"

#include <QFuture>
#include <QImage>
#include <QObject>

#include <memory>

namespace tarvex {

class IPrinterModule;

// "$PrinterProvider": prints receipt images (optionally dithered to 1 bit) and feeds paper on the
// global thread pool; each ends with `printFinished` and the printer's status.
class DEVICEMODULES_EXPORT PrinterProvider : public QObject
{
    Q_OBJECT

public:
    explicit PrinterProvider(std::shared_ptr<IPrinterModule> module);
    ~PrinterProvider() override;

    Q_INVOKABLE QFuture<void> print(const QImage &image, bool dither = false);
    Q_INVOKABLE QFuture<void> feed(int size);

    // The 1-bit image the printer receives for a dithered print.
    static QImage dithered(const QImage &image);

signals:
    void printFinished(int printResult);

private:
    std::shared_ptr<IPrinterModule> m_module;
    PoolTasks m_tasks;
};

} // namespace tarvex
