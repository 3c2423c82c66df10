#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex::QRCodePayment {

namespace {

constexpr int kNotFound = 404;

bool writeOver(UnitOfWork &unitOfWork, const Entities::Transaction &row, const Entities::Transaction &read)
{
    const std::optional<bool> written =
        unitOfWork.Transactions()->writeIfUnchanged(TransactionRepository::columnsWrittenBack(row), read);
    if (!written || !*written) {
        qDebug().noquote() << "QR-code sale changed or unreadable while its cancellation was settled, kept:"
                           << read.getchargeNsu();
        return false;
    }
    return true;
}

} // namespace

bool cancelationWaits(const QRCodeGatewayDataContracts::Charge &charge)
{
    if (charge.chargeStatus == ChargeStatus::CANCELED || charge.transaction.isCanceled)
        return false;
    return charge.chargeStatus == ChargeStatus::PENDING || charge.chargeStatus == ChargeStatus::PRE_AUTHORIZED
           || charge.transaction.transactionStatus == QRCodeGatewayDataContracts::TransactionResult::PendingCancel;
}

bool settleCancelation(IQRCodeGateway &gateway, UnitOfWork &unitOfWork, const Entities::Transaction &read)
{
    if (!read.getcancelationSent() || read.gettransactionId().isEmpty())
        return false;
    const QRCodeDataContracts::QRCodeResponse answer = gateway.chargeStatus(read.gettransactionId());
    Entities::Transaction row = read;
    row.setcancelationSent(false);

    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = answer.charge;
    if (!charge) {
        if (answer.statusCode != kNotFound) {
            qDebug().noquote() << "The QR-code gateway did not answer for the sale whose cancellation waits, kept:"
                               << read.getchargeNsu();
            return false;
        }
        qWarning().noquote() << QStringLiteral("QR-code sale %1, whose cancellation's outcome was not stored, is not "
                                               "known to the gateway; it stays as stored")
                                    .arg(read.getchargeNsu());
        return writeOver(unitOfWork, row, read);
    }
    // A look-up that answers another charge must not rewrite this row: the next pass asks again.
    if (charge->id != read.gettransactionId()
        || (!charge->nsu.isEmpty() && !read.getchargeNsu().isEmpty() && charge->nsu != read.getchargeNsu())) {
        qWarning().noquote() << QStringLiteral("The QR-code gateway answered another charge for sale %1; kept")
                                    .arg(read.getchargeNsu());
        return false;
    }
    if (cancelationWaits(*charge)) {
        qDebug().noquote() << "The QR-code sale's refund still waits at the gateway, kept:" << read.getchargeNsu();
        return false;
    }
    const bool cancelled = charge->chargeStatus == ChargeStatus::CANCELED || charge->transaction.isCanceled;
    qInfo().noquote() << QStringLiteral("The cancellation of QR-code sale %1, cut off before its outcome was stored, "
                                        "is settled by the gateway: %2")
                             .arg(read.getchargeNsu(), cancelled ? QStringLiteral("cancelled")
                                                                 : QStringLiteral("not cancelled, the sale stands"));
    if (cancelled)
        Mapping::toTransactionEntity(*charge, row);
    return writeOver(unitOfWork, row, read);
}

} // namespace tarvex::QRCodePayment
