#pragma once

#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QString>

#include <functional>
#include <memory>

namespace tarvex::LibDataContracts {

// A host's request to cancel a confirmed card charge, or to undo (reverse) one that has not
// been confirmed yet. Built by the host programs; it has no JSON form of its own.
struct CancelRequest
{
    using ConfirmationFunction = std::function<bool(const Entities::Transaction &)>;

    // A GatewayDataContracts::ReversionReason value, sent with the gateway request.
    int reversionReason = 0;
    // An undo of an unconfirmed charge: sent to the reversal route, and no card is read.
    bool isReversal = false;
    // NSU of the charge.
    QString nsu;
    // A security code the caller already knows; may be empty.
    QString cvv;
    // The host's operator confirmation; the host asks it before calling cancel, the chain
    // does not call it.
    ConfirmationFunction confirmation;
    // The caller's copy of the stored row, when it has one.
    std::shared_ptr<Entities::Transaction> transaction;
};

} // namespace tarvex::LibDataContracts
