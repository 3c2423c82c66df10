#pragma once

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <memory>

namespace tarvex {

class HttpTokenManager;

// The QR-code routes over HTTPS: one request per call on the gateway's base URL, sent through
// the token manager (bearer token, one renewal and resend on HTTP 401). It keeps no state
// besides the shared token manager.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeGateway : public IQRCodeGateway
{
public:
    explicit QRCodeGateway(std::shared_ptr<HttpTokenManager> tokenManager);
    ~QRCodeGateway() override;

    QRCodeDataContracts::QRCodeResponse chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request) override;
    QRCodeDataContracts::QRCodeResponse chargeStatus(const QString &chargeId) override;
    QRCodeDataContracts::QRCodeResponse chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request) override;

private:
    std::shared_ptr<HttpTokenManager> m_tokenManager;
};

} // namespace tarvex
