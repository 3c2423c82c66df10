/*
 * Pins down, byte for byte, what the exchange files look like and how they read back. The helpers
 * build a map in one expression and pass it through a real temporary file, so the encoding and
 * line ends that reach the disk are part of what is checked. Tables of cases cover writing and
 * reading separately. Further tests join both directions, where merged entries for one field come
 * back as a single entry, and check the map helpers that append, replace and register.
 */
#include "TarvexZevoroFormat/ZevoroMap.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QFile>
#include <QMetaType>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <ostream>

// Readable failures: the map as "field: [values]" entries (found by argument-dependent lookup in
// the global namespace of the Qt container).
void PrintTo(const QMultiMap<int, QStringList> &map, std::ostream *os)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << it.key() << ": [" << it.value().join(QStringLiteral("|")).toStdString() << "] ";
}

namespace {

using tarvex::zevoro::ZevoroMap;
using tarvex::zevoro::ZevoroSerializer;

// Writes through a real file, as the exchange does, and returns the file's bytes.
QByteArray writtenBytes(const ZevoroMap &map)
{
    // The directory goes away with this object, so the bytes are read into memory before the
    // function returns.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("zevoro.001")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_TRUE(ZevoroSerializer::write(map, file));
    // Closing flushes the buffered bytes, and the same object can then be opened again for reading
    // from the start.
    file.close();
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Puts raw bytes on disk and parses them. The file is opened without the text flag, so a "\r\n" in
// a case reaches the parser on any platform exactly as written.
ZevoroMap readBytes(const QByteArray &bytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("zevoro.001")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return ZevoroSerializer::read(file);
}

// Builds a map from field and value-list pairs. Entries come out sorted by field whatever order
// they are given in, so {29, ...} before {12, ...} makes no difference. A field given twice would
// yield two entries, the later one first.
ZevoroMap mapOf(std::initializer_list<std::pair<int, QStringList>> entries)
{
    ZevoroMap map;
    for (const auto &[field, values] : entries)
        map.insert(field, values);
    return map;
}

// One map and the exact file content expected for it. The name is printed on a mismatch, as all
// cases share one assertion.
struct WriteCase
{
    const char *name;
    ZevoroMap map;
    QByteArray bytes;
};

TEST(ZevoroSerializerWrite, GoldenBytes)
{
    // Field 29 numbers its values from 001, while the single values of the other fields here carry
    // index 000. A skipped empty value uses up no index: {"", "x"} gives 029-001 for "x". Two
    // quote characters are not an empty value and get a line. Every control character becomes one
    // blank, so "\r\n" leaves two, and the text after it stays on the line of field 030 instead of
    // forming a 009 line.
    const WriteCase cases[] = {
        {"sale request", mapOf({{0, {"CRT"}}, {1, {"123"}}, {3, {"1000"}}}),
         "000-000 = CRT\n001-000 = 123\n003-000 = 1000\n999-999 = 0\n"},
        {"own end line", mapOf({{0, {"ATV"}}, {999, {"0"}}}), "000-000 = ATV\n999-999 = 0\n"},
        {"end field without values", mapOf({{0, {"ATV"}}, {999, {}}}), "000-000 = ATV\n"},
        {"empty value skipped, index counts written values",
         mapOf({{29, {"", "x"}}, {12, {""}}}), "029-001 = x\n999-999 = 0\n"},
        {"list field", mapOf({{29, {"\"a\"", "\"\"", "\"b\""}}}),
         "029-001 = \"a\"\n029-002 = \"\"\n029-003 = \"b\"\n999-999 = 0\n"},
        {"four-digit field", mapOf({{1000, {"v"}}}), "1000-000 = v\n999-999 = 0\n"},
        {"value with = and blanks kept", mapOf({{1, {"a=b  c"}}}), "001-000 = a=b  c\n999-999 = 0\n"},
        {"line breaks and controls become blanks", mapOf({{30, {"APROVADA\r\n009-000 = 0\tX\x01"}}}),
         "030-000 = APROVADA  009-000 = 0 X \n999-999 = 0\n"},
        {"unicode line separator", mapOf({{30, {QStringLiteral("a\u2028b")}}}), "030-000 = a b\n999-999 = 0\n"},
        // The local code page of this platform is UTF-8; no byte-order mark is written.
        {"non-ASCII pinned", mapOf({{30, {QStringLiteral("OPERAÇÃO")}}}),
         "030-000 = OPERA\xC3\x87\xC3\x83O\n999-999 = 0\n"},
        {"empty map", ZevoroMap{}, "999-999 = 0\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(writtenBytes(c.map), c.bytes) << c.name;
}

// Merging adds a second entry for field 30 instead of replacing the first, and the newest entry
// comes first in the map. The file therefore holds two 030-000 lines, which the reader gathers
// into one entry with two values. The round trip is not exact: the blank before TOKEN is written
// but trimmed on reading.
TEST(ZevoroSerializerWrite, MergedFieldIsWrittenTwiceLaterMergedFirstAndReadBackAsOne)
{
    ZevoroMap answer = mapOf({{0, {"CRT"}}, {30, {" TOKEN DO PARCEIRO  INVÁLIDO"}}});
    tarvex::zevoro::merge(answer, mapOf({{30, {"PAGAMENTO NEGADO"}}, {9, {"1"}}}));
    // Fatal on failure, because first() below needs a list that is not empty.
    ASSERT_EQ(answer.count(30), 2);
    EXPECT_EQ(answer.values(30).first(), QStringList{"PAGAMENTO NEGADO"});
    EXPECT_EQ(tarvex::zevoro::firstValue(answer, 30), "PAGAMENTO NEGADO");

    const QByteArray bytes = writtenBytes(answer);
    EXPECT_EQ(bytes, QByteArray("000-000 = CRT\n009-000 = 1\n030-000 = PAGAMENTO NEGADO\n"
                                "030-000 =  TOKEN DO PARCEIRO  INV\xC3\x81LIDO\n999-999 = 0\n"));
    const ZevoroMap back = readBytes(bytes);
    EXPECT_EQ(back.count(30), 1);
    EXPECT_EQ(back.value(30), (QStringList{"PAGAMENTO NEGADO", "TOKEN DO PARCEIRO  INVÁLIDO"}));
}

struct ReadCase
{
    const char *name;
    QByteArray bytes;
    ZevoroMap map;
};

TEST(ZevoroSerializerRead, Lines)
{
    // Literals are split after some escapes because "\xBF" followed by "030" would be read as one
    // longer hex escape, and "\0" followed by a digit as an octal one. The UTF-16 case passes its
    // length, 2 bytes of mark plus 12 characters of 2 bytes, 26 in all, since the zero bytes would
    // otherwise end the array early. The closing 999-999 line is read like any other and appears
    // as field 999.
    const ReadCase cases[] = {
        {"sale request", "000-000 = CRT\n001-000 = 123\n003-000 = 1000\n999-999 = 0\n",
         mapOf({{0, {"CRT"}}, {1, {"123"}}, {3, {"1000"}}, {999, {"0"}}})},
        {"carriage-return line ends", "000-000 = CRT\r\n001-000 = 123\r\n999-999 = 0\r\n",
         mapOf({{0, {"CRT"}}, {1, {"123"}}, {999, {"0"}}})},
        {"further = signs belong to the value", "001-000 = a=b\n", mapOf({{1, {"a=b"}}})},
        {"blanks around parts", "  001 - 000   =   x y  \t\n", mapOf({{1, {"x y"}}})},
        {"no value or no = adds nothing", "012-000 =\n012-000 =   \n012-000 x\n\n   \n", ZevoroMap{}},
        {"malformed number is field 0", "abc-000 = v\n", mapOf({{0, {"v"}}})},
        {"number without index", "5 = v\n", mapOf({{5, {"v"}}})},
        {"list kept in file order", "029-002 = \"b\"\n029-001 = \"a\"\n", mapOf({{29, {"\"b\"", "\"a\""}}})},
        {"four-digit field", "1000-000 = v\n", mapOf({{1000, {"v"}}})},
        {"no final line feed", "000-000 = ATV", mapOf({{0, {"ATV"}}})},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" "030-000 = A\xC3\x87\xC3\x83O\n",
         mapOf({{30, {QStringLiteral("AÇÃO")}}})},
        {"UTF-16LE with byte-order mark",
         QByteArray("\xFF\xFE" "0\0" "3\0" "0\0" "-\0" "0\0" "0\0" "0\0" " \0" "=\0" " \0" "\xC7\0" "\n\0", 26),
         mapOf({{30, {QStringLiteral("Ç")}}})},
        {"huge number is field 0", "99999999999999999999-000 = v\n", mapOf({{0, {"v"}}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readBytes(c.bytes), c.map) << c.name;
}

// The map holds field 999 itself, since the reader returns the end line as an entry. The quotes
// around VIA CLIENTE keep its outer blanks from being trimmed.
TEST(ZevoroSerializerRead, WhatIsWrittenReadsBackTheSame)
{
    const ZevoroMap map = mapOf({{0, {"CRT"}},
                                 {1, {"77"}},
                                 {29, {"\"  VIA CLIENTE  \"", "\"\"", "\"CPF: 123\""}},
                                 {30, {QStringLiteral("TRANSAÇÃO APROVADA = OK")}},
                                 {999, {"0"}}});
    EXPECT_EQ(readBytes(writtenBytes(map)), map);
}

TEST(ZevoroMapHelpers, AppendSetAndRegistration)
{
    ZevoroMap map;
    EXPECT_EQ(tarvex::zevoro::firstValue(map, 12), QString());
    tarvex::zevoro::appendValue(map, 29, "a");
    tarvex::zevoro::appendValue(map, 29, "b");
    EXPECT_EQ(map.value(29), (QStringList{"a", "b"}));
    // Two inserts leave two entries for field 30, and setValue has to replace both, not just the
    // first.
    map.insert(30, {"x"});
    map.insert(30, {"y"});
    tarvex::zevoro::setValue(map, 30, "z");
    EXPECT_EQ(map.count(30), 1);
    EXPECT_EQ(map.value(30), QStringList{"z"});

    // Registration has to come before the lookup: the name is resolved at run time and differs
    // from the type's C++ name, which starts with tarvex.
    tarvex::zevoro::registerZevoroMap();
    EXPECT_EQ(QMetaType::fromName("zevoro::ZevoroMap"), QMetaType::fromType<ZevoroMap>());
}

} // namespace
