#include "TarvexCommon/Controller/Common/StringUtils.h"

#include "TarvexCommon/EmvTags/EmvTags.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Json/JsonBounds.h"

#include <QDebug>
#include <QLocale>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

constexpr int kDisplayColumns = 16;
constexpr int kDisplayCharacters = 2 * kDisplayColumns;

QString stars(qsizetype count)
{
    return QString(qMax<qsizetype>(count, 0), QLatin1Char('*'));
}

// The bytes before the first zero byte, read as UTF-8 (ABECS fields are zero-terminated).
QString utf8UpToZero(const QByteArray &value)
{
    const qsizetype end = value.indexOf('\0');
    return QString::fromUtf8(end < 0 ? value : value.left(end));
}

using JsonValue = nlohmann::json;

// Masks every scalar below a sensitive key: strings keep their length in '*', numbers and
// booleans become a string of '*' as long as their JSON form. Null carries nothing to hide.
void maskEverything(JsonValue &node)
{
    if (node.is_object() || node.is_array()) {
        for (auto &child : node)
            maskEverything(child);
    } else if (node.is_string()) {
        node = stars(QString::fromStdString(node.get_ref<const std::string &>()).size())
                   .toStdString();
    } else if (node.is_number() || node.is_boolean()) {
        node = stars(static_cast<qsizetype>(node.dump().size())).toStdString();
    }
}

void maskSensitive(JsonValue &node, const QStringList &keys)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (keys.contains(QString::fromStdString(it.key())))
                maskEverything(it.value());
            else
                maskSensitive(it.value(), keys);
        }
    } else if (node.is_array()) {
        for (auto &element : node)
            maskSensitive(element, keys);
    }
}

} // namespace

QString StringUtils::centerText(const QString &text, int width)
{
    if (text.isEmpty() || text.size() >= width)
        return text;
    const qsizetype missing = width - text.size();
    const qsizetype before = missing / 2;
    return QString(before, QLatin1Char(' ')) + text + QString(missing - before, QLatin1Char(' '));
}

QString StringUtils::fitPinpadDisplay(const QString &text)
{
    QString cleaned = text;
    // Carriage returns and tabs are dropped, not turned into spaces.
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\t'));
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cleaned = cleaned.simplified();
    if (cleaned.isEmpty())
        return {};

    QString result;
    QString line;
    const auto flushLine = [&] {
        result += centerText(line, kDisplayColumns);
        line.clear();
    };
    const QStringList words = cleaned.split(QLatin1Char(' '));
    for (const QString &word : words) {
        // A word fits when line, one space and word take at most 16 columns.
        if (line.size() + word.size() > kDisplayColumns - 1)
            flushLine();
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    // The screen holds two lines: a last line that does not fit is dropped.
    if (result.size() + line.size() <= kDisplayCharacters)
        flushLine();
    return result;
}

QString StringUtils::fromDisplayMessage(QString text)
{
    if (text.size() > kDisplayColumns && !text.contains(QLatin1Char('\n')))
        text.insert(kDisplayColumns, QLatin1Char('\n'));
    QString lines;
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString &part : parts)
        lines += part.simplified() + QLatin1Char('\n');
    return lines.trimmed();
}

QString StringUtils::getCurrencyFormated(qint64 amountInCents)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return brazil.toCurrencyString(static_cast<double>(amountInCents) / 100.0);
}

QString StringUtils::getFormatedCNPJ(const QString &cnpj)
{
    if (cnpj.size() != 14)
        return {};
    QString formatted = cnpj;
    formatted.insert(2, QLatin1Char('.'));
    formatted.insert(6, QLatin1Char('.'));
    formatted.insert(10, QLatin1Char('/'));
    formatted.insert(15, QLatin1Char('-'));
    return formatted;
}

QString StringUtils::maskPAN(const QString &pan)
{
    const qsizetype length = pan.size();
    if (length > 10)
        return pan.left(6) + stars(length - 10) + pan.right(4);
    // A short number would be shown whole by the 6 + 4 rule: keep at most its last 4, and
    // nothing of a number that has no more than those 4.
    if (length > 4)
        return stars(length - 4) + pan.right(4);
    return stars(length);
}

QString StringUtils::maskStr(const QString &text, int prefixLength, int suffixLength)
{
    const qsizetype prefix = qMax(prefixLength, 0);
    const qsizetype suffix = qMax(suffixLength, 0);
    if (prefix + suffix >= text.size())
        return stars(text.size());
    return text.left(prefix) + stars(text.size() - prefix - suffix) + text.right(suffix);
}

bool StringUtils::compareMaskedPAN(const QString &pan1, const QString &pan2)
{
    const QString masked1 = maskPAN(pan1);
    const QString masked2 = maskPAN(pan2);
    return masked1.left(6) + masked1.right(4) == masked2.left(6) + masked2.right(4);
}

QString StringUtils::getMaskedEmvTags(int tag, const QString &value)
{
    switch (tag) {
    case 0x57:   // track 2 equivalent data
    case 0x9F1F: // track 1 discretionary data
    case 0x9F20: // track 2 discretionary data
    case 0x70:   // record templates: they can hold the track 2 equivalent and the PAN
    case 0x77:
    case 0x5F20: // cardholder name and expiry: with a masked PAN they still identify a card
    case 0x5F24:
        return stars(value.size());
    case 0x5A: // application PAN: logs keep no more of it than of any card number
        return maskPAN(value);
    default:
        return value;
    }
}

QString StringUtils::getMaskedClearData(int messageIndex, const QString &text)
{
    switch (messageIndex) {
    case GetClearDataMessageIndex::CVV:
        return stars(text.size());
    case GetClearDataMessageIndex::CARD_NUMBER:
        return maskPAN(text);
    default:
        return text;
    }
}

QString StringUtils::getMaskedAbecsTags(int tagId, const QByteArray &value)
{
    switch (tagId) {
    case 0x8041:
    case 0x8042:
    case 0x8043:
    case 0x8044:
    case 0x8045:
    case 0x8046:
    case 0x8053:
    case 0x8057:
        return stars(utf8UpToZero(value).size());
    case 0x8052:
        return maskPAN(utf8UpToZero(value));
    case 0x8054:
        return EmvTags(QString::fromLatin1(value.toHex())).serialize(true);
    default:
        return utf8UpToZero(value);
    }
}

QStringList StringUtils::defaultMaskedJsonKeys()
{
    return {QStringLiteral("cardNumber"), QStringLiteral("track1"), QStringLiteral("track2"),
            QStringLiteral("track3"),     QStringLiteral("cvv"),    QStringLiteral("pinBlock"),
            QStringLiteral("refreshToken")};
}

QString StringUtils::getMaskedJson(const QString &json, const QStringList &extraKeys)
{
    if (json.isEmpty())
        return {};

    const QStringList keys = defaultMaskedJsonKeys() + extraKeys;
    const std::string text = json.toStdString();
    // The masking and the writing walk the document level by level.
    const JsonBounds bounds = JsonBounds::document();
    if (bounds.check(text) != JsonBounds::Verdict::Within)
        return QStringLiteral("<JSON nested deeper than %1 levels, %2 characters>").arg(bounds.maxDepth()).arg(json.size());
    try {
        JsonValue parsed = JsonValue::parse(text);
        maskSensitive(parsed, keys);
        return QString::fromStdString(
            parsed.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
    } catch (const JsonValue::exception &error) {
        // The parser's own message quotes the text it stopped at, which may be a card secret:
        // only the error number and the length reach the log.
        qCritical().noquote() << QStringLiteral("Body is not valid JSON (error %1, %2 characters)")
                                     .arg(error.id)
                                     .arg(json.size());
    }
    return QStringLiteral("<non-JSON text, %1 characters>").arg(json.size());
}

} // namespace tarvex
