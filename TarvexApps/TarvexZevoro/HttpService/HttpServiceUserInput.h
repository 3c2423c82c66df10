#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/UserInputTypeEnum.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvex {

// A prompt of the payment that the HTTP client is to answer through "/v1/userInput".
struct HttpServiceUserInputRequest
{
    QString label;
    QString description;
    UserInputTypeEnum::CODE type = UserInputTypeEnum::UNDEFINED;
    QStringList options;
    std::optional<quint8> max;
    std::optional<quint8> min;
    GetClearDataMessageIndex::CODE messageIndex = GetClearDataMessageIndex::CODE(0);
    // Local time.
    QDateTime expire;
};

// The answer that carries a prompt: always a success without errors.
class TARVEXZEVORO_EXPORT UserInputResponse : public Models::AbstractResponseModel
{
public:
    UserInputResponse() = default;
    UserInputResponse(const UserInputResponse &) = default;
    UserInputResponse(UserInputResponse &&) = default;
    UserInputResponse &operator=(const UserInputResponse &) = default;
    UserInputResponse &operator=(UserInputResponse &&) = default;
    ~UserInputResponse() override;

    HttpServiceUserInputRequest userInput;
};

// "label" (null when empty), "description" and "options" only when not empty, "type" as a word
// (null for UNDEFINED), "max" and "min" only when set, "messageIndex", "expire" (ISO 8601 with
// milliseconds).
TARVEXZEVORO_EXPORT void to_json(nlohmann::json &json, const HttpServiceUserInputRequest &request);
// The envelope and "userInput".
TARVEXZEVORO_EXPORT void to_json(nlohmann::json &json, const UserInputResponse &response);

} // namespace tarvex
