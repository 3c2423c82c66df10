#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QImage>
#include <QSize>
#include <QString>

class VeskEncoderConfig;

// Draws a text as a QR-code image.
class TARVEXZEVORO_EXPORT VeskEncoder
{
public:
    // The four error-correction levels of QR codes.
    enum ErrorCorrectionLevel { L = 0, M = 1, Q = 2, H = 3 };

    // The QR code of `text` at the configured level, one module per pixel (plus a one-module
    // white border when asked), scaled to the configured size. A null image when the text does
    // not fit in any QR code or the size is empty.
    static QImage encodeData(const QString &text, VeskEncoderConfig config);
};

// How `VeskEncoder` draws: image size, border, transparent dark modules, error-correction level.
class TARVEXZEVORO_EXPORT VeskEncoderConfig
{
public:
    QSize getImageSize() const { return m_imageSize; }
    void setImageSize(const QSize &size) { m_imageSize = size; }
    bool getBorder() const { return m_border; }
    void setBorder(bool border) { m_border = border; }
    bool getTransparent() const { return m_transparent; }
    void setTransparent(bool transparent) { m_transparent = transparent; }
    VeskEncoder::ErrorCorrectionLevel getErrorCorrectionLevel() const { return m_level; }
    void setErrorCorrectionLevel(VeskEncoder::ErrorCorrectionLevel level) { m_level = level; }
    // The encoder library's form of the level (its 0-8 scale); a level outside L..H keeps the
    // last one.
    int getCorrectionLevel();

private:
    QSize m_imageSize;
    bool m_border = false;
    bool m_transparent = false;
    VeskEncoder::ErrorCorrectionLevel m_level = VeskEncoder::M;
    int m_libraryLevel = 4;
};
