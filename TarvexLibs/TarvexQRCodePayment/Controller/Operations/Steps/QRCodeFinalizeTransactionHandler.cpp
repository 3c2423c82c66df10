#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeFinalizeTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/FinalizeSupport.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDebug>

namespace tarvex {

using namespace std::chrono_literals;

QRCodeFinalizeTransactionHandler::QRCodeFinalizeTransactionHandler(std::shared_ptr<IPaymentCallbacks> callbacks,
                                                                   UnitOfWork &unitOfWork, QRCodeTiming timing)
    : m_callbacks(std::move(callbacks))
    , m_unitOfWork(unitOfWork)
    , m_timing(std::move(timing))
{
}

QRCodeFinalizeTransactionHandler::~QRCodeFinalizeTransactionHandler() = default;

void QRCodeFinalizeTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Finalize QRCode Transaction";
    QRCodePayment::runLogged(QStringLiteral("QRCode finalize: row"), [&] { updateTransactionEntity(data); });
    // The outcome is written (or left to the settlement): the sale is free for other operations.
    data.saleHold.reset();
    QRCodePayment::runLogged(QStringLiteral("QRCode finalize: result display"), [&] { displayResultMessage(data); });
}

void QRCodeFinalizeTransactionHandler::updateTransactionEntity(QRCodeOperationTransactionData &data) const
{
    const bool clean = data.response->errors.empty() && data.response->charge;
    const bool stored = data.transactionEntity && data.transactionEntity->getId() != 0;
    if (!clean && !stored)
        return;
    if (clean)
        data.setStatus(TransactionStatus::FINISHED);

    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge =
        data.response->charge ? data.response->charge : data.lastCharge;
    if (!charge)
        return;
    if (!stored)
        data.transactionEntity = std::make_shared<Entities::Transaction>();
    QRCodePayment::Mapping::toTransactionEntity(*charge, *data.transactionEntity);
    // A charge that could still be paid (its withdrawal failed) keeps the row's mark, and the
    // settlement passes withdraw it; the gateway's last word on the sale clears it.
    data.transactionEntity->setcancelationSent(QRCodePayment::cancelationWaits(*charge));
    QRCodePayment::writeRow(m_unitOfWork, *data.transactionEntity, QStringLiteral("QRCode payment"));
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
