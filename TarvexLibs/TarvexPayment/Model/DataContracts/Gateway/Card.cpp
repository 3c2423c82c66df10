/*
 * Converts the card block between the Card struct and the gateway's JSON, for outgoing requests
 * and for the card echoed in results. The writer and reader use the same key names, so a renamed
 * key must change in both. They differ on purpose in strictness: the writer accepts any member
 * values, while the reader throws when a required key is missing or a value has the wrong type.
 */
#include "TarvexPayment/Model/DataContracts/Gateway/Card.h"

#include "TarvexPayment/Model/DataContracts/Lib/TextMapJson.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <nlohmann/json.hpp>

namespace tarvex::GatewayDataContracts {

using nlohmann::json;

void to_json(json &j, const Card &card)
{
    j = json::object();
    j["fallback"] = card.fallback;
    j["cardNumber"] = card.cardNumber;
    j["emvTags"] = card.emvTags;
    j["tarvexEmvTags1Ac"] = card.tarvexEmvTags1Ac;
    j["tarvexEmvTags2Ac"] = card.tarvexEmvTags2Ac;
    j["expirationMonth"] = card.expirationMonth;
    j["expirationYear"] = card.expirationYear;
    j["ksn"] = card.ksn;
    j["pinBlock"] = card.pinBlock;
    j["signatureRequired"] = card.signatureRequired;
    j["pinVerifiedOffline"] = card.pinVerifiedOffline;
    j["aid"] = card.aid;
    j["entryMode"] = card.entryMode;
    j["track1"] = card.track1;
    j["track2"] = card.track2;
    j["cvv"] = card.cvv;
    j["cvvMissingReason"] = card.cvvMissingReason;
    // The optional is tested, not the number, so a stored length of 0 is still written.
    if (card.maxCvvLength)
        j["maxCvvLength"] = static_cast<unsigned>(*card.maxCvvLength);
    j["cardholderName"] = card.cardholderName;
    j["issuerScript"] = card.issuerScript;
    j["sequenceNumber"] = card.sequenceNumber;
    j["brand"] = card.brand;
    // The pointer decides, not the amount: a known balance of 0 is written as 0, and a null
    // pointer as null.
    if (card.balance)
        j["balance"] = *card.balance;
    else
        j["balance"] = nullptr;
    j["dataEncryptionType"] = card.dataEncryptionType;
    j["pinEncryptionType"] = card.pinEncryptionType;
    if (!card.encryptedData.isEmpty())
        serialization_range::mapping::to_json(j["encryptedData"], card.encryptedData);
}

// Members are assigned one by one as they are read. When a later key throws, the card already
// holds the earlier values, so a caller should discard it after a failure.
void from_json(const json &j, Card &card)
{
    // value() raises the type error for a card that is not an object.
    card.fallback = j.value("fallback", false);
    card.cardNumber = j.at("cardNumber").get<QString>();
    card.emvTags = j.value("emvTags", QString());
    card.tarvexEmvTags1Ac = j.value("tarvexEmvTags1Ac", QString());
    card.tarvexEmvTags2Ac = j.value("tarvexEmvTags2Ac", QString());
    // decltype keeps the fallback the same type as the member, so a change to the member's type
    // carries over to this read.
    card.expirationMonth = JsonNumber::wholeOr(j, "expirationMonth", decltype(card.expirationMonth){0});
    card.expirationYear = JsonNumber::wholeOr(j, "expirationYear", decltype(card.expirationYear){0});
    card.ksn = j.value("ksn", QString());
    card.pinBlock = j.value("pinBlock", QString());
    card.signatureRequired = j.value("signatureRequired", false);
    card.pinVerifiedOffline = j.value("pinVerifiedOffline", false);
    card.aid = j.value("aid", QString());
    card.entryMode = j.at("entryMode").get<EntryType::CODE>();
    card.track1 = j.value("track1", QString());
    card.track2 = j.value("track2", QString());
    card.cvv = j.value("cvv", QString());
    // The member has a value after this line even if the key was absent. A card written without
    // the key, read and written again therefore gains "maxCvvLength" with 0.
    card.maxCvvLength = JsonNumber::wholeOr(j, "maxCvvLength", static_cast<quint8>(0));
    card.cvvMissingReason = j.value("cvvMissingReason", CvvMissingReason::NONE);
    card.cardholderName = j.value("cardholderName", QString());
    card.issuerScript = j.value("issuerScript", QString());
    card.sequenceNumber = j.value("sequenceNumber", QString());
    card.brand = j.value("brand", CardBrandEnum::UNDEFINED);
    // The writer sends an unknown balance as null, and so do echoes of the card: null reads back
    // as no balance instead of making the whole answer unreadable.
    const auto balance = j.find("balance");
    // Copies of a Card share the balance pointer, so a new int is made here instead of writing
    // through the old one, which would change those copies too.
    card.balance = balance != j.end() && !balance->is_null() ? std::make_shared<int>(JsonNumber::whole<int>(*balance, "balance")) : nullptr;
    card.dataEncryptionType = j.value("dataEncryptionType", EncryptionKeyTypeEnum::UNDEFINED);
    card.pinEncryptionType = j.value("pinEncryptionType", EncryptionKeyTypeEnum::UNDEFINED);
    // The map reader below is skipped for an absent or null key, so entries from an earlier read
    // have to be cleared here.
    card.encryptedData.clear();
    const auto encrypted = j.find("encryptedData");
    if (encrypted != j.end() && !encrypted->is_null())
        serialization_range::mapping::from_json(*encrypted, card.encryptedData);
}

} // namespace tarvex::GatewayDataContracts
