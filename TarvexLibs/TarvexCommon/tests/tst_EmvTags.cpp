/*
 * Runs EmvTags on hexadecimal text: tables of input and expected output cover reading
 * tag-length-value data, reading bare tag lists and writing elements back, followed by tests of
 * editing, lookup and equality. Parsing yields an ordered set of tags with values plus, in some
 * cases, an unread remainder that is written after them. Since the remainder is not among the
 * tags, the tests compare the serialized text as well as the items. Serializing with true masks
 * sensitive values, with false it writes them in full.
 */
#include "TarvexCommon/EmvTags/EmvTags.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

using tarvex::EmvTags;

namespace tarvex {
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of EmvTags. It prints unmasked text, otherwise two objects differing in a masked digit would
// look equal in a failure message.
void PrintTo(const EmvTags &tags, std::ostream *os)
{
    *os << tags.serialize(false).toStdString();
}
} // namespace tarvex

namespace {

using Items = std::vector<std::pair<int, QString>>;

// Lists tags and values in the order the object holds them, so comparing two results also checks
// order. A remainder does not appear here.
Items itemsOf(const EmvTags &tags)
{
    Items items;
    for (const EmvTags::EmvTagsCode tag : tags.tagList())
        items.emplace_back(tag, tags[tag]);
    return items;
}

// Counts characters, not bytes: 256 characters make a 128-byte value. The digits cycle, so 18
// gives "0123456789ABCDEF01", and a value cut short or shifted by a digit or two no longer
// matches. An odd count is allowed and is used to test padding.
QString hexOfLength(int characters)
{
    QString value;
    for (int i = 0; i < characters; ++i)
        value += QLatin1Char("0123456789ABCDEF"[i % 16]);
    return value;
}

// One input with its three expected results. Because an empty maskedSerialized means "same as
// serialized", a row cannot expect an empty masked text beside a non-empty plain one.
struct ParseCase
{
    const char *name;
    QString input;
    Items items;
    QString serialized;       // without masking
    QString maskedSerialized; // empty: same as serialized
};

TEST(EmvTagsParse, TlvTable)
{
    // These sizes sit around the changes in length encoding. 127 bytes fit the short form (7F),
    // 128 need one extra length byte (8180), and 256 need two (820100).
    const QString long128 = hexOfLength(256);
    const QString long127 = hexOfLength(254);
    const QString long256 = hexOfLength(512);
    // In "9F2701809F360200A1", tag 9F27 has length 01 and value 80, then 9F36 has length 02 and
    // value 00A1. An unknown tag with a complete, non-empty value ends the reading, and everything
    // from there on, including padding just before it, becomes the remainder: "DF0101AA820112"
    // yields no items although 82 is known. An empty unknown item is stepped over instead, and one
    // that runs past the end leaves no remainder. Known items cut short are dropped while those
    // before them stay. The length FFFFFFFF must be refused without overflowing the position.
    const ParseCase cases[] = {
        {"two-byte tags in order", QStringLiteral("9F2701809F360200A1"),
         {{0x9F27, "80"}, {0x9F36, "00A1"}}, QStringLiteral("9F2701809F360200A1"), {}},
        {"zero padding skipped", QStringLiteral("000057024761"), {{0x57, "4761"}},
         QStringLiteral("57024761"), QStringLiteral("5702****")},
        {"non-hex pair reads as padding", QStringLiteral("ZZ57024761"), {{0x57, "4761"}},
         QStringLiteral("57024761"), QStringLiteral("5702****")},
        {"unknown tag first keeps the whole text", QStringLiteral("DF0101AA820112"), {},
         QStringLiteral("DF0101AA820112"), QString(14, QLatin1Char('*'))},
        {"empty unknown item is skipped", QStringLiteral("DF0100820112"), {{0x82, "12"}},
         QStringLiteral("820112"), {}},
        {"unknown item running past the end sets no remainder", QStringLiteral("9F270180DF0105AA"),
         {{0x9F27, "80"}}, QStringLiteral("9F270180"), {}},
        {"remainder after a known tag", QStringLiteral("9F270180DF0101AA"), {{0x9F27, "80"}},
         QStringLiteral("9F270180DF0101AA"), QStringLiteral("9F270180********")},
        {"padding before an unknown tag stays with it", QStringLiteral("9F2701800000DF0101AA"),
         {{0x9F27, "80"}}, QStringLiteral("9F2701800000DF0101AA"),
         QStringLiteral("9F270180") + QString(12, QLatin1Char('*'))},
        {"lower case: values kept, known part upper-cased, remainder as it came",
         QStringLiteral("9f2701ab57021234df0101aa"), {{0x9F27, "ab"}, {0x57, "1234"}},
         QStringLiteral("9F2701AB57021234df0101aa"),
         QStringLiteral("9F2701AB5702****") + QString(8, QLatin1Char('*'))},
        {"zero length skipped", QStringLiteral("9F2700820112"), {{0x82, "12"}},
         QStringLiteral("820112"), {}},
        {"value shorter than its length", QStringLiteral("9F2702AB"), {}, QString(), {}},
        {"text ends after the tag", QStringLiteral("9F27"), {}, QString(), {}},
        {"text ends inside a multi-byte tag", QStringLiteral("8201129F"), {{0x82, "12"}},
         QStringLiteral("820112"), {}},
        {"text ends inside a three-byte tag", QStringLiteral("DF81"), {}, QString(), {}},
        {"odd trailing character", QStringLiteral("570247610"), {{0x57, "4761"}},
         QStringLiteral("57024761"), QStringLiteral("5702****")},
        {"three-byte tag", QStringLiteral("DF812001AA"), {{0xDF8120, "AA"}},
         QStringLiteral("DF812001AA"), {}},
        {"tag of more than four bytes is unknown", QStringLiteral("DF8181818181010101"), {},
         QStringLiteral("DF8181818181010101"), QString(18, QLatin1Char('*'))},
        {"long form, one length byte", QStringLiteral("9F108180") + long128,
         {{0x9F10, long128}}, QStringLiteral("9F108180") + long128, {}},
        {"127 bytes use the short form", QStringLiteral("9F107F") + long127,
         {{0x9F10, long127}}, QStringLiteral("9F107F") + long127, {}},
        {"long form, two length bytes", QStringLiteral("9F10820100") + long256,
         {{0x9F10, long256}}, QStringLiteral("9F10820100") + long256, {}},
        {"long form running past the end", QStringLiteral("9F108180AB"), {}, QString(), {}},
        {"length bytes missing", QStringLiteral("9F1082"), {}, QString(), {}},
        {"huge long-form length", QStringLiteral("9F1084FFFFFFFFAB"), {}, QString(), {}},
        {"empty long form", QStringLiteral("9F1080820112"), {{0x82, "12"}},
         QStringLiteral("820112"), {}},
        {"track data masked among others",
         QStringLiteral("5A0841111111111111119F1F023132"),
         {{0x5A, "4111111111111111"}, {0x9F1F, "3132"}},
         QStringLiteral("5A0841111111111111119F1F023132"),
         QStringLiteral("5A08411111******11119F1F02****")},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor reads its text as tag-length-value data; bare tag lists need parse()
        // with true.
        const EmvTags tags(c.input);
        EXPECT_EQ(itemsOf(tags), c.items);
        EXPECT_EQ(tags.serialize(false), c.serialized);
        // Tags and lengths stay readable while values are masked. Tag 57 is hidden completely,
        // whereas 5A keeps its first six and last four digits: 4111111111111111 becomes
        // 411111******1111. A remainder is starred from its first character, tag included, so
        // DF0101AA turns into eight stars.
        EXPECT_EQ(tags.serialize(true),
                  c.maskedSerialized.isEmpty() ? c.serialized : c.maskedSerialized);
        // Reading the written text again gives the same text.
        EXPECT_EQ(EmvTags(tags.serialize(false)).serialize(false), c.serialized);
    }
}

TEST(EmvTagsParse, TagsOnlyTable)
{
    // Here the text holds tags with no lengths or values between them. The first byte tells how
    // long a tag is, so "9F279F3657" splits into 9F27, 9F36 and 57. An unknown tag stops the
    // reading, and the known 57 behind DF01 is not listed.
    const struct
    {
        const char *name;
        QString input;
        QStringList tags;
    } cases[] = {
        {"plain list", QStringLiteral("9F279F3657"), {"9F27", "9F36", "57"}},
        {"padding skipped", QStringLiteral("009F2700"), {"9F27"}},
        {"single-byte tag at the end", QStringLiteral("9F2657"), {"9F26", "57"}},
        {"incomplete tag at the end dropped", QStringLiteral("579F"), {"57"}},
        {"incomplete three-byte tag dropped", QStringLiteral("57DF81"), {"57"}},
        {"unknown tag ends the list", QStringLiteral("9F27DF0157"), {"9F27"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmvTags tags;
        tags.parse(c.input, true);
        EXPECT_EQ(tags.tagStringList(), c.tags);
        // Tags read from a bare list are present but have no value.
        for (const EmvTags::EmvTagsCode tag : tags.tagList())
            EXPECT_TRUE(tags[tag].isEmpty());
    }

    EmvTags list;
    list.parse(QStringLiteral("9F27DF0157"), true);
    // A tag without a value is written with length 00, giving 9F2700, and the unread DF0157
    // follows unchanged.
    EXPECT_EQ(list.serialize(false), QStringLiteral("9F2700DF0157"));
}

TEST(EmvTagsParse, ParsingAgainKeepsPlacesAndReplacesValues)
{
    EmvTags tags(QStringLiteral("9F270180DF0101AA"));
    // Parsing adds to what is already held. 9F27 keeps its first place although it comes second in
    // this text, and its value changes from 80 to 40; 57 is new and goes to the end.
    tags.parse(QStringLiteral("570247619F270140"), false);
    EXPECT_EQ(itemsOf(tags), (Items{{0x9F27, "40"}, {0x57, "4761"}}));
    // The remainder belongs to the last parse only.
    EXPECT_EQ(tags.serialize(false), QStringLiteral("9F27014057024761"));
}

TEST(EmvTagsSerialize, ElementLayout)
{
    // Elements come out in the order they were added, with the length worked out from the value.
    EmvTags tags;
    tags.add(EmvTags::TAG_9F27, QStringLiteral("80"));
    tags.add(EmvTags::TAG_57, QStringLiteral("4761"));
    EXPECT_EQ(tags.serialize(false), QStringLiteral("9F27018057024761"));
    EXPECT_EQ(tags.serialize(true), QStringLiteral("9F2701805702****"));

    // The length counts bytes, so an odd number of digits gets a leading zero: ABC becomes 0ABC
    // with length 02, and 255 digits become 128 bytes with length 8180. The tag is written in
    // whole bytes as well, so 0x05 gives "05". An empty value is written as length 00, even though
    // such an element is skipped when read back.
    const struct
    {
        int tag;
        QString value;
        QString expected;
    } cases[] = {
        {0x9F10, QStringLiteral("ABC"), QStringLiteral("9F10020ABC")},
        {0x9F10, QStringLiteral("ab"), QStringLiteral("9F1001AB")},
        {0x9F10, QString(), QStringLiteral("9F1000")},
        {0x05, QStringLiteral("12"), QStringLiteral("050112")},
        {0xDF9F0D, QStringLiteral("12"), QStringLiteral("DF9F0D0112")},
        {0x9F10, hexOfLength(255), QStringLiteral("9F1081800") + hexOfLength(255)},
        {0x9F10, hexOfLength(510), QStringLiteral("9F1081FF") + hexOfLength(510)},
        {0x9F10, hexOfLength(512), QStringLiteral("9F10820100") + hexOfLength(512)},
        // A garbled value keeps its length: only ASCII letters are put in upper case ("ß" would
        // otherwise become "SS" and no longer match the length byte).
        {0x9F10, QStringLiteral("a\u00DF\u00FF1"), QStringLiteral("9F1002A\u00DF\u00FF1")},
    };
    for (const auto &c : cases) {
        // Traces the size instead of the value, which can be 512 characters long.
        SCOPED_TRACE(c.value.size());
        EmvTags single;
        // The cast lets the table use plain numbers, whether or not the enumeration has a name for
        // them.
        single.add(static_cast<EmvTags::EmvTagsCode>(c.tag), c.value);
        EXPECT_EQ(single.serialize(false), c.expected);
    }
}

TEST(EmvTagsAccess, AddRemoveAndLookups)
{
    EmvTags tags(QStringLiteral("9F2701809F360200A157024761"));
    ASSERT_FALSE(tags.empty());

    // Adding a tag that is already held replaces its value in place, so 9F36 stays second. DF01 is
    // accepted by number and appended, although parsing a text would treat it as unknown.
    tags.add(EmvTags::TAG_9F36, QStringLiteral("0001"));
    tags.add(static_cast<EmvTags::EmvTagsCode>(0xDF01), QStringLiteral("AA"));
    EXPECT_EQ(tags.tagStringList(), (QStringList{"9F27", "9F36", "57", "DF01"}));
    EXPECT_EQ(tags[EmvTags::TAG_9F36], QStringLiteral("0001"));

    // An independent copy to compare with: the removals that follow find nothing to remove and
    // must leave tags, values and order as they were.
    const EmvTags before = tags;
    tags.remove(EmvTags::TAG_5A); // absent
    tags.remove(QStringLiteral("DF70")); // known, absent
    tags.remove(QStringLiteral("xyz"));
    EXPECT_EQ(tags, before);
    // A text names only known tags, so DF01 added by hand stays.
    tags.remove(QStringLiteral("DF01"));
    EXPECT_EQ(tags, before);

    // The text form ignores case, and removing by text or by code leaves the other tags in their
    // order.
    tags.remove(QStringLiteral("9f36"));
    tags.remove(EmvTags::TAG_57);
    EXPECT_EQ(tags.tagStringList(), (QStringList{"9F27", "DF01"}));
    // Looking up a tag that is not held gives an empty text.
    EXPECT_TRUE(tags[EmvTags::TAG_57].isEmpty());
    EXPECT_NE(tags, before);

    EXPECT_EQ(tags.tagFromString(QStringLiteral("9f27")), EmvTags::TAG_9F27);
    EXPECT_EQ(tags.tagFromString(QStringLiteral("DF9F0F")), EmvTags::TAG_DF9F0F);
    // DF01 is in the object at this point and is still undefined, so the lookup goes by the known
    // tags and not by the contents.
    EXPECT_EQ(tags.tagFromString(QStringLiteral("DF01")), EmvTags::UNDEFINED);
    // The text must be bare hexadecimal digits; a "0x" prefix makes it unknown.
    EXPECT_EQ(tags.tagFromString(QStringLiteral("0x9F27")), EmvTags::UNDEFINED);
    EXPECT_EQ(tags.tagFromString(QString()), EmvTags::UNDEFINED);

    EXPECT_TRUE(EmvTags().empty());
    // An empty input is valid: nothing is held, and there is nothing to mask.
    EXPECT_TRUE(EmvTags(QString()).serialize(true).isEmpty());
}

TEST(EmvTagsAccess, EqualityComparesOrderValuesAndRemainder)
{
    // The three unequal objects below each differ from this one in a single respect: the order of
    // the tags, the value of 9F27 (40 instead of 80), and an added remainder. The last has the
    // same tags and values, so comparing those alone would call it equal.
    const EmvTags a(QStringLiteral("9F27018057024761"));
    EXPECT_EQ(a, EmvTags(QStringLiteral("9F27018057024761")));
    EXPECT_NE(a, EmvTags(QStringLiteral("570247619F270180")));
    EXPECT_NE(a, EmvTags(QStringLiteral("9F27014057024761")));
    EXPECT_NE(a, EmvTags(QStringLiteral("9F27018057024761DF0101AA")));
}

} // namespace
