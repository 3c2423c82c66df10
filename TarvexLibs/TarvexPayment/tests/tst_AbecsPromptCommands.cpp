/*
 * Checks the bytes that the GCD and MNU prompt requests put on the wire and what their response
 * parsers make of replies. Each request is rendered and compared with a command assembled from
 * tagged items, so item order and value width both count. The reply tests run a table of raw
 * replies, each through a fresh response object, and compare the status together with the data. A
 * reply that is not accepted gives status -1 and leaves the text empty or the selected index at
 * -1.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

TEST(AbecsGetClearData, RendersPromptAndLimits)
{
    GetClearDataRequest request;
    request.code = GetClearDataMessageIndex::CNPJ;
    request.minSize = 14;
    request.maxSize = 14;
    request.title = QStringLiteral("CNPJ"); // for the host only
    // The message index goes out high byte first in two bytes, 13 as 00 0D, and each limit in one
    // byte, 14 as 0E. The explicit size 2 is needed because the leading zero byte would otherwise
    // end the literal.
    EXPECT_EQ(request.toRawRequest(false),
              tlvCommand("GCD", {item(0x000B, QByteArray("\x00\x0D", 2)), item(0x000D, "\x0E"), item(0x000E, "\x0E")}));

    GetClearDataRequest bare;
    bare.code = GetClearDataMessageIndex::CPF;
    // Limits that were not set send no item at all, rather than a zero.
    EXPECT_EQ(bare.toRawRequest(true), tlvCommand("GCD", {item(0x000B, QByteArray("\x00\x07", 2))}));

    GetClearDataRequest timed;
    timed.code = GetClearDataMessageIndex::CARD_NUMBER;
    timed.timeout = 60;
    timed.maxSize = 19;
    EXPECT_EQ(timed.toRawRequest(true), tlvCommand("GCD", {item(0x000B, QByteArray("\x00\x32", 2)),
                                                           item(0x000C, "\x3C"), item(0x000E, "\x13")}));

    // The system's own prompts never become another prompt's number on the wire.
    GetClearDataRequest own;
    // 65537 is 0x010001 and needs three bytes; cut to two it would go out as 00 01, which is
    // prompt 1.
    own.code = GetClearDataMessageIndex::AUTOMOBILE_LICENSE_PLATE; // 65537
    TLVCommand parsed;
    parsed.parse(own.toRawRequest(true), true, false);
    EXPECT_EQ(parsed.getTag(AbecsTag(0x000B)).first(), QByteArray("\x01\x00\x01", 3));
}

TEST(AbecsGetClearData, Replies)
{
    // The text ends at the first zero byte, so the seven bytes of the second case give 1234. A
    // status is accepted even when nothing follows it.
    const struct
    {
        QByteArray raw;
        int status;
        QString data;
    } cases[] = {
        {tlvReply("GCD", "000", {item(0x804D, "12345678909")}), 0, QStringLiteral("12345678909")},
        {tlvReply("GCD", "000", {item(0x804D, QByteArray("1234\0zz", 7))}), 0, QStringLiteral("1234")},
        {tlvReply("GCD", "013", {}), 13, {}},
        {"GCD013", 13, {}},
        {"GCD", -1, {}},
        {"GCD0x0000", -1, {}},
        {tlvReply("MNU", "000", {item(0x804D, "1")}), -1, {}},
    };
    for (const auto &c : cases) {
        GetClearDataResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.clearData, c.data) << c.raw.constData();
    }
}

TEST(AbecsGetMenuSelection, RendersTitleOptionsAndTimeout)
{
    GetMenuSelectionRequest request;
    request.title = QStringLiteral("FORMA DE PAGAMENTO");
    request.options = {QStringLiteral("CRÉDITO"), QStringLiteral("DÉBITO"), QStringLiteral("VOUCHER")};
    request.timeout = 30;
    // Options repeat tag 0x0020 in list order, which is what a reply's number refers to. The
    // literals are split after \xC9 because the D or B that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(request.toRawRequest(false),
              tlvCommand("MNU", {item(0x000C, "\x1E"), item(0x001B, "FORMA DE PAGAMENTO"), item(0x0020, "CR\xC9" "DITO"),
                                 item(0x0020, "D\xC9" "BITO"), item(0x0020, "VOUCHER")}));

    GetMenuSelectionRequest empty;
    empty.title = QStringLiteral("T");
    EXPECT_EQ(empty.toRawRequest(true), tlvCommand("MNU", {item(0x001B, "T")}));
}

TEST(AbecsGetMenuSelection, RepliesNameAnOption)
{
    // With status 13 the index stays -1 even though the reply carries a 2.
    const struct
    {
        QByteArray raw;
        int status;
        int selected;
    } cases[] = {
        {tlvReply("MNU", "000", {item(0x804D, "2")}), 0, 2},
        {tlvReply("MNU", "000", {item(0x804D, "12")}), 0, 12},
        {tlvReply("MNU", "013", {item(0x804D, "2")}), 13, -1},
        // A success must name an option counted from 1.
        {tlvReply("MNU", "000", {}), -1, -1},
        {tlvReply("MNU", "000", {item(0x804D, "0")}), -1, -1},
        {tlvReply("MNU", "000", {item(0x804D, "A")}), -1, -1},
        {tlvReply("MNU", "000", {item(0x804D, "-1")}), -1, -1},
        {"MNU", -1, -1},
        {tlvReply("GCD", "000", {item(0x804D, "2")}), -1, -1},
    };
    for (const auto &c : cases) {
        GetMenuSelectionResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.selectedIndex, c.selected) << c.raw.constData();
    }
}
