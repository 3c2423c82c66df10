// A request file of the point-of-sale exchange as a point-of-sale program may write it: any bytes,
// any encoding mark, any line ends.
//
// What must always hold:
// - every value read is non-empty and has no blanks at its ends;
// - what is written from a map read from the file holds no line of its own for any value: it reads
//   back to the same map once the writer's blanking of control characters has been applied, and
//   writing and reading that again changes nothing;
// - field 999 is present after one write and read.

#include "FuzzSupport.h"

#include "TarvexZevoroFormat/ZevoroMap.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QBuffer>

#include <cstdint>

using tarvex::zevoro::ZevoroMap;
using tarvex::zevoro::ZevoroSerializer;

namespace {

ZevoroMap readBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ZevoroSerializer::read(buffer);
}

QByteArray writeMap(const ZevoroMap &map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(ZevoroSerializer::write(map, buffer), "serialize returned false");
    buffer.close();
    return bytes;
}

std::string describe(const ZevoroMap &map)
{
    std::string text;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += std::to_string(it.key()) + "=[" + it.value().join(QStringLiteral("|")).toStdString() + "] ";
    return text;
}

int countLines(const QByteArray &bytes)
{
    return int(bytes.count('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZevoroMap first = readBytes(input);
    int values = 0;
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        FUZZ_CHECK(first.count(it.key()) == 1, "a field read twice is one entry: " + describe(first));
        for (const QString &value : it.value()) {
            FUZZ_CHECK(!value.isEmpty(), "empty value read: " + describe(first));
            FUZZ_CHECK(value == value.trimmed(), "value not trimmed: " + fuzz::text(value));
            ++values;
        }
    }

    const QByteArray written = writeMap(first);
    // One line per value, and the end line when the file had no 999 field.
    FUZZ_CHECK(countLines(written) == values + (first.contains(999) ? 0 : 1),
               "a value broke its line: " + fuzz::hex(written));

    const ZevoroMap second = readBytes(written);
    FUZZ_CHECK(second.contains(999), "no 999 after writing: " + describe(second));
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        QStringList expected;
        for (const QString &value : it.value()) {
            const QString safe = ZevoroSerializer::fileSafe(value).trimmed();
            if (!safe.isEmpty())
                expected << safe;
        }
        if (!expected.isEmpty())
            FUZZ_CHECK(second.value(it.key()) == expected,
                       "field " + std::to_string(it.key()) + " changed: " + describe(second) + "\nfrom " + describe(first));
    }
    const ZevoroMap third = readBytes(writeMap(second));
    FUZZ_CHECK(third == second, "not stable: " + describe(third) + "\nfrom " + describe(second));
    return 0;
}
