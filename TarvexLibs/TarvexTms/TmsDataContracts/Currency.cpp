#include "TarvexTms/TmsDataContracts/Currency.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <string>

namespace tarvex::TmsDataContracts {

namespace {

constexpr int kPinpadLineWidth = 16;
constexpr int kMaxTextWithSymbol = 15;

// Integer digits with a separator between groups of three.
QString groupThousands(const QString &digits, QChar groupSeparator)
{
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += groupSeparator;
        grouped += digits.at(i);
    }
    return grouped;
}

// A word missing from the table reads as Left, a value missing from it is written as "Left".
Json::WordTable symbolPositionWords()
{
    static constexpr Json::WordRow rows[] = {
        Json::WordRow::string(Currency::Left, "Left"),
        Json::WordRow::string(Currency::Right, "Right"),
    };
    return rows;
}

} // namespace

// The amount is laid out in the Brazilian style ('.' between groups of three, ',' before the
// fraction) and the separators are then swapped for a currency whose decimal separator is '.'.
// The digits come straight from the integer, so large amounts keep every digit.
QString Currency::toString(qint64 amount) const
{
    const bool negative = amount < 0;
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);

    QString digits = QString::number(magnitude);
    if (digits.size() <= decimalPlaces)
        digits.prepend(QString(decimalPlaces + 1 - digits.size(), QLatin1Char('0')));
    const QString integerDigits = digits.left(digits.size() - decimalPlaces);
    const QString fractionDigits = digits.right(decimalPlaces);

    const QChar groupSeparator = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    const QChar decimalSeparator = separator == QLatin1Char(',') ? QLatin1Char(',') : QLatin1Char('.');

    QString text = groupThousands(integerDigits, groupSeparator);
    if (decimalPlaces > 0)
        text += decimalSeparator + fractionDigits;
    if (negative)
        text.prepend(QLatin1Char('-'));

    if (symbol.size() + text.size() > kMaxTextWithSymbol)
        return text;
    return symbolPosition == Left ? symbol + QLatin1Char(' ') + text : text + QLatin1Char(' ') + symbol;
}

QString Currency::getSingleLineFormated(quint64 amount) const
{
    const QString caption = QCoreApplication::translate("QObject", "VALOR: ");
    const QString text = toString(static_cast<qint64>(amount));
    if (caption.size() + text.size() <= kPinpadLineWidth)
        return StringUtils::centerText(caption + text, kPinpadLineWidth);
    if (text.size() <= kPinpadLineWidth)
        return StringUtils::centerText(text, kPinpadLineWidth);
    return caption;
}

void from_json(const nlohmann::json &j, Currency &currency)
{
    currency.code = static_cast<CurrencyIsoCode::CODE>(JsonRead::requiredNumber<int>(j, "code"));
    currency.label = j.at("label").get<QString>();
    currency.isDefault = j.at("isDefault").get<bool>();
    currency.symbol = j.at("symbol").get<QString>();
    currency.symbolPosition = static_cast<Currency::CurrencySymbolPositionEnum>(
        Json::readWord(j.at("symbolPosition"), symbolPositionWords()));

    // An empty separator is a malformed table, reported like any other JSON error so that the
    // caller's handling of bad answers covers it.
    const nlohmann::json &separator = j.at("separator");
    const QString separatorText = QString::fromStdString(separator.get<std::string>());
    if (separatorText.isEmpty())
        JsonRead::throwTypeError(302, "type must be a one-character string, but is an empty string",
                                 separator);
    currency.separator = separatorText.at(0);

    currency.decimalPlaces = JsonRead::requiredNumber<quint16>(j, "decimalPlaces");
}

void to_json(nlohmann::json &j, const Currency &currency)
{
    j = nlohmann::json::object();
    j["code"] = static_cast<int>(currency.code);
    j["label"] = currency.label;
    j["isDefault"] = currency.isDefault;
    j["symbol"] = currency.symbol;
    Json::writeWord(j["symbolPosition"], symbolPositionWords(), currency.symbolPosition);
    // A separator outside Latin-1 has no one-byte form; it is written as the character 0.
    const char latin1 = currency.separator.toLatin1();
    j["separator"] = QString(QChar::fromLatin1(latin1)).toStdString();
    j["decimalPlaces"] = static_cast<unsigned>(currency.decimalPlaces);
}

} // namespace tarvex::TmsDataContracts
