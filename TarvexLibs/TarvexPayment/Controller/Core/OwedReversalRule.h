#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <memory>

namespace tarvex {

// How a row that owes a reversal is settled, shared by the pay chain's own reversal, the undo of
// the cancel chain and the pending-transactions worker. The money decides, not the answer: the
// row becomes PROCESSED only once the gateway's charge shows the money released; a charge that
// still holds money is reversed (again); a charge still being decided waits for the next pass;
// an answer without a charge, whatever its errors, leaves the reversal owed. A charge that is not
// the row's own is never written over it.
class TARVEXPAYMENT_EXPORT OwedReversalRule
{
public:
    enum class Step {
        Settled, // the money is released (cancelled or not authorised)
        Reverse, // the charge holds money (authorised, pre-authorised, partial)
        Wait,    // the gateway has not decided yet (pending, undefined)
    };

    static Step stepFor(ChargeStatus::CODE status);

    // Whether the charge is the row's own: by the charge id when the row has one, else by the
    // merchant transaction id. A charge that is not (or cannot be shown to be) is logged at
    // critical level, with the masked card number only; `what` names the answer in the log.
    static bool isRowsCharge(const Entities::Transaction &row, const GatewayDataContracts::Charge &charge,
                             const char *what);

    // Applies the gateway's answer to a reversal the row owes. The row's own charge in the
    // answer is copied onto the row (keeping its identifiers and receipts); the row becomes
    // PROCESSED when that charge shows the money released, else stays PENDING_REVERSAL, as it
    // does for an answer without a charge or with another charge. True when settled.
    static bool applyReversalAnswer(Entities::Transaction &row,
                                    const std::shared_ptr<GatewayDataContracts::Charge> &answered);
};

} // namespace tarvex
