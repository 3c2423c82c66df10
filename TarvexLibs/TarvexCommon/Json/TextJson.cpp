/*
 * Converts between QString and JSON through UTF-8 std::string, with null standing for empty text.
 */
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

void to_json(nlohmann::json &json, const QString &text)
{
    if (text.isEmpty())
        json = nullptr;
    else
        json = text.toStdString();
}

void from_json(const nlohmann::json &json, QString &text)
{
    if (json.is_null()) {
        text.clear();
        return;
    }
    // get<std::string>() raises the library's type error 302 for anything but a string.
    text = QString::fromStdString(json.get<std::string>());
}

namespace tarvex::Json {

nlohmann::json textArray(const QStringList &texts)
{
    nlohmann::json array = nlohmann::json::array();
    // Each push_back converts through the QString to_json above, so an empty text becomes a null
    // entry and later entries keep their positions.
    for (const QString &text : texts)
        array.push_back(text);
    return array;
}

} // namespace tarvex::Json
