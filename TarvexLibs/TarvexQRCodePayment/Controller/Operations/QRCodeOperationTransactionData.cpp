/*
 * Carries the state of one payment or cancellation from step to step and passes status and QR text
 * on through the callbacks it was given. Both constructors start with an empty response object, so
 * steps can read it before any gateway answer arrives.
 */
#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

namespace tarvex {

QRCodeOperationTransactionData::QRCodeOperationTransactionData(
    std::shared_ptr<QRCodeDataContracts::QRCodePayRequest> request, StatusCallback statusCallback,
    QRCodeCallback qrCodeCallback)
    : response(std::make_shared<QRCodeDataContracts::QRCodeResponse>())
    , payRequest(std::move(request))
    , statusCallback(std::move(statusCallback))
    , qrCodeCallback(std::move(qrCodeCallback))
{
}

QRCodeOperationTransactionData::QRCodeOperationTransactionData(
    std::shared_ptr<QRCodeDataContracts::QRCodeCancelRequest> request, StatusCallback statusCallback,
    QRCodeCallback qrCodeCallback)
    : response(std::make_shared<QRCodeDataContracts::QRCodeResponse>())
    , cancelRequest(std::move(request))
    , statusCallback(std::move(statusCallback))
    , qrCodeCallback(std::move(qrCodeCallback))
{
    if (cancelRequest)
        transactionEntity = cancelRequest->transactionEntity;
}

QRCodeOperationTransactionData::~QRCodeOperationTransactionData() = default;

void QRCodeOperationTransactionData::setStatus(TransactionStatus::CODE newStatus)
{
    // Stored first, so a callback that asks getStatus already sees the new value.
    status = newStatus;
    if (statusCallback)
        statusCallback(newStatus);
}

TransactionStatus::CODE QRCodeOperationTransactionData::getStatus() const
{
    return status;
}

void QRCodeOperationTransactionData::setQRCodeData(const QString &data)
{
    qrCodeData = data;
    if (qrCodeCallback)
        qrCodeCallback(data);
}

void QRCodeOperationTransactionData::rememberCharge(const std::shared_ptr<QRCodeGatewayDataContracts::Charge> &charge)
{
    // An answer without a charge leaves the last known one in place for cancelWaitingCharge and
    // chargeWithdrawn to judge by.
    if (!charge)
        return;
    lastCharge = charge;
    // Charges with ids A, then B leave lastCharge at B but chargeId at A.
    if (chargeId.isEmpty())
        chargeId = charge->id;
}

} // namespace tarvex
