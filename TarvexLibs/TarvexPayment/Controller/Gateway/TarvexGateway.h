#pragma once

#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <atomic>
#include <memory>

namespace tarvex {

class HttpTokenManager;

// The gateway client over HTTPS: one request per operation on the gateway's base URL, sent
// through the process's token manager (bearer token, one renewal and resend on HTTP 401). It
// keeps no state besides the shared token manager, so operations may run on any thread.
class TARVEXPAYMENT_EXPORT TarvexGateway : public IGateway
{
public:
    static constexpr int kDefaultRequestTimeoutMs = 120000;

    explicit TarvexGateway(std::shared_ptr<HttpTokenManager> tokenManager);
    ~TarvexGateway() override;

    // How long one request waits for its answer (not the link check, which takes its own).
    void setRequestTimeout(int milliseconds);
    int requestTimeout() const;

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
    std::atomic<int> m_requestTimeoutMs{kDefaultRequestTimeoutMs};
};

} // namespace tarvex
