#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"
#include "TarvexPayment/Model/DataContracts/Gateway/Device.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvex::GatewayDataContracts {

// Why a chip card refused a payment, as told to the acquirer by the denial advice.
class TARVEXPAYMENT_EXPORT CardDenialReasonType : public QObject
{
    Q_OBJECT

public:
    enum CODE {
        UNDEFINED = 0,
        // The card refused after its PIN was blocked.
        EXCEEDED_ATTEMPTS = 1,
        // The card refused at the go-on-chip command for another reason.
        DENIED_BY_GOC = 2,
        // The payment reached the chip completion without a usable gateway answer.
        UNABLE_TO_GO_ONLINE = 3,
    };
    Q_ENUM(CODE)

    // Written only: nothing reads a denial reason back.
    static Json::WordTable words();
};

template<typename BasicJsonType>
void to_json(BasicJsonType &json, CardDenialReasonType::CODE value)
{
    Json::writeWord(json, CardDenialReasonType::words(), static_cast<int>(value));
}

// Tells the acquirer that a chip card refused a payment, or that a chip payment could not be
// completed online.
struct DeniedAdviceRequest
{
    // Empty while the payment has no stored row.
    QString merchantTransactionId;
    quint64 amount = 0;
    quint8 installmentNumber = 0;
    // A PayOperationTypeEnum value: the operation that was refused.
    quint8 deniedTransactionType = 0;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    PaymentSubType::CODE paymentSubType = PaymentSubType::UNDEFINED;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    CardDenialReasonType::CODE reason = CardDenialReasonType::UNDEFINED;
    std::optional<Boarding> boarding;
    Card cardData;
    Device deviceData;
};

// The bare envelope; nobody looks at it.
class TARVEXPAYMENT_EXPORT DeniedAdviceResponse : public Models::AbstractResponseModel
{
public:
    DeniedAdviceResponse() = default;
    DeniedAdviceResponse(const DeniedAdviceResponse &) = default;
    DeniedAdviceResponse(DeniedAdviceResponse &&) = default;
    DeniedAdviceResponse &operator=(const DeniedAdviceResponse &) = default;
    DeniedAdviceResponse &operator=(DeniedAdviceResponse &&) = default;
    ~DeniedAdviceResponse() override;
};

// A flat object; every key is always present ("boarding" null when absent).
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const DeniedAdviceRequest &request);
// The envelope ("success", "traceKey", "errors") and nothing else.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, DeniedAdviceResponse &response);
// "success" and "errors" only.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const DeniedAdviceResponse &response);

} // namespace tarvex::GatewayDataContracts
