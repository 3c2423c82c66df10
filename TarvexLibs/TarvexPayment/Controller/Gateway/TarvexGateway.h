#pragma once

#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class HttpTokenManager;

// The gateway client over HTTPS: one request per operation on the gateway's base URL, sent
// through the process's token manager (bearer token, one renewal and resend on HTTP 401). It
// keeps no state besides the shared token manager, so operations may run on any thread.
class TARVEXPAYMENT_EXPORT TarvexGateway : public IGateway
{
public:
    explicit TarvexGateway(std::shared_ptr<HttpTokenManager> tokenManager);
    ~TarvexGateway() override;

    bool checkLink(int timeoutMs) const override;
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::DeniedAdviceResponse
    chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &request) override;
    GatewayDataContracts::ChargeResponse chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeReferral(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override;
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override;
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override;

private:
    std::shared_ptr<HttpTokenManager> m_tokenManager;
};

} // namespace tarvex
