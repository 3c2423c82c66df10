#pragma once

#include <QString>

namespace tarvex {

// The cents of a currency text: every run of digits joined in order and read as one number;
// 0 when there is none or it does not fit. "R$ 1.234,56" gives 123456.
quint64 getAmountFromCurrency(const QString &currency);

} // namespace tarvex
