#pragma once

#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tarvex::LibDataContracts {

// The outcome of a card payment.
class TARVEXPAYMENT_EXPORT PayResponse : public Models::AbstractResponseModel
{
public:
    PayResponse() = default;
    PayResponse(const PayResponse &) = default;
    PayResponse(PayResponse &&) = default;
    PayResponse &operator=(const PayResponse &) = default;
    PayResponse &operator=(PayResponse &&) = default;
    ~PayResponse() override;

    // Empty when the gateway answered with no charge.
    std::shared_ptr<PaymentResultCharge> charge;
    QString operatorMessage;
    // Empty when no pay operation produced the answer (a payment refused by the facade).
    std::shared_ptr<bool> isApproved;
    TransactionStatus::CODE status = TransactionStatus::UNDEFINED;

    // Not written to JSON: they feed the per-acquirer statistics.
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    PayOperationTypeEnum::CODE operationType = PayOperationTypeEnum::AUTHORIZATION;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    quint8 magneticStripeAttempts = 0;
    quint8 chipAttempts = 0;
    quint8 contactlessAttempts = 0;
};

// The progress-status words ("status" of the public answers). VALIDATING_ONLINE has no row and,
// like any value without one, is written as null.
TARVEXPAYMENT_EXPORT Json::WordTable transactionStatusWords();

// The envelope ("success", "errors"), "charge", "status", "isApproved" and "operatorMessage".
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const PayResponse &response);

} // namespace tarvex::LibDataContracts
