#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

namespace tarvex {

// Makes the sale's enumerations known to QML in "Tarvex.Enums" 1.0: PaymentType,
// PaymentSubType, PayOperationType and InstallmentType (values only, not creatable).
TARVEXZEVORO_EXPORT void registerPaymentEnums();

} // namespace tarvex
