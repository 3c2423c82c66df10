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
// Uses no PIN pad. Runs on the caller's thread; the gateway request blocks it, and so does another
// operation on the same sale (SaleLocks) until that one has written its outcome. Keeps no state
// between calls. The row is read under the sale's hold: a confirmation, undo or cancellation that
// came first is read written.
class TARVEXPAYMENT_EXPORT ConfirmOperation : public BaseOperation<QString, LibDataContracts::ConfirmResponse>
{
public:
    // The unit of work outlives the operation.
    ConfirmOperation(std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork);
    ~ConfirmOperation() override;

    // Refusals are thrown as Exception: -1987 when no row holds the NSU, -1968 when the row does
    // not await confirmation (confirmed, undone, cancelled, or owing its reversal), also when it
    // was settled so while the gateway answered the confirmation (the sale stays undone); the gateway client's own exceptions
    // (time-out and the like) pass.
    LibDataContracts::ConfirmResponse processOperation(const QString &nsu) override;
    // An NSU of 1 to 9 decimal digits.
    bool validateOperation(const QString &nsu) const override;

private:
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
