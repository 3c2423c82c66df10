#include "TarvexLog/Controller/LogSettings.h"

namespace tarvex {

namespace {

nlohmann::json dateToJson(const QDateTime &date)
{
    const QString text = date.toString(Qt::ISODateWithMs);
    if (text.isEmpty())
        return nullptr;
    return text.toStdString();
}

QDateTime dateFromJson(const nlohmann::json &value)
{
    if (value.is_null())
        return {};
    // get<std::string> throws the JSON library's type error for anything but a string.
    return QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
}

} // namespace

void to_json(nlohmann::json &j, const DebugInfo &info)
{
    j = nlohmann::json::object();
    j["enable"] = info.enable;
    j["enableStart"] = dateToJson(info.enableStart);
    j["enableEnd"] = dateToJson(info.enableEnd);
}

void from_json(const nlohmann::json &j, DebugInfo &info)
{
    // get<bool> accepts only a JSON boolean; anything else is the library's type error.
    info.enable = j.at("enable").get<bool>();
    info.enableStart = dateFromJson(j.at("enableStart"));
    info.enableEnd = dateFromJson(j.at("enableEnd"));
}

void to_json(nlohmann::json &j, const LogSettings &settings)
{
    j = nlohmann::json::object();
    if (settings.debugInfo)
        j["debugInfo"] = *settings.debugInfo;
    else
        j["debugInfo"] = nullptr;
}

void from_json(const nlohmann::json &j, LogSettings &settings)
{
    if (j.is_object() && j.contains("debugInfo") && !j.at("debugInfo").is_null())
        settings.debugInfo = std::make_shared<DebugInfo>(j.at("debugInfo").get<DebugInfo>());
    else
        settings.debugInfo.reset();
}

} // namespace tarvex
