/*
 * Builds the JSON body of a charge request. Control runs from the outside in: ChargeRequest wraps
 * the charge, the charge writes its single transaction, and the transaction writes its card,
 * device and optional blocks, each through the to_json for its type. Absent data is handled in two
 * ways, as an explicit null or by leaving the key out, and the code at each key decides which.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"

#include "TarvexPayment/Model/DataContracts/Lib/TextMapJson.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;

namespace {

// Keeps "not captured" apart from zero: an odometer of 0 is written as 0, an empty optional as
// null. The cast to unsigned suits the 32-bit members used here; a wider type would lose its upper
// bits.
template<typename T>
json optionalNumber(const std::optional<T> &value)
{
    return value ? json(static_cast<unsigned>(*value)) : json(nullptr);
}

// An absent optional block is written as null: the gateway expects every block key.
template<typename T>
json optionalBlock(const std::optional<T> &block)
{
    return block ? json(*block) : json(nullptr);
}

} // namespace

// The version and name must be set on the application before a contract is built, since later
// changes do not reach it. Version "2.1" and name "Till" give "2.1;Till".
ChargeRequestContract::ChargeRequestContract()
    : sourceSoftwareVersion(QCoreApplication::applicationVersion() + QLatin1Char(';')
                            + QCoreApplication::applicationName())
{
}

void to_json(json &j, const AutomobileData &data)
{
    j = json::object();
    j["licensePlate"] = data.licensePlate;
    j["odometer"] = optionalNumber(data.odometer);
    j["hourMeter"] = optionalNumber(data.hourMeter);
    j["licenseCode"] = data.licenseCode;
    j["productCategory"] = data.productCategory;
    j["productCode"] = data.productCode;
    j["quantity"] = optionalNumber(data.quantity);
    // Unlike the numbers above, an empty code leaves its key out instead of sending null.
    if (data.genericFuelCode)
        j["genericFuelCode"] = static_cast<unsigned>(*data.genericFuelCode);
}

void to_json(json &j, const Boarding &boarding)
{
    j = json::object();
    j["taxAmount"] = boarding.taxAmount;
}

void to_json(json &j, const PrivateLabelData &data)
{
    j = json::object();
    j["cyclesToSkip"] = static_cast<unsigned>(data.cyclesToSkip);
    j["productCode"] = data.productCode;
    j["paymentPlan"] = static_cast<unsigned>(data.paymentPlan);
}

void to_json(json &j, const ReferralPrompts &prompt)
{
    j = json::object();
    j["key"] = prompt.key;
    j["size"] = static_cast<unsigned>(prompt.size);
}

void to_json(json &j, const Referral &referral)
{
    j = json::object();
    j["encryptedData"] = referral.encryptedData;
    j["ksn"] = referral.ksn;
    // Starting from an explicit array makes an empty prompt list come out as [] and not as null.
    json prompts = json::array();
    for (const ReferralPrompts &prompt : referral.prompts)
        prompts.push_back(prompt);
    j["prompts"] = std::move(prompts);
}

void to_json(json &j, const Transaction &transaction)
{
    j = json::object();
    j["amount"] = transaction.amount;
    j["softDescriptor"] = transaction.softDescriptor;
    j["card"] = transaction.card;
    j["deviceIdentifier"] = transaction.deviceIdentifier;
    j["installmentNumber"] = transaction.installmentNumber;
    j["installmentType"] = transaction.installmentType;
    j["paymentType"] = transaction.paymentType;
    j["paymentSubType"] = transaction.paymentSubType;
    j["currency"] = transaction.currency;
    j["acquirer"] = transaction.acquirer;
    j["device"] = transaction.device;
    j["merchantTransactionId"] = transaction.merchantTransactionId;
    j["automobileData"] = optionalBlock(transaction.automobileData);
    j["boarding"] = optionalBlock(transaction.boarding);
    j["privateLabel"] = optionalBlock(transaction.privateLabel);
    j["referral"] = optionalBlock(transaction.referral);
    j["transactionMac"] = transaction.transactionMac;
}

void to_json(json &j, const ChargeRequestContract &charge)
{
    j = json::object();
    // The charge id names an existing charge; it is never sent as null.
    if (!charge.chargeId.isEmpty())
        j["chargeId"] = charge.chargeId;
    j["merchantChargeId"] = charge.merchantChargeId;
    j["source"] = charge.source;
    j["sourceSoftwareVersion"] = charge.sourceSoftwareVersion;
    j["origin"] = charge.origin;
    j["originalNsu"] = charge.originalNsu;
    j["firstCharge"] = charge.firstCharge;
    // The key holds a list although the contract has one transaction, so it is wrapped as an array
    // of one element.
    j["transactions"] = json::array({json(charge.transaction)});
    // As with the charge id, the test comes before the key is touched, because [] alone would
    // already add it.
    if (!charge.metadata.isEmpty())
        serialization_range::mapping::to_json(j["metadata"], charge.metadata);
}

void to_json(json &j, const ChargeRequest &request)
{
    j = json::object();
    j["charge"] = request.charge;
}

} // namespace tarvex::GatewayDataContracts
