#pragma once

// What the payment library must collect through the PIN pad before a payment may go on: the
// conditions under which the prompts apply, where the answers go, and the prompts themselves.
//
// Header-only: a merchant profile (and so the activation answer that the network library
// handles) holds these, and the network library does not link TarvexTms. The payment library
// reads prompts out of gateway answers with the same reader.

#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/UserInputTypeEnum.h"
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <vector>

namespace tarvex::TmsDataContracts {

// One prompt.
struct UserInputRequest
{
    // Name under which the answer is stored and sent.
    QString key;
    // Title shown on the PIN pad; the description when the server gives none.
    QString label;
    QString description;
    UserInputTypeEnum::CODE type = UserInputTypeEnum::UNDEFINED;
    // The choices of an OPTIONS prompt.
    QStringList options;
    std::optional<quint8> maxSize;
    std::optional<quint8> minSize;
    // The answers gathered so far must be delivered to the conditions' endpoint and accepted
    // before the next prompt.
    bool blocker = false;

    bool operator==(const UserInputRequest &) const = default;
};

struct PrePaymentConditions
{
    // Where the answers are posted as metadata whenever a blocking prompt has been answered.
    QString endpoint;
    // Smallest amount (in cents) the conditions apply to.
    std::optional<quint64> minAmount;
    std::set<EntryType::CODE> cardEntryModes;
    // The prompts, asked in this order.
    std::vector<UserInputRequest> inputs;

    bool operator==(const PrePaymentConditions &) const = default;
};

// The JSON words of the prompt kinds; the first row is the fallback both ways.
inline Json::WordTable userInputTypeWords()
{
    static constexpr Json::WordRow rows[] = {
        Json::WordRow::null(UserInputTypeEnum::UNDEFINED),
        Json::WordRow::string(UserInputTypeEnum::TEXT, "Text"),
        Json::WordRow::string(UserInputTypeEnum::NUMBER, "Number"),
        Json::WordRow::string(UserInputTypeEnum::OPTIONS, "Options"),
        Json::WordRow::string(UserInputTypeEnum::DOCUMENT, "Document"),
    };
    return rows;
}

inline void from_json(const nlohmann::json &j, UserInputRequest &input)
{
    input.key = j.at("key").get<QString>();
    input.description = j.at("description").get<QString>();
    const nlohmann::json *label = JsonRead::findMember(j, "label");
    input.label = label ? label->get<QString>() : input.description;
    const nlohmann::json *type = JsonRead::findMember(j, "type");
    input.type = type ? static_cast<UserInputTypeEnum::CODE>(Json::readWord(*type, userInputTypeWords()))
                      : UserInputTypeEnum::UNDEFINED;
    input.options.clear();
    if (const nlohmann::json *options = JsonRead::findMember(j, "options")) {
        for (const nlohmann::json &option : JsonRead::requireArray(*options))
            input.options.append(option.get<QString>());
    }
    input.maxSize = JsonRead::optionalNumber<quint8>(j, "maxSize");
    input.minSize = JsonRead::optionalNumber<quint8>(j, "minSize");
    input.blocker = j.value("blocker", false);
}

inline void to_json(nlohmann::json &j, const UserInputRequest &input)
{
    j = nlohmann::json::object();
    j["key"] = input.key;
    j["label"] = input.label;
    j["description"] = input.description;
    Json::writeWord(j["type"], userInputTypeWords(), input.type);
    if (!input.options.isEmpty()) {
        nlohmann::json options = nlohmann::json::array();
        for (const QString &option : input.options)
            options.push_back(option);
        j["options"] = std::move(options);
    }
    if (input.maxSize)
        j["maxSize"] = static_cast<unsigned>(*input.maxSize);
    if (input.minSize)
        j["minSize"] = static_cast<unsigned>(*input.minSize);
    if (input.blocker)
        j["blocker"] = true;
}

inline void from_json(const nlohmann::json &j, PrePaymentConditions &conditions)
{
    conditions.endpoint = j.value("endpoint", QString());
    conditions.minAmount = JsonRead::optionalNumber<quint64>(j, "minAmount");
    conditions.cardEntryModes.clear();
    if (const nlohmann::json *modes = JsonRead::findNonNull(j, "cardEntryModes")) {
        JsonRead::forEachElement(*modes, [&conditions](const nlohmann::json &mode) {
            conditions.cardEntryModes.insert(mode.get<EntryType::CODE>());
        });
    }
    const nlohmann::json &inputs = j.at("inputs");
    conditions.inputs.clear();
    conditions.inputs.reserve(inputs.size());
    JsonRead::forEachElement(inputs, [&conditions](const nlohmann::json &element) {
        UserInputRequest input;
        from_json(element, input);
        conditions.inputs.push_back(std::move(input));
    });
}

inline void to_json(nlohmann::json &j, const PrePaymentConditions &conditions)
{
    j = nlohmann::json::object();
    if (!conditions.endpoint.isEmpty())
        j["endpoint"] = conditions.endpoint;
    if (conditions.minAmount)
        j["minAmount"] = *conditions.minAmount;
    if (!conditions.cardEntryModes.empty()) {
        nlohmann::json modes = nlohmann::json::array();
        for (EntryType::CODE mode : conditions.cardEntryModes)
            modes.push_back(mode);
        j["cardEntryModes"] = std::move(modes);
    }
    nlohmann::json inputs = nlohmann::json::array();
    for (const UserInputRequest &input : conditions.inputs)
        inputs.push_back(input);
    j["inputs"] = std::move(inputs);
}

} // namespace tarvex::TmsDataContracts
