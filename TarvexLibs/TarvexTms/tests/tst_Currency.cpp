/*
 * Checks how amounts in a currency's smallest unit become display text, and how a currency is read
 * from and written to JSON. The formatting tests compare fixed texts first and then a text rebuilt
 * from Qt's Brazilian locale, over several amounts and decimal places. The JSON tests start from
 * the written default currency and remove or replace one key at a time. The last test pins the
 * names and numbers of the ISO code enum.
 */
#include "TarvexTms/TmsDataContracts/Currency.h"

#include "ContractTestSupport.h"

#include <QLocale>
#include <QMetaEnum>

#include <cmath>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

namespace {

// Fields not passed in keep their defaults, so kDollarRight still carries code 986 and the label
// "REAL".
Currency currency(QChar separator, const QString &symbol, Currency::CurrencySymbolPositionEnum position,
                  quint16 decimalPlaces)
{
    Currency value;
    value.separator = separator;
    value.symbol = symbol;
    value.symbolPosition = position;
    value.decimalPlaces = decimalPlaces;
    return value;
}

// Default construction gives the real; the expected texts below rest on those defaults, which
// DefaultCurrencyRoundTrips pins.
const Currency kReal;
const Currency kDollarRight = currency('.', "US$", Currency::Right, 2);

} // namespace

TEST(CurrencyFormat, AmountTexts)
{
    // The last decimalPlaces digits form the fraction: 1234567 with 3 places gives 1.234,567. The
    // limit of 15 counts digits, separators and symbol but not the space between: "1,000,000.00"
    // has 12 characters and "US$" 3, so the symbol stays although the text is 16 long. An empty
    // symbol still leaves its space.
    const struct
    {
        Currency currency;
        qint64 amount;
        const char *expected;
    } cases[] = {
        {kReal, 123456, "R$ 1.234,56"},
        {kReal, 0, "R$ 0,00"},
        {kReal, 5, "R$ 0,05"},
        {kReal, 100, "R$ 1,00"},
        {kReal, 99999999, "R$ 999.999,99"},
        // 16 characters: with the symbol it would not fit in 15.
        {kReal, 123456789012, "1.234.567.890,12"},
        {kDollarRight, 123456, "1,234.56 US$"},
        {kDollarRight, 100000000, "1,000,000.00 US$"},
        {currency(',', "R$", Currency::Left, 0), 1234, "R$ 1.234"},
        {currency(',', "R$", Currency::Left, 3), 1234567, "R$ 1.234,567"},
        {currency(',', "", Currency::Left, 2), 1234, " 12,34"},
        // A separator other than ',' or '.': the fraction takes '.', the groups keep '.'.
        {currency(';', "R$", Currency::Left, 2), 123456, "R$ 1.234.56"},
        // Far beyond what a PIN pad shows, every digit is still right.
        {kReal, 9223372036854775807LL, "92.233.720.368.547.758,07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.currency.toString(c.amount), QString::fromUtf8(c.expected)) << c.amount;
}

// Below 10^13 units the text is the Brazilian locale's own currency text, with the separators
// swapped for a '.' currency and the symbol put on its side.
TEST(CurrencyFormat, MatchesTheBrazilianLocale)
{
    auto localeText = [](const Currency &currency, qint64 amount) {
        const int places = currency.decimalPlaces;
        // The largest amount tried has 13 digits, within the 15 significant digits a double keeps,
        // so the conversion can't change a printed digit.
        const double value = static_cast<double>(static_cast<long double>(amount) / std::pow(10.0L, places));
        // mid(2) drops the one-character "$" and the space the locale puts after it.
        QString text = QLocale(QLocale::Portuguese, QLocale::Brazil).toCurrencyString(value, "$", places).mid(2);
        // With places above 0 this takes the separator and the decimals. With 0 places it takes
        // just the last digit, which the replacements leave alone, so joining the parts again is
        // still right.
        QString fraction = text.right(places + 1);
        QString integer = text.left(text.size() - fraction.size());
        // Fraction and integer part are changed separately. Swapping on the joined text would mix
        // them up: 1.234,56 would first become 1.234.56 and then 1,234,56.
        fraction.replace(',', currency.separator == ',' ? ',' : '.');
        if (currency.separator == '.')
            integer.replace('.', ',');
        text = integer + fraction;
        if (currency.symbol.size() + text.size() > 15)
            return text;
        return currency.symbolPosition == Currency::Left ? currency.symbol + ' ' + text : text + ' ' + currency.symbol;
    };

    const qint64 amounts[] = {0, 1, 9, 10, 99, 100, 999, 1000, 12345, 999999, 1000000, 123456789, 9999999999999};
    for (quint16 places : {0, 1, 2, 3}) {
        for (const Currency &base : {kReal, kDollarRight}) {
            Currency currency = base;
            currency.decimalPlaces = places;
            for (qint64 amount : amounts)
                EXPECT_EQ(currency.toString(amount), localeText(currency, amount)) << amount << " / " << places;
        }
    }
}

TEST(CurrencyFormat, SingleLineForThePinpad)
{
    // The line is 16 characters wide and an odd space goes to the right. "VALOR: R$ 10,00" has 15
    // characters and gets one space after it. For 100000 the label would make 18, so it is dropped
    // and the 11 characters of "R$ 1.000,00" get 2 spaces before and 3 after.
    const struct
    {
        quint64 amount;
        const char *expected;
    } cases[] = {
        {10000, "VALOR: R$ 100,00"},
        {1000, "VALOR: R$ 10,00 "},
        {5, " VALOR: R$ 0,05 "},
        {100000, "  R$ 1.000,00   "},
        {123456789012, "1.234.567.890,12"},
        {12345678901234, "VALOR: "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kReal.getSingleLineFormated(c.amount), QString::fromUtf8(c.expected)) << c.amount;
}

TEST(CurrencyJson, DefaultCurrencyRoundTrips)
{
    const json written = write(Currency());
    EXPECT_EQ(written, json::parse(R"({"code": 986, "label": "REAL", "isDefault": true, "symbol": "R$",
                                       "symbolPosition": "Left", "separator": ",", "decimalPlaces": 2})"));
    EXPECT_EQ(read<Currency>(written), Currency());

    EXPECT_EQ(read<Currency>(write(kDollarRight)), kDollarRight);
    EXPECT_EQ(write(kDollarRight).at("symbolPosition"), "Right");
}

TEST(CurrencyJson, NullTextsAndUnknownPosition)
{
    // An unknown position falls back to Left without failing. A null label reads as an empty
    // string and is written as null again.
    const auto value = read<Currency>(json::parse(R"({"code": 986, "label": null, "isDefault": false, "symbol": "R$",
        "symbolPosition": "Up", "separator": ",", "decimalPlaces": 2})"));
    EXPECT_TRUE(value.label.isEmpty());
    EXPECT_FALSE(value.isDefault);
    EXPECT_EQ(value.symbolPosition, Currency::Left);
    EXPECT_EQ(write(value).at("label"), json(nullptr));

    // Just the first character of the separator text counts, so ".x" gives '.', and the number 2.0
    // is accepted for decimalPlaces.
    const auto nullPosition = read<Currency>(json::parse(R"({"code": 840, "label": "D", "isDefault": false,
        "symbol": null, "symbolPosition": null, "separator": ".x", "decimalPlaces": 2.0})"));
    EXPECT_EQ(nullPosition.symbolPosition, Currency::Left);
    EXPECT_EQ(nullPosition.code, CurrencyIsoCode::USD);
    EXPECT_EQ(nullPosition.separator, QChar('.'));
    EXPECT_TRUE(nullPosition.symbol.isEmpty());
}

TEST(CurrencyJson, ReadingRules)
{
    const json complete = write(Currency());
    // Erasing the keys one by one shows that all seven are required, even those for which null is
    // accepted.
    for (const auto &[key, value] : complete.items()) {
        json document = complete;
        document.erase(key);
        EXPECT_EQ(outcomeOf<Currency>(document), Outcome::OutOfRange) << key;
    }

    // Null is refused for isDefault, separator and decimalPlaces, unlike for label, symbol and
    // symbolPosition.
    const struct
    {
        const char *key;
        json value;
    } wrongTypes[] = {
        {"code", "986"},      {"label", 1},         {"isDefault", 1},     {"isDefault", nullptr},
        {"symbol", false},    {"separator", 44},    {"separator", nullptr}, {"decimalPlaces", "2"},
        {"decimalPlaces", nullptr},
    };
    for (const auto &c : wrongTypes) {
        json document = complete;
        document[c.key] = c.value;
        EXPECT_EQ(outcomeOf<Currency>(document), Outcome::TypeError) << c.key << " = " << c.value;
    }
}

// An empty separator is an error of the document, reported like every other one, so that the
// handling of malformed answers covers it.
TEST(CurrencyJson, EmptySeparatorIsAJsonError)
{
    json document = write(Currency());
    document["separator"] = "";
    EXPECT_THROW(read<Currency>(document), nlohmann::json::exception);
    EXPECT_EQ(outcomeOf<Currency>(document), Outcome::TypeError);
}

TEST(CurrencyIsoCodeEnum, NamesAndIsoNumbers)
{
    const QMetaEnum codes = QMetaEnum::fromType<CurrencyIsoCode::CODE>();
    // The key count and the last index, 187, belong together: a new code changes both and shifts
    // the positions after it.
    EXPECT_EQ(codes.keyCount(), 188);
    EXPECT_STREQ(codes.key(0), "UNDEFINED");
    EXPECT_EQ(codes.value(0), -1);
    EXPECT_STREQ(codes.key(1), "AED");
    EXPECT_STREQ(codes.key(187), "ZWL");

    const struct
    {
        const char *name;
        int number;
    } cases[] = {
        {"BRL", 986}, {"USD", 840}, {"EUR", 978}, {"ALL", 8},   {"EEK", 233},
        {"VES", 928}, {"XXX", 999}, {"CLF", 990}, {"STN", 930}, {"ZWL", 932},
    };
    // keyToValue returns -1 for an unknown name, which is also the value of UNDEFINED; the numbers
    // listed are all positive, so a missing name can't pass.
    for (const auto &c : cases)
        EXPECT_EQ(codes.keyToValue(c.name), c.number) << c.name;
}
