#pragma once

#include "TarvexTms/TmsDataContracts/CurrencyIsoCode.h"
#include "TarvexTms/tarvextms_export.h"

#include <QChar>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex::TmsDataContracts {

// A currency an acquirer's EMV table accepts, and how amounts in it are written. A
// default-constructed value is the Brazilian real as the table's default currency.
struct TARVEXTMS_EXPORT Currency
{
    enum CurrencySymbolPositionEnum {
        Left = 1,
        Right = 2,
    };

    bool isDefault = true;
    CurrencyIsoCode::CODE code = CurrencyIsoCode::BRL;
    QString label = QStringLiteral("REAL");
    QString symbol = QStringLiteral("R$");
    CurrencySymbolPositionEnum symbolPosition = Left;
    // Decimal separator.
    QChar separator = QLatin1Char(',');
    // Amounts are integers in units of 10^-decimalPlaces of the currency.
    quint16 decimalPlaces = 2;

    // The amount in this currency, e.g. "R$ 1.234,56". The symbol is left out when symbol and
    // amount together would take more than 15 characters.
    QString toString(qint64 amount) const;
    // One 16-column PIN-pad line: "VALOR: " and the amount centred, else the amount alone
    // centred, else the label alone when even the amount does not fit.
    QString getSingleLineFormated(quint64 amount) const;

    bool operator==(const Currency &) const = default;
};

TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, Currency &currency);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const Currency &currency);

} // namespace tarvex::TmsDataContracts
