#pragma once

#include "DeviceModules/Sleeper.h"
#include "DeviceModules/printer/IPrinterModule.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;

namespace tarvex {

// The desktop's receipt printer: every printed image and fed strip is appended below the last
// one in an on-screen window, a growing paper strip. Printing is called from pool threads while
// the window is a widget of the GUI thread, so the images are handed to the window's own object
// on that thread; nothing is drawn on the caller's thread.
class DEVICEMODULES_EXPORT SimulatedPrinterModule : public IPrinterModule
{
public:
    explicit SimulatedPrinterModule(Sleeper sleeper = threadSleeper());
    ~SimulatedPrinterModule() override;

    int print(const QImage &image) override;
    int feed(int size) override;

    // The preview window; null until the first image has reached the GUI thread, and in a
    // program without widgets.
    QLabel *previewWindow() const;

private:
    void append(const QImage &image);

    class Preview;
    Sleeper m_sleep;
    std::unique_ptr<Preview> m_preview;
};

} // namespace tarvex
