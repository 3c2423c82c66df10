// EMV data as BER-TLV hexadecimal text (chip data from the PIN pad, tag lists of the EMV tables)
// and the masking that keeps its secrets out of logs. The first byte picks the path, the rest is
// the text.
//
// What must always hold:
// - what serialize() writes reads back to the same tags and values (ASCII letters in upper case),
//   and writes the same text again;
// - the masked text has the plain text's length and never shows track 2 equivalent data (57) or
//   the PAN (5A) of at least 12 digits;
// - every tag of a tags-only list is a known tag, and removing a listed tag removes it;
// - masking a PAN keeps its length; masking a JSON body leaves no value under a sensitive key.

#include "FuzzSupport.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/EmvTags/EmvTags.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

using tarvex::EmvTags;
using tarvex::StringUtils;

namespace {

QString asciiUpper(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return text;
}

void tlv(const QString &text)
{
    const EmvTags tags(text);
    const QString plain = tags.serialize(false);
    const QString masked = tags.serialize(true);
    FUZZ_CHECK(masked.size() == plain.size(), "masked " + fuzz::text(masked) + "\nplain " + fuzz::text(plain));

    // Values are written with their ASCII letters in upper case (hexadecimal digits, case carries
    // no meaning); nothing else of them changes.
    const EmvTags back(plain);
    FUZZ_CHECK(back.tagList() == tags.tagList(), "tags read back differently: " + fuzz::text(plain));
    for (const EmvTags::EmvTagsCode tag : tags.tagList())
        FUZZ_CHECK(back[tag] == asciiUpper(tags[tag]), "value read back differently: " + fuzz::text(plain));
    FUZZ_CHECK(back.serialize(false) == plain, "written differently: " + fuzz::text(back.serialize(false)));

    // Card data alone in a map: its masked form must not show it.
    for (const EmvTags::EmvTagsCode secret : {EmvTags::TAG_57, EmvTags::TAG_5A}) {
        const QString value = tags[secret].toUpper();
        if (value.size() < 12)
            continue;
        EmvTags alone;
        alone.add(secret, value);
        FUZZ_CHECK(!alone.serialize(true).toUpper().contains(value),
                   "secret in masked text: " + fuzz::text(alone.serialize(true)));
    }

    // Parsing the same text again replaces values in place: the map stays the same.
    EmvTags twice(text);
    twice.parse(text, false);
    FUZZ_CHECK(twice.tagList() == tags.tagList(), "second parse changed the tag order");
}

void tagList(const QString &text)
{
    EmvTags list;
    list.parse(text, true);
    const QStringList names = list.tagStringList();
    FUZZ_CHECK(names.size() == list.tagList().size(), "names and tags differ in number");
    for (const QString &name : names) {
        FUZZ_CHECK(list.tagFromString(name) != EmvTags::UNDEFINED, "unknown tag listed: " + fuzz::text(name));
        FUZZ_CHECK(list[list.tagFromString(name)].isEmpty(), "a tags-only list holds a value");
    }
    if (!names.isEmpty()) {
        const qsizetype before = list.tagList().size();
        list.remove(names.first());
        FUZZ_CHECK(list.tagList().size() == before - 1, "listed tag not removed: " + fuzz::text(names.first()));
    }
    list.remove(text.left(6));
}

bool isSensitive(const std::string &key)
{
    const QStringList keys = StringUtils::defaultMaskedJsonKeys();
    return keys.contains(QString::fromStdString(key));
}

// Only masked text and nulls may remain below a sensitive key.
bool onlyMasked(const nlohmann::json &node)
{
    if (node.is_structured()) {
        for (const auto &child : node) {
            if (!onlyMasked(child))
                return false;
        }
        return true;
    }
    return node.is_null()
           || (node.is_string() && node.get_ref<const std::string &>().find_first_not_of('*') == std::string::npos);
}

void checkMasked(const nlohmann::json &node)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (isSensitive(it.key()))
                FUZZ_CHECK(onlyMasked(it.value()), "\"" + it.key() + "\" shown: " + it.value().dump());
            else
                checkMasked(it.value());
        }
    } else if (node.is_array()) {
        for (const auto &element : node)
            checkMasked(element);
    }
}

void maskingHelpers(const std::string &bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    FUZZ_CHECK(StringUtils::maskPAN(text).size() == text.size(), "masked PAN changed length");
    (void)StringUtils::compareMaskedPAN(text, text.left(10));
    (void)StringUtils::fitPinpadDisplay(text);

    const QString masked = StringUtils::getMaskedJson(text);
    const nlohmann::json given = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (given.is_discarded()) {
        // A text that is not JSON never reaches the log: only its length does.
        if (!text.isEmpty())
            FUZZ_CHECK(masked.startsWith(QStringLiteral("<non-JSON text, ")), "non-JSON body logged: " + fuzz::text(masked));
        return;
    }
    const nlohmann::json parsed = nlohmann::json::parse(masked.toStdString(), nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded(), "masked body is no JSON: " + fuzz::text(masked));
    checkMasked(parsed);
    FUZZ_CHECK(parsed.flatten().size() == given.flatten().size(), "masking changed the shape");

    const QByteArray raw = QByteArray::fromStdString(bytes);
    for (int tag = 0x8040; tag <= 0x805E; ++tag)
        (void)StringUtils::getMaskedAbecsTags(tag, raw);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const QString text = QString::fromLatin1(rest.data(), qsizetype(rest.size()));
    switch (data[0] % 3) {
    case 0:
        tlv(text);
        break;
    case 1:
        tagList(text);
        break;
    default:
        maskingHelpers(rest);
        break;
    }
    return 0;
}
