/*
 * Turns the payment's row into a lasting note that a reversal is owed. The row is changed in
 * memory first, then written while the hold on the sale lasts, to the end of the function.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/OwedReversal.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

bool OwedReversal::store(PayOperationTransactionData &data, UnitOfWork &unitOfWork)
{
    if (!data.transaction)
        return false;
    Entities::Transaction &row = *data.transaction;
    row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
    if (!data.reversalChargeId.isEmpty())
        row.settransactionId(data.reversalChargeId);

    // Not over a settlement pass's work on the same sale: the pass finds the reversal owed.
    const std::unique_ptr<SaleLocks::Hold> held = SaleLocks::hold(row.getchargeNsu());
    bool stored = false;
    // An id of 0 marks a row not yet in the database, so it is inserted; updating a known row
    // avoids a second one for the same payment.
    if (row.getId() != 0)
        stored = unitOfWork.Transactions()->update(row);
    else
        stored = unitOfWork.Transactions()->insert(row).ok;
    if (!stored)
        qCritical() << "The owed reversal could not be written to the transaction row";
    return stored;
}

} // namespace tarvex
