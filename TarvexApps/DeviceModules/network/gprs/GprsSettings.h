#pragma once

// The GPRS operator catalogue ("data/gprsSettings.json"): the access points the modem may use,
// their credentials, the operators (by the SIM's home-network code) that may use them, and per
// access point the server endpoints and host mappings that apply while online over it. Read
// only; a file that breaks a rule cannot be read at all (the JSON library's error).

#include "DeviceModules/devicemodules_export.h"

#include "TarvexNetwork/Controller/IntegrationService/HostMapping.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvex {

struct Endpoints
{
    QString gateway;
    QString tms;
    // Host and port of the update download server, joined by ":".
    QString artifactory;
};

struct Operator
{
    QString operatorName;
    QString username;
    QString password;
    // Home-network codes of the operator's SIM cards (e.g. 72410).
    QList<quint32> imsi;
};

struct Apn
{
    QString name;
    QString apn;
    // When set (even empty) they override the operator's.
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<Endpoints> endpoints;
    QList<HostMapping> hostMapping;
    QList<Operator> operators;
};

struct GprsSettings
{
    QList<Apn> apns;
};

DEVICEMODULES_EXPORT void from_json(const nlohmann::json &json, Endpoints &endpoints);
DEVICEMODULES_EXPORT void from_json(const nlohmann::json &json, Operator &op);
DEVICEMODULES_EXPORT void from_json(const nlohmann::json &json, Apn &apn);
DEVICEMODULES_EXPORT void from_json(const nlohmann::json &json, GprsSettings &settings);
DEVICEMODULES_EXPORT void from_json(const nlohmann::json &json, HostMapping &mapping);

} // namespace tarvex
