#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodePayTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/LiveCharge.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

QRCodePayTransactionHandler::QRCodePayTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway, UnitOfWork &unitOfWork)
    : m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

QRCodePayTransactionHandler::~QRCodePayTransactionHandler() = default;

void QRCodePayTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Validating QRCode Transaction";
    // An abort kept before this point creates nothing.
    if (data.abort)
        data.abort->endIfRequested();
    data.setStatus(TransactionStatus::VALIDATING_ONLINE);

    data.response = std::make_shared<QRCodeDataContracts::QRCodeResponse>(m_gateway->chargeCreate(*data.payRequest));
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = data.response->charge;
    if (!charge)
        throw Exception(Exception::CODE(-1957));

    data.rememberCharge(charge);
    // The sale is this operation's until its outcome is written: a settlement pass leaves its
    // marked row alone meanwhile.
    data.saleHold = SaleLocks::hold(charge->nsu);
    storeCreatedCharge(data);
    // An abort that crossed the creation: the QR code is never shown, and the payment cancels
    // the charge as it cancels one whose polling was aborted.
    if (data.abort && data.abort->requested()) {
        data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Aborted;
        data.setStatus(TransactionStatus::CANCELED);
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }
    data.setQRCodeData(charge->transaction.qrCode);
}

void QRCodePayTransactionHandler::storeCreatedCharge(QRCodeOperationTransactionData &data) const
{
    const QRCodeGatewayDataContracts::Charge &charge = *data.response->charge;
    auto row = std::make_shared<Entities::Transaction>();
    QString failure;
    try {
        QRCodePayment::Mapping::toTransactionEntity(charge, *row);
        // Written with the row itself: a sale cut off from here on (the program killed while the
        // QR code waits, or while the sale cancels its unpaid charge) leaves its row marked, and
        // the settlement passes withdraw the charge at the gateway (see settleCancelation).
        row->setcancelationSent(true);
        const InsertResult stored = m_unitOfWork.Transactions()->insert(*row);
        if (stored) {
            data.transactionEntity = std::move(row);
            return;
        }
        failure = stored.error;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }

    qCritical().noquote() << QStringLiteral("QR charge row not stored, cancelling the charge: NSU [%1], charge id [%2]: %3")
                                 .arg(charge.nsu, charge.id, failure);
    if (auto cancelled = QRCodePayment::cancelLiveCharge(*m_gateway, charge.id, charge.nsu)) {
        data.rememberCharge(cancelled);
        data.response->charge = std::move(cancelled);
    }
    throw Exception(Exception::CODE(-2001), QStringLiteral("QR charge row not stored"));
}

} // namespace tarvex
