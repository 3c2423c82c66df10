/*
 * Writes the confirmation body and reads its answer, taking the charge through the shared optional
 * reader so that a missing or null charge leaves the pointer empty.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"

#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;

ConfirmationResponse::~ConfirmationResponse() = default;

void to_json(json &j, const ConfirmationRequest &request)
{
    j = json::object();
    j["fncResult"] = request.fncResult;
    j["issuerScriptsResult"] = request.issuerScriptsResult;
    j["tarvexEmvTags2Ac"] = request.tarvexEmvTags2Ac;
}

void from_json(const json &j, ConfirmationResponse &response)
{
    // Clears whatever a reused object held, so if the next line throws, no earlier confirmation or
    // charge remains.
    response = ConfirmationResponse();
    response.confirmed = j.at("confirmed").get<bool>();
    response.charge = get_optional<Charge>(j, "charge");
}

} // namespace tarvex::GatewayDataContracts
