#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tarvex {

// EMV data elements as a map from tag number to hexadecimal value, read from and written to the
// BER-TLV hexadecimal text in which the PIN pad delivers chip data and the gateway receives it.
// Only the known tags below are taken; reading stops at the first other tag and keeps the rest
// of the text as it came. Used by one thread at a time.
class TARVEXCOMMON_EXPORT EmvTags
{
public:
    // Tag numbers as plain integers (0x9F27 for the two-byte tag 9F27). Other numbers travel in
    // this type as well; UNDEFINED means no tag.
    enum EmvTagsCode : int {
        UNDEFINED = -1,
        // The known tags.
        TAG_42 = 0x42, TAG_4F = 0x4F, TAG_50 = 0x50, TAG_57 = 0x57, TAG_5A = 0x5A, TAG_61 = 0x61,
        TAG_6F = 0x6F, TAG_70 = 0x70, TAG_71 = 0x71, TAG_72 = 0x72, TAG_73 = 0x73, TAG_77 = 0x77,
        TAG_80 = 0x80, TAG_81 = 0x81, TAG_82 = 0x82, TAG_83 = 0x83, TAG_84 = 0x84, TAG_86 = 0x86,
        TAG_87 = 0x87, TAG_88 = 0x88, TAG_89 = 0x89, TAG_8A = 0x8A, TAG_8C = 0x8C, TAG_8D = 0x8D,
        TAG_8E = 0x8E, TAG_8F = 0x8F, TAG_90 = 0x90, TAG_91 = 0x91, TAG_92 = 0x92, TAG_93 = 0x93,
        TAG_94 = 0x94, TAG_95 = 0x95, TAG_97 = 0x97, TAG_98 = 0x98, TAG_99 = 0x99, TAG_9A = 0x9A,
        TAG_9B = 0x9B, TAG_9C = 0x9C, TAG_9D = 0x9D, TAG_A5 = 0xA5,
        TAG_5F20 = 0x5F20, TAG_5F24 = 0x5F24, TAG_5F25 = 0x5F25, TAG_5F28 = 0x5F28,
        TAG_5F2A = 0x5F2A, TAG_5F2D = 0x5F2D, TAG_5F30 = 0x5F30, TAG_5F34 = 0x5F34,
        TAG_5F36 = 0x5F36, TAG_5F50 = 0x5F50, TAG_5F53 = 0x5F53, TAG_5F54 = 0x5F54,
        TAG_5F55 = 0x5F55, TAG_5F56 = 0x5F56, TAG_9F01 = 0x9F01, TAG_9F02 = 0x9F02,
        TAG_9F03 = 0x9F03, TAG_9F04 = 0x9F04, TAG_9F05 = 0x9F05, TAG_9F06 = 0x9F06,
        TAG_9F07 = 0x9F07, TAG_9F09 = 0x9F09, TAG_9F0B = 0x9F0B, TAG_9F0D = 0x9F0D,
        TAG_9F0E = 0x9F0E, TAG_9F0F = 0x9F0F, TAG_9F10 = 0x9F10, TAG_9F11 = 0x9F11,
        TAG_9F12 = 0x9F12, TAG_9F13 = 0x9F13, TAG_9F14 = 0x9F14, TAG_9F15 = 0x9F15,
        TAG_9F16 = 0x9F16, TAG_9F17 = 0x9F17, TAG_9F18 = 0x9F18, TAG_9F1A = 0x9F1A,
        TAG_9F1B = 0x9F1B, TAG_9F1C = 0x9F1C, TAG_9F1D = 0x9F1D, TAG_9F1E = 0x9F1E,
        TAG_9F1F = 0x9F1F, TAG_9F20 = 0x9F20, TAG_9F21 = 0x9F21, TAG_9F22 = 0x9F22,
        TAG_9F23 = 0x9F23, TAG_9F26 = 0x9F26, TAG_9F27 = 0x9F27, TAG_9F2D = 0x9F2D,
        TAG_9F2E = 0x9F2E, TAG_9F2F = 0x9F2F, TAG_9F32 = 0x9F32, TAG_9F33 = 0x9F33,
        TAG_9F34 = 0x9F34, TAG_9F35 = 0x9F35, TAG_9F36 = 0x9F36, TAG_9F37 = 0x9F37,
        TAG_9F38 = 0x9F38, TAG_9F39 = 0x9F39, TAG_9F3A = 0x9F3A, TAG_9F3B = 0x9F3B,
        TAG_9F3C = 0x9F3C, TAG_9F3D = 0x9F3D, TAG_9F40 = 0x9F40, TAG_9F41 = 0x9F41,
        TAG_9F42 = 0x9F42, TAG_9F43 = 0x9F43, TAG_9F44 = 0x9F44, TAG_9F45 = 0x9F45,
        TAG_9F46 = 0x9F46, TAG_9F47 = 0x9F47, TAG_9F48 = 0x9F48, TAG_9F49 = 0x9F49,
        TAG_9F4A = 0x9F4A, TAG_9F4B = 0x9F4B, TAG_9F4C = 0x9F4C, TAG_9F4D = 0x9F4D,
        TAG_9F4E = 0x9F4E, TAG_9F4F = 0x9F4F, TAG_9F53 = 0x9F53, TAG_9F5B = 0x9F5B,
        TAG_9F6D = 0x9F6D, TAG_9F6E = 0x9F6E, TAG_BF0C = 0xBF0C, TAG_DF70 = 0xDF70,
        TAG_DF8120 = 0xDF8120, TAG_DF8121 = 0xDF8121, TAG_DF8122 = 0xDF8122, TAG_DF8123 = 0xDF8123,
        TAG_DF8124 = 0xDF8124, TAG_DF8125 = 0xDF8125, TAG_DF8126 = 0xDF8126, TAG_DF9F0D = 0xDF9F0D,
        TAG_DF9F0E = 0xDF9F0E, TAG_DF9F0F = 0xDF9F0F,
    };

    EmvTags() = default;
    // An empty map for an empty text; otherwise the map read from the TLV text.
    explicit EmvTags(const QString &tlv);

    // Adds the tags read from the text. A tag already present takes the new value and keeps its
    // place. In tags-only mode the text is a list of tags without lengths or values (the tag
    // lists of the EMV tables) and each tag gets an empty value.
    void parse(const QString &text, bool tagsOnly);
    // The tags in the order they were first added as BER-TLV hexadecimal text, followed by what
    // the last parse could not read. With masking on, track data are replaced by '*' and so is
    // that unread rest, which may hold them as well.
    QString serialize(bool masked) const;

    // Sets a tag's value (any tag number is accepted here).
    void add(EmvTagsCode tag, const QString &value);
    void remove(EmvTagsCode tag);
    // Removes the tag written in hexadecimal; a text that is not a known tag removes nothing.
    void remove(const QString &tag);

    // The tag's value, or an empty text when it is absent.
    QString operator[](EmvTagsCode tag) const;
    // The number of a known tag written in hexadecimal, else UNDEFINED.
    EmvTagsCode tagFromString(const QString &tag) const;
    QList<EmvTagsCode> tagList() const;
    // The tags as upper-case hexadecimal without leading zeros (9F27, 57).
    QStringList tagStringList() const;
    bool empty() const;

    // Same tags in the same order with the same values, and the same unread rest.
    bool operator==(const EmvTags &other) const;
    bool operator!=(const EmvTags &other) const { return !(*this == other); }

private:
    QMap<EmvTagsCode, QString> m_values;
    QList<EmvTagsCode> m_tagOrder;
    QString m_unparsed;
};

} // namespace tarvex
