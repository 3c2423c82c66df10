/*
 * Converts between the local API's JSON and the library's request and answer types. The two
 * request readers fill their target field by field, so an exception part way leaves the earlier
 * fields already changed. The answer writers put the envelope down first and then add their own
 * keys to the same object.
 */
#include "TarvexPayment/Model/DataContracts/Lib/HttpApiContracts.h"

#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"

#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex {
namespace LibDataContracts {

using nlohmann::json;

ServiceStatusResponse::~ServiceStatusResponse() = default;
CheckEventResponse::~CheckEventResponse() = default;

Json::WordTable serviceStatusWords()
{
    using R = Json::WordRow;
    // A new state needs a row here too, or it is written as "Undefined"; INITIALIZED (2) is
    // written as "Initialized".
    static constexpr R rows[] = {
        R::string(ServiceStatusEnum::UNDEFINED, "Undefined"),
        R::string(ServiceStatusEnum::NOT_INITIALIZED, "NotInitialized"),
        R::string(ServiceStatusEnum::INITIALIZED, "Initialized"),
    };
    return rows;
}

namespace {

// Converts the whole array before appending, so a value that is not an array, or one bad element,
// raises an error instead of giving a partial list. Order and duplicates are kept, and an empty
// array gives an empty list.
QStringList textList(const json &value)
{
    QStringList texts;
    for (const QString &text : value.get<std::vector<QString>>())
        texts.append(text);
    return texts;
}

} // namespace

void from_json(const json &j, InitRequest &request)
{
    request.applicationToken = j.value("applicationToken", QString());
    request.applicationName = j.at("applicationName").get<QString>();
    request.applicationVersion = j.at("applicationVersion").get<QString>();
    request.administrativePassword = j.value("administrativePassword", QString());
    request.activationCode = j.at("activationCode").get<QString>();
    // The default covers only an absent key: an explicit null here, or for "contactless", is a
    // type error rather than the default.
    request.enableUserInput = j.value("enableUserInput", false);
    request.contactless = j.value("contactless", true);
    request.pinpadPortName = textList(j.value("pinpadPortName", json::array()));
    request.pinpadBluetoothAddress = textList(j.value("pinpadBluetoothAddress", json::array()));
    // An absent block becomes an empty object, so the five look-ups below each fall back to an
    // empty text. A null block is not replaced, and the first look-up on it raises a type error.
    const json messages = j.value("pinpadMessages", json::object());
    request.approvedMessage = messages.value("approvedMessage", QString());
    request.declinedMessage = messages.value("declinedMessage", QString());
    request.initializationMessage = messages.value("initializationMessage", QString());
    request.mainMessage = messages.value("mainMessage", QString());
    request.processingMessage = messages.value("processingMessage", QString());
}

void to_json(json &j, const CancelResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["canceled"] = response.canceled;
    j["charge"] = response.charge ? json(*response.charge) : json(nullptr);
    // Indexing creates the "status" key, and the word is then written into it in place.
    Json::writeWord(j["status"], transactionStatusWords(), response.status);
}

void to_json(json &j, const ReportResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    // Begins as an array because a default json value is null; with no charges the key is
    // therefore written as [].
    json charges = json::array();
    for (const PaymentResultCharge &charge : response.charges)
        charges.push_back(json(charge));
    j["charges"] = std::move(charges);
}

void to_json(json &j, const ServiceStatusResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["production"] = response.production;
    Json::writeWord(j["status"], serviceStatusWords(), response.status);
}

void to_json(json &j, const ConfirmResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["confirmed"] = response.confirmed;
}

void to_json(json &j, const CheckEventResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
}

void from_json(const json &j, MenuRequest &request)
{
    const json &menu = j.at("menu");
    request.title = menu.at("title").get<QString>();
    request.options = textList(menu.at("options"));
    // The range is checked before narrowing, so 256 raises an error instead of wrapping to 0.
    request.timeout = JsonNumber::whole<quint8>(j.at("timeout"), "timeout");
}

} // namespace LibDataContracts

namespace Models {

GetInputResponse::~GetInputResponse() = default;

void to_json(nlohmann::json &j, const GetInputResponse &response)
{
    // The cast selects the envelope writer. Without it the call would resolve to this same
    // function and recurse without end.
    to_json(j, static_cast<const AbstractResponseModel &>(response));
    // No selection is written as null, so it stays distinct from any number; choosing the first
    // option gives 1.
    j["selected"] = response.selected ? nlohmann::json(*response.selected) : nlohmann::json(nullptr);
}

} // namespace Models
} // namespace tarvex
