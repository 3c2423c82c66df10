/*
 * Defines the virtual destructors of the cancellation and confirmation answers out of line.
 */
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"

namespace tarvex::LibDataContracts {

CancelResponse::~CancelResponse() = default;
ConfirmResponse::~ConfirmResponse() = default;

} // namespace tarvex::LibDataContracts
