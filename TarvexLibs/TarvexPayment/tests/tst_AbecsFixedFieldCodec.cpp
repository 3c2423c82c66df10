/*
 * Pins down how a command layout declared with ABECS_FIELD is written to and read from
 * fixed-position text. Each field has a format of a letter and a width; "_" takes the width and
 * "*" the repeat count from the field before it, so declaration order matters. serialize() renders
 * the fields in that order, and parse() cuts the reply in the same order after checking its ID.
 * Small layouts isolate one rule each, and real commands cover IDs, lengths and inherited fields.
 * The layouts use Q_OBJECT inside a source file, which is why the generated .moc file is included
 * at the end.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Small layouts that put one format behind a length or count field.
class LengthThenHex : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(LEN, "N1")
    ABECS_FIELD(VAL, "H_6")
};

// TAIL comes after the repeated field to show where that field ends: a wrong item total would
// shift it.
class CountThenNumbers : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CNT, "N2")
    ABECS_FIELD(ITEMS, "N4*")
    ABECS_FIELD(TAIL, "A2")
};

// Text counterpart of the layout above; it matters for a count of zero, where text is cut and
// numbers are not.
class CountThenTexts : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(CNT, "N1")
    ABECS_FIELD(ITEMS, "A2*")
};

class ReplyWithBytes : public AbstractAbecsCommand
{
    Q_OBJECT
    ABECS_FIELD(RSP_ID, "A3")
    ABECS_FIELD(RSP_STAT, "N3")
    ABECS_FIELD(DATLEN, "N3")
    ABECS_FIELD(DAT, "H_512")
    ABECS_FIELD(PADDED, "A5")
    ABECS_FIELD(EMPTY, "N")
public:
    // Presets the ID that the XYZ replies below carry. A layout rejects a reply with a different
    // ID, as the OPN case shows.
    ReplyWithBytes() { setRSP_ID(QStringLiteral("XYZ")); }
};

// One row of the conversion table. The value is UTF-8 as in the source, and the rendered bytes are
// Latin-1.
struct ConvertCase
{
    const char *format;
    QByteArray value;
    QByteArray rendered;
};

} // namespace

TEST(AbecsFixedFieldCodec, ConvertRendersEachFormat)
{
    const QByteArray tenChars = "ABCDEFGHIJ";
    const ConvertCase cases[] = {
        {"N3", "5", "005"},
        {"N3", "", "000"},
        {"N3", "12345", "12345"},          // numbers are never cut
        {"A3", "ABCDE", "ABC"},            // alphanumeric is cut ...
        {"A3", "AB", "AB "},               // ... and space-filled
        {"A0", "XY", ""},
        {"S32", tenChars, tenChars + QByteArray(22, ' ')},
        {"S4", "ção", "\xE7\xE3o "},       // display text goes out in Latin-1
        {"S2", "€", "? "},                 // outside Latin-1
        {"S2", "ABCD", "ABCD"},            // display text is not cut
        {"H3", "123456", "123456"},
        {"H3", "01", "001"},
        {"X2", "7", "07"},                 // any other letter is numeric-like
        {"", "7", "7"},
    };
    // convert() gets its format as an argument, so any layout would serve and this one's own
    // fields play no part.
    LengthThenHex codec;
    for (const ConvertCase &c : cases) {
        // Padding counts characters, not UTF-8 bytes: "ção" has three characters, so S4 adds one
        // space and the result is four Latin-1 bytes.
        EXPECT_EQ(codec.convert(c.value, QString::fromLatin1(c.format)).toLatin1(), c.rendered)
            << c.format << " " << c.value.constData();
    }
}

// LEN is 3, so VAL is rendered as if its format were H3: "01" is zero-filled to "001", while the
// longer "123456" passes uncut.
TEST(AbecsFixedFieldCodec, UnderscoreTakesWidthFromPreviousField)
{
    LengthThenHex layout;
    layout.setLEN(3);
    layout.setVAL(QStringLiteral("123456"));
    EXPECT_EQ(layout.serialize(), "3123456");
    layout.setVAL(QStringLiteral("01"));
    EXPECT_EQ(layout.serialize(), "3001");
}

// With CNT 2 and N4 the items take 2 x 4 = 8 characters. A count of 0 makes the width 0, yet
// numbers are not cut, so all eight digits still go out after "00". Text is cut to that width,
// which leaves just the count "0".
TEST(AbecsFixedFieldCodec, StarRepeatsByPreviousCount)
{
    CountThenNumbers numbers;
    numbers.setCNT(2);
    numbers.setITEMS(QStringLiteral("12345678"));
    numbers.setTAIL(QStringLiteral("Z"));
    EXPECT_EQ(numbers.serialize(), "0212345678Z ");
    numbers.setCNT(0);
    EXPECT_EQ(numbers.serialize(), "0012345678Z ");

    CountThenTexts texts;
    texts.setCNT(0);
    texts.setITEMS(QStringLiteral("XY"));
    EXPECT_EQ(texts.serialize(), "0");

    // Parsing reads count times item width.
    CountThenNumbers parsed;
    // The 8 characters after "02" go to ITEMS and the next two to TAIL; the surplus "rest" does
    // not make parse() fail.
    EXPECT_TRUE(parsed.parse(QStringLiteral("0212345678ZZrest")));
    EXPECT_EQ(parsed.ITEMS(), QStringLiteral("12345678"));
    EXPECT_EQ(parsed.TAIL(), QStringLiteral("ZZ"));
}

// Only the message is set; the ID and the length 032 come from the layout. 3 + 3 + 32 gives 38
// bytes.
TEST(AbecsFixedFieldCodec, CloseRendersIdLengthAndMessage)
{
    CloseObsoleteCommandRequest layout;
    layout.setCLO_MSG(QString(32, u'M'));
    const QByteArray bytes = layout.serialize();
    EXPECT_EQ(bytes.size(), 38);
    EXPECT_EQ(bytes, "CLO032" + QByteArray(32, 'M'));
}

// ERR is accepted in place of the expected ID and then shows in RSP_ID, so a true result from
// parse() does not prove that the command succeeded. A foreign ID such as CLO stops parsing before
// the status is stored.
TEST(AbecsFixedFieldCodec, ParseChecksTheReplyId)
{
    OpenAbecsCommandResponse open;
    EXPECT_TRUE(open.parse(QStringLiteral("OPN000")));
    EXPECT_EQ(open.RSP_ID(), QStringLiteral("OPN"));
    EXPECT_EQ(open.RSP_STAT(), QStringLiteral("000"));

    OpenAbecsCommandResponse other;
    EXPECT_FALSE(other.parse(QStringLiteral("CLO000")));
    EXPECT_TRUE(other.RSP_STAT().isEmpty());

    OpenAbecsCommandResponse error;
    EXPECT_TRUE(error.parse(QStringLiteral("ERR010")));
    EXPECT_EQ(error.RSP_ID(), QStringLiteral("ERR"));
    EXPECT_EQ(error.RSP_STAT(), QStringLiteral("010"));
}

TEST(AbecsFixedFieldCodec, ParseWidthsTrimAndShortReplies)
{
    ReplyWithBytes full;
    const QString hex32 = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    // After the 32 digits PADDED takes five characters, "  12 ", and drops the spaces on both
    // sides.
    EXPECT_TRUE(full.parse(QStringLiteral("XYZ000016") + hex32 + QStringLiteral("  12 ignored")));
    EXPECT_EQ(full.DAT(), hex32);           // H_ counts bytes: 16 bytes, 32 digits
    EXPECT_EQ(full.PADDED(), QStringLiteral("12"));
    EXPECT_TRUE(full.EMPTY().isEmpty());    // a letter alone reads nothing

    // A reply that ends early still parses, and the fields it does not reach stay empty. Callers
    // have to check for an empty status themselves.
    ReplyWithBytes idOnly;
    EXPECT_TRUE(idOnly.parse(QStringLiteral("XYZ")));
    EXPECT_TRUE(idOnly.RSP_STAT().isEmpty());
    EXPECT_TRUE(idOnly.DAT().isEmpty());

    // A length field beyond the reply or beyond reason never reads outside the text.
    ReplyWithBytes huge;
    // 999 bytes would need 1998 digits; the field takes the two that are left.
    EXPECT_TRUE(huge.parse(QStringLiteral("XYZ000999AB")));
    EXPECT_EQ(huge.DAT(), QStringLiteral("AB"));
    ReplyWithBytes negative;
    // A length of -10 reads nothing and does not move the position back, so PADDED starts right
    // after it.
    EXPECT_TRUE(negative.parse(QStringLiteral("XYZ000-10ABCDE")));
    EXPECT_TRUE(negative.DAT().isEmpty());
    EXPECT_EQ(negative.PADDED(), QStringLiteral("ABCDE"));
}

// Fields have no names on the wire, just positions, so an extended reply must list the inherited
// ID, status and length ahead of its own fields.
TEST(AbecsFixedFieldCodec, ExtendedLayoutsListBaseFieldsFirst)
{
    CheckEventResponseForKeyEvent key;
    QList<QByteArray> names;
    for (const auto &field : key.fields())
        names << field.name;
    EXPECT_EQ(names, (QList<QByteArray>{"RSP_ID", "RSP_STAT", "RSP_LEN1", "CKE_EVENT", "CKE_KEYCODE"}));
    EXPECT_EQ(key.RSP_ID(), QStringLiteral("CKE"));
}

TEST(AbecsFixedFieldCodec, AccessorsByNameAndNumber)
{
    CountThenNumbers layout;
    EXPECT_TRUE(layout.setFieldValue("TAIL", QStringLiteral("AB")));
    EXPECT_EQ(layout.fieldValue("TAIL"), QStringLiteral("AB"));
    EXPECT_FALSE(layout.setFieldValue("NO_SUCH_FIELD", QStringLiteral("x")));
    // The cast selects the numeric setter. The value is stored unpadded as "-7"; the field width
    // is applied when the layout is rendered.
    layout.setCNT(qlonglong(-7));
    EXPECT_EQ(layout.CNT(), QStringLiteral("-7"));
}

// Text that is too long would be cut without notice when rendered, so this check lets a caller
// find it beforehand. "12" fits CNT, which makes TAIL the first field reported.
TEST(AbecsFixedFieldCodec, OversizedFieldNamesTheFirstValueThatDoesNotFit)
{
    CountThenNumbers layout;
    layout.setCNT(QStringLiteral("12"));
    layout.setTAIL(QStringLiteral("ABC"));
    EXPECT_EQ(layout.oversizedField(), QStringLiteral("TAIL: 3 characters, field holds 2"));
    // The argument limits the check to the first two fields, so TAIL is left out although it is
    // still too long.
    EXPECT_TRUE(layout.oversizedField(2).isEmpty()); // ITEMS repeats and is not checked
    layout.setTAIL(QStringLiteral("AB"));
    EXPECT_TRUE(layout.oversizedField().isEmpty());
}

// The size is 38 even though the message has six characters, because the field is padded to 32.
// The text names the fields without their contents, so it can go into a log.
TEST(AbecsFixedFieldCodec, DescribeShowsNoValues)
{
    CloseObsoleteCommandRequest layout;
    layout.setCLO_MSG(QStringLiteral("SECRET"));
    const QString text = layout.describe(layout.serialize());
    EXPECT_EQ(text, QStringLiteral("CLO, 38 bytes, fields CMD_ID CMD_LEN1 CLO_MSG"));
}

#include "tst_AbecsFixedFieldCodec.moc"
