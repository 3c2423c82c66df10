/*
 * Ends a QR cancellation by writing the gateway's charge into the sale's row, releasing the hold
 * on the sale and telling the user how it went. An earlier step must have set data.response, which
 * is read without a null check. The row step runs before the display because it may raise the
 * answer's success flag, which the display then reads. Each runs in its own runLogged call.
 */
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelFinalizeOperationTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/FinalizeSupport.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDebug>

namespace tarvex {

using namespace std::chrono_literals;

// Six spaces split the words: two fill line one up to column 16, after two spaces and the 12
// letters of CANCELAMENTO, and four centre the 8 letters of APROVADO on line two.
const QString QRCodeCancelFinalizeOperationTransactionHandler::CANCEL_APPROVED_MESSAGE =
    QStringLiteral("  CANCELAMENTO      APROVADO");
// Here seven spaces follow: two end line one and five centre the 6 letters of NEGADO.
const QString QRCodeCancelFinalizeOperationTransactionHandler::CANCEL_DENIED_MESSAGE =
    QStringLiteral("  CANCELAMENTO       NEGADO");

QRCodeCancelFinalizeOperationTransactionHandler::QRCodeCancelFinalizeOperationTransactionHandler(
    std::shared_ptr<IPaymentCallbacks> callbacks, UnitOfWork &unitOfWork, QRCodeTiming timing)
    : m_callbacks(std::move(callbacks))
    , m_unitOfWork(unitOfWork)
    , m_timing(std::move(timing))
{
}

QRCodeCancelFinalizeOperationTransactionHandler::~QRCodeCancelFinalizeOperationTransactionHandler() = default;

void QRCodeCancelFinalizeOperationTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Finalize Cancelation QRCode Transaction";
    // An answer with errors or no charge leaves the row as it is, including a cancelationSent mark
    // set by the cancel step.
    if (data.response->errors.empty() && data.response->charge)
        QRCodePayment::runLogged(QStringLiteral("QRCode cancel finalize: row"), [&] { updateTransactionEntity(data); });
    // The outcome is written (or left to the settlement): the sale is free for other operations.
    data.saleHold.reset();
    QRCodePayment::runLogged(QStringLiteral("QRCode cancel finalize: result display"), [&] { displayResultMessage(data); });
    data.setStatus(TransactionStatus::FINISHED);
}

void QRCodeCancelFinalizeOperationTransactionHandler::updateTransactionEntity(QRCodeOperationTransactionData &data) const
{
    const QRCodeGatewayDataContracts::Charge &charge = *data.response->charge;
    if (!data.transactionEntity)
        data.transactionEntity = std::make_shared<Entities::Transaction>();
    // Success is only ever raised here; a charge that is not cancelled leaves the gateway's answer
    // as it came.
    if (charge.transaction.isCanceled)
        data.response->success = true;
    QRCodePayment::Mapping::toTransactionEntity(charge, *data.transactionEntity);
    // The gateway has told what became of the cancellation, unless its refund still waits: then the
    // row keeps its mark, and the settlement passes follow the charge.
    if (!QRCodePayment::cancelationWaits(charge))
        data.transactionEntity->setcancelationSent(false);
    QRCodePayment::writeRow(m_unitOfWork, *data.transactionEntity, QStringLiteral("QRCode cancellation"));
}

void QRCodeCancelFinalizeOperationTransactionHandler::displayResultMessage(const QRCodeOperationTransactionData &data) const
{
    if (!m_callbacks)
        return;
    const QRCodeDataContracts::QRCodeResponse &response = *data.response;
    QString text = CANCEL_DENIED_MESSAGE;
    // The denied text is the default, so a missing charge, a failed answer or another charge
    // status all end with it.
    if (response.success && response.charge && response.charge->chargeStatus == ChargeStatus::CANCELED) {
        if (m_callbacks->deviceCanPrint()) {
            m_callbacks->printReceipt(response.charge->transaction.merchantReceipt,
                                      response.charge->transaction.cardholderReceipt);
            // Printed receipts replace both the text and the pause.
            return;
        }
        text = CANCEL_APPROVED_MESSAGE;
    }
    m_callbacks->notify(text, TransactionStatus::FINISHED, AbecsCommandsEnum::DISPLAY);
    m_timing.pause(2000ms);
}

} // namespace tarvex
