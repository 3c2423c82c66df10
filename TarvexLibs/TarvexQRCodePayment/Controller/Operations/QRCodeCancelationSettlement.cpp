#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelationSettlement.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"
#include "TarvexQRCodePayment/Controller/Operations/LiveCharge.h"

#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QMetaEnum>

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

// The row was stored while its QR code waited for the customer: the sale was cut off before its
// outcome was written, and the point of sale was never told it was approved.
bool saleWasWaiting(const Entities::Transaction &row)
{
    const int status = row.getchargeStatus();
    return !row.getisCanceled() && (status == ChargeStatus::PENDING || status == ChargeStatus::PRE_AUTHORIZED);
}

// The customer may still pay the charge, or has paid it.
bool chargeStands(const QRCodeGatewayDataContracts::Charge &charge)
{
    if (charge.chargeStatus == ChargeStatus::CANCELED || charge.transaction.isCanceled)
        return false;
    return charge.chargeStatus == ChargeStatus::PENDING || charge.chargeStatus == ChargeStatus::PRE_AUTHORIZED
           || charge.chargeStatus == ChargeStatus::AUTHORIZED || charge.transaction.isApproved;
}

// A sale cut off while its QR code waited (or while it cancelled its unpaid charge): no charge is
// kept for a sale whose point of sale was never told it was approved. A charge that still waits
// for its payment, or that the customer paid meanwhile, is cancelled (refunded) at the gateway; one
// the gateway ended (cancelled, expired, refused) is stored as it holds it. The mark stays, for the
// next pass, while the gateway's word is missing or a refund still waits.
bool settleCutOffSale(IQRCodeGateway &gateway, UnitOfWork &unitOfWork, const Entities::Transaction &read,
                      std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge)
{
    if (charge->transaction.transactionStatus == QRCodeGatewayDataContracts::TransactionResult::PendingCancel) {
        qDebug().noquote() << "The QR-code sale's refund still waits at the gateway, kept:" << read.getchargeNsu();
        return false;
    }
    if (chargeStands(*charge)) {
        qInfo().noquote() << QStringLiteral("QR-code sale %1 was cut off before its outcome was stored; its charge, "
                                            "%2, is cancelled at the gateway")
                                 .arg(read.getchargeNsu(), charge->chargeStatus == ChargeStatus::AUTHORIZED
                                                               ? QStringLiteral("paid since")
                                                               : QStringLiteral("still waiting"));
        charge = QRCodePayment::cancelLiveCharge(gateway, read.gettransactionId(), read.getchargeNsu());
        // No word, another charge, a refund still waiting or refused: the next pass asks again.
        if (!charge || charge->id != read.gettransactionId() || chargeStands(*charge) || cancelationWaits(*charge))
            return false;
    }
    qInfo().noquote() << QStringLiteral("QR-code sale %1, cut off before its outcome was stored, is settled by the "
                                        "gateway: %2")
                             .arg(read.getchargeNsu(), QString::fromLatin1(QMetaEnum::fromType<ChargeStatus::CODE>()
                                                                               .valueToKey(charge->chargeStatus)));
    Entities::Transaction row = read;
    Mapping::toTransactionEntity(*charge, row);
    row.setcancelationSent(false);
    return writeOver(unitOfWork, row, read);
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
        qWarning().noquote() << QStringLiteral("QR-code sale %1, whose outcome was not stored, is not known to the "
                                               "gateway; it stays as stored")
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
    if (saleWasWaiting(read))
        return settleCutOffSale(gateway, unitOfWork, read, charge);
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
