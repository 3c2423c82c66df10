/*
 * Copies a card's entry mode, expiry and sensitive values into a cancellation body, with the
 * encrypted form of a value taking the place of the clear one wherever the encryption step
 * returned it.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/CancelCardFields.h"

#include "TarvexPayment/Controller/Core/Operations/Common/QuelmDataEncryption.h"
#include "TarvexPayment/Model/DataContracts/Gateway/CancelContracts.h"

#include "TarvexCommon/Models/CardData.h"

#include <QMap>

namespace tarvex {

void putCancelCardFields(GatewayDataContracts::CancelRequestContract &body, const Models::CardData &card,
                         const QString &cardEncryptionKey)
{
    body.entryMode = card.cardEntryType;
    body.cardExpirationMonth = card.expMonth.toInt();
    // The card's year is taken as two digits: "27" becomes 2027.
    body.cardExpirationYear = card.expYear.toInt() + 2000;
    body.cvvMissingReason = card.cvvMissingReason;

    QMap<QString, QString> encrypted;
    if (!cardEncryptionKey.isEmpty())
        encrypted = QuelmDataEncryption(cardEncryptionKey.toUtf8()).process(card);
    // QuelmDataEncryption leaves empty fields out of its map, so value() falls back to the card's
    // own text for those, and for each field here when there is no key.
    body.track1 = encrypted.value(QStringLiteral("track1"), card.track1());
    body.track2 = encrypted.value(QStringLiteral("track2"), card.track2());
    body.pan = encrypted.value(QStringLiteral("pan"), card.pan);
    body.cvv = encrypted.value(QStringLiteral("cvv"), card.cvv);
}

} // namespace tarvex
