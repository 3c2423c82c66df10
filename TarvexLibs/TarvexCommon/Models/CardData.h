#pragma once

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/CvvMissingReason.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/tarvexcommon_export.h"

#include <QDate>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace tarvex {

// When a product asks for the cardholder's PIN: never, as the card's service code says, or
// always. Any positive value counts as always.
enum RequirePinEnum : std::int32_t {
    PIN_NEVER = -1,
    PIN_BY_SERVICE_CODE = 0,
    PIN_ALWAYS = 1,
};

namespace Models {

// The card of one payment, as read from the PIN pad or typed. Assigning a raw magnetic track
// fills the fields it carries (track 1: number, holder name, expiry; track 2: number, expiry,
// service code); track 3 is only kept.
class TARVEXCOMMON_EXPORT CardData
{
public:
    // A raw track, bound for life to the card that holds it. Tracks are never copied on their
    // own: copying a card binds the copy's tracks to the copy.
    class TARVEXCOMMON_EXPORT Track
    {
    public:
        explicit Track(CardData &owner) : m_owner(owner) {}
        Track(const Track &) = delete;

        QString operator()() const { return m_raw; }
        // Stores the text without parsing it.
        void setRawData(const QString &raw) { m_raw = raw; }
        CardData &cardData() const { return m_owner; }

    protected:
        ~Track() = default;
        Track &operator=(const Track &) = delete;

        CardData &m_owner;
        QString m_raw;
    };

    class TARVEXCOMMON_EXPORT Track1 : public Track
    {
    public:
        using Track::Track;
        // Stores the text and fills the owner's number, holder name and expiry from it.
        Track1 &operator=(const QString &raw);
        // Takes over the other track's text (and parses it into this track's own card).
        Track1 &operator=(const Track1 &other) { return *this = other(); }
    };

    class TARVEXCOMMON_EXPORT Track2 : public Track
    {
    public:
        using Track::Track;
        // Stores the text and fills the owner's number, expiry and service code from it.
        Track2 &operator=(const QString &raw);
        Track2 &operator=(const Track2 &other) { return *this = other(); }
    };

    class TARVEXCOMMON_EXPORT Track3 : public Track
    {
    public:
        using Track::Track;
        // Stores the text only.
        Track3 &operator=(const QString &raw);
        Track3 &operator=(const Track3 &other) { return *this = other(); }
    };

    CardData();
    CardData(const CardData &other);
    CardData(CardData &&other);
    virtual ~CardData();

    // Copies every field, then assigns the source's tracks 1 and 2 through their parsers (so the
    // fields they carry come from the tracks) and copies track 3. Moving does the same.
    CardData &operator=(const CardData &other);
    CardData &operator=(CardData &&other);

    // The first 10 characters of the number read as a decimal number; 0 when they are not one.
    std::uint64_t getBin() const;
    // Whether today is not later than the last day of the expiry month.
    bool expirationDateIsValid() const;
    // The same against the given day.
    bool expirationDateIsValid(const QDate &today) const;
    // The service code says the card has a chip (it begins with '2' or '6').
    bool hasChipServiceCode() const;
    bool isPinRequired(RequirePinEnum requirePin) const;

    EntryType::CODE cardEntryType = EntryType::NONE;
    CardBrandEnum::CODE brand = CardBrandEnum::UNDEFINED;
    // Reading failed too often and the number is typed: the typed card counts as a fallback.
    bool typedFallback = false;
    // A chip read after a failed contactless read: counts as a fallback.
    bool contactlessFallback = false;
    // The chip could not be used and the magnetic stripe was read instead.
    bool fallback = false;
    PaymentType::CODE applicationType = PaymentType::ASK_USER;
    Track1 track1{*this};
    Track2 track2{*this};
    Track3 track3{*this};
    QString cvv;
    CvvMissingReason::CODE cvvMissingReason = CvvMissingReason::NONE;
    QString pan;
    QString panSequenceNumber;
    QString applicationLabel;
    QString serviceCode;
    QString cardHolderName;
    QString expYear;
    QString expMonth;
    QString issuerCountryCode;
    // EMV data as BER-TLV hexadecimal text.
    QString emvTags;
    // EMV data taken after the first GENERATE AC.
    QString emvTags1Ac;
    QString aid;
    std::int32_t balance = 0;
};

// JSON form, found by argument-dependent lookup (json(card), json.get<CardData>()). The
// typed/contactless fallback flags and emvTags1Ac do not travel.

// Writes all 20 members; enumerations as their words, empty texts as null.
TARVEXCOMMON_EXPORT void to_json(nlohmann::json &json, const CardData &card);
// Reads every member; an absent one gives its default (applicationType: CREDIT), not the card's
// previous value. The tracks are parsed first and the number, service code, holder name and
// expiry read afterwards replace what they filled. Anything but an object, or a member of the
// wrong JSON type, raises the JSON library's type error; the card may then be partly filled.
TARVEXCOMMON_EXPORT void from_json(const nlohmann::json &json, CardData &card);

} // namespace Models
} // namespace tarvex
