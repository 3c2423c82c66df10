#pragma once

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

namespace tarvex {

// A gateway without a network: every call answers at once with an empty answer (not
// successful, no errors, no charge), so a payment or cancellation against it ends with the
// missing-charge error.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeGatewaySimulator : public IQRCodeGateway
{
public:
    QRCodeGatewaySimulator();
    ~QRCodeGatewaySimulator() override;

    QRCodeDataContracts::QRCodeResponse chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request) override;
    QRCodeDataContracts::QRCodeResponse chargeStatus(const QString &chargeId) override;
    QRCodeDataContracts::QRCodeResponse chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request) override;
};

} // namespace tarvex
