#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/MediaTypeEnum.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

namespace tarvex {

class IPaymentDevice;

// Puts the host's pictures on the PIN pad. Each picture is scaled to the PIN pad's display
// width, flattened onto white and encoded in a format the PIN pad supports, and stored under
// an eight-character name made of the CRC-16 of the picture's name and of its encoded bytes:
// the same picture under the same name always gets the same PIN-pad name, so pictures the PIN
// pad already holds are recognised and not sent again.
//
// Works only through the device's operations; the device must outlive the helper. One task on
// one thread at a time.
class TARVEXPAYMENT_EXPORT MultimediaHelper
{
public:
    // One encoded picture ready for loading; an empty idOnPinpad stands for nothing to load.
    struct ToPersistData
    {
        quint16 crc = 0;       // CRC-16 of data
        QString name;          // the name converted under: a file path, or "TEMP." and the format
        QByteArray idOnPinpad; // 8 upper-case hexadecimal characters
        QByteArray data;       // the encoded image file
        MediaTypeEnum::CODE mediaType = MediaTypeEnum::UNDEFINED;
    };

    explicit MultimediaHelper(IPaymentDevice &device);
    virtual ~MultimediaHelper();

    MultimediaHelper(const MultimediaHelper &) = delete;
    MultimediaHelper &operator=(const MultimediaHelper &) = delete;

    // Loads the picture when the PIN pad lacks it and shows it; false (and a log line) when
    // the file cannot be read or the PIN pad refuses.
    virtual bool showImage(const QFileInfo &file);
    virtual bool showImage(const QImage &image);
    // Deletes the picture last shown and clears the display; throws the AbecsResult of a
    // refused deletion.
    virtual void eraseLastImage();
    // Makes the PIN pad hold the pictures of the files and, with deleteOthers, nothing else.
    // Returns every path whose picture is on the PIN pad afterwards with its PIN-pad name.
    // Throws the AbecsResult of a failed listing or deletion; a picture that fails to load is
    // logged and left out.
    virtual QMap<QString, QByteArray> syncWithDevice(const QStringList &paths, bool deleteOthers) const;
    // JPG when the PIN pad shows it, else PNG, else UNDEFINED.
    virtual MediaTypeEnum::CODE getTerminalSupportedMedia() const;
    // The picture scaled to the width, transparent parts white, encoded; empty when it cannot be.
    virtual QByteArray formatImage(const QImage &image, MediaTypeEnum::CODE type, quint16 width) const;
    virtual ToPersistData convertData(const QImage &image, const QString &name) const;
    // (wanted names on the PIN pad, other names on the PIN pad); with deleteOthers the other
    // names are deleted and come back empty. Throws the AbecsResult of a failed operation.
    virtual std::pair<QList<QByteArray>, QList<QByteArray>> checkForFiles(const QList<QByteArray> &names,
                                                                          bool deleteOthers) const;
    // Throws the AbecsResult of a refused load.
    virtual void persist(const ToPersistData &item) const;

protected:
    IPaymentDevice &device;
    QByteArray lastImage;
};

} // namespace tarvex
