/*
 * Writes a charge request as a JSON body and reads one from a smaller set of keys. The two
 * directions do not mirror each other: a written body read back loses its acquirer, and the reader
 * leaves the merchant charge id, software version, source and metadata of its target untouched.
 */
#include "TarvexQRCodePayment/Model/DataContracts/ChargeRequest.h"

#include "TarvexQRCodePayment/Model/DataContracts/ContractReading.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex::QRCodeDataContracts {

using nlohmann::json;
namespace Read = QRCodeContractReading;

void to_json(json &j, const ChargeRequest &request)
{
    j = json::object();
    j["merchantChargeId"] = request.merchantChargeId;
    j["sourceSoftwareVersion"] = request.sourceSoftwareVersion;
    j["origin"] = request.origin;
    j["paymentType"] = request.paymentType;
    j["acquirerCode"] = request.acquirer;
    j["source"] = request.source;
    j["amount"] = request.amount;
    j["scheme"] = request.scheme;

    // Ordered by key, so that the same request always gives the same body.
    QStringList keys = request.metadata.keys();
    std::sort(keys.begin(), keys.end());
    // Starts as an array so that empty metadata is written as [] and not as null.
    json metadata = json::array();
    for (const QString &key : keys)
        metadata.push_back(json{{"key", key}, {"value", request.metadata.value(key)}});
    j["metadata"] = std::move(metadata);

    j["installmentNumber"] = request.installmentNumber;
    j["installmentType"] = request.installmentType;
}

void from_json(const json &j, ChargeRequest &request)
{
    if (!j.is_object())
        Read::throwTypeError(302, std::string("type must be object, but is ") + j.type_name(), j);
    // Read first and required: a missing or refused amount throws before any field has changed.
    request.amount = Read::unsignedNumber<quint64>(j.at("amount"), "amount");
    request.acquirer = Read::enumOr(j, "acquirer", AcquirerEnum::UNDEFINED);
    // An absent payment type means ASK_USER here, not the UNDEFINED a new request starts with.
    request.paymentType = Read::enumOr(j, "paymentType", PaymentType::ASK_USER);
    request.installmentType = Read::enumOr(j, "installmentType", InstallmentType::UNDEFINED);
    // The limit is 255; 256 throws instead of wrapping to 0.
    request.installmentNumber = Read::unsignedOr<quint8>(j, "installmentNumber", 0);
    request.origin = Read::textOr(j, "origin");
    request.scheme = Read::textOr(j, "scheme");
}

} // namespace tarvex::QRCodeDataContracts
