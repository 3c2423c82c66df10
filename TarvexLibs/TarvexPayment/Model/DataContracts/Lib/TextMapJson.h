#pragma once

// Text-to-text maps in JSON: an array of {"key": text, "value": text} objects, one per entry,
// because the gateway's and the hosts' readers expect a list rather than an object.

#include "TarvexCommon/Json/TextJson.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace tarvex::serialization_range::mapping {

// One object per entry in the container's own order (ascending keys for a QMap); an empty text
// is written as null. An empty map gives an empty array.
template<typename Map>
void to_json(nlohmann::json &json, const Map &map)
{
    json = nlohmann::json::array();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        nlohmann::json entry = nlohmann::json::object();
        entry["key"] = it.key();
        entry["value"] = it.value();
        json.push_back(std::move(entry));
    }
}

// Reads the entries back into `map`, which is emptied first. The elements are walked from the
// last to the first, so when a key repeats the first entry of the array wins. Null gives an
// empty map. An element that is not an object, lacks "key" or "value", or holds a non-text
// value raises the JSON library's error; the entries read before it stay in the map.
template<typename Map>
void from_json(const nlohmann::json &json, Map &map)
{
    map.clear();
    // The library's own iteration: an array's elements, an object's member values, null as
    // nothing and any other single value as itself.
    std::vector<const nlohmann::json *> elements;
    for (const nlohmann::json &element : json)
        elements.push_back(&element);
    for (auto it = elements.crbegin(); it != elements.crend(); ++it) {
        const nlohmann::json &element = **it;
        const QString value = element.at("value").get<QString>();
        const QString key = element.at("key").get<QString>();
        map.insert(key, value);
    }
}

} // namespace tarvex::serialization_range::mapping
