/*
 * Reads an amount by its digits alone, so symbols and separators drop out: "$10.05" gives 1005.
 */
#include "CurrencyAmount.h"

#include <QRegularExpression>

namespace tarvex {

quint64 getAmountFromCurrency(const QString &currency)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString joined;
    for (auto it = digits.globalMatch(currency); it.hasNext();)
        joined += it.next().captured();
    bool ok = false;
    const quint64 cents = joined.toULongLong(&ok);
    return ok ? cents : 0;
}

} // namespace tarvex
