// PIN-pad images: format choice, scaling and flattening, PIN-pad names, synchronisation with
// a fake PIN pad's media store, showing and erasing a picture.

#include "AbecsTestSupport.h"

#include "TarvexPayment/Controller/Core/MultimediaHelper.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <string_view>

using namespace tarvex;

namespace {

// A PIN pad with a media store: the terminal information of the simulator (changed per test)
// and media operations that act on the store and can be told to fail.
class MediaDevice : public PaymentDeviceSimulator
{
public:
    MediaDevice() : PaymentDeviceSimulator(nullptr, nullptr) {}

    ListMediaFileResponse mediaList() override
    {
        ++listCalls;
        ListMediaFileResponse response;
        // The code is whatever the test put in listStatus; names are filled in for 0 alone, so a
        // failing listing reports an empty store even when files are there.
        response.result = AbecsResult(AbecsResult::CODE(listStatus));
        if (listStatus == 0)
            response.mediaNames = store.keys();
        return response;
    }
    AbecsResult mediaLoad(const MediaLoadRequest &request) override
    {
        // Recorded before the failure check, so a refused load still counts: a sync of two
        // pictures with one refused leaves two entries here but one file in the store.
        loads.append(request);
        if (failLoadOf.contains(request.mediaName))
            return AbecsResult(AbecsResult::ST_TABERR);
        store.insert(request.mediaName, request.data);
        return AbecsResult(AbecsResult::ST_OK);
    }
    AbecsResult mediaClean(const DeleteMediaFileRequest &request) override
    {
        // One entry per call, also for a call that then fails. The tests compare the nested list
        // and so see both the number of calls and the names sent together.
        deletions.append(request.mediaNames);
        if (cleanStatus != 0)
            return AbecsResult(AbecsResult::CODE(cleanStatus));
        for (const QByteArray &name : request.mediaNames)
            store.remove(name);
        return AbecsResult(AbecsResult::ST_OK);
    }
    AbecsResult displayMedia(const QByteArray &name) override
    {
        // The name is not looked up in the store; success depends on displayStatus alone.
        shown.append(name);
        return AbecsResult(AbecsResult::CODE(displayStatus));
    }
    AbecsResult display(const QString &text, int, TransactionStatus::CODE, AssetIdEnum::CODE) override
    {
        texts.append(text);
        return AbecsResult(AbecsResult::ST_OK);
    }

    void supports(bool png, bool jpg, bool gif)
    {
        // Written straight into the terminal information that the helper reads, so a change
        // applies from the helper's next call without building a new one.
        terminalInfo().pngSupported = png;
        terminalInfo().jpgSupported = jpg;
        terminalInfo().gifSupported = gif;
    }

    // A QMap keeps its keys sorted, so mediaList() gives the names in ascending order, not in the
    // order they were loaded.
    QMap<QByteArray, QByteArray> store;
    QList<MediaLoadRequest> loads;
    QList<QList<QByteArray>> deletions;
    QList<QByteArray> shown;
    QStringList texts;
    // PIN-pad names, not paths, whose load is answered with ST_TABERR and leaves the store as it
    // was.
    QList<QByteArray> failLoadOf;
    int listCalls = 0;
    int listStatus = 0;
    int cleanStatus = 0;
    int displayStatus = 0;
};

// 100 x 50, transparent, with an opaque red square in the middle.
QImage picture(QColor colour = Qt::red)
{
    // The format needs an alpha channel, and a new QImage has undefined pixels, hence the fill
    // before painting. The square covers x 40 to 59 and y 15 to 34; at half size it still covers
    // (25, 12), while (0, 0) stays in the transparent part.
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(40, 15, 20, 20, colour);
    return image;
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // No format is given, so the reader recognises PNG or JPG from the bytes themselves. Empty or
    // unreadable bytes give a null image.
    return QImageReader(&buffer).read();
}

quint16 crc16(const QByteArray &bytes)
{
    // The length is passed explicitly because encoded pictures contain zero bytes, which would cut
    // short a view built from the pointer alone.
    return EncryptionHelper().CRC16(std::string_view(bytes.constData(), size_t(bytes.size())));
}

class MultimediaTest : public ::testing::Test
{
protected:
    MultimediaTest()
    {
        // The expected widths below derive from these 240 pixels. PNG is the one format switched
        // on, so tests that need JPG or no format call supports() again.
        device.terminalInfo().resolution = {240, 320};
        device.supports(true, false, false);
    }

    QString writePicture(const QString &fileName, QColor colour = Qt::red)
    {
        const QString path = dir.filePath(fileName);
        // The format is named, so it does not depend on the file's extension. A failed save marks
        // the test as failed but still returns the path.
        EXPECT_TRUE(picture(colour).save(path, "png"));
        return path;
    }

    // Each test gets its own fixture and so its own directory, which is removed with its files
    // when the test ends.
    QTemporaryDir dir;
    // Must stay declared before the helper: members are built in this order, and the helper is
    // constructed from the device.
    MediaDevice device;
    MultimediaHelper helper{device};
};

} // namespace

TEST_F(MultimediaTest, FormatIsJpgThenPngNeverGif)
{
    // JPG wins wherever it is available, even next to PNG. A GIF flag changes nothing: with GIF
    // alone the answer is UNDEFINED, the same as with no format.
    const struct
    {
        bool png, jpg, gif;
        MediaTypeEnum::CODE type;
    } cases[] = {
        {true, true, true, MediaTypeEnum::JPG},   {false, true, false, MediaTypeEnum::JPG},
        {true, false, true, MediaTypeEnum::PNG},  {false, false, true, MediaTypeEnum::UNDEFINED},
        {false, false, false, MediaTypeEnum::UNDEFINED},
    };
    for (const auto &c : cases) {
        device.supports(c.png, c.jpg, c.gif);
        EXPECT_EQ(helper.getTerminalSupportedMedia(), c.type) << c.png << c.jpg << c.gif;
    }

    abecstest::LogCapture log;
    device.supports(false, false, true);
    helper.getTerminalSupportedMedia();
    EXPECT_TRUE(log.text().contains(QStringLiteral("The device doesn't support media.")));
}

TEST_F(MultimediaTest, PicturesAreScaledAndTransparencyBecomesWhite)
{
    for (MediaTypeEnum::CODE type : {MediaTypeEnum::PNG, MediaTypeEnum::JPG}) {
        // The last argument is the target width; the height follows the proportions, so 100 x 50
        // becomes 50 x 25.
        const QImage encoded = decode(helper.formatImage(picture(), type, 50));
        ASSERT_FALSE(encoded.isNull()) << type;
        EXPECT_EQ(encoded.size(), QSize(50, 25)) << type;
        const QColor corner = encoded.pixelColor(0, 0);
        const QColor centre = encoded.pixelColor(25, 12);
        // The darkest channel above 240 means nearly white. Limits are used instead of exact
        // colours because JPG is lossy and scaling blends pixels near edges.
        EXPECT_GT(qMin(corner.red(), qMin(corner.green(), corner.blue())), 240) << type;
        EXPECT_GT(centre.red(), 200) << type;
        EXPECT_LT(centre.green(), 60) << type;
    }
    // An unknown format or a width of zero gives empty bytes, not an exception.
    EXPECT_TRUE(helper.formatImage(picture(), MediaTypeEnum::UNDEFINED, 50).isEmpty());
    EXPECT_TRUE(helper.formatImage(picture(), MediaTypeEnum::PNG, 0).isEmpty());
}

TEST_F(MultimediaTest, PinpadNameComesFromTheNameAndTheEncodedBytes)
{
    const MultimediaHelper::ToPersistData logo = helper.convertData(picture(), QStringLiteral("/assets/logo.png"));
    EXPECT_EQ(logo.mediaType, MediaTypeEnum::PNG);
    EXPECT_EQ(decode(logo.data).width(), 144); // 60 % of 240
    EXPECT_EQ(logo.crc, crc16(logo.data));
    // Two CRCs of four upper-case hex digits each, the name's first and the encoded bytes' second.
    // The zero padding keeps the length at eight: CRCs 0x1f2 and 0xab would give 01F200AB.
    const QByteArray expectedName = QStringLiteral("%1%2")
                                        .arg(crc16("/assets/logo.png"), 4, 16, QLatin1Char('0'))
                                        .arg(logo.crc, 4, 16, QLatin1Char('0'))
                                        .toUpper()
                                        .toLatin1();
    EXPECT_EQ(logo.idOnPinpad, expectedName);
    EXPECT_EQ(logo.name, QStringLiteral("/assets/logo.png"));

    const MultimediaHelper::ToPersistData other = helper.convertData(picture(), QStringLiteral("/assets/approved.png"));
    // The same picture under another name takes the full 240 pixels, so the name decides the width
    // as well as the first half of the identifier.
    EXPECT_EQ(decode(other.data).width(), 240);
    EXPECT_NE(other.idOnPinpad, logo.idOnPinpad);
    // Converting again gives the same name: that is how a loaded picture is recognised.
    EXPECT_EQ(helper.convertData(picture(), QStringLiteral("/assets/logo.png")).idOnPinpad, logo.idOnPinpad);

    // A display without width: an empty file, CRC 0.
    device.terminalInfo().resolution = {0, 0};
    const MultimediaHelper::ToPersistData empty = helper.convertData(picture(), QStringLiteral("x"));
    EXPECT_TRUE(empty.data.isEmpty());
    EXPECT_EQ(empty.crc, 0);
    // The name is still formed in full: four digits from the name's CRC, then 0000 for the empty
    // data.
    EXPECT_TRUE(empty.idOnPinpad.endsWith("0000"));
    EXPECT_EQ(empty.idOnPinpad.size(), 8);

    // Nothing to load when the terminal information fails or no format is supported.
    device.terminalInfo().result = AbecsResult(AbecsResult::ST_TIMEOUT);
    // Here the identifier itself is empty, which sets this case apart from the zero-width one
    // above, where eight characters remain.
    EXPECT_TRUE(helper.convertData(picture(), QStringLiteral("x")).idOnPinpad.isEmpty());
    // Restored so that the next empty identifier can come from the missing format alone.
    device.terminalInfo().result = AbecsResult(AbecsResult::ST_OK);
    device.supports(false, false, true);
    EXPECT_TRUE(helper.convertData(picture(), QStringLiteral("x")).idOnPinpad.isEmpty());
}

TEST_F(MultimediaTest, SyncLoadsWhatIsMissingAndDeletesTheRest)
{
    const QString logo = writePicture(QStringLiteral("logo.png"));
    const QString approved = writePicture(QStringLiteral("approved.png"), Qt::green);
    // This file exists but cannot be decoded, while missing.png does not exist at all. Both stand
    // before approved.png in the list, so loading approved.png shows that the sync carries on
    // after them.
    QFile broken(dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    device.store.insert("OLDFILE1", "old");

    abecstest::LogCapture log;
    const QStringList paths = {logo, broken.fileName(), dir.filePath(QStringLiteral("missing.png")), approved};
    const QMap<QString, QByteArray> result = helper.syncWithDevice(paths, true);

    // The result maps path to PIN-pad name, and its keys come sorted by path, hence approved
    // before logo whatever the order of the input.
    ASSERT_EQ(result.keys(), (QStringList{approved, logo}));
    EXPECT_EQ(device.deletions, QList<QList<QByteArray>>{{"OLDFILE1"}});
    ASSERT_EQ(device.loads.size(), 2);
    // Loads go out in ascending order of PIN-pad name, not in the order of the paths.
    EXPECT_LT(device.loads[0].mediaName, device.loads[1].mediaName);
    for (const MediaLoadRequest &load : device.loads) {
        // Size and CRC describe the encoded bytes that are sent, not the picture file on disk.
        EXPECT_EQ(load.size, quint32(load.data.size()));
        EXPECT_EQ(load.crc, crc16(load.data));
        EXPECT_EQ(load.mediaType, MediaTypeEnum::PNG);
    }
    EXPECT_EQ(device.store.size(), 2);
    EXPECT_TRUE(device.store.contains(result.value(logo)));
    EXPECT_TRUE(device.store.contains(result.value(approved)));
    EXPECT_FALSE(device.store.contains("OLDFILE1"));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error loading image: ") + broken.fileName()));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error loading image: ") + dir.filePath(QStringLiteral("missing.png"))));

    // Everything is there now: nothing is sent again.
    device.loads.clear();
    device.deletions.clear();
    // An equal result shows that pictures already in the store are returned too, not just the ones
    // loaded by this call.
    EXPECT_EQ(helper.syncWithDevice({logo, approved}, true), result);
    EXPECT_TRUE(device.loads.isEmpty());
    EXPECT_TRUE(device.deletions.isEmpty());

    // Without deleteOthers, pictures no longer wanted stay.
    EXPECT_EQ(helper.syncWithDevice({logo}, false).keys(), QStringList{logo});
    EXPECT_TRUE(device.deletions.isEmpty());
    EXPECT_TRUE(device.store.contains(result.value(approved)));
}

TEST_F(MultimediaTest, SamePictureUnderTwoPathsGetsTwoNames)
{
    const QString first = writePicture(QStringLiteral("a.png"));
    const QString second = writePicture(QStringLiteral("b.png"));
    const QMap<QString, QByteArray> result = helper.syncWithDevice({first, second}, true);
    ASSERT_EQ(result.size(), 2);
    // The pixels are the same, but the first half of the name comes from the path, so each path
    // keeps its own file on the PIN pad.
    EXPECT_NE(result.value(first), result.value(second));
    EXPECT_EQ(device.loads.size(), 2);
}

TEST_F(MultimediaTest, OneFailedLoadLeavesThatPictureOut)
{
    const QString logo = writePicture(QStringLiteral("logo.png"));
    const QString approved = writePicture(QStringLiteral("approved.png"), Qt::green);
    // The name can be worked out before the sync because conversion is repeatable; it needs the
    // same path and the same picture read back from the file.
    const QByteArray logoName = helper.convertData(QImage(logo), logo).idOnPinpad;
    device.failLoadOf = {logoName};

    abecstest::LogCapture log;
    const QMap<QString, QByteArray> result = helper.syncWithDevice({logo, approved}, true);
    EXPECT_EQ(result.keys(), QStringList{approved});
    EXPECT_EQ(device.loads.size(), 2);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error persisting file: ") + logo + QStringLiteral(" ERROR: ")
                                    + AbecsResult(AbecsResult::ST_TABERR).operatorMessage()))
        << log.text().toStdString();
}

TEST_F(MultimediaTest, FailedListingOrDeletionEndsTheSync)
{
    const QString logo = writePicture(QStringLiteral("logo.png"));
    // A file that is not wanted gives the sync something to delete; with an empty store the second
    // part would have no deletion to fail.
    device.store.insert("OLDFILE1", "old");

    device.listStatus = 15;
    try {
        helper.syncWithDevice({logo}, true);
        // FAIL() returns from the test, so reaching it means that the sync did not throw.
        FAIL() << "no error";
    } catch (const AbecsResult &error) {
        EXPECT_EQ(error.code, 15);
    }

    device.listStatus = 0;
    device.cleanStatus = 11;
    try {
        helper.syncWithDevice({logo}, true);
        FAIL() << "no error";
    } catch (const AbecsResult &error) {
        EXPECT_EQ(error.code, 11);
    }
    // The failed deletion ended the sync before the logo was sent, so deleting comes before
    // loading.
    EXPECT_TRUE(device.loads.isEmpty());
}

TEST_F(MultimediaTest, GifOnlyPinpadGetsNothingButStillLosesOtherFiles)
{
    const QString logo = writePicture(QStringLiteral("logo.png"));
    device.supports(false, false, true);
    device.store.insert("OLDFILE1", "old");
    EXPECT_TRUE(helper.syncWithDevice({logo}, true).isEmpty());
    EXPECT_TRUE(device.loads.isEmpty());
    EXPECT_EQ(device.deletions, QList<QList<QByteArray>>{{"OLDFILE1"}});
}

TEST_F(MultimediaTest, ShowImageLoadsOnceAndShowsEachTime)
{
    device.supports(true, true, false);
    EXPECT_TRUE(helper.showImage(picture()));
    EXPECT_TRUE(helper.showImage(picture()));
    // The second call finds the name in the device's list and skips the load, but still sends the
    // display command.
    ASSERT_EQ(device.loads.size(), 1);
    EXPECT_EQ(device.loads[0].mediaType, MediaTypeEnum::JPG);
    const QByteArray name = device.loads[0].mediaName;
    // A picture without a file is named as TEMP.jpg; the second half of the identifier still
    // changes with its contents.
    EXPECT_EQ(name, helper.convertData(picture(), QStringLiteral("TEMP.jpg")).idOnPinpad);
    EXPECT_EQ(device.shown, (QList<QByteArray>{name, name}));

    helper.eraseLastImage();
    // The erase removes the file under the last shown name and then blanks the display with an
    // empty text.
    EXPECT_EQ(device.deletions, QList<QList<QByteArray>>{{name}});
    EXPECT_EQ(device.texts, QStringList{QString()});
    EXPECT_FALSE(device.store.contains(name));
}

TEST_F(MultimediaTest, ShowImageFailuresAreReportedAsFalse)
{
    abecstest::LogCapture log;
    EXPECT_FALSE(helper.showImage(QFileInfo(dir.filePath(QStringLiteral("missing.png")))));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error loading image: ")));

    device.displayStatus = 10;
    // A refused display command becomes false and a log entry, whereas syncWithDevice() lets
    // device errors out as AbecsResult.
    EXPECT_FALSE(helper.showImage(picture()));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error displaying media on the device: ")
                                    + AbecsResult(AbecsResult::ST_INVCALL).operatorMessage()));

    device.listStatus = 15;
    EXPECT_FALSE(helper.showImage(picture()));

    device.listStatus = 0;
    device.supports(false, false, false);
    EXPECT_FALSE(helper.showImage(picture()));

    device.supports(true, false, false);
    // Both the format and the display status must be put back, or the file version of showImage()
    // would fail for an earlier reason.
    device.displayStatus = 0;
    EXPECT_TRUE(helper.showImage(QFileInfo(writePicture(QStringLiteral("shown.png")))));
}

TEST_F(MultimediaTest, EraseBeforeAnyShowDeletesTheEmptyNameAndFailureThrows)
{
    helper.eraseLastImage();
    // With no last image the stored name is empty, and the deletion is still sent, holding that
    // one empty name.
    EXPECT_EQ(device.deletions, QList<QList<QByteArray>>{{QByteArray()}});

    device.cleanStatus = 102;
    try {
        helper.eraseLastImage();
        FAIL() << "no error";
    } catch (const AbecsResult &error) {
        EXPECT_EQ(error.code, 102);
    }
    // The one text is from the first erase. The failed deletion threw before the display was
    // blanked, so no second text was sent.
    EXPECT_EQ(device.texts.size(), 1);
}
