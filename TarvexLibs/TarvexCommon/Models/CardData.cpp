#include "TarvexCommon/Models/CardData.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/NumberJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tarvex::Models {

namespace {

// An American Express number: 15 or 16 digits beginning with 34 or 37.
const QRegularExpression &amexPan()
{
    static const QRegularExpression pattern(QStringLiteral("^3[47]\\d{13,14}$"));
    return pattern;
}

// American Express tracks of this length or shorter carry no service code where other brands
// have one.
constexpr int kAmexShortTrack2Length = 36;
// A track 2 whose part after the separator is this short has no real service code; such cards
// are treated as plain magnetic cards.
constexpr int kShortTrack2DataLength = 13;
const QString kPlainMagneticServiceCode = QStringLiteral("101");

} // namespace

// ---------------------------------------------------------------------------------------------
// Tracks

CardData::Track1 &CardData::Track1::operator=(const QString &raw)
{
    m_raw = raw;
    if (raw.isEmpty())
        return *this;

    // The first character is the format code.
    const QString body = raw.mid(1);
    CardData &card = m_owner;
    if (body.contains(QLatin1Char('^'))) {
        // number ^ holder name ^ YYMM followed by service code and discretionary data.
        const QStringList parts = body.split(QLatin1Char('^'), Qt::KeepEmptyParts);
        card.pan = parts.at(0);
        card.cardHolderName = parts.at(1).trimmed();
        if (parts.size() > 2) {
            card.expYear = parts.at(2).mid(0, 2);
            card.expMonth = parts.at(2).mid(2, 2);
        }
    } else if (body.contains(QLatin1Char('='))) {
        // A track 1 laid out like a track 2: only its number is taken.
        card.pan = body.section(QLatin1Char('='), 0, 0);
    }
    return *this;
}

CardData::Track2 &CardData::Track2::operator=(const QString &raw)
{
    m_raw = raw;
    if (raw.isEmpty())
        return *this;

    // Only a lower-case 'd' separates; without one the ISO '=' does.
    const QChar separator = raw.contains(QLatin1Char('d')) ? QLatin1Char('d') : QLatin1Char('=');
    const QStringList parts = raw.split(separator, Qt::KeepEmptyParts);
    // Without a separator the text cannot be told apart: nothing is taken from it.
    if (parts.size() < 2)
        return *this;

    CardData &card = m_owner;
    const QString &data = parts.at(1); // YYMM, service code, discretionary data
    card.pan = parts.at(0);
    card.expYear = data.mid(0, 2);
    card.expMonth = data.mid(2, 2);

    const bool shortAmexTrack = amexPan().match(card.pan).hasMatch() && raw.size() <= kAmexShortTrack2Length;
    if (!shortAmexTrack)
        card.serviceCode = data.mid(4, 3);
    if (data.size() <= kShortTrack2DataLength)
        card.serviceCode = kPlainMagneticServiceCode;
    return *this;
}

CardData::Track3 &CardData::Track3::operator=(const QString &raw)
{
    m_raw = raw;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Card data

CardData::CardData() = default;

CardData::CardData(const CardData &other)
{
    *this = other;
}

CardData::CardData(CardData &&other)
{
    *this = other;
}

CardData::~CardData() = default;

CardData &CardData::operator=(const CardData &other)
{
    if (this == &other)
        return *this;

    cardEntryType = other.cardEntryType;
    brand = other.brand;
    typedFallback = other.typedFallback;
    contactlessFallback = other.contactlessFallback;
    fallback = other.fallback;
    applicationType = other.applicationType;
    cvvMissingReason = other.cvvMissingReason;
    cvv = other.cvv;
    pan = other.pan;
    panSequenceNumber = other.panSequenceNumber;
    applicationLabel = other.applicationLabel;
    serviceCode = other.serviceCode;
    cardHolderName = other.cardHolderName;
    expYear = other.expYear;
    expMonth = other.expMonth;
    issuerCountryCode = other.issuerCountryCode;
    emvTags = other.emvTags;
    emvTags1Ac = other.emvTags1Ac;
    aid = other.aid;
    balance = other.balance;

    // The tracks stay bound to this card; parsing them again overwrites what they carry.
    track1 = other.track1();
    track2 = other.track2();
    track3.setRawData(other.track3());
    return *this;
}

CardData &CardData::operator=(CardData &&other)
{
    return *this = static_cast<const CardData &>(other);
}

std::uint64_t CardData::getBin() const
{
    const QString bin = pan.left(10);
    if (bin.isEmpty())
        return 0;
    for (const QChar c : bin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return bin.toULongLong();
}

bool CardData::expirationDateIsValid() const
{
    return expirationDateIsValid(QDate::currentDate());
}

bool CardData::expirationDateIsValid(const QDate &today) const
{
    // Unreadable text counts as 0.
    const int month = expMonth.toInt();
    const int year = expYear.toInt();

    // The day after the expiry month; a month above 12 counts as 12.
    const QDate firstDayAfter = month > 11 ? QDate(2001 + year, 1, 1) : QDate(2000 + year, month + 1, 1);
    if (!firstDayAfter.isValid() || !today.isValid())
        return false;
    return today <= firstDayAfter.addDays(-1);
}

bool CardData::hasChipServiceCode() const
{
    return serviceCode.startsWith(QLatin1Char('2')) || serviceCode.startsWith(QLatin1Char('6'));
}

bool CardData::isPinRequired(RequirePinEnum requirePin) const
{
    if (requirePin == PIN_NEVER)
        return false;
    if (requirePin != PIN_BY_SERVICE_CODE)
        return true;
    if (serviceCode.size() < 3)
        return false;
    // Third digit of the service code: 0, 3, 5, 6 and 7 ask for a PIN.
    return QStringLiteral("03567").contains(serviceCode.at(2));
}

// ---------------------------------------------------------------------------------------------
// JSON

void to_json(nlohmann::json &json, const CardData &card)
{
    json = nlohmann::json::object();
    json["cardEntryType"] = card.cardEntryType;
    json["brand"] = card.brand;
    json["fallback"] = card.fallback;
    json["applicationType"] = card.applicationType;
    json["track1"] = card.track1();
    json["track2"] = card.track2();
    json["track3"] = card.track3();
    json["cvv"] = card.cvv;
    json["cvvMissingReason"] = card.cvvMissingReason;
    json["pan"] = card.pan;
    json["panSequenceNumber"] = card.panSequenceNumber;
    json["applicationLabel"] = card.applicationLabel;
    json["serviceCode"] = card.serviceCode;
    json["cardHolderName"] = card.cardHolderName;
    json["expYear"] = card.expYear;
    json["expMonth"] = card.expMonth;
    json["issuerCountryCode"] = card.issuerCountryCode;
    json["emvTags"] = card.emvTags;
    json["aid"] = card.aid;
    json["balance"] = card.balance;
}

void from_json(const nlohmann::json &json, CardData &card)
{
    // value() raises type error 306 when the JSON is not an object.
    card.cardEntryType = json.value("cardEntryType", EntryType::NONE);
    card.brand = json.value("brand", CardBrandEnum::UNDEFINED);
    card.fallback = json.value("fallback", false);
    card.applicationType = json.value("applicationType", PaymentType::CREDIT);
    card.track1 = json.value("track1", QString());
    card.track2 = json.value("track2", QString());
    card.track3 = json.value("track3", QString());
    card.cvv = json.value("cvv", QString());
    card.cvvMissingReason = json.value("cvvMissingReason", CvvMissingReason::NONE);
    card.pan = json.value("pan", QString());
    card.panSequenceNumber = json.value("panSequenceNumber", QString());
    card.applicationLabel = json.value("applicationLabel", QString());
    card.serviceCode = json.value("serviceCode", QString());
    card.cardHolderName = json.value("cardHolderName", QString());
    card.expYear = json.value("expYear", QString());
    card.expMonth = json.value("expMonth", QString());
    card.issuerCountryCode = json.value("issuerCountryCode", QString());
    card.emvTags = json.value("emvTags", QString());
    card.aid = json.value("aid", QString());

    // A balance must be a number (the JSON library would read a boolean as 0 or 1) that the
    // signed 32-bit field holds exactly: a wider one or a fraction is refused, not cut down.
    card.balance = JsonNumber::wholeOr<std::int32_t>(json, "balance", 0);
}

} // namespace tarvex::Models
