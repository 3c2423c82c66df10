#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinalizeTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/OwedReversalRule.h"
#include "TarvexPayment/Controller/Core/Operations/Common/CancelCardFields.h"
#include "TarvexPayment/Controller/Core/Operations/Common/HostCallback.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/AuthorizationResponseCode.h"
#include "TarvexCommon/Errors/BaseMessage.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

namespace {

constexpr int kResultDisplayMs = 2000;

bool continuesPreAuthorization(PayOperationTypeEnum::CODE operation)
{
    return operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
           || operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
}

// What a charge declined (or a capture or an increment the gateway refused) shows and tells the
// operator.
QString declinedText(const GatewayDataContracts::TransactionResult &transaction)
{
    return transaction.pinpadErrorMessage.isEmpty() ? DisplayMessageSettings::declinedMessage()
                                                    : transaction.pinpadErrorMessage;
}

} // namespace

FinalizeTransactionHandler::FinalizeTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IPaymentCallbacks> callbacks,
                                                       std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device))
    , m_callbacks(std::move(callbacks))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

FinalizeTransactionHandler::~FinalizeTransactionHandler() = default;

void FinalizeTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    qDebug() << "== Finalize Transaction";
    sendReversal(data);
    updateTransactionEntity(data);
    displayResultMessage(data);
    if (data.terminalInfo && data.terminalInfo->deviceType != DeviceType::Pos && m_device->isOpen())
        m_device->close(QString(), AssetIdEnum::LOGO);
}

void FinalizeTransactionHandler::sendReversal(PayOperationTransactionData &data) const
{
    if (data.reversalChargeId.isEmpty())
        return;

    GatewayDataContracts::CancelRequest request;
    request.chargeId = data.reversalChargeId;
    GatewayDataContracts::CancelRequestContract &body = request.contract;
    body.reversionReason = ReversionReason::CODE(data.reversionReason);
    if (data.finishChipResponse) {
        body.fncResult = data.finishChipResponse->filteredEmvData.serialize(false);
        body.issuerScriptsResult = data.finishChipResponse->issuerScriptResults;
    }

    // A PIN pad that fails now must not cost the reversal: the identity read at the start of
    // the payment stands in.
    try {
        GetTerminalInfoResponse info = m_device->getTerminalInfo();
        if (info.result.code != AbecsResult::ST_OK && data.terminalInfo)
            info = *data.terminalInfo;
        body.device = info;
        body.source = m_device->deviceType();
    } catch (...) {
        qWarning() << "The PIN pad did not answer; the reversal carries the terminal information held";
        if (data.terminalInfo) {
            body.device = *data.terminalInfo;
            body.source = data.terminalInfo->deviceType;
        }
    }
    body.device.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));

    try {
        // The card travels like the cancellation's.
        putCancelCardFields(body, data.cardData, data.emvTables.cardEncryptionKey);

        const GatewayDataContracts::CancelResponse answer = m_gateway->chargeReversal(request);
        if (data.transaction) {
            // Settled only once the gateway's charge shows the money released; a refused or lost
            // reversal leaves the row owing it, with the charge id the pending-transactions worker
            // reverses.
            Entities::Transaction &row = *data.transaction;
            row.settransactionId(data.reversalChargeId);
            OwedReversalRule::applyReversalAnswer(row, answer.charge);
        }
        if (data.undonePreAuthorization && answer.charge && answer.charge->id == data.reversalChargeId)
            data.undonePreAuthorization = answer.charge;
    } catch (const std::exception &e) {
        qCritical().noquote() << "The reversal was not sent (" + QString::fromUtf8(e.what()) + ")";
        if (data.transaction)
            data.transaction->setoperationStatus(OperationStatus::PENDING_REVERSAL);
    } catch (...) {
        qCritical() << "The reversal was not sent";
        if (data.transaction)
            data.transaction->setoperationStatus(OperationStatus::PENDING_REVERSAL);
    }
}

void FinalizeTransactionHandler::updateTransactionEntity(const PayOperationTransactionData &data) const
{
    if (!data.transaction)
        return;
    const PayOperationTypeEnum::CODE operation = data.payRequest.operationType;
    Entities::Transaction &row = *data.transaction;
    if (continuesPreAuthorization(operation) && !data.charge) {
        // Without an answer a continued pre-authorisation keeps its stored row as it is. One its
        // card undid is written as its reversal left it: released, or still owing the reversal;
        // the operation asked holds nothing on it, and the row keeps how it ended.
        if (!data.undonePreAuthorization)
            return;
        row.setincrementAmount(0);
        row.setincrementMerchantChargeId(QString());
        row.setfailedEnd(
            Mapping::failedEndText(data, FinishChipTransactionHandler::preAuthorizationUndone(operation).operatorMessage()));
        if (!m_unitOfWork.Transactions()->writeOutcome(row))
            qCritical() << "The undone pre-authorisation could not be written to its transaction row";
        return;
    }

    if (data.charge) {
        GatewayDataContracts::TransactionResult &transaction = data.charge->transactions;
        if (data.approvedByGateway()) {
            transaction.merchantReceipt = Receipt::Payment::getMerchantVia(data);
            transaction.cardholderReceipt = Receipt::Payment::getCardholderVia(data, getShortReceipt());
        }
        if (data.payRequest.testSale) {
            // The test sale never waits for a confirmation, whether or not the gateway asks for
            // one: it owes its undo until the money shows released, by its own reversal or
            // because the gateway holds none.
            if (data.reversalChargeId.isEmpty())
                row.setoperationStatus(OwedReversalRule::stepFor(data.charge->chargeStatus) == OwedReversalRule::Step::Settled
                                           ? OperationStatus::PROCESSED
                                           : OperationStatus::PENDING_REVERSAL);
        } else if (transaction.needCompletion
            && (operation == PayOperationTypeEnum::AUTHORIZATION
                || operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE))
            row.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
        else if (row.getoperationStatus() != OperationStatus::PENDING_REVERSAL)
            row.setoperationStatus(OperationStatus::PROCESSED);
    }

    // The row's own merchant transaction id names the charge for every later lookup, and the
    // host's order id names the sale to the host: an answer that leaves either out erases neither.
    const QString merchantTransactionId = row.getmerchantTransactionId();
    const QString merchantChargeId = row.getmerchantChargeId();
    Mapping::toTransactionEntity(data, row);
    if (row.getmerchantTransactionId().isEmpty())
        row.setmerchantTransactionId(merchantTransactionId);
    if (row.getmerchantChargeId().isEmpty())
        row.setmerchantChargeId(merchantChargeId);
    // A capture or an increment the gateway refused keeps what it asked and how it ended: its
    // request sent again is answered with that end.
    if (continuesPreAuthorization(operation) && data.charge && !data.approvedByGateway())
        row.setfailedEnd(Mapping::failedEndText(data, StringUtils::fitPinpadDisplay(declinedText(data.charge->transactions))));
    if (!m_unitOfWork.Transactions()->writeOutcome(row))
        qCritical() << "The payment's outcome could not be written to its transaction row";
}

void FinalizeTransactionHandler::updateDisplayMessageBasedOnAuthorizationResponseCode(PayOperationTransactionData &data,
                                                                                      BaseMessage &message) const
{
    if (!data.charge)
        return;
    GatewayDataContracts::TransactionResult &transaction = data.charge->transactions;
    // The classifier may throw -1954 (a contactless card that must be read by chip).
    const AuthorizationResponseCode code(transaction.authorizationResponseCode, data.cardData);
    QString text = code.getDisplayMessage();
    if (text.isEmpty())
        text = declinedText(transaction);
    message.displayText = text;
    transaction.pinpadErrorMessage = StringUtils::fitPinpadDisplay(text);
}

void FinalizeTransactionHandler::displayResultMessage(PayOperationTransactionData &data) const
{
    BaseMessage message(0);
    AssetIdEnum::CODE asset = AssetIdEnum::UNDEFINED;
    bool showOnPinpad = true;

    // The host learns the outcome and gets the receipts whatever state the PIN pad is in. A capture
    // or an increment the gateway refused carries the pre-authorisation's approved charge, and is
    // shown declined.
    if (data.approvedByGateway()) {
        qDebug() << "Transaction approved";
        data.setApproved(true);
        message.displayText = DisplayMessageSettings::approvedMessage();
        qDebug() << "Printing receipt!";
        if (m_callbacks) {
            HostCallback::guarded("receipt printing", [&] {
                m_callbacks->printReceipt(data.charge->transactions.merchantReceipt,
                                          data.charge->transactions.cardholderReceipt);
            });
        }
        if (data.terminalInfo && data.terminalInfo->deviceType == DeviceType::Pos)
            showOnPinpad = false;
        else
            asset = AssetIdEnum::APPROVED_MESSAGE;
    } else if (data.charge) {
        qDebug() << "Transaction denied by host";
        data.setApproved(false);
        updateDisplayMessageBasedOnAuthorizationResponseCode(data, message);
    } else {
        data.setApproved(false);
        if (data.errors.empty()) {
            message.displayText = DisplayMessageSettings::declinedMessage();
        } else {
            message.code = data.errors.front().errorCode;
            message.displayText = data.errors.front().message;
        }
    }

    if (m_device->isOpen()) {
        if (showOnPinpad)
            m_device->display(message, kResultDisplayMs, TransactionStatus::UNDEFINED, asset);
        if (data.cardData.cardEntryType == EntryType::EMV) {
            data.setStatus(TransactionStatus::WAITING_REMOVE_CARD);
            m_device->removeCard(StringUtils::fitPinpadDisplay(message.displayText));
        }
    }
    data.setStatus(TransactionStatus::FINISHING_TRANSACTION);
}

bool FinalizeTransactionHandler::getShortReceipt() const
{
    return m_unitOfWork.configRepository()->valueBool(QStringLiteral("transactional.shortReceiptEnabled"), false);
}

} // namespace tarvex
