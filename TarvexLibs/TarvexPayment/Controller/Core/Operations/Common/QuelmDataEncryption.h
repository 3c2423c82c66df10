#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tarvex {

namespace Models {
class CardData;
}

// Encrypts a card's sensitive fields for the acquirer gateway under the RSA public key that the
// terminal-management service delivers with the EMV tables (PEM, SubjectPublicKeyInfo). Each
// value is encrypted with PKCS#1 v1.5 padding, in chunks of (key size - 11) bytes, and handed
// back as lower-case hex. Padding is randomised: the same value never encrypts twice alike.
// A key that is not an RSA public key, or a failed encryption, raises std::invalid_argument.
class TARVEXPAYMENT_EXPORT QuelmDataEncryption
{
public:
    // The UTF-8 bytes of the key text; empty: nothing is encrypted.
    explicit QuelmDataEncryption(const QByteArray &key);
    virtual ~QuelmDataEncryption();

    // The encrypted fields by name ("cvv", "emvTags", "pan", "track1", "track2"), each only when
    // the card holds it; an empty map without a key.
    virtual QMap<QString, QString> process(const Models::CardData &card);
    virtual QString encryptValue(const QString &text) const;

private:
    QByteArray m_key;
};

} // namespace tarvex
