/*
 * Pins the enum wrapper classes from two sides: what Qt's meta-object system reports about them,
 * and what their static string converters return. The registration tests read names and values at
 * run time through QMetaEnum, so renaming, moving or renumbering a checked enumerator fails here
 * even though the C++ still compiles. The helper tests feed raw strings or numbers to the
 * converters, with deliberately malformed input beside the good. The tests share no state, and the
 * larger ones loop over a local table, so a new case is usually just a new row.
 */
#include "TarvexCommon/Enums/AbecsCommandsEnum.h"
#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexCommon/Enums/AuthorizationResponseCode.h"
#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"
#include "TarvexCommon/Enums/CancelationStatus.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexCommon/Enums/CheckEventKeyCode.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EncryptBufferMethod.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexCommon/Enums/UserInputTypeEnum.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvex;

namespace {

// One row of expected registration data. It holds plain pointers to static meta-objects and string
// literals, so it owns nothing and can be copied freely.
struct Registered
{
    const QMetaObject *meta;
    const char *className;
    // Counts the declared enumerators, which is not the highest value plus one: AcquirerEnum has 8
    // keys yet ends at 999.
    int keyCount;
    // The first and last enumerators as QML and the logs see them.
    const char *firstKey;
    int firstValue;
    const char *lastKey;
    // Value of the enumerator declared last, not the largest one. CheckEventKeyCode ends with DOWN
    // = 3 although CANCEL is 13.
    int lastValue;
};

} // namespace

// Checking the count together with both ends catches an enumerator added, removed or moved at
// either edge without listing all the names. A swap in the middle goes unnoticed here, which is
// why the key codes get a complete check in the next test.
TEST(EnumRegistration, EveryEnumerationIsKnownByName)
{
    const Registered cases[] = {
        {&AbecsCommandsEnum::staticMetaObject, "tarvex::AbecsCommandsEnum", 24, "UNDEFINED", -1, "GENERIC", 22},
        {&AssetIdEnum::staticMetaObject, "tarvex::AssetIdEnum", 4, "UNDEFINED", 0, "DENIED_MESSAGE", 3},
        {&AuthorizationResponseCode::staticMetaObject, "tarvex::AuthorizationResponseCode", 3, "UNDEFINED", -1, "TIMEOUT", 73},
        {&AutomobileProductCategoryEnum::staticMetaObject, "tarvex::AutomobileProductCategoryEnum", 7, "UNDEFINED", -1, "TOLL", 5},
        {&AutomobileProductEnum::staticMetaObject, "tarvex::AutomobileProductEnum", 20, "UNDEFINED", -1, "PARKING", 18},
        {&CancelationStatus::staticMetaObject, "tarvex::CancelationStatus", 8, "UNDEFINED", -1, "FINISHED", 6},
        {&CardBrandEnum::staticMetaObject, "tarvex::CardBrandEnum", 47, "UNDEFINED", 0, "ABRAPETITE", 46},
        {&ChargeStatus::staticMetaObject, "tarvex::ChargeStatus", 7, "UNDEFINED", 0, "PENDING", 7},
        {&CheckEventEventCode::staticMetaObject, "tarvex::CheckEventEventCode", 5, "UNDEFINED", -1, "ON_CTLS", 3},
        {&CheckEventKeyCode::staticMetaObject, "tarvex::CheckEventKeyCode", 10, "UNDEFINED", -1, "DOWN", 3},
        {&EncryptBufferMethod::staticMetaObject, "tarvex::EncryptBufferMethod", 4, "MKWK_TDES_DAT_ECB", 0, "DUKPT_TDES_DAT_3_CBC", 3},
        {&GetClearDataMessageIndex::staticMetaObject, "tarvex::GetClearDataMessageIndex", 30, "UNDEFINED", 0, "DOC_TEF", 65547},
        {&OperationStatus::staticMetaObject, "tarvex::OperationStatus", 5, "UNDEFINED", -1, "PENDING_REVERSAL", 3},
        {&TransactionStatus::staticMetaObject, "tarvex::TransactionStatus", 13, "UNDEFINED", -1, "FINISHED", 11},
        {&UserInputTypeEnum::staticMetaObject, "tarvex::UserInputTypeEnum", 5, "UNDEFINED", 0, "DOCUMENT", 4},
        {&AcquirerEnum::staticMetaObject, "tarvex::AcquirerEnum", 8, "UNDEFINED", 0, "SIMULATOR", 999},
        {&InstallmentType::staticMetaObject, "tarvex::InstallmentType", 4, "UNDEFINED", -1, "ISSUER", 2},
        {&PayOperationTypeEnum::staticMetaObject, "tarvex::PayOperationTypeEnum", 4, "AUTHORIZATION", 0, "PRE_AUTHORIZATION_CAPTURE", 3},
        {&PaymentSubType::staticMetaObject, "tarvex::PaymentSubType", 4, "UNDEFINED", 0, "VOUCHER_VEHICLE", 4},
        {&PaymentType::staticMetaObject, "tarvex::PaymentType", 7, "UNDEFINED", 0, "WALLET", 9},
    };
    for (const Registered &c : cases) {
        // The rows share the same assertion lines, so a failure needs the class name to show which
        // row it came from.
        SCOPED_TRACE(c.className);
        EXPECT_STREQ(c.meta->className(), c.className);
        // The lookup is by the enum's unqualified name and gives -1 when no CODE is registered
        // with the meta-object. The assertion below stops the test at that point, because an
        // invalid QMetaEnum has no keys to compare.
        const int index = c.meta->indexOfEnumerator("CODE");
        ASSERT_GE(index, 0);
        const QMetaEnum e = c.meta->enumerator(index);
        // Has to hold before the last key is read, since that index comes from the expected count.
        // For AbecsCommandsEnum 24 keys put GENERIC at index 23, while its value is 22 because the
        // numbering starts at -1.
        ASSERT_EQ(e.keyCount(), c.keyCount);
        EXPECT_STREQ(e.key(0), c.firstKey);
        EXPECT_EQ(e.value(0), c.firstValue);
        EXPECT_STREQ(e.key(c.keyCount - 1), c.lastKey);
        EXPECT_EQ(e.value(c.keyCount - 1), c.lastValue);
    }
}

TEST(EnumRegistration, NamesQmlReadsResolveToTheirValues)
{
    // fromType compiles only for an enum registered with Qt, so losing the registration breaks the
    // build here instead of failing at run time.
    const QMetaEnum prompts = QMetaEnum::fromType<GetClearDataMessageIndex::CODE>();
    // keyToValue answers -1 for an unknown name. The values expected here are positive, so a
    // missing key cannot pass by accident.
    EXPECT_EQ(prompts.keyToValue("CVV"), 12);
    EXPECT_EQ(prompts.keyToValue("MONTH"), 19);
    EXPECT_EQ(prompts.keyToValue("LAST_FOUR_DIGITS"), 11);
    EXPECT_EQ(prompts.keyToValue("ARBITRARY_NUMBER"), 65543);
    EXPECT_EQ(prompts.keyToValue("AUTOMOBILE_PRODUCT_QUANTITY"), 65541);
    EXPECT_EQ(prompts.keyToValue("BOARDING_AMOUNT"), 65542);
    // valueToKey gives a null pointer for a value without a key, and EXPECT_STREQ reports that as
    // a mismatch instead of reading through it.
    EXPECT_STREQ(QMetaEnum::fromType<CardBrandEnum::CODE>().valueToKey(25), "UNION_PAY");
    EXPECT_STREQ(QMetaEnum::fromType<PaymentType::CODE>().valueToKey(8), "PIX");

    // The key codes keep their declaration order, which is not the order of their values.
    const QMetaEnum keys = QMetaEnum::fromType<CheckEventKeyCode::CODE>();
    // Entry i here and entry i in the values array describe the same enumerator. The loop runs to
    // the enum's own key count, so both arrays must grow together with the enum.
    const char *order[] = {"UNDEFINED", "ENTER", "CLEAN", "CANCEL", "F1", "F2", "F3", "F4", "UP", "DOWN"};
    const int values[] = {-1, 0, 8, 13, 4, 5, 6, 7, 2, 3};
    for (int i = 0; i < keys.keyCount(); ++i) {
        EXPECT_STREQ(keys.key(i), order[i]);
        EXPECT_EQ(keys.value(i), values[i]);
    }
}

// Building each object without arguments needs a public default constructor, as QML does when it
// creates a type. Asking the instance, not the class, for its meta-object shows that the object
// reports its own class name.
TEST(EnumRegistration, CreatableTypesDefaultConstruct)
{
    const auto brand = std::make_unique<CardBrandEnum>();
    const auto prompt = std::make_unique<GetClearDataMessageIndex>();
    EXPECT_STREQ(brand->metaObject()->className(), "tarvex::CardBrandEnum");
    EXPECT_STREQ(prompt->metaObject()->className(), "tarvex::GetClearDataMessageIndex");
}

// Several commands answer to two mnemonics, such as CLO and CLX for CLOSE, so 29 rows cover 23
// commands. Each row is tried bare and with a tail, which shows that just the leading three
// letters decide.
TEST(AbecsCommands, EveryMnemonicMapsToItsCommand)
{
    const struct
    {
        const char *mnemonic;
        AbecsCommandsEnum::CODE command;
    } table[] = {
        {"OPN", AbecsCommandsEnum::OPEN},
        {"CLO", AbecsCommandsEnum::CLOSE},
        {"CLX", AbecsCommandsEnum::CLOSE},
        {"DSP", AbecsCommandsEnum::DISPLAY},
        {"GIN", AbecsCommandsEnum::GET_TERMINAL_INFO},
        {"GIX", AbecsCommandsEnum::GET_TERMINAL_INFO},
        {"GCR", AbecsCommandsEnum::GET_CARD},
        {"GCX", AbecsCommandsEnum::GET_CARD},
        {"GTK", AbecsCommandsEnum::GET_TRACKS},
        {"GPN", AbecsCommandsEnum::GET_PIN},
        {"CKE", AbecsCommandsEnum::CHECK_EVENT},
        {"GOC", AbecsCommandsEnum::GO_ON_CHIP},
        {"GOX", AbecsCommandsEnum::GO_ON_CHIP},
        {"FNC", AbecsCommandsEnum::FINISH_CHIP},
        {"FCX", AbecsCommandsEnum::FINISH_CHIP},
        {"MNU", AbecsCommandsEnum::GET_MENU_SELECTION},
        {"GCD", AbecsCommandsEnum::GET_CLEAR_DATA},
        {"ENB", AbecsCommandsEnum::ENCRYPT_BUFFER},
        {"EBX", AbecsCommandsEnum::ENCRYPT_BUFFER},
        {"GED", AbecsCommandsEnum::GET_EMV_DATA},
        {"CNG", AbecsCommandsEnum::CHANGE_EMV_PARAMETER},
        {"RMC", AbecsCommandsEnum::REMOVE_CARD},
        {"TLI", AbecsCommandsEnum::TABLE_LOAD_INIT},
        {"TLR", AbecsCommandsEnum::TABLE_LOAD_RECORD},
        {"TLE", AbecsCommandsEnum::TABLE_LOAD_END},
        {"GTS", AbecsCommandsEnum::GET_TABLE_VERSION},
        {"NTM", AbecsCommandsEnum::NOTIFICATION},
        {"GDU", AbecsCommandsEnum::GET_DUKPT},
        {"GEN", AbecsCommandsEnum::GENERIC},
    };
    // Keeps a row from being dropped unnoticed; change the number when a mnemonic is added.
    ASSERT_EQ(std::size(table), 29u);
    for (const auto &row : table) {
        SCOPED_TRACE(row.mnemonic);
        EXPECT_EQ(AbecsCommandsEnum::fromString(QString::fromLatin1(row.mnemonic)), row.command);
        // A whole message starts with its mnemonic.
        EXPECT_EQ(AbecsCommandsEnum::fromString(QString::fromLatin1(row.mnemonic) + QStringLiteral("000012ABC")), row.command);
    }
}

TEST(AbecsCommands, AnythingElseIsUndefined)
{
    // Matching is case-sensitive, needs all three letters and does not trim: " GCX" fails because
    // its first three characters are a blank, G and C.
    for (const char *text : {"gcx", "Gcx", "GC", "", "G", "XYZ", " GCX", "ERR000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AbecsCommandsEnum::fromString(QString::fromLatin1(text)), AbecsCommandsEnum::UNDEFINED);
    }
}

TEST(EntryTypeHelpers, ChipModesAndAbecsCardTypes)
{
    // Types are given as numbers, so the test also pins the numeric values: 2 and 4 count as chip
    // and the other values from 0 to 6 do not.
    const struct
    {
        EntryType::CODE type;
        bool chip;
    } chips[] = {{EntryType::CODE(0), false}, {EntryType::CODE(1), false}, {EntryType::CODE(2), true},
                 {EntryType::CODE(3), false}, {EntryType::CODE(4), true},  {EntryType::CODE(5), false},
                 {EntryType::CODE(6), false}};
    for (const auto &c : chips)
        EXPECT_EQ(EntryType::isChip(c.type), c.chip) << c.type;

    // The code is compared as text, not parsed as a number. "03" gives 2, but "3" and "003" give
    // 0, and so does "06 " with its trailing blank.
    const struct
    {
        const char *abecs;
        int type;
    } cardTypes[] = {{"00", 1}, {"03", 2}, {"05", 3}, {"06", 4}, {"01", 0}, {"3", 0},
                     {"003", 0}, {"", 0}, {"06 ", 0}, {"6", 0}};
    for (const auto &c : cardTypes)
        EXPECT_EQ(EntryType::fromAbecs(QString::fromLatin1(c.abecs)), c.type) << '"' << c.abecs << '"';
}

TEST(PaymentTypeHelpers, FromAbecsApplicationType)
{
    // An empty string means the type is still to be asked for, while an unrecognised string falls
    // to VOUCHER. That includes near misses: "01" is CREDIT but "1" and "01 " are VOUCHER.
    const struct
    {
        const char *abecs;
        PaymentType::CODE type;
    } cases[] = {
        {"01", PaymentType::CREDIT}, {"11", PaymentType::CREDIT},  {"02", PaymentType::DEBIT},
        {"12", PaymentType::DEBIT},  {"03", PaymentType::VOUCHER}, {"", PaymentType::ASK_USER},
        {"04", PaymentType::VOUCHER}, {"1", PaymentType::VOUCHER}, {"99", PaymentType::VOUCHER},
        {"01 ", PaymentType::VOUCHER},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PaymentType::fromAbecs(QString::fromLatin1(c.abecs)), c.type) << '"' << c.abecs << '"';
}

TEST(KeyTypeHelpers, AbecsKeyTypeDigit)
{
    // Key types 1 to 4 become the digit one lower, so 2 gives "1". Values outside that range get
    // "3", the same digit as key type 4.
    const struct
    {
        int keyType;
        const char *digit;
    } cases[] = {{1, "0"}, {2, "1"}, {3, "2"}, {4, "3"}, {0, "3"}, {7, "3"}, {-1, "3"}};
    for (const auto &c : cases)
        EXPECT_EQ(EncryptionKeyTypeEnum::toAbecs(EncryptionKeyTypeEnum::CODE(c.keyType)), QLatin1String(c.digit))
            << c.keyType;
}

TEST(AssetIdHelpers, LogoIsToldByItsName)
{
    // The word may stand anywhere in the name and in any letter case, so "myLoGo" matches, but it
    // must be unbroken, so "lo go" does not. Other names give UNDEFINED.
    const struct
    {
        const char *name;
        AssetIdEnum::CODE id;
    } cases[] = {
        {"logo.bmp", AssetIdEnum::LOGO},
        {"MERCHANT_LOGO.PNG", AssetIdEnum::LOGO},
        {"myLoGo", AssetIdEnum::LOGO},
        {"approved.png", AssetIdEnum::UNDEFINED},
        {"lo go", AssetIdEnum::UNDEFINED},
        {"", AssetIdEnum::UNDEFINED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AssetIdEnum::fromRemoteName(QString::fromLatin1(c.name)), c.id) << c.name;
}
