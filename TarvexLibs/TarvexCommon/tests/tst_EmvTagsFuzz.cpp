// Random input for the EMV tag map and the masking helpers: whatever the PIN pad, a server or a
// log caller hands them, they must neither read outside their input nor let a secret through.
// Built a second time with AddressSanitizer and UndefinedBehaviorSanitizer.
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/EmvTags/EmvTags.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

using tarvex::EmvTags;
using tarvex::StringUtils;

namespace {

constexpr int kRounds = 20000;

class Random
{
public:
    explicit Random(unsigned seed) : m_engine(seed) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(int percent) { return between(0, 99) < percent; }

    QString hex(int bytes)
    {
        static const char digits[] = "0123456789ABCDEFabcdef";
        QString text;
        for (int i = 0; i < 2 * bytes; ++i)
            text += QLatin1Char(digits[between(0, 21)]);
        return text;
    }

    QString byteHex(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')); }

    // Mostly plausible TLV: known and unknown tags, short and long lengths that may lie, padding,
    // odd lengths and stray characters.
    QString tlv()
    {
        static const char *tags[] = {"57", "5A", "9F27", "9F1F", "9F20", "DF8120", "DF01", "9F",
                                     "1F", "DF81", "BF0C", "00", "FF", "1F8181818181", "82"};
        QString text;
        const int items = between(0, 8);
        for (int i = 0; i < items; ++i) {
            if (chance(10))
                text += QStringLiteral("0000");
            text += QLatin1String(tags[between(0, 14)]);
            const int bytes = between(0, chance(10) ? 300 : 12);
            if (chance(15)) {
                text += byteHex(0x80 + between(0, 5)); // long form, possibly lying
                for (int n = between(0, 4); n > 0; --n)
                    text += byteHex(between(0, 255));
            } else if (bytes >= 128) {
                text += QStringLiteral("81") + byteHex(bytes);
            } else {
                text += byteHex(chance(10) ? bytes + between(-3, 3) : bytes);
            }
            text += hex(bytes);
        }
        if (chance(10))
            text.chop(between(0, 5));
        if (chance(10))
            text.insert(between(0, static_cast<int>(text.size())), QLatin1Char("GZ \n"[between(0, 3)]));
        return text;
    }

    QString anyText(int maxLength)
    {
        static const char16_t alphabet[] = u"0123456789ABCDEF{}[]\":,. \t\r\nçÃº-";
        QString text;
        for (int i = between(0, maxLength); i > 0; --i)
            text += QChar(alphabet[between(0, std::size(alphabet) - 2)]);
        return text;
    }

    QByteArray bytes(int maxLength)
    {
        QByteArray data;
        for (int i = between(0, maxLength); i > 0; --i)
            data += static_cast<char>(between(0, 255));
        return data;
    }

    nlohmann::json body() { return chance(80) ? object(3) : array(3); }

    nlohmann::json document(int depth)
    {
        switch (depth <= 0 ? between(0, 3) : between(0, 5)) {
        case 0:
            return anyText(20).toStdString();
        case 1:
            return between(-100000, 100000);
        case 2:
            return chance(50);
        case 3:
            return nullptr;
        case 4:
            return array(depth);
        default:
            return object(depth);
        }
    }

    nlohmann::json array(int depth)
    {
        nlohmann::json array = nlohmann::json::array();
        for (int i = between(0, 4); i > 0; --i)
            array.push_back(document(depth - 1));
        return array;
    }

    nlohmann::json object(int depth)
    {
        static const char *keys[] = {"cardNumber", "track2", "cvv", "pinBlock", "refreshToken",
                                     "pan", "n", "items", "CVV"};
        nlohmann::json object = nlohmann::json::object();
        for (int i = between(0, 5); i > 0; --i)
            object[keys[between(0, 8)]] = document(depth - 1);
        return object;
    }

private:
    std::mt19937 m_engine;
};

bool isSensitive(const std::string &key)
{
    return key == "cardNumber" || key == "track2" || key == "cvv" || key == "pinBlock"
           || key == "refreshToken";
}

// Everything below a sensitive key must be masked: only '*' strings and nulls may remain.
bool onlyMasked(const nlohmann::json &node)
{
    if (node.is_structured()) {
        for (const auto &child : node)
            if (!onlyMasked(child))
                return false;
        return true;
    }
    if (node.is_null())
        return true;
    return node.is_string()
           && node.get_ref<const std::string &>().find_first_not_of('*') == std::string::npos;
}

bool sensitiveValuesMasked(const nlohmann::json &node)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (isSensitive(it.key()) ? !onlyMasked(it.value()) : !sensitiveValuesMasked(it.value()))
                return false;
        }
    } else if (node.is_array()) {
        for (const auto &element : node)
            if (!sensitiveValuesMasked(element))
                return false;
    }
    return true;
}

TEST(EmvTagsFuzz, RandomTlvStaysInRange)
{
    Random random(20240611);
    int withTags = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString input = random.tlv();
        SCOPED_TRACE(input.toStdString());
        EmvTags tags(input);
        const QString plain = tags.serialize(false);
        const QString masked = tags.serialize(true);
        ASSERT_EQ(masked.size(), plain.size());
        // What was written reads back to the same text.
        ASSERT_EQ(EmvTags(plain).serialize(false), plain);
        // Track 2 equivalent data never survive masking (long enough not to match by chance).
        const QString track2 = tags[EmvTags::TAG_57];
        if (track2.size() >= 16) {
            ASSERT_FALSE(masked.contains(track2.toUpper()));
        }
        if (!tags.empty())
            ++withTags;

        EmvTags list;
        list.parse(input, true);
        for (const QString &tag : list.tagStringList())
            ASSERT_NE(list.tagFromString(tag), EmvTags::UNDEFINED);
        list.remove(input.left(6));
    }
    // The generator must reach the parser's deeper paths, not only its early exits.
    EXPECT_GT(withTags, kRounds / 4);
}

TEST(EmvTagsFuzz, RandomTextThroughTheMaskingHelpers)
{
    Random random(7);
    for (int round = 0; round < kRounds; ++round) {
        const QString text = random.anyText(60);
        SCOPED_TRACE(text.toStdString());

        const QString fitted = StringUtils::fitPinpadDisplay(text);
        (void)StringUtils::fromDisplayMessage(fitted);
        (void)StringUtils::centerText(text, random.between(-5, 40));

        const QString pan = StringUtils::maskPAN(text);
        ASSERT_EQ(pan.size(), text.size());
        if (text.size() <= 10) {
            // A short number keeps at most its last 4 characters, and none when it has only 4.
            const qsizetype hidden = text.size() > 4 ? text.size() - 4 : text.size();
            ASSERT_EQ(pan.left(hidden), QString(hidden, QLatin1Char('*')));
        }
        ASSERT_EQ(StringUtils::maskStr(text, random.between(-3, 70), random.between(-3, 70)).size(),
                  text.size());
        (void)StringUtils::compareMaskedPAN(text, random.anyText(20));

        // A text that is not JSON never comes back (short texts could match the placeholder).
        const QString json = StringUtils::getMaskedJson(text);
        if (text.size() >= 5 && !nlohmann::json::accept(text.toStdString())) {
            ASSERT_FALSE(json.contains(text)) << json.toStdString();
        }

        const QByteArray raw = random.bytes(40);
        ASSERT_EQ(StringUtils::getMaskedAbecsTags(0x8054, raw).size(),
                  EmvTags(QString::fromLatin1(raw.toHex())).serialize(false).size());
        for (int tag = 0x8040; tag <= 0x8058; ++tag)
            (void)StringUtils::getMaskedAbecsTags(tag, raw);
    }
}

TEST(EmvTagsFuzz, RandomJsonBodiesComeOutMasked)
{
    Random random(99);
    for (int round = 0; round < kRounds / 4; ++round) {
        const nlohmann::json body = random.body();
        const std::string text = body.dump();
        SCOPED_TRACE(text);
        const QString masked = StringUtils::getMaskedJson(QString::fromStdString(text));
        const nlohmann::json parsed = nlohmann::json::parse(masked.toStdString());
        ASSERT_TRUE(sensitiveValuesMasked(parsed));
        // Masking keeps the shape: same keys, same array sizes.
        ASSERT_EQ(parsed.flatten().size(), body.flatten().size());
    }
}

} // namespace
