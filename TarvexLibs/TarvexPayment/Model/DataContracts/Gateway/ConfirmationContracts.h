#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tarvex::GatewayDataContracts {

// Confirms a charge stored as awaiting confirmation.
struct ConfirmationRequest
{
    // Travels in the request path, never in the body.
    QString chargeId;
    // The chip data read after the second GENERATE AC.
    QString fncResult;
    QString tarvexEmvTags2Ac;
    QString issuerScriptsResult;
};

// The confirmation answer. Only "confirmed" and "charge" are read: the envelope keys of the
// body are ignored, so success stays false and the errors are the request path's own.
class TARVEXPAYMENT_EXPORT ConfirmationResponse : public Models::AbstractResponseModel
{
public:
    ConfirmationResponse() = default;
    ConfirmationResponse(const ConfirmationResponse &) = default;
    ConfirmationResponse(ConfirmationResponse &&) = default;
    ConfirmationResponse &operator=(const ConfirmationResponse &) = default;
    ConfirmationResponse &operator=(ConfirmationResponse &&) = default;
    ~ConfirmationResponse() override;

    bool confirmed = false;
    std::shared_ptr<Charge> charge;
};

// "fncResult", "issuerScriptsResult" and "tarvexEmvTags2Ac", each null when empty.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ConfirmationRequest &request);
// "confirmed" is required and must be a boolean.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, ConfirmationResponse &response);

} // namespace tarvex::GatewayDataContracts
