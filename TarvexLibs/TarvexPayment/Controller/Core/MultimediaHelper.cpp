/*
 * Puts pictures on the PIN pad: it scales and re-encodes them for the device, loads those it lacks
 * and can show or delete one. The device name of a picture is built from checksums of its name and
 * encoded bytes, so the device's file listing alone tells whether a load is needed. Device
 * failures travel as thrown AbecsResult values: showImage() turns them into false,
 * syncWithDevice() catches those of single loads, and eraseLastImage() passes them on. showImage()
 * and eraseLastImage() are tied by lastImage.
 */
#include "TarvexPayment/Controller/Core/MultimediaHelper.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <QBuffer>
#include <QDebug>
#include <QImageWriter>
#include <QPainter>

#include <string_view>

namespace tarvex {

namespace {

// Null marks a type that cannot be written, for which formatImage() returns empty data.
const char *formatName(MediaTypeEnum::CODE type)
{
    switch (type) {
    case MediaTypeEnum::PNG:
        return "png";
    case MediaTypeEnum::JPG:
        return "jpg";
    case MediaTypeEnum::GIF:
        return "gif";
    default:
        return nullptr;
    }
}

// The length is passed explicitly, so zero bytes inside an encoded picture are counted too.
quint16 crc16(const QByteArray &bytes)
{
    return EncryptionHelper().CRC16(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace

MultimediaHelper::MultimediaHelper(IPaymentDevice &paymentDevice)
    : device(paymentDevice)
{
}

MultimediaHelper::~MultimediaHelper() = default;

// JPG wins when both formats are supported. UNDEFINED makes the callers give up before encoding
// anything.
MediaTypeEnum::CODE MultimediaHelper::getTerminalSupportedMedia() const
{
    const GetTerminalInfoResponse info = device.getTerminalInfo();
    // GIF is never chosen: pictures are always re-encoded, and there is no GIF writer.
    if (info.jpgSupported)
        return MediaTypeEnum::JPG;
    if (info.pngSupported)
        return MediaTypeEnum::PNG;
    qInfo() << "The device doesn't support media.";
    return MediaTypeEnum::UNDEFINED;
}

// The height follows from the width, keeping the proportions. An unusable format, a null picture
// or a failed write gives empty bytes.
QByteArray MultimediaHelper::formatImage(const QImage &image, MediaTypeEnum::CODE type, quint16 width) const
{
    const char *format = formatName(type);
    const QImage scaled = image.scaledToWidth(width, Qt::FastTransformation);
    if (!format || scaled.isNull())
        return {};

    // The PIN pad has no transparency: transparent parts of the picture become white.
    QImage canvas(scaled.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.drawImage(0, 0, scaled);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(canvas))
        return {};
    return bytes;
}

MultimediaHelper::ToPersistData MultimediaHelper::convertData(const QImage &image, const QString &name) const
{
    const GetTerminalInfoResponse info = device.getTerminalInfo();
    if (info.result.code != 0)
        return {};
    const MediaTypeEnum::CODE type = getTerminalSupportedMedia();
    if (type == MediaTypeEnum::UNDEFINED)
        return {};

    // Logos take 60 % of the display width, other pictures all of it.
    const int displayWidth = info.resolution.first;
    // Multiplying before dividing keeps the integer result: 320 gives 960 / 5 = 192, whereas 3 / 5
    // alone would be 0. The match is case-sensitive and covers the whole name, which is the full
    // path when syncWithDevice() calls.
    const quint16 width = quint16(name.contains(QLatin1String("logo")) ? displayWidth * 3 / 5 : displayWidth);

    ToPersistData item;
    item.data = formatImage(image, type, width);
    item.crc = crc16(item.data);
    const quint16 nameCrc = crc16(name.toUtf8());
    // Two zero-padded groups of four hex digits give exactly 8 characters: name checksum 0x0A3F
    // and data checksum 0x00C1 become "0A3F00C1". Changed content under the same name therefore
    // gets a new device name and is loaded as a new file.
    item.idOnPinpad = QStringLiteral("%1%2")
                          .arg(nameCrc, 4, 16, QLatin1Char('0'))
                          .arg(item.crc, 4, 16, QLatin1Char('0'))
                          .toUpper()
                          .toLatin1();
    item.name = name;
    item.mediaType = type;
    return item;
}

void MultimediaHelper::persist(const ToPersistData &item) const
{
    MediaLoadRequest request;
    request.data = item.data;
    request.mediaName = item.idOnPinpad;
    request.size = quint32(item.data.size());
    request.crc = item.crc;
    request.mediaType = item.mediaType;
    const AbecsResult result = device.mediaLoad(request);
    if (result.code != 0)
        throw result;
}

// Splits the device's files into the wanted ones and the rest. After a successful deletion the
// second list comes back empty.
std::pair<QList<QByteArray>, QList<QByteArray>> MultimediaHelper::checkForFiles(const QList<QByteArray> &names,
                                                                                bool deleteOthers) const
{
    const ListMediaFileResponse listing = device.mediaList();
    if (listing.result.code != 0)
        throw listing.result;

    QList<QByteArray> present;
    QList<QByteArray> others;
    for (const QByteArray &listed : listing.mediaNames) {
        if (names.contains(listed))
            present.append(listed);
        else
            others.append(listed);
    }

    if (!others.isEmpty() && deleteOthers) {
        DeleteMediaFileRequest request;
        request.mediaNames = std::move(others);
        // A moved-from list has no guaranteed content, and this one is still returned below.
        others.clear();
        const AbecsResult result = device.mediaClean(request);
        if (result.code != 0)
            throw result;
    }
    return {present, others};
}

// Returns the device name for each path whose picture is on the device afterwards; paths that
// failed are absent. With deleteOthers, files not matching a converted picture are deleted before
// any load, so an empty path list clears all listed files. A failed listing or deletion is thrown
// to the caller.
QMap<QString, QByteArray> MultimediaHelper::syncWithDevice(const QStringList &paths, bool deleteOthers) const
{
    // Ordered by PIN-pad name; a later path with the same name replaces the earlier one.
    QMap<QByteArray, ToPersistData> items;
    for (const QString &path : paths) {
        QImage image;
        if (!image.load(path)) {
            qWarning().noquote() << "Error loading image: " + path;
            continue;
        }
        ToPersistData item = convertData(image, path);
        if (!item.idOnPinpad.isEmpty())
            items.insert(item.idOnPinpad, std::move(item));
    }

    const auto [present, others] = checkForFiles(items.keys(), deleteOthers);
    Q_UNUSED(others)

    QMap<QString, QByteArray> result;
    for (const QByteArray &name : present) {
        // The path must be read before the entry is removed. What remains in items is what the
        // device lacks.
        result.insert(items.value(name).name, name);
        items.remove(name);
    }
    // A failed load is logged and left out of the result, and the remaining pictures are still
    // tried.
    for (const ToPersistData &item : std::as_const(items)) {
        try {
            persist(item);
            result.insert(item.name, item.idOnPinpad);
        } catch (const AbecsResult &error) {
            qWarning().noquote() << "Error persisting file: " + item.name + " ERROR: " + error.operatorMessage();
        }
    }
    return result;
}

bool MultimediaHelper::showImage(const QFileInfo &file)
{
    QImage image;
    if (!image.load(file.absoluteFilePath())) {
        qWarning() << "Error loading image: " << file;
        return false;
    }
    return showImage(image);
}

bool MultimediaHelper::showImage(const QImage &image)
{
    const MediaTypeEnum::CODE type = getTerminalSupportedMedia();
    if (type == MediaTypeEnum::UNDEFINED)
        return false;
    // The name is fixed for a given format, so only the content half of the device name differs
    // between shown pictures, and showing the same one again skips the load.
    const ToPersistData item = convertData(image, QStringLiteral("TEMP.") + QLatin1String(formatName(type)));
    if (item.idOnPinpad.isEmpty())
        return false;

    try {
        const ListMediaFileResponse listing = device.mediaList();
        if (listing.result.code != 0)
            throw listing.result;
        if (!listing.mediaNames.contains(item.idOnPinpad))
            persist(item);
        // Set before displaying, so that eraseLastImage() can delete the file even when the
        // display call fails.
        lastImage = item.idOnPinpad;
        const AbecsResult shown = device.displayMedia(lastImage);
        if (shown.code != 0)
            throw shown;
        return true;
    } catch (const AbecsResult &error) {
        qWarning().noquote() << "Error displaying media on the device: " + error.operatorMessage();
        return false;
    }
}

// Deletes the file showImage() recorded last, then sends an empty text to the display. If the
// deletion fails, the display is left as it is.
void MultimediaHelper::eraseLastImage()
{
    DeleteMediaFileRequest request;
    request.mediaNames = {lastImage};
    const AbecsResult result = device.mediaClean(request);
    if (result.code != 0)
        throw result;
    device.display(QString(), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
}

} // namespace tarvex
