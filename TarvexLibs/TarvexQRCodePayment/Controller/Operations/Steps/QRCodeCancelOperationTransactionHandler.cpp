#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelOperationTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

namespace {

// Holds the sale and marks its stored row, before the cancellation goes, as one whose cancellation
// was sent: ended after the gateway refunded and before the outcome is written (the program killed,
// the answer lost, the refund still waiting when it stops following it), the row keeps the mark and
// the settlement passes ask the QR-code gateway what became of the charge. Written on its own
// column while the sale is held; a row that cannot be marked is cancelled all the same (the money
// is the customer's either way), and said so.
void holdAndMark(QRCodeOperationTransactionData &data, UnitOfWork *unitOfWork)
{
    const QString &nsu = data.cancelRequest->nsu;
    data.saleHold = SaleLocks::hold(nsu);
    if (!unitOfWork || !data.transactionEntity || data.transactionEntity->getId() == 0)
        return;
    Entities::Transaction &row = *data.transactionEntity;
    const SqlCondition byId{QStringLiteral("WHERE id=?"), {row.getId()}};
    const std::vector<Entities::Transaction> now = unitOfWork->Transactions()->getAll(byId);
    // Settled meanwhile (a settlement pass wrote the refund of an earlier cancellation).
    if (!now.empty() && now.front().getisCanceled())
        throw Exception(Exception::CODE(-1950), QStringLiteral("Transação '%1' já cancelada").arg(nsu));
    if (!unitOfWork->Transactions()->update({{QStringLiteral("cancelationSent"), true}}, byId)) {
        qCritical().noquote() << QStringLiteral("QR-code sale %1 could not be marked as cancelled at the gateway "
                                                "before the cancellation was sent")
                                     .arg(nsu);
        return;
    }
    row.setcancelationSent(true);
}

} // namespace

QRCodeCancelOperationTransactionHandler::QRCodeCancelOperationTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway,
                                                                                 UnitOfWork *unitOfWork)
    : m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

QRCodeCancelOperationTransactionHandler::~QRCodeCancelOperationTransactionHandler() = default;

void QRCodeCancelOperationTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Cancelation QRCode Transaction";
    data.setStatus(TransactionStatus::PROCESSING_ONLINE);
    holdAndMark(data, m_unitOfWork);

    data.response =
        std::make_shared<QRCodeDataContracts::QRCodeResponse>(m_gateway->chargeCancel(*data.cancelRequest));
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = data.response->charge;
    if (!charge)
        throw Exception(Exception::CODE(-1957));

    data.rememberCharge(charge);
    if (!charge->transaction.qrCode.isEmpty())
        data.setQRCodeData(charge->transaction.qrCode);
}

} // namespace tarvex
