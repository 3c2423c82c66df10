// What the PIN pad shows for the merchant: its idle and status texts, and its images.

#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/MultimediaHelper.h"

#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSaveFile>

namespace tarvex {

namespace {

// The last component of a name that came from a server, with every character outside
// [A-Za-z0-9._-] replaced; empty when nothing usable is left ("", "." and "..").
QString safeBaseName(const QString &name)
{
    // Both kinds of slash count as separators, so a path in either style is cut to its last part:
    // "..\img/logo 1.png" gives "logo 1.png" and, once the space is replaced, "logo_1.png". A name
    // that ends in a separator leaves an empty result.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString base = name.section(separators, -1);
    base.replace(unsafe, QStringLiteral("_"));
    // Dots pass the character filter above, so these two names would come through unchanged and
    // refer to a folder instead of a file.
    if (base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

} // namespace

void InitOperation::setDisplayMessages(const LibDataContracts::InitRequest &request,
                                       const TmsDataContracts::Merchant &merchant)
{
    DisplayMessageSettings settings;
    // Each setter keeps the stored text when given an empty one.
    settings.setMainMessage(request.mainMessage.isEmpty() ? StringUtils::fitPinpadDisplay(merchant.fantasyName)
                                                          : request.mainMessage);
    settings.setInitializingMessage(request.initializationMessage);
    settings.setProcessingMessage(request.processingMessage);
    settings.setApprovedMessage(request.approvedMessage);
    settings.setDeclinedMessage(request.declinedMessage);
}

QFileInfo InitOperation::persistBase64File(const QDir &folder, const QString &fileName, const QString &content)
{
    // The result of mkpath is not looked at here; a folder that could not be created shows up as
    // the failed open further down.
    if (!folder.exists())
        QDir().mkpath(folder.absolutePath());

    const QString base = safeBaseName(fileName);
    if (base.isEmpty()) {
        qWarning() << "Error writing: " << QFileInfo() << "! (the name gives no file name)";
        return {};
    }

    const QString target = folder.absolutePath() + QLatin1Char('/') + base;
    // Written aside and put in place whole: a file cut short never takes the old one's place.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Error writing: " << QFileInfo(target) << "!";
        return {};
    }
    const QByteArray data = QByteArray::fromBase64(content.toLatin1());
    // A short write leaves through this branch before commit is reached, and a failed commit does
    // too. In both cases the target keeps its earlier content and the caller gets the empty
    // QFileInfo.
    if (file.write(data) != data.size() || !file.commit()) {
        qWarning() << "Error writing: " << QFileInfo(target) << "!";
        return {};
    }
    return QFileInfo(target);
}

void InitOperation::setDisplayMedia(IPaymentDevice &device, ITms *tms)
{
    // Without a client the download is skipped, and the images already recorded are still brought
    // onto the PIN pad below.
    if (tms) {
        const QDir folder = DisplayMediaSettings::customizationDir();

        TmsDataContracts::DownloadAssetsRequest request;
        // The request names the images already held, with their checksums. An entry without a
        // checksum is left out.
        for (const AssetInfo &info : DisplayMediaSettings::assetList()) {
            if (!info.checksum.isEmpty())
                request.assets.append({QFileInfo(info.filePath).fileName(), QString(), info.checksum});
        }

        TmsDataContracts::DownloadAssetsResponse answer;
        // A failed call does not stop the initialisation: the answer stays as default-constructed
        // and the work goes on with the images recorded earlier.
        try {
            answer = tms->downloadAssets(request);
        } catch (...) {
            qCritical() << "Download assets failed";
        }

        // Hidden and system entries count as well, so one entry of whatever kind is enough. A
        // folder that does not exist yet lists as empty. This is looked up before the new images
        // are written, so they cannot influence it.
        const bool nothingAtHand =
            folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
        if (!answer.errors.empty() && nothingAtHand)
            throw Exception(Exception::CODE(-1948));

        for (const TmsDataContracts::Asset &asset : std::as_const(answer.assets)) {
            // A name that maps to no known image is passed over before anything is written to
            // disk.
            const AssetIdEnum::CODE id = AssetIdEnum::fromRemoteName(asset.name);
            if (id == AssetIdEnum::UNDEFINED)
                continue;
            const QFileInfo file = persistBase64File(folder, asset.name, asset.content);
            if (file.filePath().isEmpty() || !file.exists())
                continue;
            AssetInfo info;
            info.id = id;
            // Absolute, so the image is found whatever the current folder is later.
            info.filePath = file.absoluteFilePath();
            // This checksum is what the next download request sends for the image, so it is
            // recorded only after the file is in place.
            info.checksum = asset.checksum;
            DisplayMediaSettings::setInfo(info);
        }
    }

    // Read again after the loop above, so the list includes the images that were just stored.
    const QList<AssetInfo> assets = DisplayMediaSettings::assetList();
    QStringList shown;
    for (const AssetInfo &info : assets) {
        if (info.id != AssetIdEnum::UNDEFINED && info.id != AssetIdEnum::DENIED_MESSAGE)
            shown.append(info.filePath);
    }
    // The map is looked up by file path. An image without an entry in it, such as one left out of
    // the list above, gets an empty identifier, which replaces the one recorded before.
    const QMap<QString, QByteArray> onPinpad = MultimediaHelper(device).syncWithDevice(shown, true);
    for (AssetInfo info : assets) {
        info.idOnPinpad = onPinpad.value(info.filePath);
        DisplayMediaSettings::setInfo(info);
    }
}

} // namespace tarvex
