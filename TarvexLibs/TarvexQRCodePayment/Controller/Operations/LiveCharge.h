#pragma once

#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"

#include <QString>

#include <memory>

namespace tarvex {

class IQRCodeGateway;

namespace QRCodePayment {

// Asks the gateway to cancel a charge that this terminal created and that must not stay live
// (its row could not be stored, or the payment ended while the customer could still pay).
// Returns the charge of the cancel answer, or null when the answer had none or the request
// threw; a failure is logged at critical level with the NSU and the charge id, so the charge
// can be reconciled by hand, and is never thrown.
std::shared_ptr<QRCodeGatewayDataContracts::Charge> cancelLiveCharge(IQRCodeGateway &gateway, const QString &chargeId,
                                                                     const QString &nsu);

} // namespace QRCodePayment
} // namespace tarvex
