/*
 * Writes a payment's outcome as JSON and supplies the words for its progress status. The base
 * model's members go first, then the charge, the status word, the approval and the operator
 * message.
 */
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"

#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::LibDataContracts {

using nlohmann::json;

PayResponse::~PayResponse() = default;

Json::WordTable transactionStatusWords()
{
    using R = Json::WordRow;
    using S = TransactionStatus;
    // Static storage, so the rows outlive the call that returns them as a table.
    static constexpr R rows[] = {
        R::null(S::UNDEFINED),
        R::string(S::STARTING_TRANSACTION, "STARTING_TRANSACTION"),
        R::string(S::CHARGING_TABLES, "CHARGING_TABLES"),
        R::string(S::CHECK_CARD_EVENT, "CHECK_CARD_EVENT"),
        R::string(S::WAITING_TYPED_CARD, "WAITING_TYPED_CARD"),
        R::string(S::GETTING_PIN, "GETTING_PIN"),
        R::string(S::PROCESSING_ONLINE, "PROCESSING_ONLINE"),
        R::string(S::PROCESSING_REVERSION, "PROCESSING_REVERSION"),
        R::string(S::WAITING_REMOVE_CARD, "WAITING_REMOVE_CARD"),
        R::string(S::CANCELED, "CANCELED"),
        R::string(S::FINISHING_TRANSACTION, "FINISHING_TRANSACTION"),
        R::string(S::FINISHED, "FINISHED"),
    };
    return rows;
}

void to_json(json &j, const PayResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["charge"] = response.charge ? json(*response.charge) : json(nullptr);
    // Indexing creates the "status" key, and writeWord fills it in place from the table.
    Json::writeWord(j["status"], transactionStatusWords(), response.status);
    // Three outcomes stay distinct: true, false, and null when there is no approval answer at all.
    j["isApproved"] = response.isApproved ? json(*response.isApproved) : json(nullptr);
    j["operatorMessage"] = response.operatorMessage;
}

} // namespace tarvex::LibDataContracts
