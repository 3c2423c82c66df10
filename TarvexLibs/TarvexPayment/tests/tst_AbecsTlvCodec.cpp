/*
 * Checks the codec that turns tagged items into ABECS bytes and back. Values go in with appendTag
 * or setTag and come out of serialize in ascending tag order, while parse fills the same tag store
 * from a reply or a command, with the reply's status kept under tag 0. Malformed input ends in a
 * status of -1 or in absent tags. The later tests cover masking, which must hide keys and card
 * data in rendered, logged and described commands without changing lengths.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

TEST(AbecsTlvCodec, RendersIdLengthAndItems)
{
    TLVCommand gtk(QStringLiteral("GTK"));
    gtk.appendTag(AbecsTag(0x0007), QByteArray("0111"));
    // The length 008 is 2 tag bytes + 2 length bytes + 4 value bytes. The size 14 is given because
    // the literal contains zero bytes, which would otherwise end it early. The literal is split
    // after \x04 because the digits behind it would be read as part of the hex escape.
    EXPECT_EQ(gtk.serialize(), QByteArray("GTK008\x00\x07\x00\x04" "0111", 14));
}

TEST(AbecsTlvCodec, ItemsGoInAscendingTagOrderAndRepeatInAppendOrder)
{
    // Appended as 20, 1B, 20, 0C and written as 0C, 1B, 20, 20. B stays ahead of C under the
    // shared tag, so repeated items such as list entries keep their sequence.
    TLVCommand command(QStringLiteral("MNU"));
    command.appendTag(AbecsTag(0x0020), QByteArray("B"));
    command.appendTag(AbecsTag(0x001B), QByteArray("T"));
    command.appendTag(AbecsTag(0x0020), QByteArray("C"));
    command.appendTag(AbecsTag(0x000C), QByteArray(1, '\x1E'));
    EXPECT_EQ(command.serialize(),
              tlvCommand("MNU", {item(0x000C, "\x1E"), item(0x001B, "T"), item(0x0020, "B"),
                                 item(0x0020, "C")}));
}

TEST(AbecsTlvCodec, AppendOverloads)
{
    TLVCommand command(QStringLiteral("XYZ"));
    // A list of tags becomes one value, not one item per tag. Here each takes two bytes, giving 80
    // 03 80 05, while 0x001E under 0x0002 below is written as the single byte 1E.
    command.appendTag(AbecsTag(0x0001), QList<AbecsTag>{AbecsTag(0x8003), AbecsTag(0x8005)});
    command.appendTag(AbecsTag(0x0002), QList<AbecsTag>{AbecsTag(0x001E)});
    // Numbers are stored as decimal text with their sign, and the second call adds a value rather
    // than replacing the first.
    command.appendTag(AbecsTag(0x0003), 5);
    command.appendTag(AbecsTag(0x0003), -3);
    command.appendTag(AbecsTag(0x0004), QList<QByteArray>{"a", "b"});
    EXPECT_EQ(command.getTag(AbecsTag(0x0001)), QList<QByteArray>{QByteArray("\x80\x03\x80\x05")});
    EXPECT_EQ(command.getTag(AbecsTag(0x0002)), QList<QByteArray>{QByteArray("\x1E")});
    EXPECT_EQ(command.getTag(AbecsTag(0x0003)), (QList<QByteArray>{"5", "-3"}));
    EXPECT_EQ(command.getTag(AbecsTag(0x0004)), (QList<QByteArray>{"a", "b"}));
    // Unlike appendTag, setTag drops the values already there: a and b are gone.
    command.setTag(AbecsTag(0x0004), {"z"});
    EXPECT_EQ(command.getTag(AbecsTag(0x0004)), QList<QByteArray>{"z"});
    // An absent tag reads as one empty value, so the first value can always be taken.
    EXPECT_EQ(command.getTag(AbecsTag(0x1234)), QList<QByteArray>{QByteArray()});
}

TEST(AbecsTlvCodec, TwoByteLengthsAndTags)
{
    TLVCommand command(QStringLiteral("MLR"));
    // 300 does not fit in one byte: it is 0x012C, so the length bytes are 01 2C. The header shows
    // 304 because the item's own four bytes count too.
    const QByteArray chunk(300, 'x');
    command.appendTag(AbecsTag(0x000F), chunk);
    const QByteArray bytes = command.serialize();
    EXPECT_EQ(bytes.left(6), "MLR304");
    EXPECT_EQ(bytes.mid(6, 4), QByteArray("\x00\x0F\x01\x2C", 4));
    EXPECT_EQ(bytes.mid(10), chunk);

    TLVCommand reply;
    // Both bytes of 0xABCD are above 0x7F, so a reader that treated them as signed characters
    // would build the wrong tag.
    reply.parse(tlvReply("XYZ", "000", {item(0xABCD, chunk)}));
    EXPECT_EQ(reply.getTag(AbecsTag(0xABCD)).first(), chunk);
}

TEST(AbecsTlvCodec, StatusUnderTagZeroRendersTheReplyForm)
{
    TLVCommand reply(QStringLiteral("GCD"));
    // The status is padded to three digits and placed before the length. It is not written as an
    // item and not counted: 006 covers only the 4 + 2 bytes of 0x804D.
    reply.appendTag(AbecsTag(0), QByteArray("5"));
    reply.appendTag(AbecsTag(0x804D), QByteArray("12"));
    EXPECT_EQ(reply.serialize(), QByteArray("GCD005006") + item(0x804D, "12"));
}

TEST(AbecsTlvCodec, ParsesReplyStatusAndItems)
{
    TLVCommand reply(QStringLiteral("GCD"));
    reply.parse(QByteArray("GCD000007") + item(0x804D, "123"));
    // The status is stored as a plain number, so 000 reads back as "0" and not as three digits.
    EXPECT_EQ(reply.getTag(AbecsTag(0)), QList<QByteArray>{"0"});
    EXPECT_EQ(reply.getTag(AbecsTag(0x804D)), QList<QByteArray>{"123"});
    EXPECT_EQ(reply.status(), 0);
    EXPECT_EQ(reply.commandId(), QStringLiteral("GCD")); // the reply does not change it
}

TEST(AbecsTlvCodec, StatusIsThreeDigitsOrNoValidReply)
{
    // The digit check is stricter than a plain number conversion, which would accept the leading
    // minus or blank in the last two rows. The ERR row shows that the status is read whatever the
    // id is.
    const struct
    {
        QByteArray raw;
        int status;
    } cases[] = {
        {"GCD013000", 13},
        {"GCD013", 13},       // a status-only answer (the link's abort answer) is valid
        {"ERR010000", 10},
        {"GCD999000", 999},
        {"GCD01", -1},        // cut inside the status
        {"GCD", -1},
        {"", -1},
        {"GCD0A0000", -1},
        {"GCD-01000", -1},
        {"GCD 13000", -1},
    };
    for (const auto &c : cases) {
        TLVCommand reply;
        reply.parse(c.raw);
        EXPECT_EQ(reply.status(), c.status) << c.raw.constData();
        // Tag 0 holds exactly one value after every parse, failed ones included, so callers can
        // read it without checking first.
        EXPECT_EQ(reply.getTag(AbecsTag(0)).size(), 1) << c.raw.constData();
    }
}

TEST(AbecsTlvCodec, LengthsBeyondTheDataReadOnlyWhatIsThere)
{
    // Declared items length larger than the data: one item, nothing invented after it.
    TLVCommand longer;
    // The header promises 50 bytes, but only the 6 of one item follow.
    longer.parse(QByteArray("GCD000050") + item(0x804D, "12"));
    EXPECT_EQ(longer.getTag(AbecsTag(0x804D)), QList<QByteArray>{"12"});
    EXPECT_EQ(longer.getTag(AbecsTag(0)), QList<QByteArray>{"0"});

    // A value cut short keeps the bytes that came.
    TLVCommand cut;
    // The item claims 9 bytes and 3 arrive: 9 header bytes + 4 + 3 make the size 16. The literal
    // is split before abc because those letters are hex digits and would extend the escape.
    cut.parse(QByteArray("GCD000010\x80\x4D\x00\x09" "abc", 16));
    EXPECT_EQ(cut.getTag(AbecsTag(0x804D)), QList<QByteArray>{"abc"});

    // Bytes after the declared length are not items.
    TLVCommand after;
    // 006 ends exactly after the first item (4 + 2 bytes), so 0x8052 lies outside and reads as
    // absent.
    after.parse(QByteArray("GCD000006") + item(0x804D, "12") + item(0x8052, "9"));
    EXPECT_EQ(after.getTag(AbecsTag(0x8052)), QList<QByteArray>{QByteArray()});

    // A length that is not three digits carries no items.
    TLVCommand garbled;
    garbled.parse(QByteArray("GCD0000x6") + item(0x804D, "12"));
    EXPECT_EQ(garbled.getTag(AbecsTag(0x804D)), QList<QByteArray>{QByteArray()});
    // The status stands before the length and is judged separately, so a bad length does not turn
    // the reply into a failed one.
    EXPECT_EQ(garbled.status(), 0);
}

TEST(AbecsTlvCodec, ParsesACommandWithItsId)
{
    TLVCommand request;
    // With the first flag set, the bytes are read as a command: the id is taken over, and no
    // status is expected between id and length.
    request.parse(tlvCommand("GTK", {item(0x0007, "0111")}), true, false);
    EXPECT_EQ(request.commandId(), QStringLiteral("GTK"));
    EXPECT_EQ(request.getTag(AbecsTag(0x0007)), QList<QByteArray>{"0111"});
    EXPECT_EQ(request.getTag(AbecsTag(0)), QList<QByteArray>{QByteArray()}); // no status

    TLVCommand masked;
    // The second flag masks values while they are read, so the working key never enters the object
    // in clear. The key index is no secret and stays readable.
    masked.parse(tlvCommand("EBX", {item(0x000A, "KEYBYTES"), item(0x0009, "03")}), true, true);
    EXPECT_EQ(masked.getTag(SPE_WKENC).first(), QByteArray(8, '*'));
    EXPECT_EQ(masked.getTag(SPE_KEYIDX).first(), "03");
}

TEST(AbecsTlvCodec, MaskedValuesHideSecretsAndCardData)
{
    // Masking keeps one output character for each input byte. A card number keeps its first six
    // and last four digits, so 4761739001010010 becomes 476173******0010, and binary values become
    // asterisks as well.
    const struct
    {
        quint16 tag;
        QByteArray value;
        QString shown;
    } cases[] = {
        {0x0013, "000000001000", QStringLiteral("000000001000")},   // amount: clear
        {0x8052, "4761739001010010", QStringLiteral("476173******0010")},
        {0x000A, "\x01\x02\x03\x04", QStringLiteral("****")},       // working key
        {0x000F, "\x11\x22\x33", QStringLiteral("***")},            // data to encrypt
        {0x804D, "12345678901", QStringLiteral("***********")},     // typed data
        {0x8045, "4761=301", QStringLiteral("********")},            // track 2
        {0x8057, "PINBLOCK", QStringLiteral("********")},
        {0x8055, "JOAO DA SILVA", QStringLiteral("*************")},
        {0x805D, "301231", QStringLiteral("******")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TLVCommand::maskedValue(AbecsTag(c.tag), c.value), c.shown) << c.tag;

    // EMV data: the tags only, never the values (the PAN in 5A included).
    const QByteArray emv = QByteArray::fromHex("5A0847617390010100109F2701805F2002414E");
    const QString shown = TLVCommand::maskedValue(AbecsTag(0x8054), emv);
    EXPECT_TRUE(shown.contains(QStringLiteral("5A 9F27 5F20"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("4761"))) << shown.toStdString();
}

TEST(AbecsTlvCodec, MaskedRenderingKeepsRealLengths)
{
    TLVCommand command(QStringLiteral("GCX"));
    command.appendTag(AbecsTag(0x8052), QByteArray("4761739001010010"));
    const QByteArray masked = command.serialize(true);
    // The masked number is still 16 characters long, so both length fields agree with those of the
    // real command.
    EXPECT_EQ(masked, tlvCommand("GCX", {item(0x8052, "476173******0010")}));
}

TEST(AbecsTlvCodec, DebugLogOfACommandNeverShowsTheWorkingKeyOrData)
{
    const QByteArray key = QByteArray::fromHex("0123456789ABCDEFFEDCBA9876543210");
    const QByteArray data = QByteArray::fromHex("4761739001010010");
    // Capture starts before the command is built, so anything logged while appending is checked
    // too.
    abecstest::LogCapture log;
    TLVCommand ebx(QStringLiteral("EBX"));
    ebx.appendTag(SPE_WKENC, key);
    ebx.appendTag(AbecsTag(0x000F), data);
    // False asks for the real bytes to send, so this proves that the log is masked even when the
    // output is not. The returned bytes are not needed here.
    ebx.serialize(false);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Command Request: EBX")));
    EXPECT_FALSE(text.contains(QString::fromLatin1(key.toHex(' ')), Qt::CaseInsensitive));
    // The short prefixes also catch a log that shows only the start of a value, which the
    // full-length check above would miss.
    EXPECT_FALSE(text.contains(QStringLiteral("01 23 45")));
    EXPECT_FALSE(text.contains(QStringLiteral("47 61 73")));
}

TEST(AbecsTlvCodec, DescribeNamesTagsOnly)
{
    TLVCommand gox(QStringLiteral("GOX"));
    gox.appendTag(SPE_WKENC, QByteArray("secretkey"));
    gox.appendTag(SPE_ACQREF, QByteArray("01"));
    // 25 is the whole command: 3 id + 3 length + (4 + 9) + (4 + 2). The value "secretkey" must not
    // appear, only its tag.
    EXPECT_EQ(gox.describe(), QStringLiteral("GOX, 25 bytes, tags 000A 0010"));
    EXPECT_EQ(gox.serialize().size(), 25);
}
