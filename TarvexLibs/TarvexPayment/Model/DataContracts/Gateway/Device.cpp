/*
 * Describes the terminal for gateway bodies in three steps. Construction fills in the library
 * version, assignment from the PIN pad's answer fills in the identity and kernel texts, and the
 * writer emits both with the referral flag. A device that was never assigned is still writable,
 * with its PIN pad texts empty.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/Device.h"

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

// Removes each lower-case "v" wherever it stands, not just a leading one: "v1.2.3" becomes
// "1.2.3".
Device::Device()
    : tefVersion(LibraryVersion::text().remove(QLatin1Char('v')))
{
}

// This is not the copy assignment, which the compiler still supplies for copying one Device to
// another. Each PIN pad text is overwritten, even by an empty one, so a second answer leaves
// nothing of the first. Several names differ between the two sides, for example specVersion feeds
// abecsVersion.
Device &Device::operator=(const GetTerminalInfoResponse &terminalInfo)
{
    model = terminalInfo.model;
    osVersion = terminalInfo.osVersion;
    abecsVersion = terminalInfo.specVersion;
    manufacturer = terminalInfo.manufacturerName;
    serialNumber = terminalInfo.serialNumber;
    manufacturerVersion = terminalInfo.manufacturerVersion;
    emvKernelVersion = terminalInfo.kernelVersion;
    contactlessEmvKernelVersion = terminalInfo.contactlessVersion;
    masterCardContactlessEmvKernelVersion = terminalInfo.masterContactlessVersion;
    visaContactlessEmvKernelVersion = terminalInfo.visaContactlessVersion;
    amexContactlessEmvKernelVersion = terminalInfo.amexContactlessVersion;
    discoverEloContactlessEmvKernelVersion = terminalInfo.discoverContactlessVersion;
    pureContactlessEmvKernelVersion = terminalInfo.pureContactlessVersion;
    return *this;
}

void to_json(nlohmann::json &j, const Device &device)
{
    // Starts from a fresh object, so earlier content of the target is dropped. The library sorts
    // the keys, so the order of the assignments below does not affect the output.
    j = nlohmann::json::object();
    j["model"] = device.model;
    j["osVersion"] = device.osVersion;
    j["abecsVersion"] = device.abecsVersion;
    j["manufacturer"] = device.manufacturer;
    j["serialNumber"] = device.serialNumber;
    j["manufacturerVersion"] = device.manufacturerVersion;
    j["emvKernelVersion"] = device.emvKernelVersion;
    j["contactlessEmvKernelVersion"] = device.contactlessEmvKernelVersion;
    j["amexContactlessEmvKernelVersion"] = device.amexContactlessEmvKernelVersion;
    j["discoverEloContactlessEmvKernelVersion"] = device.discoverEloContactlessEmvKernelVersion;
    j["masterCardContactlessEmvKernelVersion"] = device.masterCardContactlessEmvKernelVersion;
    j["pureContactlessEmvKernelVersion"] = device.pureContactlessEmvKernelVersion;
    j["visaContactlessEmvKernelVersion"] = device.visaContactlessEmvKernelVersion;
    j["tefVersion"] = device.tefVersion;
    j["supportReferral"] = device.supportReferral;
}

} // namespace tarvex::GatewayDataContracts
