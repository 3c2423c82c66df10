/*
 * Checks how chip-card requests turn into device bytes and how reply bytes turn into decisions and
 * card data. toRawRequest(false) gives the fixed-field form and toRawRequest(true) the TLV form,
 * although the EMV parameter change keeps fixed fields even under true. fromRawResponse chooses
 * the form from the three-letter ID that opens the reply. In these cases an unreadable reply gets
 * code -1, a refusal keeps the device's own status, and both leave the decision flags false. Where
 * tags must be sorted by who asked for them, the response is pointed at its request before it
 * parses the reply.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::framed;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

namespace {

// 32 hex digits, so 16 bytes. The fixed form sends the key as this text and the TLV form sends the
// raw bytes.
const QString kWorkingKey = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");
const QByteArray kEmv = "9F2701809F360200A1"; // 9F27 = 80, 9F36 = 00A1

// Builds a list of bare tags without lengths or values, so 9F3450 stands for the two tags 9F34 and
// 50.
EmvTags tagsOnly(const QString &tags)
{
    EmvTags list;
    list.parse(tags, true);
    return list;
}

// Baseline request for the go-on-chip tests. The expected byte strings below depend on these exact
// values, so a change here has to be carried into both the fixed and the TLV expectation.
GoOnChipRequest goOnChip()
{
    GoOnChipRequest request;
    // Counted in cents: 1000 goes out as 000000001000 and appears in the PIN prompt as R$ 10,00.
    request.amount = 1000;
    request.pinKeyType = EncryptionKeyTypeEnum::DUKPT_DES;
    request.keyIndex = 5;
    request.acquirerIndex = 1;
    // 5000 is 0x1388, sent as the eight digits 00001388 in the fixed form and as four bytes in the
    // TLV form.
    request.floorLimit = 5000;
    request.thresholdValue = 0;
    request.targetPercentage = 20;
    request.maxTargetPercentage = 40;
    request.workingKey = kWorkingKey;
    request.tagList = QStringLiteral("9F279F26");
    request.extraTags = tagsOnly(QStringLiteral("9F3450"));
    return request;
}

// A GOC reply with the given status and decision and the other fields filled.
QByteArray gocReply(const QByteArray &status, const QByteArray &decision)
{
    // Adjacent literals join before the + applies, so the five single-digit fields follow the
    // decision directly. The last of them, "1", is what makes pinCapturedOnline true. The "009"
    // counts bytes, not characters: kEmv has 18 hex digits, which is 9 bytes.
    const QByteArray body = decision + "0" "0" "0" "0" "1" "0123456789ABCDEF" "FFFF9876543210E00001" "009" + kEmv + "000";
    return framed("GOC" + status, body);
}

// Builds an FNC reply whose card data may vary in length, which lets a test append a tag to kEmv
// without working out the length by hand.
QByteArray fncReply(const QByteArray &status, const QByteArray &decision, const QByteArray &emv)
{
    // The length is in bytes with three digits: 18 hex digits give "009", and kEmv plus 9F5B01EE
    // has 26 digits and gives "013". After the card data, "05" announces the five script-result
    // bytes 0011223344.
    const QByteArray body = decision + QByteArray::number(emv.size() / 2).rightJustified(3, '0') + emv + "05"
                          + "0011223344" + "000";
    return framed("FNC" + status, body);
}

} // namespace

// Each block starts with its own length in characters, while the tag counts inside count bytes.
// The first block adds up to 86: 24 for the amounts, 4 single digits, 2 for the key index, 32 for
// the key, 21 for the risk fields and 3 for the final "000". In the second block 011 is 3 digits
// of count plus the 8 digits of 9F279F26, whose count is 004.
TEST(AbecsGoOnChip, FixedForm)
{
    GoOnChipRequest request = goOnChip();
    EXPECT_EQ(request.toRawRequest(false),
              "GOC086" "000000001000" "000000000000" "0" "1" "0" "2" "05" + kWorkingKey.toLatin1()
                  + "1" "00001388" "20" "00000000" "40" "000" "011" "004" "9F279F26" "009" "003" "9F3450");

    // Empty tag lists still send their blocks: "003" covers just the count "000". The two extra
    // key digits raise the first length from 86 to 88.
    request.tagList.clear();
    request.extraTags = EmvTags();
    request.workingKey = kWorkingKey + QStringLiteral("AB"); // a longer key grows CMD_LEN1
    request.pinKeyType = EncryptionKeyTypeEnum::MKWK_TDES;
    EXPECT_EQ(request.toRawRequest(false),
              "GOC088" "000000001000" "000000000000" "0" "1" "0" "1" "05" + kWorkingKey.toLatin1()
                  + "AB" "1" "00001388" "20" "00000000" "40" "000" "003" "000" "003" "000");
}

// The TLV form puts tagList and extraTags together into one binary item 0x0004, where the fixed
// form keeps them in separate blocks. The items are expected in ascending order of their IDs, and
// the comparison covers the whole command, so a changed order fails too.
TEST(AbecsGoOnChip, TlvForm)
{
    GoOnChipRequest request = goOnChip();
    request.pinKeyType = EncryptionKeyTypeEnum::MKWK_TDES; // only this key type sends the key
    // The same risk values as in the fixed form, but the percentages are binary here: 20 is 0x14
    // and 40 is 0x28, not the decimal text "20" and "40".
    const QByteArray risk = QByteArray::fromHex("00001388" "14" "00000000" "28");
    EXPECT_EQ(request.toRawRequest(true),
              tlvCommand("GOX", {item(0x0002, "1"), item(0x0004, QByteArray::fromHex("9F279F269F3450")),
                                 item(0x0009, "05"), item(0x000A, QByteArray::fromHex(kWorkingKey.toLatin1())),
                                 item(0x0010, "01"), item(0x0013, "000000001000"), item(0x0018, "01000"),
                                 item(0x001A, risk), item(0x001B, "VALOR: R$ 10,00 \nSENHA:")}));

    // With a DUKPT key type the working key must not leave the terminal code even though the
    // request still holds one. Reading SPE_WKENC back therefore yields a single empty value, while
    // SPE_MTHDPIN carries "3" for DUKPT_TDES.
    request.pinKeyType = EncryptionKeyTypeEnum::DUKPT_TDES;
    TLVCommand parsed;
    parsed.parse(request.goOnChipAbecsCommandRequest(), true, false);
    EXPECT_EQ(parsed.getTag(SPE_WKENC), QList<QByteArray>{QByteArray()});
    EXPECT_EQ(parsed.getTag(SPE_MTHDPIN), QList<QByteArray>{"3"});
}

TEST(AbecsGoOnChip, LogsNeverShowTheWorkingKey)
{
    GoOnChipRequest request = goOnChip();
    // This key type puts the key into the TLV command as well, so both forms have something to
    // hide.
    request.pinKeyType = EncryptionKeyTypeEnum::MKWK_TDES;
    // Must exist before the two calls below, since their log lines are what the test reads; the
    // returned bytes are ignored.
    abecstest::LogCapture log;
    request.toRawRequest(false);
    request.toRawRequest(true);
    const QString text = log.text();
    // These two lines prove that logging took place. Without them an empty log would satisfy the
    // negative checks that follow.
    EXPECT_TRUE(text.contains(QStringLiteral("gox.serialize() SPE_WKENC")));
    EXPECT_TRUE(text.contains(QStringLiteral("gocRequest.serialize() toRawRequest full = ")));
    EXPECT_FALSE(text.contains(kWorkingKey, Qt::CaseInsensitive));
    // Looks for the key as a spaced hex dump, which the search for the unbroken text would miss.
    EXPECT_FALSE(text.contains(QStringLiteral("01 23 45 67"), Qt::CaseInsensitive));
}

// Decision "2" means go online, "1" declined and "0" approved offline, which shows as code 0 with
// both flags false. Callers must therefore check the code before the flags, because an unknown
// decision such as "7" leaves the same two flags false and differs just by its -1. Status "070" is
// passed on as 70, but the cut-off "07" is unreadable and gives -1.
TEST(AbecsGoOnChip, FixedReplyDecisions)
{
    const struct
    {
        QByteArray raw;
        int status;
        bool goOnline, declined;
    } cases[] = {
        {gocReply("000", "2"), 0, true, false},
        {gocReply("000", "1"), 0, false, true},
        {gocReply("000", "0"), 0, false, false}, // approved offline, explicitly
        {gocReply("000", "7"), -1, false, false},
        {gocReply("000", " "), -1, false, false},
        {"GOC000", -1, false, false},            // no decision at all
        {"GOC070", 70, false, false},
        {"GOC07", -1, false, false},
        {gocReply("000", "2").replace(0, 3, "GCR"), -1, false, false},
        {"GOX013", 13, false, false},
        {"GOX0", -1, false, false},
    };
    for (const auto &c : cases) {
        GoOnChipResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.goOnline, c.goOnline) << c.raw.constData();
        EXPECT_EQ(response.declined, c.declined) << c.raw.constData();
    }

    // No decision row looks at the remaining fields, so this reply checks that each of them is cut
    // at the right position: a shift by one character would spoil the PIN block, the KSN and the
    // tags after them.
    GoOnChipResponse full;
    full.fromRawResponse(gocReply("000", "2"));
    EXPECT_TRUE(full.pinCapturedOnline);
    EXPECT_FALSE(full.pinVerifiedOffline);
    EXPECT_EQ(full.offlinePinError, 0);
    EXPECT_EQ(full.pinBlock, QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(full.ksn, QStringLiteral("FFFF9876543210E00001"));
    EXPECT_EQ(full.emvData[EmvTags::TAG_9F36], QStringLiteral("00A1"));
}

// Item 0x8056 packs three characters: decision, signature and PIN result. In "012" the 0 approves
// offline, the 1 asks for a signature and the 2 reports a PIN captured online. A third character
// of 1 means a PIN verified offline, and 0 sets offlinePinError to 1. That error stays 0 when the
// character is absent, so a short "2" differs from "200".
TEST(AbecsGoOnChip, TlvReplyFlags)
{
    const struct
    {
        QList<QByteArray> items;
        int status;
        bool goOnline, declined, signature, pinOffline, pinOnline;
        int offlinePinError;
    } cases[] = {
        {{item(0x8056, "200")}, 0, true, false, false, false, false, 1},
        {{item(0x8056, "012")}, 0, false, false, true, false, true, 0},
        {{item(0x8056, "111")}, 0, false, true, true, true, false, 0},
        {{item(0x8056, "2")}, 0, true, false, false, false, false, 0},   // short: missing flags unset
        {{item(0x8056, "21")}, 0, true, false, true, false, false, 0},
        {{}, -1, false, false, false, false, false, 0},                 // no decision
        {{item(0x8056, "")}, -1, false, false, false, false, false, 0},
        {{item(0x8056, "X00")}, -1, false, false, false, false, false, 0},
    };
    for (const auto &c : cases) {
        GoOnChipResponse response;
        response.fromRawResponse(framed("GOX000", c.items.join()));
        EXPECT_EQ(response.result.code, c.status);
        EXPECT_EQ(response.goOnline, c.goOnline);
        EXPECT_EQ(response.declined, c.declined);
        EXPECT_EQ(response.signatureRequired, c.signature);
        EXPECT_EQ(response.pinVerifiedOffline, c.pinOffline);
        EXPECT_EQ(response.pinCapturedOnline, c.pinOnline);
        EXPECT_EQ(response.offlinePinError, c.offlinePinError);
        EXPECT_FALSE(response.pinBlocked);
    }

    // Binary KSN and PIN block items become upper-case hex text, so ffff98 reads back as FFFF98,
    // in line with the text that the fixed form delivers.
    GoOnChipResponse data;
    data.fromRawResponse(tlvReply("GOX", "000", {item(0x804C, QByteArray::fromHex("ffff98")),
                                                 item(0x8054, QByteArray::fromHex(kEmv)), item(0x8056, "200"),
                                                 item(0x8057, QByteArray::fromHex("0a1b"))}));
    EXPECT_EQ(data.ksn, QStringLiteral("FFFF98"));
    EXPECT_EQ(data.pinBlock, QStringLiteral("0A1B"));
    EXPECT_EQ(data.emvData.tagStringList(), (QStringList{"9F27", "9F36"}));

    // The reply carries a go-online decision along with status 013. The status wins, and the
    // decision must not be taken over.
    GoOnChipResponse cancelled;
    cancelled.fromRawResponse(tlvReply("GOX", "013", {item(0x8056, "200")}));
    EXPECT_EQ(cancelled.result.code, 13);
    EXPECT_FALSE(cancelled.goOnline);
}

// emvData keeps whatever the card sent, while filteredEmvData holds just the tags named in
// tagList. 9F27 is in both lists here and still reaches the filtered set; 9F36 is in extraTags
// alone and stays out. The lower-case "9f27" shows that matching ignores case.
TEST(AbecsGoOnChip, ExtraTagsStayOutOfTheAcquirerData)
{
    GoOnChipRequest request;
    request.tagList = QStringLiteral("9f27");
    request.extraTags = tagsOnly(QStringLiteral("9F369F27"));
    for (const QByteArray &raw : {gocReply("000", "2"), tlvReply("GOX", "000", {item(0x8054, QByteArray::fromHex(kEmv)),
                                                                                  item(0x8056, "200")})}) {
        GoOnChipResponse response;
        // The response holds a plain pointer, so the request has to outlive it, and the pointer
        // has to be set before parsing, when the tags are sorted.
        response.request = &request;
        response.fromRawResponse(raw);
        EXPECT_EQ(response.emvData.tagStringList(), (QStringList{"9F27", "9F36"}));
        EXPECT_EQ(response.filteredEmvData.tagStringList(), QStringList{"9F27"});
    }
}

TEST(AbecsFinishChip, FixedForm)
{
    FinishChipRequest request;
    // Defaults mean that no host answered: the 10-character first block starts with "1", has zeros
    // for the response code and an empty issuer block, and an empty tag block "003" "000" follows.
    EXPECT_EQ(request.toRawRequest(false), "FNC0101000000000003000");

    // With a host answer the leading digit turns to "0". The first block grows to 22 because
    // issuerData adds 12 characters, announced as 006 bytes.
    request.hostResponded = true;
    request.approved = true;
    request.authorizationResponseCode = QStringLiteral("00");
    request.issuerData = QStringLiteral("9104AABBCCDD");
    request.approvedTagList = QStringLiteral("9F26");
    request.declinedTagList = QStringLiteral("9F27");
    request.extraTags = tagsOnly(QStringLiteral("9F34"));
    EXPECT_EQ(request.toRawRequest(false), "FNC022" "0" "0" "00" "006" "9104AABBCCDD" "000" "011" "004" "9F269F34");

    // An approval whose code is not "00" sends "9" as its first digit, while a decline keeps "0".
    // An empty code becomes two spaces, so the block length stays 22 in each row.
    const struct
    {
        bool approved;
        QString code;
        QByteArray start;
    } cases[] = {
        {true, QStringLiteral("05"), "FNC022" "9" "0" "05"},
        {true, QString(), "FNC022" "9" "0" "  "},
        {false, QStringLiteral("05"), "FNC022" "0" "0" "05"},
        {false, QString(), "FNC022" "0" "0" "  "},
    };
    for (const auto &c : cases) {
        request.approved = c.approved;
        request.authorizationResponseCode = c.code;
        const QByteArray bytes = request.toRawRequest(false);
        EXPECT_EQ(bytes.left(c.start.size()), c.start);
        // The tag list follows the approved flag and not the response code: 9F26 for an approval,
        // 9F27 for a decline, each followed by the extra tag 9F34.
        EXPECT_TRUE(bytes.endsWith(c.approved ? "9F269F34" : "9F279F34"));
    }
}

// The first digit of item 0x0019 tells the outcome: 2 without a host answer, 0 approved, 1
// declined. Empty issuer data and empty tag lists leave out their items altogether, unlike the
// fixed form, which sends zero lengths.
TEST(AbecsFinishChip, TlvForm)
{
    FinishChipRequest request;
    EXPECT_EQ(request.toRawRequest(true), tlvCommand("FCX", {item(0x0019, "2000")}));
    request.issuerData = QStringLiteral("9104AABBCCDD");
    EXPECT_EQ(request.toRawRequest(true),
              tlvCommand("FCX", {item(0x0005, QByteArray::fromHex("9104AABBCCDD")), item(0x0019, "2000")}));

    request.issuerData.clear();
    // No response code is set in this test. An approval then sends "00" in item 0x001C, whereas
    // the decline further down sends the item empty.
    request.hostResponded = true;
    request.approved = true;
    request.approvedTagList = QStringLiteral("9F26");
    request.extraTags = tagsOnly(QStringLiteral("9F34"));
    EXPECT_EQ(request.toRawRequest(true),
              tlvCommand("FCX", {item(0x0004, QByteArray::fromHex("9F269F34")), item(0x0019, "0000"),
                                 item(0x001C, "00")}));
    request.approved = false;
    request.declinedTagList = QStringLiteral("9F27");
    EXPECT_EQ(request.finishChipAbecsCommandRequest(),
              tlvCommand("FCX", {item(0x0004, QByteArray::fromHex("9F279F34")), item(0x0019, "1000"),
                                 item(0x001C, "")}));
}

// Approval needs a zero status and a decision of "0" together. "FNC000" reports success but holds
// no decision, so it must come out as -1 and not as an approval, and FCX status 013 overrides the
// "0" that comes with it. A GOC reply is foreign to this command and is rejected by its ID.
TEST(AbecsFinishChip, ReplyDecisions)
{
    const struct
    {
        QByteArray raw;
        int status;
        bool approved;
    } cases[] = {
        {fncReply("000", "0", kEmv), 0, true},
        {fncReply("000", "1", kEmv), 0, false},
        {fncReply("000", "3", kEmv), 0, false},  // only "0" approves
        {"FNC000", -1, false},                  // no decision
        {"FNC000000", -1, false},
        {"FNC013", 13, false},
        {"FN", -1, false},
        {fncReply("000", "0", kEmv).replace(0, 3, "GOC"), -1, false},
        {tlvReply("FCX", "000", {item(0x8058, "0")}), 0, true},
        {tlvReply("FCX", "000", {item(0x8058, "1")}), 0, false},
        {tlvReply("FCX", "000", {}), -1, false},
        {tlvReply("FCX", "000", {item(0x8058, "")}), -1, false},
        {tlvReply("FCX", "013", {item(0x8058, "0")}), 13, false},
        {"FCX01", -1, false},
    };
    for (const auto &c : cases) {
        FinishChipResponse response;
        response.fromRawResponse(c.raw);
        EXPECT_EQ(response.result.code, c.status) << c.raw.constData();
        EXPECT_EQ(response.approved, c.approved) << c.raw.constData();
    }

    // No request is attached here, and the card's tags still arrive in filteredEmvData. Script
    // results are turned into upper-case hex.
    FinishChipResponse tlv;
    tlv.fromRawResponse(tlvReply("FCX", "000", {item(0x8054, QByteArray::fromHex(kEmv)), item(0x8058, "0"),
                                                item(0x8059, QByteArray::fromHex("0011aa"))}));
    EXPECT_EQ(tlv.issuerScriptResults, QStringLiteral("0011AA"));
    EXPECT_EQ(tlv.filteredEmvData[EmvTags::TAG_9F27], QStringLiteral("80"));
}

// The decision travels in two forms: the fixed-field reply (FNC) and the TLV reply (FCX, used
// whenever the secure channel is up). Both must read it the same way: only "0" approves, any
// other decision declines.
TEST(AbecsFinishChip, DecisionTableForBothForms)
{
    const struct
    {
        QByteArray decision;
        bool approved;
    } decisions[] = {
        {"0", true}, {"1", false}, {"2", false}, {"3", false}, {"4", false}, {"5", false},
        {"8", false}, {"9", false}, {"A", false}, {"-", false},
    };
    // An unknown decision such as "A" or "-" counts as a readable decline with code 0. The
    // go-on-chip replies differ in this: there an unknown decision gives -1.
    for (const auto &d : decisions) {
        const QByteArray replies[] = {fncReply("000", d.decision, kEmv),
                                      tlvReply("FCX", "000", {item(0x8054, QByteArray::fromHex(kEmv)),
                                                              item(0x8058, d.decision)})};
        for (const QByteArray &raw : replies) {
            // Adds FNC or FCX to a failure message, as the same decision runs through both forms.
            SCOPED_TRACE(raw.left(3).constData());
            FinishChipResponse response;
            response.fromRawResponse(raw);
            EXPECT_EQ(response.result.code, 0) << "decision '" << d.decision.constData() << "'";
            EXPECT_EQ(response.approved, d.approved) << "decision '" << d.decision.constData() << "'";
        }
    }
}

// Sorting follows the request: tags from the list for the chosen outcome go to filteredEmvData,
// and extraTags go to extraEmvData. Since approved is true, approvedTagList is the list that
// counts.
TEST(AbecsFinishChip, SortsExtraTagsAndAddsScriptResults)
{
    FinishChipRequest request;
    request.approved = true;
    request.approvedTagList = QStringLiteral("9F27");
    request.extraTags = tagsOnly(QStringLiteral("9F36"));

    FinishChipResponse response;
    response.request = &request;
    response.fromRawResponse(fncReply("000", "0", kEmv));
    EXPECT_EQ(response.filteredEmvData.tagStringList(), QStringList{"9F27"});
    EXPECT_EQ(response.extraEmvData[EmvTags::TAG_9F36], QStringLiteral("00A1"));
    EXPECT_TRUE(response.filteredEmvData[EmvTags::TAG_9F5B].isEmpty()); // not asked for

    // Asking for 9F5B makes the response fill it from the reply's script-result field, 0011223344,
    // although the card data has no such tag. Lower case is accepted here too.
    request.approvedTagList = QStringLiteral("9F279f5b");
    FinishChipResponse withScripts;
    withScripts.request = &request;
    withScripts.fromRawResponse(fncReply("000", "0", kEmv));
    EXPECT_EQ(withScripts.filteredEmvData[EmvTags::TAG_9F5B], QStringLiteral("0011223344"));

    // When the card data already holds 9F5B, its value EE is kept and the script results do not
    // replace it.
    FinishChipResponse cardSent;
    cardSent.request = &request;
    cardSent.fromRawResponse(fncReply("000", "0", kEmv + "9F5B01EE"));
    EXPECT_EQ(cardSent.filteredEmvData[EmvTags::TAG_9F5B], QStringLiteral("EE"));
}

// The lengths in the GEN form are nested: 004 counts the tag bytes, 013 covers "04", "004" and the
// 8 tag digits, and 018 adds the leading "04" and the 013 itself.
TEST(AbecsEmvData, RequestsInBothForms)
{
    GetEmvDataRequest request;
    request.tags = tagsOnly(QStringLiteral("9f279F36"));
    EXPECT_EQ(request.toRawRequest(true), tlvCommand("GED", {item(0x0004, QByteArray::fromHex("9F279F36"))}));
    EXPECT_EQ(request.toRawRequest(false), "GEN018" "04" "013" "04" "004" "9F279F36");
}

TEST(AbecsEmvData, RepliesInBothForms)
{
    GetEmvDataResponse tlv;
    tlv.fromRawResponse(tlvReply("GED", "000", {item(0x8054, QByteArray::fromHex(kEmv))}));
    EXPECT_EQ(tlv.result.code, 0);
    // Lower case matters in this comparison: values decoded from binary read as 00a1, while the
    // fixed GOC reply above gives 00A1 as it was sent.
    EXPECT_EQ(tlv.emvData[EmvTags::TAG_9F36], QStringLiteral("00a1"));

    // Card data in a refused reply is dropped, so emvData stays empty despite the item.
    GetEmvDataResponse refused;
    refused.fromRawResponse(tlvReply("GED", "011", {item(0x8054, QByteArray::fromHex(kEmv))}));
    EXPECT_EQ(refused.result.code, 11);
    EXPECT_TRUE(refused.emvData.empty());

    GetEmvDataResponse fixed;
    // 009 bytes are 18 digits; with their count they make 021, and with that length field 024.
    fixed.fromRawResponse("GEN000" "024" "021" "009" + kEmv);
    EXPECT_EQ(fixed.result.code, 0);
    EXPECT_EQ(fixed.emvData[EmvTags::TAG_9F27], QStringLiteral("80"));

    // Two replies too short to hold a status, then a complete reply to another command.
    for (const QByteArray &raw : {QByteArray("GEN"), QByteArray("GED0"), QByteArray("CNG000")}) {
        GetEmvDataResponse response;
        response.fromRawResponse(raw);
        EXPECT_EQ(response.result.code, -1) << raw.constData();
    }
}

TEST(AbecsChangeEmvParameter, RequestAndReply)
{
    ChangeEmvParameterRequest request;
    request.emvData.add(EmvTags::TAG_9F1A, QStringLiteral("0076"));
    request.emvData.add(EmvTags::TAG_5F2A, QStringLiteral("0986"));
    // "10" is the byte total of both entries, five each: two for the tag, one for the length 02
    // and two for the value. As text that is 20 digits, and with the "10" itself the block length
    // is 022. The entries are not ordered by tag number, since 9F1A precedes 5F2A.
    EXPECT_EQ(request.toRawRequest(true), "CNG022" "10" "9F1A020076" "5F2A020986");

    const struct
    {
        QByteArray raw;
        int status;
    } cases[] = {{"CNG000", 0}, {"CNG011", 11}, {"CNG", -1}, {"GEN000", -1}};
    // A missing status and a foreign ID both give -1. fromRawResponse returns the response, which
    // lets the check read the result in one expression.
    for (const auto &c : cases) {
        ChangeEmvParameterResponse response;
        EXPECT_EQ(response.fromRawResponse(c.raw).result.code, c.status) << c.raw.constData();
    }
}
