/*
 * Decides from the gateway's charge whether a row's owed reversal is done. applyReversalAnswer has
 * isRowsCharge confirm that the charge belongs to the row, copies it onto the row and lets stepFor
 * judge its status. The outcome is only set on the row object; nothing here saves it.
 */
#include "TarvexPayment/Controller/Core/OwedReversalRule.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <QDebug>

namespace tarvex {

OwedReversalRule::Step OwedReversalRule::stepFor(ChargeStatus::CODE status)
{
    switch (status) {
    case ChargeStatus::CANCELED:
    case ChargeStatus::NOT_AUTHORIZED:
        return Step::Settled;
    case ChargeStatus::AUTHORIZED:
    case ChargeStatus::PRE_AUTHORIZED:
    case ChargeStatus::PARTIAL:
        return Step::Reverse;
    // A status not named above waits, so an unexpected value neither settles the row nor calls for
    // another reversal.
    default:
        return Step::Wait;
    }
}

bool OwedReversalRule::isRowsCharge(const Entities::Transaction &row, const GatewayDataContracts::Charge &charge,
                                    const char *what)
{
    const QString rowChargeId = row.gettransactionId();
    // The charge id outranks the merchant id: a row with charge id "A" rejects charge "B" even
    // when their merchant ids agree. A row with neither id matches nothing, so two empty ids never
    // count as equal.
    const bool same = !rowChargeId.isEmpty()
                          ? charge.id == rowChargeId
                          : !row.getmerchantTransactionId().isEmpty()
                                && charge.transactions.merchantTransactionId == row.getmerchantTransactionId();
    if (same)
        return true;
    // A value that fails the card number check is logged as empty text, not as received.
    const QString card = Receipt::isCardNumber(charge.transactions.card.cardNumber)
                             ? Receipt::printableCardNumber(charge.transactions.card.cardNumber)
                             : QString();
    qCritical().noquote()
        << QStringLiteral("The %1 charge is not the row's own; the row is left as it is. Row: merchant transaction "
                          "%2, charge %3, card %4. Answer: merchant transaction %5, charge %6, card %7")
               .arg(QLatin1String(what), row.getmerchantTransactionId(), rowChargeId,
                    Receipt::printableCardNumber(row.getmaskedPan()), charge.transactions.merchantTransactionId,
                    charge.id, card);
    return false;
}

bool OwedReversalRule::applyReversalAnswer(Entities::Transaction &row,
                                           const std::shared_ptr<GatewayDataContracts::Charge> &answered)
{
    if (!answered) {
        qWarning().noquote() << QStringLiteral("Reversal of transaction %1 answered without a charge; it stays owed")
                                    .arg(row.getmerchantTransactionId());
    } else if (isRowsCharge(row, *answered, "reversal's")) {
        // Copied before the status is judged, so the row also takes over a charge that is not
        // settled. The operation status is set after the copy, so it has the last word.
        Mapping::toTransactionEntity(*answered, row, true);
        if (stepFor(ChargeStatus::CODE(answered->chargeStatus)) == Step::Settled) {
            row.setoperationStatus(OperationStatus::PROCESSED);
            return true;
        }
        qWarning().noquote() << QStringLiteral("Reversal of transaction %1 left the charge holding money; it stays owed")
                                    .arg(row.getmerchantTransactionId());
    }
    // Each path that has not settled the row ends here, so a false result goes with
    // PENDING_REVERSAL.
    row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
    return false;
}

} // namespace tarvex
