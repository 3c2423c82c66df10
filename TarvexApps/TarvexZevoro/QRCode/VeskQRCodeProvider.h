#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QQuickImageProvider>

class QQmlApplicationEngine;

// The images behind "image://QRCode/<text>[?correctionLevel=L|M|Q|H&border=true&transparent=true]".
class TARVEXZEVORO_EXPORT VeskQRCodeProvider : public QQuickImageProvider
{
public:
    VeskQRCodeProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

namespace Vesk::QRCode {
// Adds the provider to the engine under the id "QRCode"; the engine owns it.
TARVEXZEVORO_EXPORT void registerImageProvider(QQmlApplicationEngine &engine);
} // namespace Vesk::QRCode
