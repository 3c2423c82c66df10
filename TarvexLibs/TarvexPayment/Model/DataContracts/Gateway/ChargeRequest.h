#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"
#include "TarvexPayment/Model/DataContracts/Gateway/Device.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvex::GatewayDataContracts {

// Fleet data of a fuel-station card payment, as captured on the PIN pad.
struct AutomobileData
{
    QString licensePlate;
    std::optional<quint32> odometer;
    std::optional<quint32> hourMeter;
    QString licenseCode;
    AutomobileProductCategoryEnum::CODE productCategory = AutomobileProductCategoryEnum::UNDEFINED;
    AutomobileProductEnum::CODE productCode = AutomobileProductEnum::UNDEFINED;
    std::optional<quint32> quantity;
    std::optional<quint8> genericFuelCode;
};

// Boarding tax, in the unit of the transaction amount.
struct Boarding
{
    quint64 taxAmount = 0;
};

// Private-label plan of the pay request.
struct PrivateLabelData
{
    quint8 paymentPlan = 0;
    quint8 cyclesToSkip = 0;
    QString productCode;
};

// One referral answer: its name and maximum length.
struct ReferralPrompts
{
    QString key;
    quint8 size = 0;
};

// Answers typed by the cardholder for a referral or a positive confirmation, encrypted by the
// PIN pad like a PIN block.
struct Referral
{
    QString ksn;
    QString encryptedData;
    QList<ReferralPrompts> prompts;
};

// The one transaction of a charge request.
struct Transaction
{
    QString merchantTransactionId;
    quint64 amount = 0;
    QString softDescriptor;
    Card card;
    QString deviceIdentifier;
    int installmentNumber = 0;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    PaymentSubType::CODE paymentSubType = PaymentSubType::UNDEFINED;
    int currency = 0;
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    Device device;
    std::optional<AutomobileData> automobileData;
    std::optional<Boarding> boarding;
    std::optional<PrivateLabelData> privateLabel;
    std::optional<Referral> referral;
    QString transactionMac;
};

// The charge of a charge request.
struct TARVEXPAYMENT_EXPORT ChargeRequestContract
{
    ChargeRequestContract();

    // Set only for an incremental pre-authorisation and a referral.
    QString chargeId;
    QString merchantChargeId;
    QString origin;
    DeviceType::CODE source = DeviceType::Pinpad;
    // "<application version>;<application name>", taken when the object is built.
    QString sourceSoftwareVersion;
    Transaction transaction;
    // For a capture: the NSU of the pre-authorisation being captured.
    QString originalNsu;
    // The payment's stored row is the first one ever stored.
    bool firstCharge = false;
    QHash<QString, QString> metadata;
};

// The body of every charge route of the gateway.
struct ChargeRequest
{
    ChargeRequestContract charge;
};

// Writers. None fails on any member value; the JSON objects keep their keys sorted.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const AutomobileData &data);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Boarding &boarding);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const PrivateLabelData &data);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ReferralPrompts &prompt);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Referral &referral);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Transaction &transaction);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ChargeRequestContract &charge);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const ChargeRequest &request);

} // namespace tarvex::GatewayDataContracts
