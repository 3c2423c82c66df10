/*
 * Checks how PIN capture and buffer encryption requests are serialised and how their replies are
 * read. The PIN command has one fixed-position form, whereas the encryption command has two:
 * toRawRequest(false) gives the fixed ENB form and toRawRequest(true) the tagged EBX form.
 * Expected PIN requests are put together from shared pieces, so a change to the key, the card
 * number or the amount below affects several expected strings and their length fields. Reply
 * tables cover success, a refused command, a cut status and a reply to another command.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/PinCommands.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

namespace {

const QByteArray kWorkingKey = "0123456789ABCDEFFEDCBA9876543210";
const QByteArray kPan = "4761739001010010";

// Baseline request that the tests then alter. The entry list is left empty, so whatever entries
// appear come from the test itself or from the amount.
GetPinRequest getPin()
{
    GetPinRequest request;
    request.amount = 1000;
    request.keyIndex = 5;
    request.workingKey = QString::fromLatin1(kWorkingKey);
    request.pan = QString::fromLatin1(kPan);
    request.pinMethod = EncryptionKeyTypeEnum::DUKPT_DES;
    return request;
}

// Everything of a GPN command after CMD_LEN1 up to the entries.
QByteArray gpnHead(const QByteArray &method, const QByteArray &key)
{
    // Comes to 56 bytes: method 1, key index 2, key 32, card number length 2 and the number padded
    // with spaces to 19. With the entry count digit after it, a command without entries has length
    // 057.
    return method + "05" + key + "16" + kPan.leftJustified(19, ' ');
}

// An entry is 36 bytes: two two-digit numbers, here 04 and 12, and a text padded to 32. The amount
// 1000 is shown as 10,00, and the 22 characters of text need 10 spaces.
const QByteArray kAmountEntry = "0412" "VALOR: R$ 10,00 SENHA:" + QByteArray(10, ' ');

} // namespace

TEST(AbecsGetPin, AmountEntryComesFirst)
{
    GetPinRequest request = getPin();
    // 57 bytes of head and count plus one 36-byte entry give 093.
    EXPECT_EQ(request.toRawRequest(false), "GPN093" + gpnHead("2", kWorkingKey) + "1" + kAmountEntry);
    EXPECT_EQ(request.toRawRequest(true), request.toRawRequest(false)); // fixed form only

    request.entries = {{4, 6, QStringLiteral("DIGITE A SENHA")}, {4, 6, QStringLiteral("CONFIRME")}};
    const QByteArray entries = "0406" + QByteArray("DIGITE A SENHA").leftJustified(32, ' ') + "0406"
                             + QByteArray("CONFIRME").leftJustified(32, ' ');
    // The amount entry is counted with the two others, so the digit is 3 and the length is 57 + 3
    // * 36 = 165.
    EXPECT_EQ(request.toRawRequest(false), "GPN165" + gpnHead("2", kWorkingKey) + "3" + kAmountEntry + entries);

    request.showAmount = false;
    // Without the amount entry the count falls to 2 and the length to 57 + 72 = 129.
    EXPECT_EQ(request.toRawRequest(false), "GPN129" + gpnHead("2", kWorkingKey) + "2" + entries);
    request.entries.clear();
    EXPECT_EQ(request.toRawRequest(false), "GPN057" + gpnHead("2", kWorkingKey) + "0");
}

// Runs through the method digits; an undefined method goes out as 3, the same as DUKPT_TDES. The
// text shows the encoding: Ã becomes the single byte C3, so "SENHA DO CARTÃO" is 15 bytes before
// padding to 32.
TEST(AbecsGetPin, MethodDigitKeyAndTexts)
{
    const struct
    {
        EncryptionKeyTypeEnum::CODE method;
        QByteArray digit;
    } methods[] = {
        {EncryptionKeyTypeEnum::MKWK_DES, "0"},   {EncryptionKeyTypeEnum::MKWK_TDES, "1"},
        {EncryptionKeyTypeEnum::DUKPT_DES, "2"},  {EncryptionKeyTypeEnum::DUKPT_TDES, "3"},
        {EncryptionKeyTypeEnum::UNDEFINED, "3"},
    };
    for (const auto &m : methods) {
        GetPinRequest request = getPin();
        request.pinMethod = m.method;
        request.showAmount = false;
        request.workingKey.clear(); // an empty key goes out as zeros
        request.entries = {{4, 12, QStringLiteral("SENHA DO CARTÃO")}};
        EXPECT_EQ(request.toRawRequest(false), "GPN093" + gpnHead(m.digit, QByteArray(32, '0')) + "1" "0412"
                                                   + QByteArray("SENHA DO CART\xC3O").leftJustified(32, ' '));
    }
}

// On success the 036 bytes are 16 characters of PIN block followed by 20 of KSN. A status other
// than 000 leaves both fields empty, and a missing or cut status, or a foreign id, reads as -1.
TEST(AbecsGetPin, Replies)
{
    const struct
    {
        QByteArray raw;
        int status;
        QString pinBlock;
        QString ksn;
    } cases[] = {
        {"GPN000036" "0123456789ABCDEF" "FFFF9876543210E00001", 0, QStringLiteral("0123456789ABCDEF"),
         QStringLiteral("FFFF9876543210E00001")},
        {"GPN013", 13, {}, {}},
        {"ERR043", 43, {}, {}},
        {"GPN", -1, {}, {}},
        {"GPN00", -1, {}, {}},
        {"ENB000036" "0123456789ABCDEF" "FFFF9876543210E00001", -1, {}, {}},
    };
    for (const auto &c : cases) {
        GetPinResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.pinBlock, c.pinBlock) << c.raw.constData();
        EXPECT_EQ(response.ksn, c.ksn) << c.raw.constData();
    }
}

// The method digit is 1 although a CBC method was asked for. The length is 1 + 2 + 32 + 16 = 051,
// with key and input sent as hex text.
TEST(AbecsEncryptBuffer, FixedFormIgnoresTheMethod)
{
    EncryptBufferRequest request;
    request.input = QStringLiteral("4761739001010010");
    request.workingKey = QString::fromLatin1(kWorkingKey);
    request.keyIndex = 3;
    request.method = EncryptBufferMethod::DUKPT_TDES_DAT_3_CBC;
    EXPECT_EQ(request.toRawRequest(false), "ENB051" "1" "03" + kWorkingKey + "4761739001010010");
}

// In the tagged form the method is a two-character text, while key and input travel as binary: 32
// and 16 hex digits become 16 and 8 bytes.
TEST(AbecsEncryptBuffer, TlvFormMethodTexts)
{
    const struct
    {
        EncryptBufferMethod::CODE method;
        QByteArray text;
    } cases[] = {
        {EncryptBufferMethod::MKWK_TDES_DAT_ECB, "10"},
        {EncryptBufferMethod::MKWK_TDES_DAT_CBC, "11"},
        {EncryptBufferMethod::DUKPT_TDES_DAT_3_ECB, "50"},
        {EncryptBufferMethod::DUKPT_TDES_DAT_3_CBC, "51"},
    };
    for (const auto &c : cases) {
        EncryptBufferRequest request;
        request.input = QStringLiteral("4761739001010010");
        request.workingKey = QString::fromLatin1(kWorkingKey);
        request.keyIndex = 3;
        request.method = c.method;
        EXPECT_EQ(request.toRawRequest(true),
                  tlvCommand("EBX", {item(0x0003, c.text), item(0x0009, "03"),
                                     item(0x000A, QByteArray::fromHex(kWorkingKey)),
                                     item(0x000F, QByteArray::fromHex("4761739001010010"))}));
    }
}

TEST(AbecsEncryptBuffer, LogsNeverShowKeyOrData)
{
    EncryptBufferRequest request;
    request.input = QStringLiteral("4761739001010010");
    request.workingKey = QString::fromLatin1(kWorkingKey);
    request.keyIndex = 3;
    abecstest::LogCapture log;
    request.toRawRequest(true);
    const QString text = log.text();
    // This line must be present, which shows that logging took place; without it the two checks
    // for absent bytes would pass on an empty log.
    EXPECT_TRUE(text.contains(QStringLiteral("03  keIndex after :  3")));
    EXPECT_FALSE(text.contains(QStringLiteral("47 61 73")));
    EXPECT_FALSE(text.contains(QStringLiteral("01 23 45")));
}

// Both EBX and ENB replies are accepted by the same reader. The tagged form carries the KSN in
// 804C and the output in 804E; the fixed form has output only, so the KSN stays empty. Hex is
// returned in upper case.
TEST(AbecsEncryptBuffer, Replies)
{
    const struct
    {
        QByteArray raw;
        int status;
        QString output;
        QString ksn;
    } cases[] = {
        {tlvReply("EBX", "000", {item(0x804C, QByteArray::fromHex("ffff01")), item(0x804E, QByteArray::fromHex("a1b2"))}),
         0, QStringLiteral("A1B2"), QStringLiteral("FFFF01")},
        {tlvReply("EBX", "042", {}), 42, {}, {}},
        {"ENB000016" "a1b2c3d4e5f60718", 0, QStringLiteral("A1B2C3D4E5F60718"), {}},
        {"ENB011", 11, {}, {}},
        {"ENB0", -1, {}, {}},
        {"EBX", -1, {}, {}},
        {"GPN000016" "a1b2c3d4e5f60718", -1, {}, {}},
    };
    for (const auto &c : cases) {
        EncryptBufferResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.output, c.output) << c.raw.constData();
        EXPECT_EQ(response.ksn, c.ksn) << c.raw.constData();
    }
}
