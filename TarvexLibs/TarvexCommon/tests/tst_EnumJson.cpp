/*
 * Checks how enum codes and Qt strings are turned into JSON and back. Most enum tests hand rows of
 * codes and JSON values to two template helpers, one for writing and one for reading. The
 * directions are listed separately because they are not mirror images: several inputs may read as
 * one code, and a code without a word is written as the enum's fallback. Later tests query the
 * word tables directly as text, and the last one covers the QString conversion. The tests share no
 * state, so their order does not matter.
 */
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include "TestSupport/QtPrinters.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <utility>

using namespace tarvex;
using nlohmann::json;

namespace {

// Rows carry plain ints so that a test can also pass codes that have no word, such as 5 for
// PaymentType, and pin down the fallback written for them.
template<typename Code>
void expectWrites(std::initializer_list<std::pair<int, json>> cases)
{
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        const json written = static_cast<Code>(value);
        EXPECT_EQ(written, expected) << written.dump();
        // The same rows serve any JSON value type.
        const nlohmann::ordered_json ordered = static_cast<Code>(value);
        // Dumps compare more strictly than values: json(1) equals json(1.0), yet they print as 1
        // and 1.0. The rows hold only scalars, so the different key order of the two JSON types
        // cannot affect the text.
        EXPECT_EQ(ordered.dump(), expected.dump());
    }
}

// The pair is reversed here: JSON input first, expected code second. Input of an unknown word or a
// wrong JSON type is expected to yield a fallback code, so a conversion that throws fails the
// test.
template<typename Code>
void expectReads(std::initializer_list<std::pair<json, int>> cases)
{
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(static_cast<int>(input.template get<Code>()), expected);
        // A keyed read of a present key goes through the same table.
        EXPECT_EQ(static_cast<int>(json{{"k", input}}.value("k", static_cast<Code>(-77))), expected);
    }
}

// Missing and unrecognised input lead to different codes. Null and empty text read as 1, while a
// wrongly cased word, a number, a bool or a container reads as 0. The number 2 therefore does not
// read as Credit, although Credit has code 2. Code 5 lies in the gap between 4 and 8 and is
// written with the word of 0.
TEST(EnumJson, PaymentType)
{
    expectWrites<PaymentType::CODE>({{0, "Undefined"}, {1, nullptr}, {2, "Credit"}, {3, "Debit"},
                                     {4, "Voucher"}, {8, "Pix"}, {9, "Wallet"}, {5, "Undefined"}});
    expectReads<PaymentType::CODE>({{"Undefined", 0}, {nullptr, 1}, {"", 1}, {"Credit", 2},
                                    {"Debit", 3}, {"Voucher", 4}, {"Pix", 8}, {"Wallet", 9},
                                    {"credit", 0}, {"CREDIT", 0}, {2, 0}, {true, 0},
                                    {json::array(), 0}, {json::object(), 0}});
}

// Code 0 has no word and is written as null, and so is the unassigned 5. The word of 11 cannot be
// derived from its enumerator, so "VevuvoziTef" has to read as 0.
TEST(EnumJson, Acquirer)
{
    expectWrites<AcquirerEnum::CODE>({{0, nullptr}, {3, "Stone"}, {7, "Vevuvozi"}, {9, "PagSeguro"},
                                      {11, "DaderaruRiz"}, {14, "PicPay"}, {15, "MercadoPago"},
                                      {999, "Simulator"}, {5, nullptr}});
    expectReads<AcquirerEnum::CODE>({{nullptr, 0}, {"Stone", 3}, {"Vevuvozi", 7}, {"PagSeguro", 9},
                                     {"DaderaruRiz", 11}, {"PicPay", 14}, {"MercadoPago", 15},
                                     {"Simulator", 999}, {"stone", 0}, {"", 0}, {3, 0},
                                     {"VevuvoziTef", 0}});
}

// Code 0 does have a word here, so the gap at 3 is written as "Undefined" instead of null. Null
// therefore does not survive a round trip: it reads as 0, which is written as text.
TEST(EnumJson, ChargeStatus)
{
    expectWrites<ChargeStatus::CODE>({{0, "Undefined"}, {1, "Authorized"}, {2, "PreAuthorized"},
                                      {4, "Canceled"}, {5, "Partial"}, {6, "NotAuthorized"},
                                      {7, "Pending"}, {3, "Undefined"}});
    expectReads<ChargeStatus::CODE>({{"Authorized", 1}, {"PreAuthorized", 2}, {"Canceled", 4},
                                     {"Partial", 5}, {"NotAuthorized", 6}, {"Pending", 7},
                                     {"Undefined", 0}, {nullptr, 0}, {"", 0}, {"authorized", 0},
                                     {1, 0}});
}

// "None" is a real choice with code 0, so the fallback has to be -1. The JSON number 0 also reads
// as -1; taking it for the code would turn a wrongly typed field into "None".
TEST(EnumJson, InstallmentType)
{
    expectWrites<InstallmentType::CODE>(
        {{-1, nullptr}, {0, "None"}, {1, "Merchant"}, {2, "Issuer"}, {7, nullptr}});
    expectReads<InstallmentType::CODE>({{nullptr, -1}, {"None", 0}, {"Merchant", 1}, {"Issuer", 2},
                                        {"", -1}, {"none", -1}, {0, -1}});

    // An absent key keeps the caller's default; a non-object cannot be read by key.
    EXPECT_EQ(json::object().value("installmentType", InstallmentType::NONE), InstallmentType::NONE);
    // A try block is used because the message is checked as well as the type. Only a part of it is
    // searched for, since what() puts the library's own prefix before it. ADD_FAILURE is reached
    // only if value() returns normally.
    try {
        (void)json::array().value("installmentType", InstallmentType::NONE);
        ADD_FAILURE() << "no type error";
    } catch (const json::type_error &error) {
        EXPECT_NE(std::string(error.what()).find("cannot use value() with array"), std::string::npos)
            << error.what();
    }
}

// Code 3 is a gap between 2 and 4, so it must be written as null instead of borrowing a
// neighbour's word.
TEST(EnumJson, PaymentSubType)
{
    expectWrites<PaymentSubType::CODE>(
        {{0, nullptr}, {1, "Iata"}, {2, "PrivateLabel"}, {4, "VoucherVehicle"}, {3, nullptr}});
    expectReads<PaymentSubType::CODE>({{nullptr, 0}, {"Iata", 1}, {"PrivateLabel", 2},
                                       {"VoucherVehicle", 4}, {"", 0}, {"IATA", 0}, {1, 0}});
}

// Capitals are not uniform across the words, "Emv" beside "QRCode", and matching is exact, so
// "EMV" reads as 0.
TEST(EnumJson, EntryType)
{
    expectWrites<EntryType::CODE>({{0, nullptr}, {1, "MagneticStripe"}, {2, "Emv"},
                                   {3, "ContactlessMagneticStripe"}, {4, "ContactlessEmv"},
                                   {5, "Typed"}, {6, "QRCode"}, {9, nullptr}});
    expectReads<EntryType::CODE>({{"QRCode", 6}, {"Emv", 2}, {"ContactlessEmv", 4},
                                  {"MagneticStripe", 1}, {"ContactlessMagneticStripe", 3},
                                  {"Typed", 5}, {"EMV", 0}, {nullptr, 0}, {"", 0}, {2, 0}});
}

TEST(EnumJson, CvvMissingReason)
{
    expectWrites<CvvMissingReason::CODE>(
        {{0, nullptr}, {1, "Unreadable"}, {2, "Nonexistent"}, {3, "NotRequested"}, {4, nullptr}});
    expectReads<CvvMissingReason::CODE>({{"NotRequested", 3}, {"Unreadable", 1},
                                         {"Nonexistent", 2}, {nullptr, 0}, {"", 0},
                                         {"notRequested", 0}, {3, 0}});
}

// Codes 1 to 4 are written as JSON numbers and matched by JSON equality: 1.0 and an unsigned 1
// both equal 1, while 2.5 and the text "1" match nothing. Code 0 and unknown codes are written as
// text, so the field can hold either JSON type.
TEST(EnumJson, EncryptionKeyTypeTravelsAsNumbers)
{
    expectWrites<EncryptionKeyTypeEnum::CODE>(
        {{0, "Undefined"}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, "Undefined"}});
    expectReads<EncryptionKeyTypeEnum::CODE>({{1, 1}, {1.0, 1}, {json(1u), 1}, {2, 2}, {3, 3},
                                              {4, 4}, {4.0, 4}, {"1", 0}, {"Undefined", 0},
                                              {5, 0}, {2.5, 0}, {-1, 0}, {nullptr, 0}, {"", 0}});
    // Every family reads back as itself.
    for (int type = 0; type <= 4; ++type) {
        const json written = static_cast<EncryptionKeyTypeEnum::CODE>(type);
        EXPECT_EQ(written.get<EncryptionKeyTypeEnum::CODE>(), type);
    }
}

// An unknown code such as 9 gets the word of 0, so the written text cannot tell the two apart.
TEST(EnumJson, DeviceTypeIsWrittenOnly)
{
    expectWrites<DeviceType::CODE>({{0, "Pinpad"}, {1, "Pos"}, {2, "MobilePos"}, {3, "SmartPos"},
                                    {4, "Simulated"}, {9, "Pinpad"}});
}

TEST(EnumJson, CardBrand)
{
    expectWrites<CardBrandEnum::CODE>({{0, "Undefined"}, {1, "Visa"}, {2, "MasterCard"},
                                       {20, "GreenCard"}, {24, "ValeCard"}, {25, "Undefined"},
                                       {26, "Up"}, {31, "VevuvoziDigital"}, {46, "Abrapetite"},
                                       {47, "Undefined"}});
    expectReads<CardBrandEnum::CODE>({{"Visa", 1}, {"VISA", 0}, {"Undefined", 0}, {nullptr, 0},
                                      {"", 0}, {1, 0}, {"Megavalecard", 45}});

    // Every brand but UNION_PAY has a word of its own that reads back as the brand.
    std::set<std::string> words;
    for (int brand = 1; brand <= 46; ++brand) {
        SCOPED_TRACE(brand);
        const json written = static_cast<CardBrandEnum::CODE>(brand);
        // This brand is written with the fallback word, which reads as 0, so the read-back check
        // below would fail for it.
        if (brand == CardBrandEnum::UNION_PAY) {
            EXPECT_EQ(written, "Undefined");
            continue;
        }
        EXPECT_EQ(written.get<CardBrandEnum::CODE>(), brand);
        words.insert(written.get<std::string>());
    }
    // Codes 1 to 46 less the skipped one make 45. The set drops repeats, so two brands sharing a
    // word would lower the count.
    EXPECT_EQ(words.size(), 45u);
}

// Code 0 is a real entry in both enums, so -1 is the value without a word. 19 and 6 lie just past
// the last entries and must also become null.
TEST(EnumJson, FuelStationWords)
{
    expectWrites<AutomobileProductEnum::CODE>({{-1, nullptr}, {0, "CommonGasoline"}, {8, "GnvM3"},
                                               {11, "FastWash"}, {15, "GeneralMaintenance"},
                                               {16, "ElectricalEquipment"}, {17, "Arla32"},
                                               {18, "Parking"}, {19, nullptr}});
    expectWrites<AutomobileProductCategoryEnum::CODE>(
        {{-1, nullptr}, {0, "Fuel"}, {1, "OtherLubricantsAndServices"}, {2, "Parking"},
         {3, "OilChange"}, {4, "FastWash"}, {5, "Toll"}, {6, nullptr}});
}

TEST(EnumJson, TextLookupsForConversions)
{
    EXPECT_EQ(Json::wordText(Json::deviceTypeWords(), 4), QStringLiteral("Simulated"));
    EXPECT_EQ(Json::wordText(Json::deviceTypeWords(), 7), QStringLiteral("Pinpad"));
    EXPECT_EQ(Json::wordText(Json::cardBrandWords(), CardBrandEnum::UNION_PAY),
              QStringLiteral("Undefined"));
    EXPECT_TRUE(Json::wordText(Json::acquirerWords(), AcquirerEnum::UNDEFINED).isEmpty());
    // A text lookup does not format numbers: this entry is the JSON number 1, and the result is
    // empty, not "1".
    EXPECT_TRUE(Json::wordText(Json::encryptionKeyTypeWords(), 1).isEmpty());

    EXPECT_EQ(Json::valueOfText(Json::acquirerWords(), QStringLiteral("PicPay")), 14);
    EXPECT_EQ(Json::valueOfText(Json::acquirerWords(), QStringLiteral("picpay")), 0);
    EXPECT_EQ(Json::valueOfText(Json::acquirerWords(), QString()), 0);
    // What empty text means depends on the table: it gives 0 for acquirers but ASK_USER for
    // payment types.
    EXPECT_EQ(Json::valueOfText(Json::paymentTypeWords(), QString()), PaymentType::ASK_USER);
}

// Null and empty QStrings both become JSON null, so the difference between them is lost on the way
// back, where null reads as an empty text.
TEST(TextJson, EmptyTextIsNull)
{
    EXPECT_EQ(json(QString()), nullptr);
    EXPECT_EQ(json(QStringLiteral("")), nullptr);
    // The expected bytes are UTF-8: four characters become six bytes, as ç and ã take two each.
    EXPECT_EQ(json(QStringLiteral("ação")), json("a\xC3\xA7\xC3\xA3o"));
    EXPECT_EQ(json(QStringLiteral("ação")).get<QString>(), QStringLiteral("ação"));
    EXPECT_TRUE(json(nullptr).get<QString>().isEmpty());

    EXPECT_EQ(json::object().value("k", QStringLiteral("default")), QStringLiteral("default"));
    // The default replaces only an absent key; a present null gives empty text. The extra
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_TRUE((json{{"k", nullptr}}.value("k", QStringLiteral("default")).isEmpty()));

    for (const json &wrong : {json(5), json(true), json::array(), json::object()}) {
        SCOPED_TRACE(wrong.dump());
        try {
            (void)wrong.get<QString>();
            ADD_FAILURE() << "no type error";
        } catch (const json::type_error &error) {
            // 302 is the library's id for a value of the wrong type. Unlike the enum reads above,
            // a text read does not fall back on a number, bool or container.
            EXPECT_EQ(error.id, 302);
        }
    }
}

} // namespace
