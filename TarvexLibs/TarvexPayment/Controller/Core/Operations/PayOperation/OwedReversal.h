#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

namespace tarvex {

class PayOperationTransactionData;
class UnitOfWork;

// A reversal becomes owed the moment the card refuses an approved charge, the referral questions
// fail or a charge's answer is lost. The row says so in the database at once, so that the
// pending-transactions worker settles it even when the process dies before the reversal leaves.
class TARVEXPAYMENT_EXPORT OwedReversal
{
public:
    // Marks the payment's row PENDING_REVERSAL, with the charge id to reverse (when known) as
    // its transaction id, and writes it. Without a row nothing is written. False when the write
    // failed (logged).
    static bool store(PayOperationTransactionData &data, UnitOfWork &unitOfWork);
};

} // namespace tarvex
