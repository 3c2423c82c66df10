#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace tarvex::LibDataContracts {

// A charge as the payment library describes it to its hosts: from a gateway answer or from a
// stored transaction row.
struct PaymentResultCharge
{
    QString aid;
    CardBrandEnum::CODE brand = CardBrandEnum::UNDEFINED;
    // Not written to JSON.
    OperationStatus::CODE operationStatus = OperationStatus::UNDEFINED;
    bool isApproved = false;
    bool isCanceled = false;
    // Not written to JSON.
    bool isCaptured = false;
    // Not written to JSON: the facade reloads the EMV tables after the payment when set.
    bool needEmvTableUpdate = false;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    InstallmentType::CODE installmentType = InstallmentType::NONE;
    quint8 installmentNumber = 0;
    quint64 amount = 0;
    // Not written to JSON.
    int currency = 986;
    // The gateway's charge id.
    QString transactionId;
    QString nsu;
    // The gateway transaction's own id; empty on a row stored before it was kept.
    QString hostNsu;
    QString creationDateTime;
    QString captureDateTime;
    QString cancelationDateTime;
    QString cardHolderName;
    // Masked for display.
    QString cardNumber;
    AcquirerEnum::CODE acquirerName = AcquirerEnum::UNDEFINED;
    QString authorizationCode;
    QString authorizationResponseCode;
    QStringList merchantReceipt;
    QStringList cardholderReceipt;
    QString merchantChargeId;
    QString origin;
    // Not written to JSON.
    ChargeStatus::CODE chargeStatus = ChargeStatus::UNDEFINED;
    // Not written to JSON.
    QString merchantTransactionId;
    std::shared_ptr<int> balance;
};

struct PaymentResultChargeList
{
    std::vector<PaymentResultCharge> transactions;
};

// The 24 public keys; texts as null when empty, receipt lines as arrays (an empty line as
// null), "balance" null when unknown.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const PaymentResultCharge &charge);
// {"transactions": [...]}.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const PaymentResultChargeList &list);

} // namespace tarvex::LibDataContracts
