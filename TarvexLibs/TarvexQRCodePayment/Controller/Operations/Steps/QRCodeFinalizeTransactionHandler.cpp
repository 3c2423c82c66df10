#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeFinalizeTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/FinalizeSupport.h"
#include "TarvexQRCodePayment/Controller/Operations/LiveCharge.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDebug>

namespace tarvex {

using namespace std::chrono_literals;

namespace {

// What the front ends read as approved: the answer's charge.
bool toldApproved(const QRCodeDataContracts::QRCodeResponse &response)
{
    return response.charge
           && (response.charge->transaction.isApproved || response.charge->chargeStatus == ChargeStatus::AUTHORIZED);
}

} // namespace

QRCodeFinalizeTransactionHandler::QRCodeFinalizeTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway,
                                                                   std::shared_ptr<IPaymentCallbacks> callbacks,
                                                                   UnitOfWork &unitOfWork, QRCodeTiming timing)
    : m_gateway(std::move(gateway))
    , m_callbacks(std::move(callbacks))
    , m_unitOfWork(unitOfWork)
    , m_timing(std::move(timing))
{
}

QRCodeFinalizeTransactionHandler::~QRCodeFinalizeTransactionHandler() = default;

void QRCodeFinalizeTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Finalize QRCode Transaction";
    recordOutcome(data);
    showOutcome(data);
}

void QRCodeFinalizeTransactionHandler::recordOutcome(QRCodeOperationTransactionData &data) const
{
    bool written = false;
    QRCodePayment::runLogged(QStringLiteral("QRCode finalize: row"), [&] { written = updateTransactionEntity(data); });
    // Told approved without its row, the sale would be refunded by the settlement (its row still
    // marked from when the QR code showed) after the point of sale handed the goods over.
    if (!written && toldApproved(*data.response))
        QRCodePayment::runLogged(QStringLiteral("QRCode finalize: refund"), [&] { refundUnrecordedPayment(data); });
    if (data.response->errors.empty() && data.response->charge)
        data.setStatus(TransactionStatus::FINISHED);
    // The outcome is written (or left to the settlement): the sale is free for other operations.
    data.saleHold.reset();
}

void QRCodeFinalizeTransactionHandler::showOutcome(const QRCodeOperationTransactionData &data) const
{
    QRCodePayment::runLogged(QStringLiteral("QRCode finalize: result display"), [&] { displayResultMessage(data); });
}

bool QRCodeFinalizeTransactionHandler::updateTransactionEntity(QRCodeOperationTransactionData &data) const
{
    const bool clean = data.response->errors.empty() && data.response->charge;
    const bool stored = data.transactionEntity && data.transactionEntity->getId() != 0;
    if (!clean && !stored)
        return false;

    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge =
        data.response->charge ? data.response->charge : data.lastCharge;
    if (!charge)
        return false;
    if (!stored)
        data.transactionEntity = std::make_shared<Entities::Transaction>();
    QRCodePayment::Mapping::toTransactionEntity(*charge, *data.transactionEntity);
    // A charge that could still be paid (its withdrawal failed) keeps the row's mark, and the
    // settlement passes withdraw it; the gateway's last word on the sale clears it.
    data.transactionEntity->setcancelationSent(QRCodePayment::cancelationWaits(*charge));
    return QRCodePayment::writeRow(m_unitOfWork, *data.transactionEntity, QStringLiteral("QRCode payment"));
}

void QRCodeFinalizeTransactionHandler::refundUnrecordedPayment(QRCodeOperationTransactionData &data) const
{
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> paid = data.response->charge;
    // The answer first: whatever follows, the sale is not approved.
    data.response->charge.reset();
    data.response->success = false;
    const Exception failure(Exception::CODE(-2001));
    data.response->errors.emplace_back(failure.code, failure.displayMessage());
    qCritical().noquote() << QStringLiteral("QR-code sale paid but its row not written: not approved, its charge is "
                                            "refunded: NSU [%1], charge id [%2]")
                                 .arg(paid->nsu, paid->id);
    if (!m_gateway)
        return;

    const QString chargeId = data.chargeId.isEmpty() ? paid->id : data.chargeId;
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> refunded =
        QRCodePayment::cancelLiveCharge(*m_gateway, chargeId, paid->nsu);
    if (!refunded)
        return;
    data.rememberCharge(refunded);
    // Only the gateway's end of the charge clears the row's mark; a refund refused or still
    // waiting is the settlement's to follow.
    const bool ended = refunded->id == chargeId
                       && (refunded->chargeStatus == ChargeStatus::CANCELED || refunded->transaction.isCanceled)
                       && !QRCodePayment::cancelationWaits(*refunded);
    if (!ended || !data.transactionEntity || data.transactionEntity->getId() == 0)
        return;
    QRCodePayment::Mapping::toTransactionEntity(*refunded, *data.transactionEntity);
    data.transactionEntity->setcancelationSent(false);
    QRCodePayment::writeRow(m_unitOfWork, *data.transactionEntity, QStringLiteral("QRCode payment refund"));
}

void QRCodeFinalizeTransactionHandler::displayResultMessage(const QRCodeOperationTransactionData &data) const
{
    if (!m_callbacks)
        return;
    const QRCodeDataContracts::QRCodeResponse &response = *data.response;
    QString text;
    if (response.success && response.charge && response.charge->chargeStatus == ChargeStatus::AUTHORIZED) {
        if (m_callbacks->deviceCanPrint()) {
            m_callbacks->printReceipt(response.charge->transaction.merchantReceipt,
                                      response.charge->transaction.cardholderReceipt);
            return;
        }
        text = DisplayMessageSettings::approvedMessage();
    }
    if (data.getStatus() == TransactionStatus::CANCELED)
        text = AbecsResult(AbecsResult::ST_CANCEL).displayMessage();
    if (!response.errors.empty())
        text = StringUtils::fitPinpadDisplay(response.errors.front().message);

    m_callbacks->notify(text, data.getStatus(), AbecsCommandsEnum::DISPLAY);
    m_timing.pause(2000ms);
}

} // namespace tarvex
