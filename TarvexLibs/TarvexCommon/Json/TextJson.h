#pragma once

// Plain text in JSON, for every contract that holds QString members: an empty text is written
// as null and null reads back as an empty text. Global, so that lookup by argument finds them
// for QString.

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

TARVEXCOMMON_EXPORT void to_json(nlohmann::json &json, const QString &text);
// Null gives an empty text, a string its UTF-8 text; any other JSON type fails with the JSON
// library's type error 302.
TARVEXCOMMON_EXPORT void from_json(const nlohmann::json &json, QString &text);

namespace tarvex::Json {

// A list of texts (receipt lines, key records) as a JSON array, each text written as above.
TARVEXCOMMON_EXPORT nlohmann::json textArray(const QStringList &texts);

} // namespace tarvex::Json
