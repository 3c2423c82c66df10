/*
 * Checks the open, close, display and remove-card commands in both directions. Requests are
 * compared byte for byte, with the flag of toRawRequest choosing between fixed and TLV form where
 * a command has two. Replies go through a fresh response object, and the tables pair each raw
 * reply with the status it must give. An ERR reply is accepted by the parsers tried with it and
 * keeps its status, while another command's id or an incomplete status gives -1.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::item;
using abecstest::tlvCommand;

namespace {

// Parses into a new response and returns only the status; the type has to be named, as it cannot
// be deduced from the bytes.
template<typename Response>
int statusOf(const QByteArray &raw)
{
    Response response;
    return response.fromRawResponse(raw).result.code;
}

} // namespace

TEST(AbecsOpen, RendersTheHostPublicKey)
{
    OpenRequest request;
    request.modulus = QByteArray(512, 'A');
    request.exponent = "010001";
    const QByteArray bytes = request.toRawRequest(true); // one form only
    EXPECT_EQ(bytes.size(), 529);
    // The data length is 1 + 3 + 512 + 1 + 6 = 523, and the id and the length field add 6 to make
    // 529. The counts are in bytes, two hex digits each: 256 for the modulus and 3 for the
    // exponent.
    EXPECT_EQ(bytes, "OPN523" "0" "256" + QByteArray(512, 'A') + "3" "010001");

    // A shorter modulus is zero-filled to 512 digits; an odd exponent is sent whole and
    // counted in whole bytes.
    request.modulus = "ABCD";
    request.exponent = "10001";
    // One exponent digit less gives 522, and five digits count as 5 / 2 = 2 bytes.
    EXPECT_EQ(request.toRawRequest(false),
              "OPN522" "0" "256" + QByteArray(508, '0') + "ABCD" "2" "10001");
}

TEST(AbecsOpen, ReadsTheEncryptedSessionKey)
{
    const QByteArray key(512, 'F');
    OpenResponse ok;
    // 515 covers the three-digit count and the 512 key digits.
    ok.fromRawResponse("OPN000" "515" "256" + key);
    EXPECT_EQ(ok.result.code, 0);
    EXPECT_EQ(ok.encryptedSessionKey, key);

    OpenResponse refused;
    // The key is whatever follows the two number fields: it is read although the status is an
    // error and both numbers are zero.
    refused.fromRawResponse("OPN014" "000" "000" "12AB");
    EXPECT_EQ(refused.result.code, 14);
    EXPECT_EQ(refused.encryptedSessionKey, "12AB");

    const struct
    {
        QByteArray raw;
        int status;
    } invalid[] = {
        {"OPN", -1},            // no status
        {"OPN00", -1},          // cut inside the status
        {"OPN0x0", -1},         // not digits
        {"CLO000", -1},         // another command's reply
        {"", -1},
        {"ERR015", 15},         // the PIN pad's error form keeps its status
    };
    for (const auto &c : invalid) {
        OpenResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        if (c.status < 0) {
            EXPECT_TRUE(response.encryptedSessionKey.isEmpty()) << c.raw.constData();
        }
    }
}

// CLO always carries 32 characters, filled with spaces or cut. The image name alone does not
// select the TLV form, nor does the flag alone; it takes both.
TEST(AbecsClose, FixedFormCarriesTheIdleText)
{
    CloseRequest request;
    request.message = QStringLiteral("BEM VINDO");
    const QByteArray expected = "CLO032" + QByteArray("BEM VINDO").leftJustified(32, ' ');
    EXPECT_EQ(request.toRawRequest(false), expected);
    request.mediaName = "LOGO";
    EXPECT_EQ(request.toRawRequest(false), expected); // no image in the fixed form
    request.mediaName.clear();
    EXPECT_EQ(request.toRawRequest(true), expected);  // TLV only with an image

    request.message = QString(40, u'X');
    EXPECT_EQ(request.toRawRequest(false), "CLO032" + QByteArray(32, 'X'));
}

// The image name is sent in capitals and exactly eight characters wide: img gains five spaces,
// averylongname loses five letters, and the dot in logo.png counts as one. The text is cut at 128
// characters and its item is left out when empty.
TEST(AbecsClose, TlvFormCarriesTheImageName)
{
    CloseRequest request;
    request.mediaName = "logo.png";
    EXPECT_EQ(request.toRawRequest(true), tlvCommand("CLX", {item(0x001E, "LOGO.PNG")}));

    request.mediaName = "img";
    request.message = QStringLiteral("OLÁ");
    EXPECT_EQ(request.toRawRequest(true),
              tlvCommand("CLX", {item(0x001B, "OL\xC1"), item(0x001E, "IMG     ")}));

    request.mediaName = "averylongname";
    request.message = QString(200, u'm');
    EXPECT_EQ(request.toRawRequest(true),
              tlvCommand("CLX", {item(0x001B, QByteArray(128, 'm')), item(0x001E, "AVERYLON")}));
}

// A status is enough in either form, so CLX013 is valid without a length behind it, while CLX0
// ends inside the status.
TEST(AbecsClose, ReadsEitherReplyForm)
{
    const struct
    {
        QByteArray raw;
        int status;
    } cases[] = {
        {"CLX000000", 0}, {"CLX015000", 15}, {"CLX013", 13},
        {"CLO000", 0},    {"CLO013", 13},    {"ERR011", 11},
        {"CLX0", -1},     {"CLO", -1},       {"CL", -1},
        {"DSP000", -1},   {"CLOabc", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusOf<CloseResponse>(c.raw), c.status) << c.raw.constData();
}

// Each of the first two lines is filled to 16 characters and a third is dropped. A first line that
// is too long is not cut: 20 letters push the second line to position 20, and the whole is then
// filled to 32. A character outside Latin-1 becomes a question mark.
TEST(AbecsDisplay, LaysOutTwoLinesOfSixteen)
{
    const struct
    {
        QString message;
        QByteArray screen;
    } cases[] = {
        {QStringLiteral("ABC\nDEF"), "ABC             DEF             "},
        {QString(), QByteArray(32, ' ')},
        {QStringLiteral("ONE\nTWO\nTHREE"), "ONE             TWO             "},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRST\nSECOND"), "ABCDEFGHIJKLMNOPQRSTSECOND      "},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRST\nSECOND LINE"), "ABCDEFGHIJKLMNOPQRSTSECOND LINE "},
        {QStringLiteral("\nBOTTOM"), "                BOTTOM          "},
        {QStringLiteral("CARTÃO"), "CART\xC3O" + QByteArray(26, ' ')},
        {QStringLiteral("€"), "?" + QByteArray(31, ' ')},
    };
    for (const auto &c : cases) {
        DisplayRequest request;
        request.message = c.message;
        EXPECT_EQ(request.toRawRequest(false), "DSP032" + c.screen) << c.message.toStdString();
    }
}

TEST(AbecsRemoveCard, StandardOrGivenPrompt)
{
    RemoveCardRequest request;
    // With no message the standard prompt of 15 characters is sent, filled with 17 spaces to 32.
    EXPECT_EQ(request.toRawRequest(false), "RMC032" "RETIRE O CARTAO" + QByteArray(17, ' '));
    request.message = QString(40, u'R');
    EXPECT_EQ(request.toRawRequest(true), "RMC032" + QByteArray(32, 'R'));
}

// Every reply is given to both parsers, which shows that each takes its own id and the error form
// but not the other's replies.
TEST(AbecsDisplayAndRemoveCard, ReplyStatuses)
{
    const struct
    {
        QByteArray raw;
        int display;
        int removeCard;
    } cases[] = {
        {"DSP000", 0, -1},
        {"DSP011", 11, -1},
        {"RMC000", -1, 0},
        {"RMC013", -1, 13},
        {"ERR010", 10, 10},
        {"DSP", -1, -1},
        {"RMC1", -1, -1},
        {"GCR000", -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(statusOf<DisplayResponse>(c.raw), c.display) << c.raw.constData();
        EXPECT_EQ(statusOf<RemoveCardResponse>(c.raw), c.removeCard) << c.raw.constData();
    }
}
