#pragma once

#include "TarvexPersistence/Model/Entities/BaseEntity.h"

namespace tarvex::Entities {

// One charge and its state (table "Transactions").
class TARVEXPERSISTENCE_EXPORT Transaction : public BaseEntity
{
    Q_OBJECT
    Q_CLASSINFO("tableName", "Transactions")
    TARVEX_ENTITY_ID
    TARVEX_ENTITY_COLUMN(int, paymentType, false, 0)
    TARVEX_ENTITY_COLUMN(int, operationStatus, true, -1)
    TARVEX_ENTITY_COLUMN(quint8, installmentNumber, false, 0)
    TARVEX_ENTITY_COLUMN(int, chargeStatus, false, 0)
    TARVEX_ENTITY_COLUMN(int, installmentType, false, 0)
    TARVEX_ENTITY_COLUMN(int, currency, true, 986)
    TARVEX_ENTITY_COLUMN(int, entryMode, false, 0)
    TARVEX_ENTITY_COLUMN(bool, isApproved, true, false)
    TARVEX_ENTITY_COLUMN(bool, isCanceled, true, false)
    TARVEX_ENTITY_COLUMN(bool, isCaptured, true, false)
    TARVEX_ENTITY_COLUMN(bool, needCompletion, true, false)
    TARVEX_ENTITY_COLUMN(quint64, amount, false, 0)
    TARVEX_ENTITY_COLUMN(QString, maskedPan, false, QString())
    TARVEX_ENTITY_COLUMN(QString, aid, false, QString())
    TARVEX_ENTITY_COLUMN(int, brand, false, 0)
    TARVEX_ENTITY_COLUMN(QString, transactionId, false, QString())
    TARVEX_ENTITY_COLUMN(QString, chargeNsu, false, QString())
    TARVEX_ENTITY_COLUMN(QString, acquirerName, false, QString())
    TARVEX_ENTITY_COLUMN(QString, merchantReceipt, false, QString())
    TARVEX_ENTITY_COLUMN(QString, cardholderReceipt, false, QString())
    TARVEX_ENTITY_COLUMN(QString, merchantChargeId, false, QString())
    TARVEX_ENTITY_COLUMN(QString, merchantTransactionId, false, QString())
    TARVEX_ENTITY_COLUMN(QString, emvData2ndGenerate, false, QString())
    TARVEX_ENTITY_COLUMN(QString, issuerScriptsResult, false, QString())
    TARVEX_ENTITY_COLUMN(QString, creationDateTime, false, QString())
    TARVEX_ENTITY_COLUMN(QString, captureDateTime, false, QString())
    TARVEX_ENTITY_COLUMN(QString, cancelationDateTime, false, QString())
    // The operation that wrote the row's charge last (PayOperationTypeEnum): a sale, a
    // pre-authorisation, its increment or its capture; -1 on rows stored before it was kept.
    TARVEX_ENTITY_COLUMN(int, operationType, true, -1)
    // Whether the end of that operation was answered to the point of sale that asked for it: its
    // request sent again is then a new one. Written anew with each operation's outcome; rows
    // stored before it was kept count as not answered.
    TARVEX_ENTITY_COLUMN(bool, endAnswered, true, false)
    // What the gateway answered for the charge last: its own transaction id (the host NSU), the
    // authorisation code a fiscal document carries and the response code; empty on rows stored
    // before they were kept.
    TARVEX_ENTITY_COLUMN(QString, hostNsu, false, QString())
    TARVEX_ENTITY_COLUMN(QString, authorizationCode, false, QString())
    TARVEX_ENTITY_COLUMN(QString, authorizationResponseCode, false, QString())
    // When the operation that wrote the row last is an increment of its pre-authorisation: the
    // amount that increment asked (the row's amount is the whole amount held) and the merchant
    // charge id it was asked under, which tell its request when it is sent again. Empty otherwise,
    // and on rows stored before they were kept.
    TARVEX_ENTITY_COLUMN(quint64, incrementAmount, false, 0)
    TARVEX_ENTITY_COLUMN(QString, incrementMerchantChargeId, false, QString())
    // A cancellation of the charge was sent to the gateway and its outcome is not stored yet (set
    // before it goes, cleared with the outcome): the settlement looks the charge up and writes what
    // the gateway holds. False on rows stored before it was kept.
    TARVEX_ENTITY_COLUMN(bool, cancelationSent, true, false)
    // The sale was given up by the settlement once its acquirer's resolution period had run out,
    // never confirmed (processed, but not a confirmed sale). False on rows stored before it was
    // kept, which count as confirmed as they always did.
    TARVEX_ENTITY_COLUMN(bool, givenUp, true, false)
    // When the operation that wrote the row last is a capture or an increment that ended without
    // being made (its chip card did not complete it, or the gateway refused it): what its request
    // asked and the errors its end told, as JSON, by which that request sent again is told and
    // answered. Empty otherwise, and on rows stored before it was kept.
    TARVEX_ENTITY_COLUMN(QString, failedEnd, false, QString())

public:
    Transaction();
    Transaction(const Transaction &other);
    Transaction(Transaction &&other) noexcept;
    Transaction &operator=(const Transaction &other);
    Transaction &operator=(Transaction &&other) noexcept;
    ~Transaction() override;
};

} // namespace tarvex::Entities
