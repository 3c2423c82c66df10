/*
 * Writes a payment prompt, and the answer that carries it, as JSON. The answer's conversion writes
 * the common envelope and then nests the prompt, whose own conversion leaves out optional fields
 * that have no value and takes the word for its type from a fixed table.
 */
#include "TarvexZevoro/HttpService/HttpServiceUserInput.h"

#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex {

UserInputResponse::~UserInputResponse() = default;

namespace {

Json::WordTable promptTypeWords()
{
    using R = Json::WordRow;
    static constexpr R rows[] = {
        R::null(UserInputTypeEnum::UNDEFINED),
        R::string(UserInputTypeEnum::TEXT, "Text"),
        R::string(UserInputTypeEnum::NUMBER, "Number"),
        R::string(UserInputTypeEnum::OPTIONS, "Options"),
        R::string(UserInputTypeEnum::DOCUMENT, "Document"),
    };
    return rows;
}

} // namespace

void to_json(nlohmann::json &j, const HttpServiceUserInputRequest &request)
{
    j = nlohmann::json::object();
    j["label"] = request.label;
    if (!request.description.isEmpty())
        j["description"] = request.description;
    Json::writeWord(j["type"], promptTypeWords(), request.type);
    if (!request.options.isEmpty())
        j["options"] = Json::textArray(request.options);
    // The test is for presence, not value: a limit of 0 is still written.
    if (request.max)
        j["max"] = *request.max;
    if (request.min)
        j["min"] = *request.min;
    j["messageIndex"] = static_cast<int>(request.messageIndex);
    j["expire"] = request.expire.toString(Qt::ISODateWithMs);
}

void to_json(nlohmann::json &j, const UserInputResponse &response)
{
    // The envelope goes first, and the prompt is then added to the object it leaves.
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["userInput"] = response.userInput;
}

} // namespace tarvex
