// The PIN pad's texts and images at initialisation: the idle text and its fallback, the safe
// writing of a file the service names, and the exchange of the merchant's images with a fake
// terminal-management client and the simulated PIN pad.

#include "OperationTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"

#include "TestSupport/LogCapture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

using namespace tarvex;
using namespace optest;
using tarvex::test::LogCapture;

namespace {

QString pngBase64()
{
    QImage image(24, 12, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TmsDataContracts::Asset asset(const QString &name, const QString &content, const QString &checksum)
{
    return {name, content, checksum};
}

class InitDisplayTest : public OperationTest
{
protected:
    QDir folder() const { return DisplayMediaSettings::customizationDir(); }

    RecordingTms tms;
    RecordingDevice device;
};

// Counts what the image synchronisation asks of the PIN pad.
class MediaCountingDevice : public RecordingDevice
{
public:
    ListMediaFileResponse mediaList() override
    {
        ++listings;
        return RecordingDevice::mediaList();
    }
    AbecsResult mediaLoad(const MediaLoadRequest &request) override
    {
        loadedNames << request.mediaName;
        return RecordingDevice::mediaLoad(request);
    }
    int listings = 0;
    QList<QByteArray> loadedNames;
};

} // namespace

TEST_F(InitDisplayTest, IdleTextIsTheRequestsOrTheMerchantsName)
{
    const struct
    {
        const char *name;
        QString storedBefore;
        QString mainMessage;
        QString fantasyName;
        QString expected;
    } cases[] = {
        {"the request's own text, as given", {}, "BEM VINDO", "LOJA", "BEM VINDO"},
        // Two centred lines of 16 columns.
        {"the merchant's name laid out for the screen", {}, {}, "PADARIA DO BAIRRO CENTRAL",
         "   PADARIA DO    BAIRRO CENTRAL "},
        {"both empty: the stored text stays", "ANTES", {}, {}, "ANTES"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        if (!c.storedBefore.isEmpty())
            DisplayMessageSettings().setMainMessage(c.storedBefore);
        LibDataContracts::InitRequest request;
        request.mainMessage = c.mainMessage;
        request.approvedMessage = QStringLiteral("OK!");
        TmsDataContracts::Merchant merchant;
        merchant.fantasyName = c.fantasyName;

        InitOperation::setDisplayMessages(request, merchant);

        EXPECT_EQ(DisplayMessageSettings::mainMessage(), c.expected);
        // The other texts are stored as they come; an empty one keeps its default.
        EXPECT_EQ(DisplayMessageSettings::approvedMessage(), QStringLiteral("OK!"));
        EXPECT_EQ(DisplayMessageSettings::declinedMessage(), QStringLiteral("    PAGAMENTO        NEGADO"));
    }
}

TEST_F(InitDisplayTest, FileNamedByTheServiceIsWrittenInsideTheFolderOnly)
{
    const QDir target(folder().filePath(QStringLiteral("sub/new")));
    const QByteArray content("\x89PNG-not-really", 15);
    const QString base64 = QString::fromLatin1(content.toBase64());
    const struct
    {
        QString name;
        QString written; // empty: refused
    } cases[] = {
        {"logo.png", "logo.png"},
        {"../x", "x"},
        {"a/logo.png", "logo.png"},
        {"..\\..\\evil.png", "evil.png"},
        {"/etc/passwd", "passwd"},
        {"logo (1)?.png", "logo__1__.png"},
        {"..", {}},
        {"a/..", {}},
        {".", {}},
        {"", {}},
        {"folder/", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        LogCapture log;
        const QFileInfo file = InitOperation::persistBase64File(target, c.name, base64);
        if (c.written.isEmpty()) {
            EXPECT_TRUE(file.filePath().isEmpty());
            EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("Error writing: ")).size(), 1);
        } else {
            EXPECT_EQ(file.absoluteFilePath(), target.absoluteFilePath(c.written));
            EXPECT_EQ(readAll(file.absoluteFilePath()), content);
        }
    }
    // Nothing outside the target folder.
    EXPECT_EQ(folder().entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(target.absoluteFilePath(QStringLiteral(".."))).entryList(QDir::Files), QStringList());

    // An existing file is replaced whole.
    const QByteArray other("second");
    InitOperation::persistBase64File(target, QStringLiteral("logo.png"), QString::fromLatin1(other.toBase64()));
    EXPECT_EQ(readAll(target.absoluteFilePath(QStringLiteral("logo.png"))), other);
}

TEST_F(InitDisplayTest, MerchantsLogosAreFetchedKeptAndSynchronised)
{
    MediaCountingDevice pinpad;
    TmsDataContracts::DownloadAssetsResponse answer;
    answer.success = true;
    answer.assets = {asset(QStringLiteral("Company-LOGO.png"), pngBase64(), QStringLiteral("sum-1")),
                     asset(QStringLiteral("banner.png"), pngBase64(), QStringLiteral("sum-2")),
                     asset(QStringLiteral("../escape-logo.png"), pngBase64(), QStringLiteral("sum-3"))};
    tms.assetsAnswer = answer;

    InitOperation::setDisplayMedia(pinpad, &tms);

    // Nothing had a checksum yet: nothing was announced.
    ASSERT_EQ(tms.assetsRequests.size(), 1u);
    EXPECT_TRUE(tms.assetsRequests.front().assets.isEmpty());
    // Only names with a logo are images; the last of them is the logo in use.
    EXPECT_EQ(folder().entryList(QDir::Files, QDir::Name), (QStringList{"Company-LOGO.png", "escape-logo.png"}));
    EXPECT_FALSE(QFile::exists(folder().absoluteFilePath(QStringLiteral("../escape-logo.png"))));
    const AssetInfo logo = DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO);
    EXPECT_EQ(logo.filePath, folder().absoluteFilePath(QStringLiteral("escape-logo.png")));
    EXPECT_EQ(logo.checksum, QStringLiteral("sum-3"));
    EXPECT_EQ(logo.idOnPinpad.size(), 8);
    EXPECT_EQ(pinpad.loadedNames, QList<QByteArray>{logo.idOnPinpad});
    // The decline picture is not synchronised and ends without a PIN-pad name.
    EXPECT_TRUE(DisplayMediaSettings::assetInfo(AssetIdEnum::DENIED_MESSAGE).idOnPinpad.isEmpty());

    // The next run announces what it holds, by file name and checksum.
    tms.assetsAnswer = TmsDataContracts::DownloadAssetsResponse();
    InitOperation::setDisplayMedia(pinpad, &tms);
    ASSERT_EQ(tms.assetsRequests.size(), 2u);
    EXPECT_EQ(tms.assetsRequests.back().assets,
              (QList<TmsDataContracts::Asset>{asset(QStringLiteral("escape-logo.png"), {}, QStringLiteral("sum-3"))}));
    EXPECT_EQ(DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO).idOnPinpad, logo.idOnPinpad);
}

TEST_F(InitDisplayTest, ServiceErrorsFailOnlyWhenNoImageIsAtHand)
{
    TmsDataContracts::DownloadAssetsResponse failed;
    failed.errors.emplace_back(Exception(Exception::CODE(-1957)));
    tms.assetsAnswer = failed;

    MediaCountingDevice pinpad;
    int code = 0;
    try {
        InitOperation::setDisplayMedia(pinpad, &tms);
    } catch (const Exception &error) {
        code = error.code;
    }
    EXPECT_EQ(code, -1948);
    EXPECT_EQ(pinpad.listings, 0) << "nothing is synchronised";

    // With an image at hand the errors are passed over and the images synchronised.
    QFile kept(folder().filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(QByteArray::fromBase64(pngBase64().toLatin1()));
    kept.close();
    DisplayMediaSettings::setInfo({AssetIdEnum::LOGO, {}, kept.fileName(), QStringLiteral("sum")});
    EXPECT_NO_THROW(InitOperation::setDisplayMedia(pinpad, &tms));
    EXPECT_EQ(pinpad.listings, 1);
    EXPECT_EQ(DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO).idOnPinpad.size(), 8);

    // A service that cannot be reached is logged and the images at hand are synchronised.
    tms.unreachable = true;
    LogCapture log;
    EXPECT_NO_THROW(InitOperation::setDisplayMedia(pinpad, &tms));
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains(QStringLiteral("Download assets failed")));
    EXPECT_EQ(pinpad.listings, 2);

    // Without a client only the synchronisation runs.
    EXPECT_NO_THROW(InitOperation::setDisplayMedia(pinpad, nullptr));
    EXPECT_EQ(pinpad.listings, 3);
}
