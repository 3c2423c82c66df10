/*
 * Encodes a text with ZXing, paints the matrix one pixel per module and scales the picture to the
 * configured size. The config arrives by value, so the level that getCorrectionLevel() stores
 * while encoding stays out of the caller's object.
 */
#include "TarvexZevoro/QRCode/VeskEncoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QDebug>

#include <exception>

int VeskEncoderConfig::getCorrectionLevel()
{
    // The library reads 0-1 as L, 2-4 as M, 5-6 as Q and 7-8 as H.
    switch (m_level) {
    case VeskEncoder::L: m_libraryLevel = 1; break;
    case VeskEncoder::M: m_libraryLevel = 4; break;
    case VeskEncoder::Q: m_libraryLevel = 6; break;
    case VeskEncoder::H: m_libraryLevel = 8; break;
    }
    return m_libraryLevel;
}

QImage VeskEncoder::encodeData(const QString &text, VeskEncoderConfig config)
{
    ZXing::BitMatrix modules;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(config.getCorrectionLevel()).setMargin(0);
        modules = writer.encode(text.toUtf8().toStdString(), 0, 0);
    } catch (const std::exception &error) {
        // An exception must not travel into the QML engine's image loading; the Image shows
        // nothing instead.
        qWarning() << "QR code not drawn for a text of" << text.size() << "characters:" << error.what();
        return {};
    }

    // A 21-module code with the border gives a 23 by 23 image, and its module (0, 0) lands on
    // pixel (1, 1).
    const int border = config.getBorder() ? 1 : 0;
    QImage image(modules.width() + 2 * border, modules.height() + 2 * border, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFF);
    // Transparent modules become holes in the white ground, which the alpha channel of the format
    // makes possible.
    const QRgb dark = config.getTransparent() ? 0x00000000 : 0xFF000000;
    for (int y = 0; y < modules.height(); ++y) {
        for (int x = 0; x < modules.width(); ++x) {
            if (modules.get(x, y))
                image.setPixel(x + border, y + border, dark);
        }
    }
    // No smoothing, so module edges stay sharp; a size that is not square stretches the code.
    return image.scaled(config.getImageSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
