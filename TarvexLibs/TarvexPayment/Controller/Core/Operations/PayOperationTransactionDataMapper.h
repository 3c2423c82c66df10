#pragma once

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Gateway/DeniedAdviceContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

namespace tarvex {

// The only place where a payment's state becomes a gateway charge request or denial advice, is
// filled from a gateway answer, or becomes the public pay answer. Stateless: each function fills
// a caller-owned object and talks to nobody.
class TARVEXPAYMENT_EXPORT PayOperationTransactionDataMapper
{
public:
    // The charge request of an authorisation (and of the referral's second request), with its
    // transaction MAC; chargeId, sourceSoftwareVersion and originalNsu are the caller's. Throws
    // std::runtime_error when the MAC cannot be built, so a charge never goes without one.
    static void toChargeRequest(const PayOperationTransactionData &data, GatewayDataContracts::ChargeRequest &request);
    // The advice sent when the chip refused the payment or it could not go online.
    static void toDeniedAdviceRequest(const PayOperationTransactionData &data,
                                      GatewayDataContracts::DeniedAdviceRequest &request);
    // Keeps the answer's charge (shared) and flags in the payment; an answer without a charge
    // only clears the payment's charge.
    static void fromChargeResponse(const GatewayDataContracts::ChargeResponse &response, PayOperationTransactionData &data);
    // The public answer; its success flag is the caller's. Approved only when the gateway made
    // what was asked (PayOperationTransactionData::approvedByGateway); a capture or an increment
    // the gateway refused carries the errors recorded, the gateway's reasons.
    static void toLibDataContractsPayResponse(const PayOperationTransactionData &data, LibDataContracts::PayResponse &response);
};

// The card block shared by the charge request and the denial advice. With a card-encryption key
// in the EMV tables the encrypted values stand in place of the clear ones; without one the clear
// values stay and the encrypted ones travel as encryptedData.
TARVEXPAYMENT_EXPORT void toCard(const PayOperationTransactionData &data, GatewayDataContracts::Card &card);

} // namespace tarvex
