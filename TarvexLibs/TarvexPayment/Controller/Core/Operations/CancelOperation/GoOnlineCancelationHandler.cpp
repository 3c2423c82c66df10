#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GoOnlineCancelationHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/InitializeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/Operations/Common/CancelCardFields.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

namespace {

// Without the gateway's charge nothing shows the money released, whatever the errors say: the
// gateway client reports a lost or unreadable answer (a reset connection, a 502 without a body)
// as errors, not as an exception.
bool unanswered(const GatewayDataContracts::CancelResponse &answer)
{
    return !answer.charge;
}

// Marks the row as owing its reversal and writes it at once: on the stored row as it still
// stands, unless another operation settled the sale meanwhile (a confirmation the gateway
// accepted before the reversal), whose outcome then stands.
void oweReversal(CancelOperationTransactionData &data, UnitOfWork *unitOfWork)
{
    if (!data.transaction || data.transaction->gettransactionId().isEmpty())
        return;
    Entities::Transaction &row = *data.transaction;
    qCritical().noquote() << QStringLiteral("The reversal of transaction %1 got no answer; it is owed")
                                 .arg(row.getmerchantTransactionId());
    row.setoperationStatus(OperationStatus::PENDING_REVERSAL);
    if (!unitOfWork)
        return;
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork->Transactions();
    if (row.getId() == 0) {
        if (transactions->insert(row).ok)
            data.stored = row;
        else
            qCritical() << "The owed reversal could not be written to the transaction row";
        return;
    }
    switch (data.writeDecidedRow(*transactions)) {
    case RowWriteBack::Result::Written:
        break;
    case RowWriteBack::Result::LeftAsItStands:
        qCritical().noquote() << QStringLiteral("Transaction %1 was settled or removed by another operation while "
                                                "its reversal was sent; the reversal is not marked owed")
                                     .arg(row.getmerchantTransactionId());
        break;
    case RowWriteBack::Result::Failed:
        qCritical() << "The owed reversal could not be written to the transaction row";
        break;
    }
}

// Marks the stored row, before the cancellation goes, as one whose cancellation was sent: killed
// after the gateway cancelled and before the outcome is written, the program finds the mark at its
// next start and the settlement looks the charge up. Written on its own column while the sale is
// held, so that nothing else of the row changes; a row that cannot be marked is cancelled all the
// same (the money is the customer's either way), and said so.
void markCancelationSent(CancelOperationTransactionData &data, UnitOfWork *unitOfWork)
{
    if (!unitOfWork || !data.transaction || !data.stored || data.transaction->getId() != data.stored->getId())
        return;
    const bool written = unitOfWork->Transactions()->update({{QStringLiteral("cancelationSent"), true}},
                                                            {QStringLiteral("WHERE id=?"), {data.stored->getId()}});
    if (!written) {
        qCritical().noquote() << QStringLiteral("Transaction %1 could not be marked as cancelled at the gateway "
                                                "before the cancellation was sent")
                                     .arg(data.transaction->getmerchantTransactionId());
        return;
    }
    data.stored->setcancelationSent(true);
    data.transaction->setcancelationSent(true);
}

// Receipts, the row and the answer show the charged card when the gateway's answer carries
// something else in place of its number (an echo of the encrypted card block).
void keepCardNumber(CancelOperationTransactionData &data)
{
    if (!data.gatewayResponse || !data.gatewayResponse->charge)
        return;
    QString &number = data.gatewayResponse->charge->transactions.card.cardNumber;
    if (Receipt::isCardNumber(number))
        return;
    if (data.cardData && !data.cardData->pan.isEmpty())
        number = StringUtils::maskPAN(data.cardData->pan);
    else if (data.transaction)
        number = data.transaction->getmaskedPan();
}

} // namespace

GoOnlineCancelationHandler::GoOnlineCancelationHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway, UnitOfWork *unitOfWork)
    : m_device(std::move(device)), m_gateway(std::move(gateway)), m_unitOfWork(unitOfWork)
{
}

GoOnlineCancelationHandler::~GoOnlineCancelationHandler() = default;

void GoOnlineCancelationHandler::holdSale(CancelOperationTransactionData &data) const
{
    const std::optional<QString> nsu = NsuText::padded(data.cancelRequest.nsu);
    if (!nsu)
        return;
    data.saleHold = SaleLocks::hold(*nsu);
    if (!m_unitOfWork || !data.stored)
        return;
    const std::vector<Entities::Transaction> now =
        m_unitOfWork->Transactions()->getAll({QStringLiteral("WHERE id=?"), {data.stored->getId()}});
    if (!now.empty())
        InitializeCancelationHandler::refuseSettled(now.front(), data.cancelRequest.isReversal, *nsu);
}

void GoOnlineCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == GoOnlineCancelationHandler";
    holdSale(data);
    GatewayDataContracts::CancelRequest request;
    // An empty charge id names the charge by its (empty) merchant transaction id instead.
    if (data.transaction)
        request.chargeId = data.transaction->gettransactionId();

    GatewayDataContracts::CancelRequestContract &body = request.contract;
    body.reversionReason = ReversionReason::CODE(data.cancelRequest.reversionReason);
    const GetTerminalInfoResponse terminalInfo = m_device->getTerminalInfo();
    body.device = terminalInfo;
    body.device.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));
    body.source = terminalInfo.deviceType;

    if (data.cardRequired() && data.cardData)
        putCancelCardFields(body, *data.cardData, data.emvTables.cardEncryptionKey);

    data.setStatus(CancelationStatus::PROCESSING_ONLINE);
    m_device->display(QStringLiteral("CANCELANDO..."), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);

    if (!data.cancelRequest.isReversal) {
        markCancelationSent(data, m_unitOfWork);
        data.gatewayResponse =
            std::make_unique<GatewayDataContracts::CancelResponse>(m_gateway->chargeCancel(request));
        keepCardNumber(data);
        return;
    }

    GatewayDataContracts::CancelResponse answer;
    try {
        answer = m_gateway->chargeReversal(request);
    } catch (...) {
        oweReversal(data, m_unitOfWork);
        throw;
    }
    if (unanswered(answer))
        oweReversal(data, m_unitOfWork);
    data.gatewayResponse = std::make_unique<GatewayDataContracts::CancelResponse>(std::move(answer));
    keepCardNumber(data);
}

} // namespace tarvex
