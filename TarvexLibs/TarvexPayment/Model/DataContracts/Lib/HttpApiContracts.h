#pragma once

// The documents of the local HTTPS API that the payment library's own contracts do not cover:
// the init request the point-of-sale program sends, the cancel, report, status, confirmation,
// menu and event answers, and the menu request. Every writer starts with the result envelope
// ("success", "errors") and adds its own keys; the API writes them compactly, and the JSON
// library keeps the keys of an object in ascending byte order.

#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvex {

// Whether the library behind the local API is ready for payments.
class TARVEXPAYMENT_EXPORT ServiceStatusEnum : public QObject
{
    Q_OBJECT

public:
    explicit ServiceStatusEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = 0,
        NOT_INITIALIZED = 1,
        INITIALIZED = 2,
    };
    Q_ENUM(CODE)
};

namespace LibDataContracts {

// The answer of "/v1/status".
class TARVEXPAYMENT_EXPORT ServiceStatusResponse : public Models::AbstractResponseModel
{
public:
    ServiceStatusResponse() = default;
    ServiceStatusResponse(const ServiceStatusResponse &) = default;
    ServiceStatusResponse(ServiceStatusResponse &&) = default;
    ServiceStatusResponse &operator=(const ServiceStatusResponse &) = default;
    ServiceStatusResponse &operator=(ServiceStatusResponse &&) = default;
    ~ServiceStatusResponse() override;

    bool production = false;
    ServiceStatusEnum::CODE status = ServiceStatusEnum::UNDEFINED;
};

// The answer of the PIN pad's card or key event wait. The event kind stays inside: only the
// envelope is written.
class TARVEXPAYMENT_EXPORT CheckEventResponse : public Models::AbstractResponseModel
{
public:
    CheckEventResponse() = default;
    CheckEventResponse(const CheckEventResponse &) = default;
    CheckEventResponse(CheckEventResponse &&) = default;
    CheckEventResponse &operator=(const CheckEventResponse &) = default;
    CheckEventResponse &operator=(CheckEventResponse &&) = default;
    ~CheckEventResponse() override;

    CheckEventEventCode::CODE code = CheckEventEventCode::UNDEFINED;
};

// A menu to show on the PIN pad ("/v1/pinpad/input/datapicker").
struct MenuRequest
{
    QString title;
    QStringList options;
    quint8 timeout = 0;
};

// The status words of "/v1/status"; a code without a row is written as "Undefined".
TARVEXPAYMENT_EXPORT Json::WordTable serviceStatusWords();

// Required: "applicationName", "applicationVersion", "activationCode" (null reads as an empty
// text); the rest optional ("contactless" true and "enableUserInput" false when absent). A
// missing required key raises the JSON library's out-of-range error, a key of the wrong type
// its type error; a document that is not an object fails on its first key.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, InitRequest &request);
// The envelope, "canceled", "charge" (null when none) and "status" (progress words; a code
// without a word as null).
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const CancelResponse &response);
// The envelope and "charges" (always an array); the merchant data is not written.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ReportResponse &response);
// The envelope, "production" and "status".
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ServiceStatusResponse &response);
// The envelope and "confirmed".
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ConfirmResponse &response);
// The envelope alone.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const CheckEventResponse &response);
// "menu" {"title" (null reads as ""), "options"} and "timeout", all required; the timeout must
// be a whole number from 0 to 255 (the PIN pad's one-byte field), else the JSON library's
// out-of-range error.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, MenuRequest &request);

} // namespace LibDataContracts

namespace Models {

// The answer of a menu shown on the PIN pad: the chosen option, counted from 1.
class TARVEXPAYMENT_EXPORT GetInputResponse : public AbstractResponseModel
{
public:
    GetInputResponse() = default;
    GetInputResponse(const GetInputResponse &) = default;
    GetInputResponse(GetInputResponse &&) = default;
    GetInputResponse &operator=(const GetInputResponse &) = default;
    GetInputResponse &operator=(GetInputResponse &&) = default;
    ~GetInputResponse() override;

    std::optional<int> selected;
};

// The envelope and "selected" (null when there is no selection).
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const GetInputResponse &response);

} // namespace Models
} // namespace tarvex
