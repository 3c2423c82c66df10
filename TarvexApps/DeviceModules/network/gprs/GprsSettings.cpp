/*
 * Turns the parsed catalogue into the settings structs. The GprsSettings overload starts the walk,
 * and list() calls the overload of its element type, so access points pull in their operators,
 * endpoints and host mappings. A missing required key or a value of the wrong JSON type where an
 * object or array is expected throws, which abandons the whole read.
 */
#include "DeviceModules/network/gprs/GprsSettings.h"

#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

using json = nlohmann::json;

QString requiredText(const json &object, const char *key)
{
    QString text;
    ::from_json(object.at(key), text);
    return text;
}

// An absent key gives an empty text, but a null that is present still goes to the converter.
QString optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    QString text;
    ::from_json(*it, text);
    return text;
}

// Absent and null both count as not set. A present "" gives a set, empty text, which the worker
// uses in place of the operator's value.
std::optional<QString> settableText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    QString text;
    ::from_json(*it, text);
    return text;
}

// A list: null reads as empty, null elements are skipped.
template <typename T>
QList<T> list(const json &value)
{
    QList<T> items;
    if (value.is_null())
        return items;
    // 302 is the id the JSON library gives its own type mismatches, so a text in place of a list
    // reads "type must be array, but is string".
    if (!value.is_array())
        throw json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    for (const json &element : value) {
        if (element.is_null())
            continue;
        T item;
        from_json(element, item);
        items.append(item);
    }
    return items;
}

// Numbers go through JsonNumber::whole instead of a from_json overload. [null, 72410] gives the
// single entry 72410.
template <>
QList<quint32> list<quint32>(const json &value)
{
    QList<quint32> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    for (const json &element : value) {
        if (!element.is_null())
            items.append(JsonNumber::whole<quint32>(element, "imsi"));
    }
    return items;
}

// Runs before any key is looked up, so a wrong type is reported by its actual name.
void requireObject(const json &value)
{
    if (!value.is_object())
        throw json::type_error::create(302, std::string("type must be object, but is ") + value.type_name(), &value);
}

} // namespace

void from_json(const json &object, Endpoints &endpoints)
{
    requireObject(object);
    endpoints.gateway = requiredText(object, "gateway");
    endpoints.tms = requiredText(object, "tms");
    endpoints.artifactory = requiredText(object, "artifactory");
}

void from_json(const json &object, HostMapping &mapping)
{
    requireObject(object);
    mapping.origin = requiredText(object, "origin");
    mapping.destination = requiredText(object, "destination");
}

void from_json(const json &object, Operator &op)
{
    requireObject(object);
    op.operatorName = requiredText(object, "operator");
    op.username = optionalText(object, "username");
    op.password = optionalText(object, "password");
    // The key must exist, but null is accepted and gives an empty list, which matches no SIM.
    op.imsi = list<quint32>(object.at("imsi"));
}

void from_json(const json &object, Apn &apn)
{
    requireObject(object);
    apn.name = requiredText(object, "name");
    apn.apn = requiredText(object, "apn");
    apn.username = settableText(object, "username");
    apn.password = settableText(object, "password");
    // The target may hold older values: without the reset here and the clear below, an access
    // point lacking these keys would keep them.
    apn.endpoints.reset();
    if (const auto it = object.find("endpoints"); it != object.end() && !it->is_null())
        apn.endpoints = it->get<Endpoints>();
    apn.hostMapping.clear();
    if (const auto it = object.find("hostMapping"); it != object.end())
        apn.hostMapping = list<HostMapping>(*it);
    apn.operators = list<Operator>(object.at("operators"));
}

void from_json(const json &object, GprsSettings &settings)
{
    requireObject(object);
    settings.apns = list<Apn>(object.at("apns"));
}

} // namespace tarvex
