/*
 * Stands in for a printer by drawing on screen. print and feed build or take an image on the
 * caller's thread and pass it to append, which hands it to Preview on the GUI thread. They answer
 * OK without waiting for the drawing.
 */
#include "DeviceModules/printer/SimulatedPrinterModule.h"

#include "DeviceModules/DeviceEnums.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QThread>

using namespace std::chrono_literals;

namespace tarvex {

// Lives on the GUI thread and owns the window; queued calls aimed at it are dropped once it is
// gone.
class SimulatedPrinterModule::Preview : public QObject
{
public:
    Preview()
    {
        // Without an application object it stays on the thread that created it.
        if (QCoreApplication *app = QCoreApplication::instance())
            moveToThread(app->thread());
    }
    ~Preview() override { delete window; }

    void appendImage(const QImage &image)
    {
        // A QLabel needs a QApplication; under a plain core application the image is dropped with
        // a warning.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qWarning() << "SimulatedPrinter: no widgets application, the preview is not shown";
            return;
        }
        if (!window)
            window = new QLabel;
        const QPixmap shown = window->pixmap();
        if (!shown.isNull()) {
            // A 384x100 strip and a 400x50 image give 400x150; the white fill covers what the
            // narrower one leaves free.
            QPixmap strip(qMax(shown.width(), image.width()), shown.height() + image.height());
            strip.fill(Qt::white);
            QPainter painter(&strip);
            painter.drawPixmap(0, 0, shown);
            painter.drawImage(0, shown.height(), image);
            // Painting must be finished before the pixmap is handed to the label.
            painter.end();
            window->setPixmap(strip);
        } else {
            window->setPixmap(QPixmap::fromImage(image));
        }
        window->show();
        window->resize(window->pixmap().size());
    }

    QLabel *window = nullptr;
};

SimulatedPrinterModule::SimulatedPrinterModule(Sleeper sleeper)
    : m_sleep(std::move(sleeper)), m_preview(std::make_unique<Preview>())
{
}

SimulatedPrinterModule::~SimulatedPrinterModule() = default;

int SimulatedPrinterModule::print(const QImage &image)
{
    // The delay runs on the caller's thread, as a real print would hold it.
    m_sleep(1s);
    append(image);
    return PrinterStatusEnum::OK;
}

int SimulatedPrinterModule::feed(int size)
{
    // A negative size counts as zero height.
    QImage strip(384, qMax(size, 0), QImage::Format_Mono);
    strip.fill(1);  // index 1 of the default mono table is black
    strip.setColor(0, qRgb(255, 255, 255));
    strip.setColor(1, qRgb(0, 0, 0));
    append(strip);
    return PrinterStatusEnum::OK;
}

QLabel *SimulatedPrinterModule::previewWindow() const
{
    return m_preview->window;
}

void SimulatedPrinterModule::append(const QImage &image)
{
    Preview *preview = m_preview.get();
    // On the preview's own thread the image is shown before the call returns; from other threads
    // it is queued, in order for each calling thread.
    if (QThread::currentThread() == preview->thread()) {
        preview->appendImage(image);
        return;
    }
    QMetaObject::invokeMethod(preview, [preview, image] { preview->appendImage(image); }, Qt::QueuedConnection);
}

} // namespace tarvex
