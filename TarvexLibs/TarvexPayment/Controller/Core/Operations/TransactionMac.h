#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

namespace tarvex {

namespace GatewayDataContracts {
struct Transaction;
}

// The transaction MAC of a charge request: a bcrypt hash ("$2a$", cost 12, a fresh salt from
// the system's random source) of "amount:paymentType:installmentNumber:installmentType:last4",
// with the values exactly as the request carries them.
class TARVEXPAYMENT_EXPORT TransactionMac
{
public:
    // The hashed text: the amount in cents, the payment type's JSON word, the installment
    // number, the installment type's JSON word (a null word as empty text) and the last four
    // characters of the card block's number (all of it when shorter).
    static QString text(const GatewayDataContracts::Transaction &transaction);
    // The 60-character MAC of the transaction.
    static QString compute(const GatewayDataContracts::Transaction &transaction);
    // bcrypt "$2a$" of the UTF-8 text at the given cost. Never returns an empty or failed hash:
    // std::runtime_error "bcrypt: can not generate salt" or "bcrypt: can not generate hash".
    static QString bcrypt(const QString &text, int cost);
};

} // namespace tarvex
