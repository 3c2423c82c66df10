#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

namespace tarvex {

namespace Entities {
class Transaction;
}

namespace QRCodeGatewayDataContracts {
struct Charge;
}

// The QR library's converters; a namespace of their own, apart from the payment library's.
namespace QRCodePayment {

class TARVEXQRCODEPAYMENT_EXPORT Mapping
{
public:
    // Copies the charge onto the row of the local transactions table: NSU, charge id (as the
    // row's transaction id), merchant charge id, amount, payment type, charge status, acquirer
    // name, approval and cancellation flags, the receipts as line-feed separated texts, the
    // creation time, entry mode QR code (6) and operation status UNDEFINED (-1). Every other
    // column keeps what the row held. An acquirer without a name gives an empty name.
    static void toTransactionEntity(const QRCodeGatewayDataContracts::Charge &charge, Entities::Transaction &row);
};

} // namespace QRCodePayment
} // namespace tarvex
