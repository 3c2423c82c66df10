#include "TarvexCommon/Models/AbstractResponseModel.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::Models {

Error::Error(const Exception &exception)
    : errorCode(exception.code)
    , message(exception.displayMessage())
{
    if (!exception.descriptionText.isEmpty())
        description = exception.descriptionText;
    else if (!exception.operatorText.isEmpty())
        description = exception.operatorText;
    else
        description = message;
}

Error::Error(int errorCode, const QString &text)
    : errorCode(errorCode)
    , message(text)
    , description(text)
{
}

AbstractResponseModel::~AbstractResponseModel() = default;

using nlohmann::json;

void from_json(const json &source, AbstractResponseModel &model)
{
    // value() raises the type error for a body that is not an object and for a "success"
    // that is not a boolean (null included).
    model.success = source.value("success", false);
    model.traceKey = source.value("traceKey", QString());
    model.errors.clear();
    const auto errors = source.find("errors");
    if (errors != source.end() && !errors->is_null()) {
        // Anything but an array of objects raises the type error.
        model.errors = errors->get<std::vector<Error>>();
    }
}

void to_json(json &target, const AbstractResponseModel &model)
{
    target = json::object();
    target["success"] = model.success;
    json errors = json::array();
    for (const Error &error : model.errors)
        errors.push_back(error);
    target["errors"] = std::move(errors);
}

void from_json(const json &source, Error &error)
{
    // value() raises the type error for an entry that is not an object.
    error.errorCode = JsonNumber::wholeOr(source, "errorCode", decltype(error.errorCode){0});
    error.message = source.value("message", QString());
    error.description.clear();
}

void to_json(json &target, const Error &error)
{
    target = json::object();
    target["errorCode"] = error.errorCode;
    target["message"] = error.message;
    target["description"] = error.description;
}

} // namespace tarvex::Models
