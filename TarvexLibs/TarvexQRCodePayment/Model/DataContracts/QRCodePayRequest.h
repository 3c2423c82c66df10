#pragma once

#include "TarvexQRCodePayment/Model/DataContracts/ChargeRequest.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <nlohmann/json_fwd.hpp>

namespace tarvex {

namespace LibDataContracts {
struct PayRequest;
}

namespace QRCodeDataContracts {

// A QR-code payment: exactly one charge request, whose fields are the request's own.
struct TARVEXQRCODEPAYMENT_EXPORT QRCodePayRequest : public ChargeRequest
{
    // The charge request of a card payment request: amount, payment type, installments,
    // merchant charge id and origin, with this application's version and name. The acquirer,
    // scheme and source are the caller's and the pay operation's to set.
    static QRCodePayRequest fromPayRequest(const LibDataContracts::PayRequest &request);
};

// {"charge": <the charge request>}: the body of a charge creation.
TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, const QRCodePayRequest &request);

} // namespace QRCodeDataContracts
} // namespace tarvex
