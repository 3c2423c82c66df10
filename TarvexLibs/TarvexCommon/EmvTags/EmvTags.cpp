#include "TarvexCommon/EmvTags/EmvTags.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tarvex {

namespace {

// The tags this system reads from chip data; reading stops at any other tag.
constexpr std::array kKnownTags = {
    EmvTags::TAG_42, EmvTags::TAG_4F, EmvTags::TAG_50, EmvTags::TAG_57, EmvTags::TAG_5A,
    EmvTags::TAG_61, EmvTags::TAG_6F, EmvTags::TAG_70, EmvTags::TAG_71, EmvTags::TAG_72,
    EmvTags::TAG_73, EmvTags::TAG_77, EmvTags::TAG_80, EmvTags::TAG_81, EmvTags::TAG_82,
    EmvTags::TAG_83, EmvTags::TAG_84, EmvTags::TAG_86, EmvTags::TAG_87, EmvTags::TAG_88,
    EmvTags::TAG_89, EmvTags::TAG_8A, EmvTags::TAG_8C, EmvTags::TAG_8D, EmvTags::TAG_8E,
    EmvTags::TAG_8F, EmvTags::TAG_90, EmvTags::TAG_91, EmvTags::TAG_92, EmvTags::TAG_93,
    EmvTags::TAG_94, EmvTags::TAG_95, EmvTags::TAG_97, EmvTags::TAG_98, EmvTags::TAG_99,
    EmvTags::TAG_9A, EmvTags::TAG_9B, EmvTags::TAG_9C, EmvTags::TAG_9D, EmvTags::TAG_A5,
    EmvTags::TAG_5F20, EmvTags::TAG_5F24, EmvTags::TAG_5F25, EmvTags::TAG_5F28, EmvTags::TAG_5F2A,
    EmvTags::TAG_5F2D, EmvTags::TAG_5F30, EmvTags::TAG_5F34, EmvTags::TAG_5F36, EmvTags::TAG_5F50,
    EmvTags::TAG_5F53, EmvTags::TAG_5F54, EmvTags::TAG_5F55, EmvTags::TAG_5F56, EmvTags::TAG_9F01,
    EmvTags::TAG_9F02, EmvTags::TAG_9F03, EmvTags::TAG_9F04, EmvTags::TAG_9F05, EmvTags::TAG_9F06,
    EmvTags::TAG_9F07, EmvTags::TAG_9F09, EmvTags::TAG_9F0B, EmvTags::TAG_9F0D, EmvTags::TAG_9F0E,
    EmvTags::TAG_9F0F, EmvTags::TAG_9F10, EmvTags::TAG_9F11, EmvTags::TAG_9F12, EmvTags::TAG_9F13,
    EmvTags::TAG_9F14, EmvTags::TAG_9F15, EmvTags::TAG_9F16, EmvTags::TAG_9F17, EmvTags::TAG_9F18,
    EmvTags::TAG_9F1A, EmvTags::TAG_9F1B, EmvTags::TAG_9F1C, EmvTags::TAG_9F1D, EmvTags::TAG_9F1E,
    EmvTags::TAG_9F1F, EmvTags::TAG_9F20, EmvTags::TAG_9F21, EmvTags::TAG_9F22, EmvTags::TAG_9F23,
    EmvTags::TAG_9F26, EmvTags::TAG_9F27, EmvTags::TAG_9F2D, EmvTags::TAG_9F2E, EmvTags::TAG_9F2F,
    EmvTags::TAG_9F32, EmvTags::TAG_9F33, EmvTags::TAG_9F34, EmvTags::TAG_9F35, EmvTags::TAG_9F36,
    EmvTags::TAG_9F37, EmvTags::TAG_9F38, EmvTags::TAG_9F39, EmvTags::TAG_9F3A, EmvTags::TAG_9F3B,
    EmvTags::TAG_9F3C, EmvTags::TAG_9F3D, EmvTags::TAG_9F40, EmvTags::TAG_9F41, EmvTags::TAG_9F42,
    EmvTags::TAG_9F43, EmvTags::TAG_9F44, EmvTags::TAG_9F45, EmvTags::TAG_9F46, EmvTags::TAG_9F47,
    EmvTags::TAG_9F48, EmvTags::TAG_9F49, EmvTags::TAG_9F4A, EmvTags::TAG_9F4B, EmvTags::TAG_9F4C,
    EmvTags::TAG_9F4D, EmvTags::TAG_9F4E, EmvTags::TAG_9F4F, EmvTags::TAG_9F53, EmvTags::TAG_9F5B,
    EmvTags::TAG_9F6D, EmvTags::TAG_9F6E, EmvTags::TAG_BF0C, EmvTags::TAG_DF70, EmvTags::TAG_DF8120,
    EmvTags::TAG_DF8121, EmvTags::TAG_DF8122, EmvTags::TAG_DF8123, EmvTags::TAG_DF8124,
    EmvTags::TAG_DF8125, EmvTags::TAG_DF8126, EmvTags::TAG_DF9F0D, EmvTags::TAG_DF9F0E,
    EmvTags::TAG_DF9F0F,
};
static_assert(kKnownTags.size() == 134);

bool isKnownTag(qint64 tag)
{
    return std::find(kKnownTags.begin(), kKnownTags.end(), tag) != kKnownTags.end();
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte written by the two characters at the position; two characters that are not both
// hexadecimal digits, or a position without two characters left, read as 0.
int readByte(const QString &text, qsizetype position)
{
    if (position < 0 || position + 2 > text.size())
        return 0;
    const int high = hexDigit(text.at(position));
    const int low = hexDigit(text.at(position + 1));
    if (high < 0 || low < 0)
        return 0;
    return high * 16 + low;
}

// A tag number written in hexadecimal; no tag of this system takes more than four bytes.
std::optional<qint64> readTagNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = number * 16 + digit;
    }
    return number;
}

QString evenHex(qint64 number)
{
    QString digits = QString::number(number, 16);
    if (digits.size() % 2 != 0)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

} // namespace

EmvTags::EmvTags(const QString &tlv)
{
    if (!tlv.isEmpty())
        parse(tlv, false);
}

void EmvTags::parse(const QString &text, bool tagsOnly)
{
    m_unparsed.clear();
    const qsizetype length = text.size();
    qsizetype position = 0;
    // End of the last item stored or skipped: the unread rest starts there, so zero padding
    // right before an unknown tag stays with it.
    qsizetype lastItemEnd = 0;

    while (position < length) {
        const int first = readByte(text, position);
        if (first == 0) {
            position += 2; // zero padding between items
            continue;
        }

        const qsizetype tagStart = position;
        qsizetype tagEnd = position + 2;
        if ((first & 0x1F) == 0x1F) {
            // Multi-byte tag: subsequent bytes follow while bit 8 is set.
            for (;;) {
                if (tagEnd + 2 > length)
                    return; // the text ends inside the tag
                const int next = readByte(text, tagEnd);
                tagEnd += 2;
                if ((next & 0x80) == 0)
                    break;
            }
        }

        qsizetype itemEnd = tagEnd;
        QString value;
        if (!tagsOnly) {
            if (tagEnd + 2 > length)
                return; // no length byte
            const int lengthByte = readByte(text, tagEnd);
            qsizetype valueStart = tagEnd + 2;
            qint64 valueBytes = lengthByte;
            if (lengthByte >= 0x80) {
                const qsizetype lengthBytes = lengthByte - 0x80;
                if (valueStart + 2 * lengthBytes > length)
                    return; // the text ends inside the length
                valueBytes = 0;
                for (qsizetype i = 0; i < lengthBytes; ++i) {
                    valueBytes = valueBytes * 256 + readByte(text, valueStart + 2 * i);
                    if (valueBytes > length)
                        return; // longer than the whole text: it cannot end inside it
                }
                valueStart += 2 * lengthBytes;
            }
            itemEnd = valueStart + 2 * valueBytes;
            if (valueBytes == 0) {
                // An empty item is skipped, known tag or not.
                lastItemEnd = itemEnd;
                position = itemEnd;
                continue;
            }
            if (itemEnd > length)
                return; // the value runs past the end
            value = text.mid(valueStart, 2 * valueBytes);
        }

        const std::optional<qint64> tag = readTagNumber(text.mid(tagStart, tagEnd - tagStart));
        if (!tag || !isKnownTag(*tag)) {
            m_unparsed = text.mid(lastItemEnd);
            return;
        }
        add(static_cast<EmvTagsCode>(*tag), value);
        lastItemEnd = itemEnd;
        position = itemEnd;
    }
}

namespace {

// Hexadecimal text in upper case. Only ASCII letters change: a value read from a garbled reply may
// hold other characters, and full case mapping can change a text's length ("ß" becomes "SS"),
// which would no longer match the length written in front of the value.
QString upperHex(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return text;
}

} // namespace

QString EmvTags::serialize(bool masked) const
{
    QString result;
    for (const EmvTagsCode tag : m_tagOrder) {
        const QString value = m_values.value(tag);
        QString element = QString::number(static_cast<quint32>(tag), 16);
        if (element.size() < 2)
            element.prepend(QLatin1Char('0'));

        const qint64 valueBytes = (value.size() + 1) / 2;
        if (value.size() >= 255) {
            // Long form: 0x80 plus the count of length bytes that follow.
            const int lengthBytes = static_cast<int>(evenHex(valueBytes).size() / 2);
            element += evenHex(0x80 + lengthBytes);
        }
        element += evenHex(valueBytes);
        if (value.size() % 2 != 0)
            element += QLatin1Char('0');
        element += masked ? StringUtils::getMaskedEmvTags(tag, value) : value;
        result += upperHex(element);
    }
    if (masked)
        result += QString(m_unparsed.size(), QLatin1Char('*'));
    else
        result += m_unparsed;
    return result;
}

void EmvTags::add(EmvTagsCode tag, const QString &value)
{
    if (!m_values.contains(tag))
        m_tagOrder.append(tag);
    m_values.insert(tag, value);
}

void EmvTags::remove(EmvTagsCode tag)
{
    m_values.remove(tag);
    m_tagOrder.removeAll(tag);
}

void EmvTags::remove(const QString &tag)
{
    remove(tagFromString(tag));
}

QString EmvTags::operator[](EmvTagsCode tag) const
{
    return m_values.value(tag);
}

EmvTags::EmvTagsCode EmvTags::tagFromString(const QString &tag) const
{
    const std::optional<qint64> number = readTagNumber(tag);
    if (!number || !isKnownTag(*number))
        return UNDEFINED;
    return static_cast<EmvTagsCode>(*number);
}

QList<EmvTags::EmvTagsCode> EmvTags::tagList() const
{
    return m_tagOrder;
}

QStringList EmvTags::tagStringList() const
{
    QStringList tags;
    tags.reserve(m_tagOrder.size());
    for (const EmvTagsCode tag : m_tagOrder)
        tags.append(QString::number(static_cast<quint32>(tag), 16).toUpper());
    return tags;
}

bool EmvTags::empty() const
{
    return m_tagOrder.isEmpty();
}

bool EmvTags::operator==(const EmvTags &other) const
{
    return m_tagOrder == other.m_tagOrder && m_values == other.m_values
           && m_unparsed == other.m_unparsed;
}

} // namespace tarvex
