#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QMetaEnum>
#include <QSettings>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

using json = nlohmann::json;

QString settingsKey(AssetIdEnum::CODE id)
{
    return QStringLiteral("DisplayMedia/%1").arg(static_cast<int>(id));
}

QString defaultFilePath(AssetIdEnum::CODE id)
{
    // Pictures of the QML controls module's resources.
    switch (id) {
    case AssetIdEnum::APPROVED_MESSAGE:
        return QStringLiteral(":/Tarvex/Controls/assets/messages/approved.png");
    case AssetIdEnum::DENIED_MESSAGE:
        return QStringLiteral(":/Tarvex/Controls/assets/messages/denied.png");
    default:
        return QString();
    }
}

// Compact JSON; the object's keys come out sorted by name. Empty optional members are left out,
// an empty file path is written as null.
QByteArray toJsonBytes(const AssetInfo &info)
{
    json j = json::object();
    j["id"] = static_cast<int>(info.id);
    if (!info.idOnPinpad.isEmpty())
        j["idOnPinpad"] = info.idOnPinpad.toStdString();
    j["filePath"] = info.filePath.isEmpty() ? json(nullptr) : json(info.filePath.toStdString());
    if (!info.checksum.isEmpty())
        j["checksum"] = info.checksum.toStdString();
    // A PIN-pad name that is not UTF-8 must not make storing fail.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string optionalString(const json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return {};
    return it->get<std::string>();
}

// Throws the JSON library's error for anything that is not a stored descriptor.
AssetInfo fromJsonBytes(const QByteArray &bytes)
{
    const json j = json::parse(bytes.toStdString());
    AssetInfo info;
    info.id = static_cast<AssetIdEnum::CODE>(j.at("id").get<int>());
    info.idOnPinpad = QByteArray::fromStdString(optionalString(j, "idOnPinpad"));
    const json &filePath = j.at("filePath");
    info.filePath = filePath.is_null() ? QString() : QString::fromStdString(filePath.get<std::string>());
    info.checksum = QString::fromStdString(optionalString(j, "checksum"));
    return info;
}

} // namespace

QDir DisplayMediaSettings::customizationDir()
{
    const QString path = AppSettings::getAppDataDirPath() + QStringLiteral("/assets/customization/");
    QDir().mkpath(path);
    return QDir(path);
}

void DisplayMediaSettings::setInfo(const AssetInfo &info)
{
    QSettings settings;
    if (info.filePath.isEmpty())
        settings.remove(settingsKey(info.id));
    else
        settings.setValue(settingsKey(info.id), toJsonBytes(info));
}

AssetInfo DisplayMediaSettings::assetInfo(AssetIdEnum::CODE id)
{
    const QByteArray stored = QSettings().value(settingsKey(id)).toByteArray();
    try {
        // The id read back is kept even when it differs from the one asked for.
        return fromJsonBytes(stored);
    } catch (const json::exception &) {
        AssetInfo fallback;
        fallback.id = id;
        fallback.filePath = defaultFilePath(id);
        return fallback;
    }
}

QList<AssetInfo> DisplayMediaSettings::assetList()
{
    QList<AssetInfo> list;
    const QMetaEnum ids = QMetaEnum::fromType<AssetIdEnum::CODE>();
    for (int i = 0; i < ids.keyCount(); ++i) {
        AssetInfo info = assetInfo(static_cast<AssetIdEnum::CODE>(ids.value(i)));
        if (!info.filePath.isEmpty())
            list.append(std::move(info));
    }
    return list;
}

} // namespace tarvex
