/*
 * Turns a denial advice into its request body and passes the answer through as a bare envelope.
 * The body mixes two forms: the refused operation goes out as a number, while the denial reason
 * goes out as a word from the table below. Card, device and boarding data are nested through their
 * own writers.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;

Json::WordTable CardDenialReasonType::words()
{
    using R = Json::WordRow;
    // A new reason needs a row here as well as its enumerator, since the word is looked up by
    // code: 2 is written as "DeniedByGoc".
    static constexpr R rows[] = {
        R::string(UNDEFINED, "Undefined"),
        R::string(EXCEEDED_ATTEMPTS, "ExceededAttempts"),
        R::string(DENIED_BY_GOC, "DeniedByGoc"),
        R::string(UNABLE_TO_GO_ONLINE, "UnableToGoOnline"),
    };
    return rows;
}

DeniedAdviceResponse::~DeniedAdviceResponse() = default;

void to_json(json &j, const DeniedAdviceRequest &request)
{
    j = json::object();
    j["merchantTransactionId"] = request.merchantTransactionId;
    j["amount"] = request.amount;
    j["deniedTransactionType"] = static_cast<int>(request.deniedTransactionType);
    j["installmentNumber"] = static_cast<unsigned>(request.installmentNumber);
    j["installmentType"] = request.installmentType;
    j["paymentSubType"] = request.paymentSubType;
    j["paymentType"] = request.paymentType;
    j["reason"] = request.reason;
    // Both branches are built as json because the conditional needs one common type; the optional
    // is dereferenced only when it holds a value.
    j["boarding"] = request.boarding ? json(*request.boarding) : json(nullptr);
    j["cardData"] = request.cardData;
    j["deviceData"] = request.deviceData;
}

void from_json(const json &j, DeniedAdviceResponse &response)
{
    Models::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
}

void to_json(json &j, const DeniedAdviceResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
}

} // namespace tarvex::GatewayDataContracts
