/*
 * Turns one parsed JSON object into an AppManifest, filling in a default for each optional key.
 */
#include "QmlApplications/Apps/LauncherApp/AppManifest.h"

#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex {

void from_json(const nlohmann::json &json, AppManifest &manifest)
{
    manifest.id = static_cast<AppIdEnum::CODE>(json.at("id").get<int>());
    json.at("name").get_to(manifest.name);
    manifest.location = json.value("location", QString());
    manifest.zevoroLocation = json.value("zevoroLocation", QString());
    // The default covers only an absent key; a value of another type, such as the string "true",
    // throws.
    manifest.needAuthentication = json.value("needAuthentication", false);
    manifest.needNetwork = json.value("needNetwork", false);
    manifest.showInMenu = json.value("showInMenu", true);
    manifest.zevoroOnly = json.value("zevoroOnly", false);
    // A manifest without an index gets the largest one, so it sorts behind those with a smaller
    // number.
    manifest.index = json.value("index", std::numeric_limits<qint32>::max());
}

} // namespace tarvex
