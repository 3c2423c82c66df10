/*
 * Copies a gateway charge onto a database row, field by field, and leaves the storing to the
 * caller. The row's database id is not touched, so a row read earlier still counts as stored
 * afterwards.
 */
#include "TarvexQRCodePayment/Controller/Mapping/Mapping.h"

#include "TarvexQRCodePayment/Model/DataContracts/Charge.h"

#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

namespace tarvex::QRCodePayment {

void Mapping::toTransactionEntity(const QRCodeGatewayDataContracts::Charge &charge, Entities::Transaction &row)
{
    const QRCodeGatewayDataContracts::TransactionResult &transaction = charge.transaction;
    row.setchargeNsu(charge.nsu);
    row.setchargeStatus(charge.chargeStatus);
    row.setpaymentType(transaction.paymentType);
    row.setamount(transaction.amount);
    // The acquirer's JSON word; UNDEFINED (written as null) has none and gives an empty name.
    row.setacquirerName(Json::wordText(Json::acquirerWords(), transaction.acquirerCode));
    row.setmerchantChargeId(charge.merchantChargeId);
    row.setisApproved(transaction.isApproved);
    row.setisCanceled(transaction.isCanceled);
    // The charge's own id, not transaction.transactionId: cancel requests name a charge by this
    // id.
    row.settransactionId(charge.id);
    // Each receipt list becomes one text, with a line feed between its lines; an empty list gives
    // an empty text.
    row.setmerchantReceipt(transaction.merchantReceipt.join(QLatin1Char('\n')));
    row.setcardholderReceipt(transaction.cardholderReceipt.join(QLatin1Char('\n')));
    row.setcreationDateTime(TransactionRepository::storedTime(transaction.creationDateTime));
    // Overwrites whatever operation status the row held, so a caller that wants another one must
    // set it after this call.
    row.setoperationStatus(OperationStatus::UNDEFINED);
    row.setentryMode(EntryType::QR_CODE);
}

} // namespace tarvex::QRCodePayment
