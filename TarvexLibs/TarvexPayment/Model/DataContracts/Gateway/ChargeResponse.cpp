/*
 * Reads the gateway's answer to a charge into ChargeResponse, Charge and TransactionResult, and
 * writes the same structures back to JSON. Reading goes from the envelope to the charge, then to
 * its transactions, and from there to the card, receipts, increments and referral inputs. A
 * missing required key or a wrong type at any depth throws and ends the whole read, so a partly
 * filled object must not be used. The charge keeps one transaction, while the JSON carries a list,
 * and both directions bridge that difference.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <algorithm>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;
namespace JsonRead = TmsDataContracts::JsonRead;

ChargeResponse::~ChargeResponse() = default;

// Maps each status to its word in the JSON. A new status needs a row here to get a word of its
// own.
Json::WordTable transactionStatusWords()
{
    using R = Json::WordRow;
    static constexpr R rows[] = {
        R::string(TransactionResult::Undefined, "Undefined"),
        R::string(TransactionResult::PreAuthorized, "PreAuthorized"),
        R::string(TransactionResult::Captured, "Captured"),
        R::string(TransactionResult::Denied, "Denied"),
        R::string(TransactionResult::Pending, "Pending"),
        R::string(TransactionResult::Canceled, "Canceled"),
        R::string(TransactionResult::PendingCancel, "PendingCancel"),
        R::string(TransactionResult::PendingPayment, "PendingPayment"),
        R::string(TransactionResult::Paid, "Paid"),
        R::string(TransactionResult::ErrorCreation, "ErrorCreation"),
        R::string(TransactionResult::Expired, "Expired"),
        R::string(TransactionResult::PendingNewDeadline, "PendingNewDeadline"),
        R::string(TransactionResult::Timeout, "Timeout"),
        R::string(TransactionResult::PendingReferral, "PendingReferral"),
    };
    return rows;
}

namespace {

// Present and not null: each non-null element read in order. Otherwise the list is emptied.
template<typename T>
QList<T> elementsOf(const json &object, const char *key)
{
    QList<T> list;
    if (!object.is_object())
        return list;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return list;
    JsonRead::forEachElement(*it, [&list](const json &element) {
        // A fresh value for each element keeps fields of one element from showing up in the next.
        // from_json is found through the type T, which lets the same helper serve types from two
        // namespaces.
        T value;
        from_json(element, value);
        list.append(std::move(value));
    });
    return list;
}

} // namespace

void from_json(const json &j, ChargeResponse &response)
{
    Models::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // The charge is optional, so callers must test the pointer before using it, also on a
    // successful answer.
    response.charge = get_optional<Charge>(j, "charge");
    response.incremented = j.value("incremented", false);
    response.captured = j.value("captured", false);
}

void from_json(const json &j, Charge &charge)
{
    // "id" and "chargeStatus" are the two required keys of a charge; the other texts fall back to
    // empty.
    charge.id = j.at("id").get<QString>();
    charge.merchantChargeId = j.value("merchantChargeId", QString());
    charge.nsu = j.value("nsu", QString());
    charge.origin = j.value("origin", QString());
    charge.chargeStatus = j.at("chargeStatus").get<ChargeStatus::CODE>();
    // Without transactions to read, charge.transactions keeps the value it had before the call.
    if (const json *transactions = JsonRead::findMember(j, "transactions")) {
        // Every element must read; only the first is kept.
        TransactionResult first;
        bool isFirst = true;
        for (const json &element : JsonRead::requireArray(*transactions)) {
            // With three elements, the first is moved into first, and the second and third are
            // parsed and dropped. A malformed third one still throws, and does so before
            // charge.transactions is assigned.
            TransactionResult result;
            from_json(element, result);
            if (isFirst)
                first = std::move(result);
            isFirst = false;
        }
        // isFirst is still true only when the array was empty, in which case there is nothing to
        // store.
        if (!isFirst)
            charge.transactions = std::move(first);
    }
}

void from_json(const json &j, TransactionResult &t)
{
    // Resetting the card when it is absent or null keeps an earlier card's data out of a reused
    // result. A card that is present must have its own required keys, or the read fails.
    if (j.is_object() && j.contains("card") && !j.at("card").is_null())
        from_json(j.at("card"), t.card);
    else
        t.card = Card();
    t.isApproved = j.value("isApproved", false);
    t.needCompletion = j.value("needCompletion", false);
    // The only required key at this level; the others have defaults.
    t.paymentType = j.at("paymentType").get<PaymentType::CODE>();
    // The typed zero sets both the default and the number type that is read, here the quint8 of
    // the member. The amount below does the same with quint64.
    t.installmentNumber = JsonNumber::wholeOr(j, "installmentNumber", static_cast<quint8>(0));
    t.installmentType = j.value("installmentType", InstallmentType::NONE);
    t.softDescriptor = j.value("softDescriptor", QString());
    t.amount = JsonNumber::wholeOr(j, "amount", static_cast<quint64>(0));
    t.isCapture = j.value("isCapture", false);
    t.isCanceled = j.value("isCanceled", false);
    t.transactionStatus = j.value("transactionStatus", TransactionResult::Undefined);
    t.merchantTransactionId = j.value("merchantTransactionId", QString());
    t.acquirer = j.value("acquirer", AcquirerEnum::UNDEFINED);
    t.errorCode = j.value("errorCode", QString());
    t.errorMessage = j.value("errorMessage", QString());
    t.pinpadErrorMessage = j.value("pinpadErrorMessage", QString());
    // These three times stay as text, so an odd format does not fail the read; only the
    // increments' times are parsed.
    t.creationDateTime = j.value("creationDateTime", QString());
    t.canceledDateTime = j.value("canceledDateTime", QString());
    t.captureDateTime = j.value("captureDateTime", QString());
    t.authorizationResponseCode = j.value("authorizationResponseCode", QString());
    t.authorizationCode = j.value("authorizationCode", QString());
    t.merchantReceipt = JsonRead::textListOr(j, "merchantReceipt");
    t.cardholderReceipt = JsonRead::textListOr(j, "cardholderReceipt");
    t.preAuthorizations = elementsOf<IncrementalPreAuthorizationResult>(j, "preAuthorizations");
    t.needEmvTableUpdate = j.value("needEmvTableUpdate", false);
    t.deviceId = j.value("deviceId", QString());
    t.referral = elementsOf<TmsDataContracts::UserInputRequest>(j, "referral");
    t.tarvexTraceNumber = j.value("tarvexTraceNumber", QString());
    t.issuerTraceNumber = j.value("issuerTraceNumber", QString());
    t.transactionId = j.value("transactionId", QString());
    // Puts the increments in ascending time order whatever order the gateway used: 10:05, 09:58
    // becomes 09:58, 10:05. std::sort is not stable, so increments with equal times may swap
    // places.
    std::sort(t.preAuthorizations.begin(), t.preAuthorizations.end(),
              [](const IncrementalPreAuthorizationResult &a, const IncrementalPreAuthorizationResult &b) {
                  return a.dateTimeUtc < b.dateTimeUtc;
              });
}

void from_json(const json &j, IncrementalPreAuthorizationResult &increment)
{
    increment.amount = JsonRead::toNumber<quint64>(j.at("amount"), "amount");
    // The key must be present but may be null, which gives an invalid QDateTime. Text that does
    // not parse also gives an invalid one, without an exception, so check isValid() before relying
    // on it.
    const json &dateTime = j.at("dateTimeUtc");
    increment.dateTimeUtc = dateTime.is_null()
                                ? QDateTime()
                                : QDateTime::fromString(dateTime.get<QString>(), Qt::ISODateWithMs);
}

void to_json(json &j, const ChargeResponse &response)
{
    j = json::object();
    j["success"] = response.success;
    // An explicit array, so that a response without errors carries [] and not null.
    json errors = json::array();
    for (const Models::Error &error : response.errors)
        errors.push_back(error);
    j["errors"] = std::move(errors);
    if (response.charge)
        j["charge"] = *response.charge;
    // This flag and the next are written only when true; the reader takes an absent key as false,
    // so nothing is lost.
    if (response.incremented)
        j["incremented"] = true;
    if (response.captured)
        j["captured"] = true;
}

void to_json(json &j, const Charge &charge)
{
    j = json::object();
    j["id"] = charge.id;
    j["merchantChargeId"] = charge.merchantChargeId;
    j["origin"] = charge.origin;
    j["nsu"] = charge.nsu;
    j["chargeStatus"] = charge.chargeStatus;
    // Wraps the single transaction in a list, the form from which the reader takes the first
    // element.
    j["transactions"] = json::array({json(charge.transactions)});
}

// Does not write needEmvTableUpdate or referral, which the reader does take. A result that is
// written and read back has false and an empty list there.
void to_json(json &j, const TransactionResult &t)
{
    j = json::object();
    j["card"] = t.card;
    j["isApproved"] = t.isApproved;
    j["paymentType"] = t.paymentType;
    j["installmentNumber"] = static_cast<unsigned>(t.installmentNumber);
    j["installmentType"] = t.installmentType;
    j["softDescriptor"] = t.softDescriptor;
    j["amount"] = t.amount;
    j["isCanceled"] = t.isCanceled;
    j["isCapture"] = t.isCapture;
    j["needCompletion"] = t.needCompletion;
    j["merchantTransactionId"] = t.merchantTransactionId;
    j["transactionStatus"] = t.transactionStatus;
    j["acquirer"] = t.acquirer;
    j["errorCode"] = t.errorCode;
    j["errorMessage"] = t.errorMessage;
    j["pinpadErrorMessage"] = t.pinpadErrorMessage;
    j["creationDateTime"] = t.creationDateTime;
    j["canceledDateTime"] = t.canceledDateTime;
    j["captureDateTime"] = t.captureDateTime;
    j["authorizationCode"] = t.authorizationCode;
    j["authorizationResponseCode"] = t.authorizationResponseCode;
    j["merchantReceipt"] = Json::textArray(t.merchantReceipt);
    j["cardholderReceipt"] = Json::textArray(t.cardholderReceipt);
    // An empty list is left out, and the reader turns the missing key back into an empty list.
    if (!t.preAuthorizations.isEmpty()) {
        json increments = json::array();
        for (const IncrementalPreAuthorizationResult &increment : t.preAuthorizations)
            increments.push_back(increment);
        j["preAuthorizations"] = std::move(increments);
    }
    j["deviceId"] = t.deviceId;
    j["tarvexTraceNumber"] = t.tarvexTraceNumber;
    j["issuerTraceNumber"] = t.issuerTraceNumber;
    j["transactionId"] = t.transactionId;
}

void to_json(json &j, const IncrementalPreAuthorizationResult &increment)
{
    j = json::object();
    j["amount"] = increment.amount;
    // An invalid time gives an empty string here. The milliseconds are kept, so increments within
    // the same second still sort correctly after being read back.
    j["dateTimeUtc"] = increment.dateTimeUtc.toString(Qt::ISODateWithMs);
}

} // namespace tarvex::GatewayDataContracts
