/*
 * Splits an image id into the text to encode and the options after it, then has VeskEncoder draw
 * the text. An id without a recognised option is encoded whole, with the border on and the
 * config's default level.
 */
#include "TarvexZevoro/QRCode/VeskQRCodeProvider.h"

#include "TarvexZevoro/QRCode/VeskEncoder.h"

#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QUrlQuery>

VeskQRCodeProvider::VeskQRCodeProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage VeskQRCodeProvider::requestImage(const QString &id, QSize *, const QSize &requestedSize)
{
    VeskEncoderConfig config;
    config.setImageSize(requestedSize);
    config.setBorder(true);

    static const QRegularExpression optionStart(QStringLiteral("\\?(correctionLevel|format|border|transparent)="));
    // The last match wins, so question marks in the text itself survive: "a?b=1?border=false"
    // gives position 5, the text "a?b=1" and the option "border=false".
    qsizetype position = -1;
    for (auto matches = optionStart.globalMatch(id); matches.hasNext();)
        position = matches.next().capturedStart();
    if (position < 0)
        return VeskEncoder::encodeData(id, config);

    // The prefix is cut off again at its own question mark, leaving "dummy=&border=false" for the
    // query parser in that example.
    const QUrlQuery options(QStringLiteral("options?dummy=&%1").arg(id.mid(position + 1)).section(QLatin1Char('?'), 1));
    // A level other than these four letters leaves the config's default, M.
    if (options.hasQueryItem(QStringLiteral("correctionLevel"))) {
        const QString level = options.queryItemValue(QStringLiteral("correctionLevel"));
        if (level == QLatin1String("L"))
            config.setErrorCorrectionLevel(VeskEncoder::L);
        else if (level == QLatin1String("M"))
            config.setErrorCorrectionLevel(VeskEncoder::M);
        else if (level == QLatin1String("Q"))
            config.setErrorCorrectionLevel(VeskEncoder::Q);
        else if (level == QLatin1String("H"))
            config.setErrorCorrectionLevel(VeskEncoder::H);
    }
    // Only the exact value "true" keeps the border; another value turns it off, while leaving the
    // option out keeps it on.
    if (options.hasQueryItem(QStringLiteral("border")))
        config.setBorder(options.queryItemValue(QStringLiteral("border")) == QLatin1String("true"));
    if (options.hasQueryItem(QStringLiteral("transparent")))
        config.setTransparent(options.queryItemValue(QStringLiteral("transparent")) == QLatin1String("true"));
    return VeskEncoder::encodeData(id.left(position), config);
}

namespace Vesk::QRCode {

void registerImageProvider(QQmlApplicationEngine &engine)
{
    engine.addImageProvider(QStringLiteral("QRCode"), new VeskQRCodeProvider);
}

} // namespace Vesk::QRCode
