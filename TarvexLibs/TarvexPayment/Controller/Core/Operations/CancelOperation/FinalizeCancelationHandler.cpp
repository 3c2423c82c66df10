#include "TarvexPayment/Controller/Core/Operations/CancelOperation/FinalizeCancelationHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/OwedReversalRule.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

FinalizeCancelationHandler::FinalizeCancelationHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IPaymentCallbacks> callbacks,
                                                       UnitOfWork &unitOfWork)
    : m_device(std::move(device)), m_callbacks(std::move(callbacks)), m_unitOfWork(unitOfWork)
{
}

FinalizeCancelationHandler::~FinalizeCancelationHandler() = default;

QString FinalizeCancelationHandler::approvedText()
{
    static const QString text = QStringLiteral("  CANCELAMENTO      APROVADO");
    return text;
}

QString FinalizeCancelationHandler::deniedText()
{
    static const QString text = QStringLiteral("  CANCELAMENTO       NEGADO");
    return text;
}

void FinalizeCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == FinalizeCancelationHandler";
    std::optional<Receipts> receipts;
    if (data.errors.empty())
        receipts = setUpResponse(data);

    // Also after a failure: what the chain decided about the row it read (the gateway's view of
    // the charge, an owed reversal) is written on the row as it still stands.
    storeTransaction(data);
    // Written: the next operation on the sale reads this outcome; the receipts and the card's
    // removal need no hold.
    data.saleHold.reset();

    // The host may ask the operator before it prints, without a time limit: a confirmation or an
    // undo of this sale from another front end must not wait for that answer. Last of the
    // outcome, so that a host that fails to print leaves the cancellation settled and answered.
    if (receipts)
        m_callbacks->printReceipt(receipts->merchantLines, receipts->cardholderLines);

    QString text;
    int code = 0;
    if (!data.errors.empty()) {
        text = data.errors.front().message;
        code = data.errors.front().errorCode;
    } else {
        text = data.response && data.response->canceled ? approvedText() : deniedText();
    }

    data.setStatus(CancelationStatus::WAITING_REMOVE_CARD);
    m_device->removeCard(StringUtils::fitPinpadDisplay(text));
    m_device->display(BaseMessage(code, QString(), text), 2000, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
    m_device->close(QString(), AssetIdEnum::LOGO);
    data.setStatus(CancelationStatus::FINISHED);
}

std::optional<FinalizeCancelationHandler::Receipts>
FinalizeCancelationHandler::setUpResponse(CancelOperationTransactionData &data) const
{
    auto response = std::make_unique<LibDataContracts::CancelResponse>();
    if (!data.gatewayResponse) {
        // Nothing was sent: nothing was cancelled.
        data.response = std::move(response);
        return std::nullopt;
    }
    GatewayDataContracts::CancelResponse &answer = *data.gatewayResponse;
    Mapping::toCancelResponse(answer, *response);

    QStringList merchantLines;
    QStringList cardholderLines;
    const bool printing = response->canceled && answer.charge && !data.cancelRequest.isReversal;
    if (response->canceled && data.cancelRequest.isReversal && data.transaction) {
        // An undo is settled by the money, not by the answer: the row becomes PROCESSED only when
        // the gateway's charge shows it released, else the reversal stays owed for the
        // pending-transactions worker.
        if (!answer.charge)
            qWarning().noquote() << QStringLiteral("Gateway cancelled the charge without sending it: the undo stays owed");
        OwedReversalRule::applyReversalAnswer(*data.transaction, answer.charge);
    } else if (response->canceled) {
        if (answer.charge) {
            if (printing) {
                merchantLines = Receipt::Cancelation::getMerchantVia(data);
                cardholderLines = Receipt::Cancelation::getCardholderVia(data, getShortReceipt(data));
                if (response->charge) {
                    response->charge->merchantReceipt = merchantLines;
                    response->charge->cardholderReceipt = cardholderLines;
                }
                answer.charge->transactions.merchantReceipt = merchantLines;
                answer.charge->transactions.cardholderReceipt = cardholderLines;
            }
            if (data.transaction)
                Mapping::toTransactionEntity(*answer.charge, *data.transaction, false);
        } else {
            // Receipts and the row's refresh need the charge; the cancellation itself stands.
            qWarning().noquote() << QStringLiteral("Gateway cancelled the charge without sending it: no receipts");
            if (data.transaction)
                data.transaction->setisCanceled(true);
        }
        if (data.transaction) {
            data.transaction->setoperationStatus(OperationStatus::PROCESSED);
            data.transaction->setchargeStatus(ChargeStatus::CANCELED);
        }
    }
    // The gateway answered for the charge: the row no longer waits for the cancellation's outcome.
    // Without its charge and not cancelled, the answer tells nothing, and the settlement looks.
    if (data.transaction && (answer.charge || response->canceled))
        data.transaction->setcancelationSent(false);
    response->success = response->canceled;
    data.response = std::move(response);
    if (!printing)
        return std::nullopt;
    return Receipts{merchantLines, cardholderLines};
}

bool FinalizeCancelationHandler::getShortReceipt(const CancelOperationTransactionData &) const
{
    return m_unitOfWork.configRepository()->valueBool(QStringLiteral("transactional.shortReceiptEnabled"), false);
}

void FinalizeCancelationHandler::storeTransaction(CancelOperationTransactionData &data) const
{
    if (!data.transaction)
        return;
    Entities::Transaction &row = *data.transaction;
    const std::shared_ptr<TransactionRepository> repository = m_unitOfWork.Transactions();

    if (row.getId() == 0) {
        // Only the search makes a new row object, from the gateway's charge; a caller's row that
        // was never stored is no charge to record.
        if (data.transaction == data.cancelRequest.transaction || row.gettransactionId().isEmpty()) {
            qWarning().noquote() << QStringLiteral("Cancellation row without a stored charge is not written");
            return;
        }
        // The same charge stored under another NSU text is updated, not duplicated.
        const std::optional<Entities::Transaction> same =
            repository->getLast({QStringLiteral("WHERE transactionId=?"), {row.gettransactionId()}});
        if (same) {
            row.setId(same->getId());
            if (!repository->update(row))
                qCritical().noquote() << QStringLiteral("Cancellation row %1 could not be written").arg(row.getId());
        } else {
            const InsertResult inserted = repository->insert(row);
            if (!inserted)
                qCritical().noquote() << QStringLiteral("Cancellation row could not be stored: ") + inserted.error;
        }
        return;
    }
    // A stored row the chain never read itself (the caller's copy, when the look-up refused
    // before taking the row) holds nothing the cancellation decided.
    if (!data.stored)
        return;
    switch (data.writeDecidedRow(*repository)) {
    case RowWriteBack::Result::Written:
        break;
    case RowWriteBack::Result::LeftAsItStands:
        qWarning().noquote() << QStringLiteral("Cancellation row %1 was written by another operation meanwhile; it "
                                               "stays as that operation wrote it")
                                    .arg(row.getId());
        break;
    case RowWriteBack::Result::Failed:
        qCritical().noquote() << QStringLiteral("Cancellation row %1 could not be written").arg(row.getId());
        break;
    }
}

} // namespace tarvex
