#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QHash>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex::QRCodeDataContracts {

// What the gateway needs to create a QR charge: amount, payment type, the acquirer whose QR
// scheme is used and the device that takes the payment.
struct TARVEXQRCODEPAYMENT_EXPORT ChargeRequest
{
    QString merchantChargeId;
    // The application's version, ";" and its name.
    QString sourceSoftwareVersion;
    QString origin;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    DeviceType::CODE source = DeviceType::Pinpad;
    // Cents.
    quint64 amount = 0;
    // Extra data for the gateway, such as the customer's document under "customerData".
    QHash<QString, QString> metadata;
    QString scheme;
    quint8 installmentNumber = 0;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
};

// Writes every key; the acquirer goes under "acquirerCode" and the metadata as an array of
// {"key", "value"} objects ordered by key.
TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, const ChargeRequest &request);
// Reads "amount" (required, a whole number from 0 up), "acquirer", "paymentType",
// "installmentType", "installmentNumber", "origin" and "scheme"; an absent key gives its
// default. The acquirer is read from "acquirer", not from the "acquirerCode" the writer writes,
// as the gateway's own documents name it. Fails with the JSON library's exceptions.
TARVEXQRCODEPAYMENT_EXPORT void from_json(const nlohmann::json &json, ChargeRequest &request);

} // namespace tarvex::QRCodeDataContracts
