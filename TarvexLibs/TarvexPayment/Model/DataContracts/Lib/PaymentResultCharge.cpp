/*
 * Writes charges as JSON, singly or as a list. Both overloads start from a fresh object, so
 * whatever the target held before is replaced. The list overload relies on the single-charge one
 * for its elements, so a key added there appears in lists too.
 */
#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::LibDataContracts {

using nlohmann::json;

void to_json(json &j, const PaymentResultCharge &charge)
{
    j = json::object();
    j["aid"] = charge.aid;
    j["brand"] = charge.brand;
    j["isApproved"] = charge.isApproved;
    j["isCanceled"] = charge.isCanceled;
    j["paymentType"] = charge.paymentType;
    j["installmentType"] = charge.installmentType;
    // Widened from its one-byte type and written as a number, so 12 instalments give 12.
    j["installmentNumber"] = static_cast<unsigned>(charge.installmentNumber);
    j["amount"] = charge.amount;
    j["transactionId"] = charge.transactionId;
    j["nsu"] = charge.nsu;
    j["hostNsu"] = charge.hostNsu;
    j["creationDateTime"] = charge.creationDateTime;
    j["captureDateTime"] = charge.captureDateTime;
    j["cancelationDateTime"] = charge.cancelationDateTime;
    j["cardHolderName"] = charge.cardHolderName;
    j["cardNumber"] = charge.cardNumber;
    j["acquirerName"] = charge.acquirerName;
    j["authorizationCode"] = charge.authorizationCode;
    j["authorizationResponseCode"] = charge.authorizationResponseCode;
    j["merchantReceipt"] = Json::textArray(charge.merchantReceipt);
    j["cardholderReceipt"] = Json::textArray(charge.cardholderReceipt);
    j["merchantChargeId"] = charge.merchantChargeId;
    j["origin"] = charge.origin;
    // Tests the pointer, not the amount, so a known balance of 0 is written as 0 and stays
    // distinct from null.
    if (charge.balance)
        j["balance"] = *charge.balance;
    else
        j["balance"] = nullptr;
}

void to_json(json &j, const PaymentResultChargeList &list)
{
    j = json::object();
    // Created as an array so that an empty list gives [] and not null.
    json transactions = json::array();
    for (const PaymentResultCharge &charge : list.transactions)
        transactions.push_back(charge);
    j["transactions"] = std::move(transactions);
}

} // namespace tarvex::LibDataContracts
