/*
 * Checks the text conversions that the enum classes offer themselves, without the caller handling
 * JSON. Tables of codes and words pin each mapping, including codes outside the enum. The enums
 * differ in what they do when no word exists: device types and card brands give a fallback word,
 * unknown acquirer text gives UNDEFINED, and the fuel enums throw. One test also compares the card
 * brand text with the JSON form, so the two cannot drift apart unnoticed.
 */
#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Json/EnumJson.h"

#include "TestSupport/QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tarvex;

// Codes above 4 have no word and must give the word of 0. The row with 255 sets every bit of the
// one-byte type that the assertion below requires.
TEST(DeviceTypeText, SourceWordOfEachDevice)
{
    // Checked at compile time, so widening the underlying type breaks the build before any test
    // runs.
    static_assert(sizeof(DeviceType::CODE) == 1, "the device type travels as one byte");
    const struct
    {
        int value;
        const char *word;
    } cases[] = {{0, "Pinpad"}, {1, "Pos"}, {2, "MobilePos"}, {3, "SmartPos"}, {4, "Simulated"},
                 {5, "Pinpad"}, {7, "Pinpad"}, {255, "Pinpad"}};
    for (const auto &c : cases)
        EXPECT_EQ(DeviceType::toString(DeviceType::CODE(c.value)), QLatin1String(c.word)) << c.value;
}

// The rejected rows are near misses: other case, a trailing space, the text "null", digits and an
// enumerator name. "999" must not be taken as a number, even though SIMULATOR has a word, and
// "VEVUVOZI_TEF" fails because the word of that code is a different one.
TEST(AcquirerText, ExactWordsOnly)
{
    const struct
    {
        const char *word;
        AcquirerEnum::CODE acquirer;
    } cases[] = {
        {"Stone", AcquirerEnum::STONE},
        {"Vevuvozi", AcquirerEnum::VEVUVOZI},
        {"PagSeguro", AcquirerEnum::PAGSEGURO},
        {"DaderaruRiz", AcquirerEnum::VEVUVOZI_TEF},
        {"PicPay", AcquirerEnum::PICPAY},
        {"MercadoPago", AcquirerEnum::MERCADOPAGO},
        {"Simulator", AcquirerEnum::SIMULATOR},
        {"", AcquirerEnum::UNDEFINED},
        {"picpay", AcquirerEnum::UNDEFINED},
        {"STONE", AcquirerEnum::UNDEFINED},
        {"Stone ", AcquirerEnum::UNDEFINED},
        {"null", AcquirerEnum::UNDEFINED},
        {"999", AcquirerEnum::UNDEFINED},
        {"VEVUVOZI_TEF", AcquirerEnum::UNDEFINED},
    };
    // The quotes in the failure message make the empty row and the trailing space visible.
    for (const auto &c : cases)
        EXPECT_EQ(AcquirerEnum::fromString(QString::fromLatin1(c.word)), c.acquirer) << '"' << c.word << '"';
}

// -1 and 47 lie just outside the two ends of the brand codes and must give the same word as
// UNDEFINED.
TEST(CardBrandText, ReceiptWordIsTheJsonWord)
{
    const struct
    {
        CardBrandEnum::CODE brand;
        const char *word;
    } cases[] = {
        {CardBrandEnum::UNDEFINED, "Undefined"},
        {CardBrandEnum::VISA, "Visa"},
        {CardBrandEnum::MASTERCARD, "MasterCard"},
        {CardBrandEnum::VALECARD, "ValeCard"},
        {CardBrandEnum::UNION_PAY, "Undefined"},
        {CardBrandEnum::UP, "Up"},
        {CardBrandEnum::VEVUVOZI_DIGITAL, "VevuvoziDigital"},
        {CardBrandEnum::ABRAPETITE, "Abrapetite"},
        {CardBrandEnum::CODE(47), "Undefined"},
        {CardBrandEnum::CODE(-1), "Undefined"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CardBrandEnum::toString(c.brand), QLatin1String(c.word)) << c.brand;

    // One written form everywhere: the receipt word equals the "brand" word of the contracts.
    for (int value = -1; value <= 47; ++value) {
        const nlohmann::json json = CardBrandEnum::CODE(value);
        // Reading a std::string from a null would throw, so the test stops here with the offending
        // code instead.
        ASSERT_TRUE(json.is_string()) << value;
        EXPECT_EQ(CardBrandEnum::toString(CardBrandEnum::CODE(value)),
                  QString::fromStdString(json.get<std::string>()))
            << value;
    }
}

// The rows list every code from 0 to 18, so renumbering a product shows up as a wrong word.
TEST(FuelProductText, GatewayWords)
{
    const struct
    {
        int value;
        const char *word;
    } products[] = {
        {0, "CommonGasoline"},
        {1, "Ethanol"},
        {2, "Diesel"},
        {3, "AdditivatedGasoline"},
        {4, "PremiumGasoline"},
        {5, "AdditivatedEthanol"},
        {6, "S50Diesel"},
        {7, "AdditivatedDiesel"},
        {8, "GnvM3"},
        {9, "Biodiesel"},
        {10, "S10Diesel"},
        {11, "FastWash"},
        {12, "AdditivesAndLubricants"},
        {13, "Filters"},
        {14, "TireShop"},
        {15, "GeneralMaintenance"},
        {16, "ElectricalEquipment"},
        {17, "Arla32"},
        {18, "Parking"},
    };
    for (const auto &p : products)
        EXPECT_EQ(AutomobileProductEnum::toString(AutomobileProductEnum::CODE(p.value)), QLatin1String(p.word))
            << p.value;

    // Categories have their own numbering, even where words repeat: "FastWash" is product 11 but
    // category 4, and "Parking" is product 18 but category 2. A code must therefore be converted
    // through its own enum.
    const struct
    {
        int value;
        const char *word;
    } categories[] = {
        {0, "Fuel"},
        {1, "OtherLubricantsAndServices"},
        {2, "Parking"},
        {3, "OilChange"},
        {4, "FastWash"},
        {5, "Toll"},
    };
    for (const auto &c : categories)
        EXPECT_EQ(AutomobileProductCategoryEnum::toString(AutomobileProductCategoryEnum::CODE(c.value)),
                  QLatin1String(c.word))
            << c.value;
}

// The values sit just below the first entry, just past the last one and, for products, far beyond
// it. A caller that may hold such a value has to check it first or catch the exception, since no
// empty text is returned.
TEST(FuelProductText, NoWordIsTheJsonTypeError)
{
    // Callers ask only for real products; UNDEFINED or a stray value surfaces as the JSON
    // library's type error rather than as an invented word.
    for (int value : {-1, 19, 100}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(AutomobileProductEnum::toString(AutomobileProductEnum::CODE(value)), nlohmann::json::type_error);
    }
    for (int value : {-1, 6}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(AutomobileProductCategoryEnum::toString(AutomobileProductCategoryEnum::CODE(value)),
                     nlohmann::json::type_error);
    }
    // EXPECT_THROW checks only the exception type, so this repeats one case to read the id. 302
    // marks a value of the wrong type, which separates it from other type errors of the library.
    try {
        AutomobileProductEnum::toString(AutomobileProductEnum::UNDEFINED);
        ADD_FAILURE() << "no type error";
    } catch (const nlohmann::json::type_error &e) {
        EXPECT_EQ(e.id, 302);
    }
}
