#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

namespace tarvex {

class IQRCodeGateway;
class UnitOfWork;

namespace Entities {
class Transaction;
}

namespace QRCodeGatewayDataContracts {
struct Charge;
}

namespace QRCodePayment {

// Whether the charge's cancellation is still on its way at the gateway (the refund not made nor
// refused yet): the outcome is not known, and the row keeps waiting for it.
TARVEXQRCODEPAYMENT_EXPORT bool cancelationWaits(const QRCodeGatewayDataContracts::Charge &charge);

// Settles a stored QR-code sale whose cancellation was sent and whose outcome was never stored
// (the program ended in between, the gateway's answer was lost, or the refund was still waiting
// when the cancellation stopped following it). Called by a settlement pass with the sale held and
// the row as stored: the charge is asked of the QR-code gateway and its word is written on the row,
// unless another operation changed the row since it was read. Cancelled: the row takes the
// cancelled charge. Still standing: only the mark is cleared, the sale stays paid. A charge the
// gateway does not know was cancelled by nobody: the mark is cleared too. No answer, or a refund
// still waiting: the row keeps its mark for the next pass. True when the row was written.
//
// A row stored while its QR code waited carries the same mark from its creation until its sale
// ends (see QRCodePayTransactionHandler): the sale was cut off before its outcome was written, and
// its point of sale never told it was approved. Its charge, still waiting or paid since, is
// cancelled (refunded) at the gateway and the row takes the cancelled charge; a charge the gateway
// ended already (cancelled, expired, refused) is written as it holds it. A charge the gateway does
// not know clears the mark; no answer, or a refund still waiting, keeps it.
TARVEXQRCODEPAYMENT_EXPORT bool settleCancelation(IQRCodeGateway &gateway, UnitOfWork &unitOfWork,
                                                  const Entities::Transaction &read);

} // namespace QRCodePayment
} // namespace tarvex
