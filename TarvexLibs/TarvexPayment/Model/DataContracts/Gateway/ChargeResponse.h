#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/TmsDataContracts/PrePaymentConditions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>

namespace tarvex::GatewayDataContracts {

// One increment of a pre-authorisation.
struct IncrementalPreAuthorizationResult
{
    quint64 amount = 0;
    QDateTime dateTimeUtc;
};

// The transaction of a charge, as the gateway reports it.
struct TransactionResult
{
    // State of the transaction at the gateway.
    enum CODE {
        Undefined = 0,
        PreAuthorized = 1,
        Captured = 2,
        Denied = 3,
        Pending = 4,
        Canceled = 5,
        PendingCancel = 6,
        PendingPayment = 7,
        Paid = 8,
        ErrorCreation = 9,
        Expired = 10,
        PendingNewDeadline = 11,
        Timeout = 12,
        PendingReferral = 13,
    };

    Card card;
    bool isApproved = false;
    // The charge still has to be confirmed.
    bool needCompletion = false;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    InstallmentType::CODE installmentType = InstallmentType::NONE;
    quint8 installmentNumber = 0;
    QString softDescriptor;
    quint64 amount = 0;
    bool isCapture = false;
    bool isCanceled = false;
    CODE transactionStatus = Undefined;
    QString merchantTransactionId;
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    QString errorCode;
    QString errorMessage;
    QString pinpadErrorMessage;
    // Times are kept exactly as the gateway sent them.
    QString creationDateTime;
    QString canceledDateTime;
    QString captureDateTime;
    QString authorizationResponseCode;
    QString authorizationCode;
    QStringList merchantReceipt;
    QStringList cardholderReceipt;
    // In ascending time order after reading.
    QList<IncrementalPreAuthorizationResult> preAuthorizations;
    bool needEmvTableUpdate = false;
    QString deviceId;
    // Inputs a referral asks the operator for.
    QList<TmsDataContracts::UserInputRequest> referral;
    QString tarvexTraceNumber;
    QString issuerTraceNumber;
    QString transactionId;
};

// A charge as the gateway returns it; the JSON carries an array of transactions, of which the
// first is kept.
struct Charge
{
    QString id;
    QString merchantChargeId;
    QString origin;
    QString nsu;
    ChargeStatus::CODE chargeStatus = ChargeStatus::UNDEFINED;
    TransactionResult transactions;
};

// The answer of every charge route and charge look-up.
class TARVEXPAYMENT_EXPORT ChargeResponse : public Models::AbstractResponseModel
{
public:
    ChargeResponse() = default;
    ChargeResponse(const ChargeResponse &) = default;
    ChargeResponse(ChargeResponse &&) = default;
    ChargeResponse &operator=(const ChargeResponse &) = default;
    ChargeResponse &operator=(ChargeResponse &&) = default;
    ~ChargeResponse() override;

    std::shared_ptr<Charge> charge;
    bool incremented = false;
    bool captured = false;
};

// The words of TransactionResult::CODE; the first row is the fallback both ways.
TARVEXPAYMENT_EXPORT Json::WordTable transactionStatusWords();

template<typename BasicJsonType>
void to_json(BasicJsonType &json, TransactionResult::CODE value)
{
    Json::writeWord(json, transactionStatusWords(), static_cast<int>(value));
}

template<typename BasicJsonType>
void from_json(const BasicJsonType &json, TransactionResult::CODE &value)
{
    value = static_cast<TransactionResult::CODE>(Json::readWord(json, transactionStatusWords()));
}

// The member under `key` read with T's reader; empty when the value is not an object, has no
// such member, or the member is null.
template<typename T>
std::shared_ptr<T> get_optional(const nlohmann::json &json, const char *key)
{
    if (!json.is_object())
        return nullptr;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    auto value = std::make_shared<T>();
    from_json(*it, *value);
    return value;
}

// The readers raise the JSON library's exceptions on a missing required key ("id",
// "chargeStatus", "paymentType", an increment's "amount" and "dateTimeUtc"), a value of the
// wrong kind, or a body that is not an object. Unknown words read as the table's first value.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, ChargeResponse &response);
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, Charge &charge);
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, TransactionResult &transaction);
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, IncrementalPreAuthorizationResult &increment);

// Writers, used by the gateway test double to keep its canned answers as JSON. They are not the
// readers' mirror: the trace key, "needEmvTableUpdate" and "referral" are never written.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ChargeResponse &response);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Charge &charge);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const TransactionResult &transaction);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const IncrementalPreAuthorizationResult &increment);

} // namespace tarvex::GatewayDataContracts
