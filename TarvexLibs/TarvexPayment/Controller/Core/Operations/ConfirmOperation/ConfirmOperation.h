#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <memory>

namespace tarvex {

class IGateway;
class UnitOfWork;

// Confirms at the gateway a stored charge that awaits confirmation, by its NSU, and marks its
// row PROCESSED once the gateway's answer proves the confirmation, on the row as it still stands:
// an undo, a cancellation or a settlement written while the gateway answered stands (RowWriteBack).
// Uses no PIN pad. Runs on the caller's thread; the gateway request blocks it. Keeps no state
// between calls. Confirmations of the same NSU run one after the other (across all operation
// objects of the process): the later one reads the row the earlier one wrote.
class TARVEXPAYMENT_EXPORT ConfirmOperation : public BaseOperation<QString, LibDataContracts::ConfirmResponse>
{
public:
    // The unit of work outlives the operation.
    ConfirmOperation(std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork);
    ~ConfirmOperation() override;

    // Refusals are thrown as Exception: -1987 when no row holds the NSU, -1968 when the row does
    // not await confirmation, also when an undo or a cancellation settled it while the gateway
    // answered the confirmation (the sale stays undone); the gateway client's own exceptions
    // (time-out and the like) pass.
    LibDataContracts::ConfirmResponse processOperation(const QString &nsu) override;
    // An NSU of 1 to 9 decimal digits.
    bool validateOperation(const QString &nsu) const override;

private:
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
