#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace tarvex {

class Exception;

namespace Models {

// One error entry of a result envelope: from a server, or made by a library from its own
// error.
class TARVEXCOMMON_EXPORT Error
{
public:
    Error() = default;
    // The code and the PIN-pad text of the error; the description is the error's own
    // description, else its operator text, else the PIN-pad text again.
    // Implicit, so that a caught Exception can be appended to an error list as it is.
    Error(const Exception &exception); // NOLINT(google-explicit-constructor)
    // The text serves as both message and description (used for PIN-pad results).
    Error(int errorCode, const QString &text);

    int errorCode = 0;
    QString message;
    // Never read from a server's answer.
    QString description;
};

// The result envelope and base of every answer the libraries receive or return.
class TARVEXCOMMON_EXPORT AbstractResponseModel
{
public:
    AbstractResponseModel() = default;
    AbstractResponseModel(const AbstractResponseModel &) = default;
    AbstractResponseModel(AbstractResponseModel &&) = default;
    AbstractResponseModel &operator=(const AbstractResponseModel &) = default;
    AbstractResponseModel &operator=(AbstractResponseModel &&) = default;
    virtual ~AbstractResponseModel();

    bool success = false;
    std::vector<Error> errors;
    QString traceKey;
    // HTTP status of the answer that filled the object, 0 when none came. Not part of the JSON:
    // the request path sets it after reading the body.
    int statusCode = 0;
};

// JSON converters, found by argument-dependent lookup on the contract type. (The JSON library
// reserves the names to_json/from_json in its own namespace, so they cannot live there.)

// Reads "success" (false when absent), "traceKey" (empty when absent or null) and "errors"
// (when present and not null) into an existing envelope; statusCode is left alone. A body
// that is not an object, or a key of the wrong JSON type, raises the JSON library's type error.
TARVEXCOMMON_EXPORT void from_json(const nlohmann::json &source, AbstractResponseModel &model);
// Writes "success" and "errors" only: neither the trace key nor the HTTP status.
TARVEXCOMMON_EXPORT void to_json(nlohmann::json &target, const AbstractResponseModel &model);

// An error object: "errorCode" (0 when absent) and "message" (empty when absent or null).
TARVEXCOMMON_EXPORT void from_json(const nlohmann::json &source, Error &error);
// "errorCode" as a signed number, "message" and "description" as texts (an empty text as null).
TARVEXCOMMON_EXPORT void to_json(nlohmann::json &target, const Error &error);

} // namespace Models
} // namespace tarvex
