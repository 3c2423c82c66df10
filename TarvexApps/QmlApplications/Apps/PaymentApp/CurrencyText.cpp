/*
 * Picks a locale by currency code and lets it write the amount: 123456 cents under 840 come out as
 * $1,234.56.
 */
#include "QmlApplications/Apps/PaymentApp/CurrencyText.h"

namespace tarvex {

QLocale currencyLocale(int currency)
{
    switch (currency) {
    case 840:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    case 978:
        return QLocale(QLocale::Portuguese, QLocale::Portugal);
    default:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    }
}

QString currencyText(quint64 cents, int currency)
{
    // Dividing by 100.0 keeps the cents: 1050 gives 10.5, not 10.
    return currencyLocale(currency).toCurrencyString(double(cents) / 100.0);
}

} // namespace tarvex
