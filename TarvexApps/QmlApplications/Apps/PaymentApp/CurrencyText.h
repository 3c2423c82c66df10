#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QLocale>
#include <QString>

namespace tarvex {

// The locale whose currency format shows amounts of an ISO 4217 numeric currency: English
// (United States) for 840, Portuguese (Portugal) for 978, Portuguese (Brazil) for the rest.
TARVEXZEVORO_EXPORT QLocale currencyLocale(int currency);
// Cents of a currency as that locale's currency text.
TARVEXZEVORO_EXPORT QString currencyText(quint64 cents, int currency);

} // namespace tarvex
