#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"

#include <QString>

namespace tarvex {

// The acquirer gateway as the payment library reaches it. Every operation blocks its thread
// until the answer or the request's time-out and returns the parsed answer: the gateway's own
// refusals come back in the answer's success flag, errors and members; an empty or unreadable
// body comes back as an answer holding one error (-1957 or -1953). Only the transport's
// exceptions are thrown (time-out -1983, incomplete terminal identity -1969).
class IGateway
{
public:
    virtual ~IGateway() = default;

    // True when the gateway's host answers at all within the time-out (any HTTP status but
    // 404); never throws.
    virtual bool checkLink(int timeoutMs) const = 0;
    virtual GatewayDataContracts::ChargeResponse
    chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) = 0;
    virtual GatewayDataContracts::DeniedAdviceResponse
    chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &request) = 0;
    virtual GatewayDataContracts::ChargeResponse
    chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) = 0;
    virtual GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) = 0;
    virtual GatewayDataContracts::ChargeResponse
    chargeCapture(const GatewayDataContracts::ChargeRequest &request) = 0;
    // Answers a referral for the charge named by the request's charge id.
    virtual GatewayDataContracts::ChargeResponse
    chargeReferral(const GatewayDataContracts::ChargeRequest &request) = 0;
    virtual GatewayDataContracts::CancelResponse
    chargeCancel(const GatewayDataContracts::CancelRequest &request) = 0;
    virtual GatewayDataContracts::CancelResponse
    chargeReversal(const GatewayDataContracts::CancelRequest &request) = 0;
    virtual GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) = 0;
    virtual GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) = 0;
    virtual GatewayDataContracts::ChargeResponse
    getChargeByMerchantTransactionId(const QString &merchantTransactionId) = 0;
};

} // namespace tarvex
