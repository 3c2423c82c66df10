/*
 * Converts a QR answer to and from JSON, leaving the shared envelope to the base model and
 * handling only the charge.
 */
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include <nlohmann/json.hpp>

namespace tarvex::QRCodeDataContracts {

using nlohmann::json;

QRCodeResponse::~QRCodeResponse() = default;

void to_json(json &j, const QRCodeResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    if (response.charge)
        j["charge"] = *response.charge;
}

void from_json(const json &j, QRCodeResponse &response)
{
    Models::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // A reused response must not keep its earlier charge.
    response.charge.reset();
    const auto charge = j.find("charge");
    if (charge != j.end() && !charge->is_null()) {
        // Assigned only once fully read, so a throw leaves the charge null.
        auto read = std::make_shared<QRCodeGatewayDataContracts::Charge>();
        from_json(*charge, *read);
        response.charge = std::move(read);
    }
}

} // namespace tarvex::QRCodeDataContracts
