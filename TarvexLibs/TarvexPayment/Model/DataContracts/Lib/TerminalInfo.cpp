/*
 * Copies a PIN pad's identity out of its terminal-info answer and writes the public part of it as
 * JSON.
 */
#include "TarvexPayment/Model/DataContracts/Lib/TerminalInfo.h"

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::Models {

// A plain member-by-member copy with no checks, so empty texts in the answer stay empty here. The
// answer's manufacturerName becomes manufacturer; the other members keep their names.
TerminalInfo::TerminalInfo(const GetTerminalInfoResponse &r)
    : model(r.model)
    , osVersion(r.osVersion)
    , specVersion(r.specVersion)
    , serialNumber(r.serialNumber)
    , manufacturer(r.manufacturerName)
    , manufacturerVersion(r.manufacturerVersion)
    , contactlessSupported(r.contactlessSupported)
    , kernelVersion(r.kernelVersion)
    , contactlessVersion(r.contactlessVersion)
    , amexContactlessVersion(r.amexContactlessVersion)
    , discoverContactlessVersion(r.discoverContactlessVersion)
    , masterContactlessVersion(r.masterContactlessVersion)
    , visaContactlessVersion(r.visaContactlessVersion)
    , pureContactlessVersion(r.pureContactlessVersion)
{
}

// Replaces whatever the target held. A new member of TerminalInfo stays out of the JSON until a
// line is added here, and a new key also reaches the "terminalInfo" part of InitResponse.
void to_json(nlohmann::json &j, const TerminalInfo &info)
{
    j = nlohmann::json::object();
    j["model"] = info.model;
    j["osVersion"] = info.osVersion;
    j["specVersion"] = info.specVersion;
    j["serialNumber"] = info.serialNumber;
    j["manufacturer"] = info.manufacturer;
    j["manufacturerVersion"] = info.manufacturerVersion;
    j["contactlessSupported"] = info.contactlessSupported;
}

} // namespace tarvex::Models
