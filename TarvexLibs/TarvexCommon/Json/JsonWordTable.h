#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

#include <cstdint>
#include <span>

namespace tarvex::Json {

// One row of an enumeration's JSON table: an enumeration value and the JSON value (a word,
// null or a number) that stands for it on the wire.
struct WordRow
{
    enum class Kind { Null, String, Number };

    int value;
    Kind kind;
    const char *word;   // Kind::String
    std::int64_t number; // Kind::Number

    static constexpr WordRow null(int value) { return {value, Kind::Null, nullptr, 0}; }
    static constexpr WordRow string(int value, const char *word)
    {
        return {value, Kind::String, word, 0};
    }
    static constexpr WordRow numeric(int value, std::int64_t number)
    {
        return {value, Kind::Number, nullptr, number};
    }

    template<typename BasicJsonType>
    BasicJsonType toJson() const
    {
        switch (kind) {
        case Kind::String:
            return BasicJsonType(word);
        case Kind::Number:
            return BasicJsonType(number);
        case Kind::Null:
            break;
        }
        return BasicJsonType(nullptr);
    }

    // The JSON library's own equality: a word equals only the same string (case counts), null
    // only null, and a number any JSON number of the same value (1 and 1.0 alike).
    template<typename BasicJsonType>
    bool matches(const BasicJsonType &json) const
    {
        switch (kind) {
        case Kind::String:
            return json.is_string() && json == BasicJsonType(word);
        case Kind::Number:
            return json.is_number() && json == BasicJsonType(number);
        case Kind::Null:
            break;
        }
        return json.is_null();
    }
};

// An ordered table; the first row is the fallback in both directions, and when two rows share
// a value or a JSON value the earlier one wins.
using WordTable = std::span<const WordRow>;

// Writes the JSON value of the first row holding the value, or the first row's when none does.
template<typename BasicJsonType>
void writeWord(BasicJsonType &json, WordTable table, int value)
{
    for (const WordRow &row : table) {
        if (row.value == value) {
            json = row.toJson<BasicJsonType>();
            return;
        }
    }
    json = table.front().toJson<BasicJsonType>();
}

// The value of the first row whose JSON value equals the given one, or the first row's value.
// Never fails.
template<typename BasicJsonType>
int readWord(const BasicJsonType &json, WordTable table)
{
    for (const WordRow &row : table) {
        if (row.matches(json))
            return row.value;
    }
    return table.front().value;
}

// The word written for a value as text; empty when that JSON value is null or a number.
TARVEXCOMMON_EXPORT QString wordText(WordTable table, int value);
// The value a text reads as: an empty text stands for null, any other text for that word.
TARVEXCOMMON_EXPORT int valueOfText(WordTable table, const QString &text);

// The tables, each built once and shared read-only by every thread.
TARVEXCOMMON_EXPORT WordTable paymentTypeWords();
TARVEXCOMMON_EXPORT WordTable acquirerWords();
TARVEXCOMMON_EXPORT WordTable chargeStatusWords();
TARVEXCOMMON_EXPORT WordTable installmentTypeWords();
TARVEXCOMMON_EXPORT WordTable paymentSubTypeWords();
TARVEXCOMMON_EXPORT WordTable entryTypeWords();
TARVEXCOMMON_EXPORT WordTable cvvMissingReasonWords();
TARVEXCOMMON_EXPORT WordTable deviceTypeWords();
TARVEXCOMMON_EXPORT WordTable encryptionKeyTypeWords();
TARVEXCOMMON_EXPORT WordTable cardBrandWords();
TARVEXCOMMON_EXPORT WordTable automobileProductWords();
TARVEXCOMMON_EXPORT WordTable automobileProductCategoryWords();

} // namespace tarvex::Json
