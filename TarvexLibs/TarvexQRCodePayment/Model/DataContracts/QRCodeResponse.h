#pragma once

#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tarvex::QRCodeDataContracts {

// The answer of every QR route and the result of every QR operation. Copies share the charge.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeResponse : public Models::AbstractResponseModel
{
public:
    QRCodeResponse() = default;
    QRCodeResponse(const QRCodeResponse &) = default;
    QRCodeResponse(QRCodeResponse &&) = default;
    QRCodeResponse &operator=(const QRCodeResponse &) = default;
    QRCodeResponse &operator=(QRCodeResponse &&) = default;
    ~QRCodeResponse() override;

    // Null when the answer had none.
    std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge;
};

// "success", "errors" and, when there is a charge, "charge".
TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, const QRCodeResponse &response);
// The envelope and "charge" (absent or null: no charge). A charge that cannot be read fails the
// whole answer. The HTTP status is not part of the JSON.
TARVEXQRCODEPAYMENT_EXPORT void from_json(const nlohmann::json &json, QRCodeResponse &response);

} // namespace tarvex::QRCodeDataContracts
