/*
 * Pins how pre-payment conditions and the input prompts inside them are read from JSON and written
 * back. The prompt is tested alone first, then as an element of the conditions, whose reader
 * applies the prompt's rules to each non-null entry. A missing required key and a value of the
 * wrong type are told apart as OutOfRange and TypeError. Tables of cases carry the rules on null,
 * which differ from key to key.
 */
#include "TarvexTms/TmsDataContracts/PrePaymentConditions.h"

#include "ContractTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::TmsDataContracts;
using namespace tms_test;

// An absent label falls back to the description, and the copy is then written out as a label of
// its own. Options, sizes and blocker that were not given are left out when writing, while an
// undefined type is written as null.
TEST(UserInputRequestJson, MinimalPromptUsesTheDescriptionAsLabel)
{
    const auto input = read<UserInputRequest>(json::parse(R"({"key": "k", "description": "Placa"})"));
    EXPECT_EQ(input.key, "k");
    EXPECT_EQ(input.label, "Placa");
    EXPECT_EQ(input.type, UserInputTypeEnum::UNDEFINED);
    EXPECT_TRUE(input.options.isEmpty());
    EXPECT_FALSE(input.maxSize);
    EXPECT_FALSE(input.minSize);
    EXPECT_FALSE(input.blocker);
    EXPECT_EQ(write(input), json::parse(R"({"key": "k", "label": "Placa", "description": "Placa", "type": null})"));
}

// Key and description must be present but may be null. They are read as empty strings, and empty
// strings are written back as null, which is why this document survives the round trip.
TEST(UserInputRequestJson, FullPrompt)
{
    const auto input = read<UserInputRequest>(json::parse(
        R"({"key": null, "description": null, "label": "X", "type": "Options", "options": ["A", "B"],
            "minSize": 1, "maxSize": 8, "blocker": true})"));
    EXPECT_TRUE(input.key.isEmpty());
    EXPECT_TRUE(input.description.isEmpty());
    EXPECT_EQ(input.label, "X");
    EXPECT_EQ(input.type, UserInputTypeEnum::OPTIONS);
    EXPECT_EQ(input.options, QStringList({"A", "B"}));
    EXPECT_EQ(input.minSize, 1);
    EXPECT_EQ(input.maxSize, 8);
    EXPECT_TRUE(input.blocker);
    EXPECT_EQ(write(input), json::parse(R"({"key": null, "description": null, "label": "X", "type": "Options",
                                            "options": ["A", "B"], "minSize": 1, "maxSize": 8, "blocker": true})"));
}

TEST(UserInputRequestJson, TypeWords)
{
    const struct
    {
        json word;
        UserInputTypeEnum::CODE value;
    } twoWays[] = {
        {nullptr, UserInputTypeEnum::UNDEFINED}, {"Text", UserInputTypeEnum::TEXT},
        {"Number", UserInputTypeEnum::NUMBER},   {"Options", UserInputTypeEnum::OPTIONS},
        {"Document", UserInputTypeEnum::DOCUMENT},
    };
    // Checks each pair in both directions, so a word and its enum value cannot drift apart on one
    // side only.
    for (const auto &c : twoWays) {
        EXPECT_EQ(read<UserInputRequest>(json{{"key", "k"}, {"description", "d"}, {"type", c.word}}).type, c.value);
        UserInputRequest input;
        input.type = c.value;
        EXPECT_EQ(write(input).at("type"), c.word);
    }
    // Words are case-sensitive, and neither an unknown word nor a number is an error here: all of
    // them read as UNDEFINED. A newer document with a new type therefore still loads.
    for (const json &unknown : {json("Unknown"), json("text"), json(1)})
        EXPECT_EQ(read<UserInputRequest>(json{{"key", "k"}, {"description", "d"}, {"type", unknown}}).type,
                  UserInputTypeEnum::UNDEFINED)
            << unknown;
    // A value outside the known ones is written as null, the same as UNDEFINED, so writing does
    // not fail on it.
    UserInputRequest outOfTable;
    outOfTable.type = static_cast<UserInputTypeEnum::CODE>(7);
    EXPECT_EQ(write(outOfTable).at("type"), json(nullptr));
}

// Null is accepted for the sizes, the label and a single option, but refused for the options list
// as a whole and for blocker. There is no conversion between types: "8" is not a size and 1 is not
// true.
TEST(UserInputRequestJson, ReadingRules)
{
    const struct
    {
        const char *name;
        const char *document;
        Outcome expected;
    } cases[] = {
        {"no key", R"({"description": "d"})", Outcome::OutOfRange},
        {"no description", R"({"key": "k"})", Outcome::OutOfRange},
        {"numeric key", R"({"key": 1, "description": "d"})", Outcome::TypeError},
        {"null options", R"({"key": "k", "description": "d", "options": null})", Outcome::TypeError},
        {"options text", R"({"key": "k", "description": "d", "options": "A"})", Outcome::TypeError},
        {"null option", R"({"key": "k", "description": "d", "options": [null, "B"]})", Outcome::Reads},
        {"null blocker", R"({"key": "k", "description": "d", "blocker": null})", Outcome::TypeError},
        {"numeric blocker", R"({"key": "k", "description": "d", "blocker": 1})", Outcome::TypeError},
        {"null sizes and label", R"({"key": "k", "description": "d", "maxSize": null, "minSize": null, "label": null})",
         Outcome::Reads},
        {"text size", R"({"key": "k", "description": "d", "maxSize": "8"})", Outcome::TypeError},
        {"numeric label", R"({"key": "k", "description": "d", "label": 3})", Outcome::TypeError},
        {"not an object", R"(["k", "d"])", Outcome::TypeError},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcomeOf<UserInputRequest>(json::parse(c.document)), c.expected) << c.name;

    // Null does not trigger the fallback to the description that an absent label gets; the label
    // stays empty.
    const auto nullLabel = read<UserInputRequest>(json::parse(R"({"key": "k", "description": "d", "label": null})"));
    EXPECT_TRUE(nullLabel.label.isEmpty());
}

TEST(PrePaymentConditionsJson, FullConditionsRoundTrip)
{
    // minAmount is 2^64 - 1, the largest quint64. A detour through double would round it to 2^64
    // and lose the value.
    const json document = json::parse(R"({
      "endpoint": "https://conditions.example/v1/answers",
      "minAmount": 18446744073709551615,
      "cardEntryModes": ["Typed", "Emv"],
      "inputs": [
        {"key": "plate", "label": "PLACA", "description": "Digite a placa", "type": "Text", "minSize": 7, "maxSize": 7},
        {"key": "km", "label": "KM", "description": "Quilometragem", "type": "Number", "blocker": true}
      ]})");
    const auto conditions = read<PrePaymentConditions>(document);
    EXPECT_EQ(conditions.minAmount, 18446744073709551615ULL);
    EXPECT_EQ(conditions.cardEntryModes, (std::set<EntryType::CODE>{EntryType::EMV, EntryType::TYPED}));
    ASSERT_EQ(conditions.inputs.size(), 2u);
    EXPECT_EQ(conditions.inputs[0].key, "plate");
    EXPECT_EQ(conditions.inputs[1].key, "km");

    // The set does not keep the order of the words.
    json expected = document;
    // JSON arrays compare by position, so the expected words must be in the order of the set,
    // where EMV sorts before TYPED.
    expected["cardEntryModes"] = json::array({"Emv", "Typed"});
    EXPECT_EQ(write(conditions), expected);
}

// The inputs key is written even when the list is empty because reading requires it; without it
// the written document could not be read again.
TEST(PrePaymentConditionsJson, NothingSetIsWrittenAsAnEmptyInputList)
{
    EXPECT_EQ(write(PrePaymentConditions()), json::parse(R"({"inputs": []})"));
    EXPECT_EQ(read<PrePaymentConditions>(json::parse(R"({"inputs": []})")), PrePaymentConditions());
}

// The inputs key must exist, yet null counts as an empty list and null entries are skipped. A
// prompt that lacks its description is not skipped: its error fails the whole document. Modes form
// a set, so Emv, Emv, Typed gives 2, and an unknown word together with null gives a single entry.
TEST(PrePaymentConditionsJson, ReadingRules)
{
    const struct
    {
        const char *name;
        const char *document;
        Outcome expected;
        // The two counts are compared only for rows that read; in the failing rows they are just
        // fillers.
        size_t inputs;
        size_t modes;
    } cases[] = {
        {"null inputs", R"({"inputs": null})", Outcome::Reads, 0, 0},
        {"null inputs skipped", R"({"inputs": [null, {"key": "k", "description": "d"}, null]})", Outcome::Reads, 1, 0},
        {"duplicate modes collapse", R"({"inputs": [], "cardEntryModes": ["Emv", "Emv", "Typed"]})", Outcome::Reads, 0,
         2},
        {"unknown mode and null", R"({"inputs": [], "cardEntryModes": ["Chip", null]})", Outcome::Reads, 0, 1},
        {"null modes", R"({"inputs": [], "cardEntryModes": null})", Outcome::Reads, 0, 0},
        {"null amount and endpoint", R"({"inputs": [], "minAmount": null, "endpoint": null})", Outcome::Reads, 0, 0},
        {"no inputs", R"({"endpoint": "e"})", Outcome::OutOfRange, 0, 0},
        {"text amount", R"({"inputs": [], "minAmount": "10"})", Outcome::TypeError, 0, 0},
        {"numeric endpoint", R"({"inputs": [], "endpoint": 1})", Outcome::TypeError, 0, 0},
        {"broken prompt", R"({"inputs": [{"key": "k"}]})", Outcome::OutOfRange, 0, 0},
        {"not an object", R"("conditions")", Outcome::TypeError, 0, 0},
    };
    for (const auto &c : cases) {
        const json document = json::parse(c.document);
        // ASSERT ends the test at a wrong outcome, so the read below is not reached with a
        // document that would throw.
        ASSERT_EQ(outcomeOf<PrePaymentConditions>(document), c.expected) << c.name;
        if (c.expected != Outcome::Reads)
            continue;
        const auto conditions = read<PrePaymentConditions>(document);
        EXPECT_EQ(conditions.inputs.size(), c.inputs) << c.name;
        EXPECT_EQ(conditions.cardEntryModes.size(), c.modes) << c.name;
    }
}
