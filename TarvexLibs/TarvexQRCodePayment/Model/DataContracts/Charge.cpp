/*
 * Converts a QR charge and its transaction between the C++ structs and the gateway's JSON. Reading
 * a charge checks that the value is an object, fills the plain fields through the shared reading
 * helpers and passes the elements of "transactions" to the transaction's own reader. Fields are
 * assigned one after another, so a reader that throws leaves its target partly filled, and the
 * caller should drop it.
 */
#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"

#include "TarvexQRCodePayment/Model/DataContracts/ContractReading.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::QRCodeGatewayDataContracts {

using nlohmann::json;
namespace Read = QRCodeContractReading;

namespace {

// One table serves both directions, so a new state needs a row here as well as its enumerator. The
// rows are static and so still exist after the return.
Json::WordTable transactionStatusWords()
{
    using R = Json::WordRow;
    static constexpr R rows[] = {
        R::string(TransactionResult::Undefined, "Undefined"),
        R::string(TransactionResult::Captured, "Captured"),
        R::string(TransactionResult::Denied, "Denied"),
        R::string(TransactionResult::Pending, "Pending"),
        R::string(TransactionResult::Canceled, "Canceled"),
        R::string(TransactionResult::PendingCancel, "PendingCancel"),
        R::string(TransactionResult::PendingPayment, "PendingPayment"),
        R::string(TransactionResult::Paid, "Paid"),
        R::string(TransactionResult::ErrorCreation, "ErrorCreation"),
        R::string(TransactionResult::Expired, "Expired"),
        R::string(TransactionResult::Timeout, "Timeout"),
    };
    return rows;
}

// Gives a wrong top-level type the library's own type error, 302; an array, for example, fails
// with "type must be object, but is array".
void requireObject(const json &j)
{
    if (!j.is_object())
        Read::throwTypeError(302, std::string("type must be object, but is ") + j.type_name(), j);
}

} // namespace

void to_json(json &j, TransactionResult::CODE status)
{
    Json::writeWord(j, transactionStatusWords(), static_cast<int>(status));
}

// The JSON library finds this overload by argument-dependent lookup when enumOr calls get, so it
// has to stay in the namespace of the enumeration.
void from_json(const json &j, TransactionResult::CODE &status)
{
    status = static_cast<TransactionResult::CODE>(Json::readWord(j, transactionStatusWords()));
}

void to_json(json &j, const TransactionResult &t)
{
    j = json::object();
    j["acquirerCode"] = t.acquirerCode;
    j["creationDateTime"] = t.creationDateTime;
    j["transactionId"] = t.transactionId;
    j["paymentType"] = t.paymentType;
    j["amount"] = t.amount;
    j["transactionStatus"] = t.transactionStatus;
    j["qrCode"] = t.qrCode;
    j["isApproved"] = t.isApproved;
    j["isCanceled"] = t.isCanceled;
    j["merchantReceipt"] = Json::textArray(t.merchantReceipt);
    j["cardholderReceipt"] = Json::textArray(t.cardholderReceipt);
}

void from_json(const json &j, TransactionResult &t)
{
    requireObject(j);
    // The fallback is written when a key is absent, so a struct that is read into twice does not
    // keep the old value.
    t.acquirerCode = Read::enumOr(j, "acquirerCode", AcquirerEnum::UNDEFINED);
    t.creationDateTime = Read::textOr(j, "creationDateTime");
    t.transactionId = Read::textOr(j, "transactionId");
    t.paymentType = Read::enumOr(j, "paymentType", PaymentType::UNDEFINED);
    // An absent amount becomes 0 and cannot be told from a reported zero.
    t.amount = Read::unsignedOr<quint64>(j, "amount", 0);
    t.transactionStatus = Read::enumOr(j, "transactionStatus", TransactionResult::Undefined);
    t.qrCode = Read::textOr(j, "qrCode");
    t.isApproved = Read::boolOr(j, "isApproved", false);
    t.isCanceled = Read::boolOr(j, "isCanceled", false);
    t.merchantReceipt = Read::textListOr(j, "merchantReceipt");
    t.cardholderReceipt = Read::textListOr(j, "cardholderReceipt");
}

void to_json(json &j, const Charge &charge)
{
    j = json::object();
    j["id"] = charge.id;
    j["merchantChargeId"] = charge.merchantChargeId;
    j["nsu"] = charge.nsu;
    j["sourceSoftwareVersion"] = charge.sourceSoftwareVersion;
    j["source"] = charge.source;
    j["origin"] = charge.origin;
    j["chargeStatus"] = charge.chargeStatus;
    // json::array makes the result an array for certain; a bare brace list with one element could
    // be taken for the element itself.
    j["transactions"] = json::array({json(charge.transaction)});
}

void from_json(const json &j, Charge &charge)
{
    requireObject(j);
    // at() throws when the key is missing, unlike the helpers below, because without its id a
    // charge can be neither polled nor cancelled.
    charge.id = j.at("id").get<QString>();
    charge.merchantChargeId = Read::textOr(j, "merchantChargeId");
    charge.nsu = Read::textOr(j, "nsu");
    charge.sourceSoftwareVersion = Read::textOr(j, "sourceSoftwareVersion");
    // An absent source gives Simulated, which differs from the Pinpad a new Charge starts with.
    const json *source = Read::findMember(j, "source");
    charge.source = source ? static_cast<DeviceType::CODE>(Json::readWord(*source, Json::deviceTypeWords()))
                           : DeviceType::Simulated;
    charge.origin = Read::textOr(j, "origin");
    charge.chargeStatus = Read::enumOr(j, "chargeStatus", ChargeStatus::UNDEFINED);

    // Without the key the transaction keeps what it held before, unlike the other optional fields,
    // which fall back to a default.
    if (const json *transactions = Read::findMember(j, "transactions")) {
        bool first = true;
        // With elements A and B, A is moved into the charge and B is parsed and dropped. If B is
        // malformed the read throws, although A is already stored.
        for (const json &element : Read::requireArray(*transactions)) {
            // Every element must be readable; only the first is kept.
            TransactionResult transaction;
            from_json(element, transaction);
            if (first)
                charge.transaction = std::move(transaction);
            first = false;
        }
    }
}

} // namespace tarvex::QRCodeGatewayDataContracts
