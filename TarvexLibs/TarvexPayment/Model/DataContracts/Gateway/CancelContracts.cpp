/*
 * Writes the body of a cancellation or reversal as JSON and reads the gateway's answer. The JSON
 * library finds these functions by argument type, and the reason word comes from the table in
 * ReversionReason::words.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"

#include "TarvexPayment/Model/DataContracts/Lib/TextMapJson.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;

Json::WordTable ReversionReason::words()
{
    using R = Json::WordRow;
    // The rows are static so that they outlive the call. Keep UNDEFINED first: a value without a
    // row, such as 2, is written with the first row's word.
    static constexpr R rows[] = {
        R::string(UNDEFINED, "Undefined"),
        R::string(TEF_TIMEOUT, "TefTimeout"),
        R::string(FNC_DENIAL, "FncDenial"),
        R::string(MANUAL, "Manual"),
        R::string(REFERRAL_ABORTED, "ReferralAborted"),
        R::string(TEST_TRANSACTION, "TestTransaction"),
    };
    return rows;
}

CancelResponse::~CancelResponse() = default;

void to_json(json &j, const CancelRequestContract &contract)
{
    j = json::object();
    j["track1"] = contract.track1;
    j["track2"] = contract.track2;
    j["cvv"] = contract.cvv;
    j["pan"] = contract.pan;
    j["cardExpirationMonth"] = contract.cardExpirationMonth;
    j["cardExpirationYear"] = contract.cardExpirationYear;
    j["cvvMissingReason"] = contract.cvvMissingReason;
    j["reversionReason"] = contract.reversionReason;
    j["fncResult"] = contract.fncResult;
    j["issuerScriptsResult"] = contract.issuerScriptsResult;
    j["device"] = contract.device;
    j["entryMode"] = contract.entryMode;
    j["source"] = contract.source;
    // Indexing with [] creates the key at once, so the emptiness test has to come first to keep it
    // out of the body.
    if (!contract.encryptedData.isEmpty())
        serialization_range::mapping::to_json(j["encryptedData"], contract.encryptedData);
}

void from_json(const json &j, CancelResponse &response)
{
    Models::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    response.charge = get_optional<Charge>(j, "charge");
    // The default covers an absent key only; a null here raises the JSON library's type error.
    response.canceled = j.value("canceled", false);
}

} // namespace tarvex::GatewayDataContracts
