#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/CvvMissingReason.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Enums/EntryType.h"

#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace tarvex::GatewayDataContracts {

// The card block of the gateway contracts: sent with every charge and denial advice, and echoed
// back inside the gateway's transaction results. Card fields hold either clear data or, when the
// acquirer asks for it, their encrypted form (in place, or listed in encryptedData).
struct Card
{
    // Captured by a fallback entry mode: chip after failed contactless reads, stripe after a
    // failed chip read, typed after failed stripe reads.
    bool fallback = false;
    QString cardNumber;
    QString sequenceNumber;
    // BER-TLV hex text (or its encrypted form).
    QString emvTags;
    QString tarvexEmvTags1Ac;
    QString tarvexEmvTags2Ac;
    int expirationMonth = 0;
    // Four digits.
    int expirationYear = 0;
    QString ksn;
    QString pinBlock;
    bool signatureRequired = false;
    bool pinVerifiedOffline = false;
    QString aid;
    EntryType::CODE entryMode = EntryType::NONE;
    QString track1;
    QString track2;
    QString cvv;
    std::optional<quint8> maxCvvLength;
    CvvMissingReason::CODE cvvMissingReason = CvvMissingReason::NONE;
    QString cardholderName;
    QString issuerScript;
    CardBrandEnum::CODE brand = CardBrandEnum::UNDEFINED;
    std::shared_ptr<int> balance;
    EncryptionKeyTypeEnum::CODE dataEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    EncryptionKeyTypeEnum::CODE pinEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    // Encrypted card fields by name, when they travel as a list instead of in place.
    QMap<QString, QString> encryptedData;
};

// Every text key is written (empty as null); "maxCvvLength" only when it holds a value and
// "encryptedData" only when it has entries.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const Card &card);
// Assigns every member. "cardNumber" and "entryMode" are required; a present numeric or boolean
// key must hold a number or boolean, except "balance", which may be null (no balance), as the
// writer sends it. Fails with the JSON library's exceptions; a card read without "maxCvvLength"
// holds 0 there.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, Card &card);

} // namespace tarvex::GatewayDataContracts
