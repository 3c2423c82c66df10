#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

namespace tarvex::QRCodeGatewayDataContracts {

// The transaction of a QR charge as the gateway reports it.
struct TARVEXQRCODEPAYMENT_EXPORT TransactionResult
{
    // State of the QR transaction. 1 and 11 have no word.
    enum CODE {
        Undefined = 0,
        Captured = 2,
        Denied = 3,
        Pending = 4,
        Canceled = 5,
        PendingCancel = 6,
        PendingPayment = 7,
        Paid = 8,
        ErrorCreation = 9,
        Expired = 10,
        Timeout = 12,
    };

    AcquirerEnum::CODE acquirerCode = AcquirerEnum::UNDEFINED;
    // As the gateway writes it.
    QString creationDateTime;
    QString transactionId;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    // Cents.
    quint64 amount = 0;
    CODE transactionStatus = Undefined;
    // The text shown as the QR code.
    QString qrCode;
    bool isApproved = false;
    bool isCanceled = false;
    QStringList merchantReceipt;
    QStringList cardholderReceipt;
};

// A QR charge: every QR route answers with one.
struct TARVEXQRCODEPAYMENT_EXPORT Charge
{
    QString merchantChargeId;
    QString nsu;
    // The gateway's id; the status and cancel routes end with it.
    QString id;
    QString sourceSoftwareVersion;
    DeviceType::CODE source = DeviceType::Pinpad;
    QString origin;
    ChargeStatus::CODE chargeStatus = ChargeStatus::UNDEFINED;
    // The first of the answer's "transactions".
    TransactionResult transaction;
};

TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, TransactionResult::CODE status);
// An unknown word, a number or null reads as Undefined.
TARVEXQRCODEPAYMENT_EXPORT void from_json(const nlohmann::json &json, TransactionResult::CODE &status);

// Every key, enumerations as words, the amount as an unsigned number.
TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, const TransactionResult &transaction);
// Every key optional. "amount" is a whole number from 0 up; a fraction, a negative amount or one
// out of range fails instead of being cut or wrapped. Receipts are arrays of texts (null lines read as empty).
TARVEXQRCODEPAYMENT_EXPORT void from_json(const nlohmann::json &json, TransactionResult &transaction);

// Every key; the transaction as the only element of "transactions".
TARVEXQRCODEPAYMENT_EXPORT void to_json(nlohmann::json &json, const Charge &charge);
// "id" is required (null reads as empty). Without "source" the charge comes from the
// simulated device. "transactions" must be an array: its first element is the transaction,
// the others are read and dropped; an empty array leaves the transaction as it was.
TARVEXQRCODEPAYMENT_EXPORT void from_json(const nlohmann::json &json, Charge &charge);

} // namespace tarvex::QRCodeGatewayDataContracts
