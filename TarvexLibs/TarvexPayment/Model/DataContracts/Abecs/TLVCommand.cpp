/*
 * Keeps the items of one command or reply in a map from tag to a list of values, and turns that
 * map into wire bytes and back. The set and append methods fill the map before serialize, while
 * parse adds to whatever it already holds, so each reply needs a fresh object. Tag 0 is no item:
 * it carries the status, which serialize writes ahead of the length and status() reads back. The
 * text that stands in for a value in logs comes from maskedValue, used by serialize and by masked
 * parsing alike.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/EmvTags/EmvTags.h"

#include <QDebug>
#include <QStringList>

namespace tarvex {

namespace {

// The exact size is tested first, so a field cut short by the end of the data fails. The
// characters are tested one by one because toInt would also accept a sign, as in "-12".
bool isDecimalDigits(const QByteArray &text, qsizetype size)
{
    if (text.size() != size)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Keeps the low 16 bits, most significant byte first: 0x8003 gives 80 03.
QByteArray bigEndian16(quint32 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char((value >> 8) & 0xFF);
    bytes[1] = char(value & 0xFF);
    return bytes;
}

// Reads 0 past the end, so an item header cut short can still be decoded without an index check at
// each call.
quint32 byteAt(const QByteArray &data, qsizetype index)
{
    return index < data.size() ? quint32(quint8(data.at(index))) : 0U;
}

QString tagText(quint32 tag)
{
    // Pads to four digits: 0x1E gives "001E".
    return QStringLiteral("%1").arg(tag, 4, 16, QLatin1Char('0')).toUpper();
}

// BER-TLV data is logged as the list of its tags, never its values.
QString emvTagsOnly(const QByteArray &value)
{
    const EmvTags tags(QString::fromLatin1(value.toHex()));
    return QStringLiteral("[EMV data, %1 bytes, tags %2]")
        .arg(value.size())
        .arg(tags.tagStringList().join(u' '));
}

} // namespace

TLVCommand::TLVCommand(const QString &commandId)
    : m_commandId(commandId)
{
}

QString TLVCommand::commandId() const
{
    return m_commandId;
}

QList<QByteArray> TLVCommand::getTag(AbecsTag tag) const
{
    const auto it = m_tags.constFind(tag);
    if (it == m_tags.cend())
        return {QByteArray()};
    return it.value();
}

// Replaces what the tag held, whereas the appendTag overloads add to it.
void TLVCommand::setTag(AbecsTag tag, const QList<QByteArray> &values)
{
    m_tags[tag] = values;
}

void TLVCommand::appendTag(AbecsTag tag, const QByteArray &value)
{
    m_tags[tag].append(value);
}

void TLVCommand::appendTag(AbecsTag tag, const QList<QByteArray> &values)
{
    m_tags[tag].append(values);
}

void TLVCommand::appendTag(AbecsTag tag, int value)
{
    // The number goes out as decimal text, not as a binary byte: 12 becomes the two characters
    // "12".
    m_tags[tag].append(QByteArray::number(value));
}

void TLVCommand::appendTag(AbecsTag tag, const QList<AbecsTag> &tags)
{
    QByteArray value;
    for (const AbecsTag listed : tags) {
        if (listed > 0xFF)
            value.append(char((listed >> 8) & 0xFF));
        value.append(char(listed & 0xFF));
    }
    m_tags[tag].append(value);
}

QByteArray TLVCommand::serialize(bool masked) const
{
    qDebug().noquote() << "Command Request:" << m_commandId;

    QByteArray items;
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it) {
        // The status is put in front of the length further down, so it must not be counted among
        // the items.
        if (it.key() == 0)
            continue;
        for (const QByteArray &value : it.value()) {
            // Needed even when masked is false, because the log line shows this text instead of
            // the value.
            const QString shown = maskedValue(it.key(), value);
            const QByteArray shownBytes = shown.toLatin1();
            items += bigEndian16(it.key());
            items += bigEndian16(quint32(value.size()));
            items += masked ? shownBytes : value;
            qDebug().noquote() << "Tag  :" << tagText(it.key()) << "Len  :" << value.size()
                               << "Value:" << shown << "(hex:" << shownBytes.toHex(' ') + ")";
        }
    }

    // The length counts the item headers too: a single item with a 5-byte value gives "009".
    QByteArray out = QByteArray::number(items.size()).rightJustified(3, '0') + items;
    const auto status = m_tags.constFind(AbecsTag(0));
    // Prepending the status first and the id after it yields the order id, status, length, items.
    if (status != m_tags.cend() && !status.value().isEmpty())
        out.prepend(status.value().first().rightJustified(3, '0'));
    out.prepend(m_commandId.toLatin1());
    return out;
}

void TLVCommand::parse(const QByteArray &raw, bool withCommandId, bool masked)
{
    qsizetype position = 3;
    if (withCommandId) {
        QByteArray id = raw.left(3);
        // An id padded with zero bytes ends at the first of them.
        const qsizetype zero = id.indexOf('\0');
        if (zero >= 0)
            id.truncate(zero);
        m_commandId = QString::fromUtf8(id);
    } else {
        // Only three decimal digits are a status; anything else (a reply cut short, a
        // garbled field) is no valid reply, never a success.
        const QByteArray statusDigits = raw.mid(3, 3);
        const int status = isDecimalDigits(statusDigits, 3) ? statusDigits.toInt() : -1;
        // Stored as text, like other values, so that status() can read it back with toInt.
        m_tags[AbecsTag(0)].append(QByteArray::number(status));
        position += 3;
    }

    const QByteArray lengthDigits = raw.mid(position, 3);
    // A length that is not three digits counts as 0, so no items are read.
    const qsizetype length = isDecimalDigits(lengthDigits, 3) ? lengthDigits.toInt() : 0;
    position += 3;

    const QByteArray data = position < raw.size() ? raw.mid(position) : QByteArray();
    qsizetype offset = 0;
    // Items are read while the declared length lasts and the data does: a length beyond
    // the data adds nothing that is not there.
    while (offset < length && offset < data.size()) {
        // The bytes 00 1E 00 02 41 42 give tag 0x001E, size 2 and the value 41 42, and move the
        // offset from 0 to 6.
        const quint32 tag = (byteAt(data, offset) << 8) | byteAt(data, offset + 1);
        const quint32 size = (byteAt(data, offset + 2) << 8) | byteAt(data, offset + 3);
        // A value cut short keeps the bytes that are there. The offset still moves by the declared
        // size, which ends the loop.
        const QByteArray value = offset + 4 < data.size() ? data.mid(offset + 4, size) : QByteArray();
        offset += 4 + qsizetype(size);
        const AbecsTag key = AbecsTag(tag);
        m_tags[key].append(masked ? maskedValue(key, value).toLatin1() : value);
    }
}

int TLVCommand::status() const
{
    bool ok = false;
    // An absent status comes back from getTag as an empty value, which toInt rejects, so the
    // result is -1.
    const int value = getTag(AbecsTag(0)).first().toInt(&ok);
    return ok ? value : -1;
}

QString TLVCommand::maskedValue(AbecsTag tag, const QByteArray &value)
{
    switch (quint32(tag)) {
    case 0x000A: // working key
    case 0x000F: // data to encrypt, media data
    case 0x804D: // typed data, menu choice
    case 0x8055: // cardholder name
    case 0x805D: // expiry date
        // One asterisk for each byte, so the log still shows the length.
        return QString(value.size(), u'*');
    case 0x0005: // issuer data
    case 0x8054: // EMV data of the card
        return emvTagsOnly(value);
    default:
        return StringUtils::getMaskedAbecsTags(int(tag), value);
    }
}

QString TLVCommand::describe() const
{
    QStringList tags;
    // Three characters of id and three of length; each item adds 4 header bytes to its value. One
    // item with a 2-byte value makes 12 bytes.
    qsizetype size = 3 + 3;
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it) {
        if (it.key() == 0) {
            size += 3;
            continue;
        }
        for (const QByteArray &value : it.value()) {
            tags << tagText(it.key());
            size += 4 + value.size();
        }
    }
    return QStringLiteral("%1, %2 bytes, tags %3").arg(m_commandId).arg(size).arg(tags.join(u' '));
}

} // namespace tarvex
