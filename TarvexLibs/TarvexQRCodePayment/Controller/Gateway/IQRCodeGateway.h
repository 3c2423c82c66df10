#pragma once

#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include <QString>

namespace tarvex {

// The gateway's QR-code routes. Every call blocks its thread until the answer and returns it:
// refusals, HTTP failures and unreadable bodies come back as errors of the answer (an empty
// body -1957, an unreadable one -1953). Only the transport throws: time-out -1983, incomplete
// terminal identity -1969.
class IQRCodeGateway
{
public:
    virtual ~IQRCodeGateway() = default;

    virtual QRCodeDataContracts::QRCodeResponse chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request) = 0;
    // The current state of the charge with the gateway's id `chargeId`.
    virtual QRCodeDataContracts::QRCodeResponse chargeStatus(const QString &chargeId) = 0;
    // Cancels the charge named by the request's transaction id; the NSU is not sent.
    virtual QRCodeDataContracts::QRCodeResponse chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request) = 0;
};

} // namespace tarvex
