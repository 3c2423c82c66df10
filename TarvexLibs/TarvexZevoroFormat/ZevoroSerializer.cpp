/*
 * Turns a ZevoroMap into text lines such as "012-000 = value" and back. write and read wrap a
 * device in a text stream and leave the work to serialize and parse. The index after the dash is
 * written but ignored on reading, so the order of the lines alone keeps a field's values in order.
 */
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QIODevice>
#include <QStringConverter>
#include <QTextStream>

namespace tarvex::zevoro {

namespace {

QString padded(int number)
{
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// Tabs count as well, being control characters.
bool isLineBreaking(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ZevoroSerializer::fileSafe(const QString &value)
{
    QString safe = value;
    for (QChar &c : safe) {
        if (isLineBreaking(c))
            c = QLatin1Char(' ');
    }
    return safe;
}

bool ZevoroSerializer::serialize(const ZevoroMap &map, QTextStream &stream)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int field = it.key();
        const QStringList &values = it.value();
        int counter = 0;
        for (const QString &value : values) {
            if (value.isEmpty())
                continue;
            ++counter;
            // The index depends on the size of the list, blanks included, while the counter skips
            // blanks: {"a", "", "b"} gives 001 and 002, and {"a", ""} gives 001, not 000.
            QString index;
            if (field == Field::End)
                index = QStringLiteral("999");
            else if (values.size() == 1)
                index = QStringLiteral("000");
            else
                index = padded(counter);
            stream << QStringLiteral("%1-%2 = %3").arg(padded(field), index, fileSafe(value)) << '\n';
            stream.flush();
        }
    }
    if (!map.contains(Field::End)) {
        stream << QStringLiteral("999-999 = 0") << '\n';
        stream.flush();
    }
    return true;
}

ZevoroMap ZevoroSerializer::parse(QTextStream &stream)
{
    ZevoroMap map;
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // Only the first equals sign separates, so a value may contain more of them.
        const QString value = line.mid(equals + 1).trimmed();
        if (value.isEmpty())
            continue;
        const QString numberPart = line.left(equals);
        const qsizetype dash = numberPart.indexOf(QLatin1Char('-'));
        bool ok = false;
        // "012-001" and a bare "012" both give field 12.
        int field = (dash < 0 ? numberPart : numberPart.left(dash)).trimmed().toInt(&ok, 10);
        if (!ok)
            field = 0;
        appendValue(map, field, value);
    }
    return map;
}

bool ZevoroSerializer::write(const ZevoroMap &map, QIODevice &device)
{
    QTextStream stream(&device);
    stream.setEncoding(QStringConverter::System);
    stream.setGenerateByteOrderMark(false);
    return serialize(map, stream);
}

ZevoroMap ZevoroSerializer::read(QIODevice &device)
{
    QTextStream stream(&device);
    stream.setEncoding(QStringConverter::System);
    // A Unicode byte order mark overrides the system encoding.
    stream.setAutoDetectUnicode(true);
    return parse(stream);
}

} // namespace tarvex::zevoro
