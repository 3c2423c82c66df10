/*
 * Checks the card model: parsing tracks into fields, copying and moving, the rules on number,
 * expiry and service code, and the JSON form. Assigning text to a track writes into the card that
 * owns it, so most tests assign a track and then compare the five fields it may fill, gathered in
 * a Parsed. Cards prefilled with known values show what a track leaves alone. Copies and JSON
 * reads go through the same track parsers, which is why both are also tested with fields that
 * disagree with their tracks.
 */
#include "TarvexCommon/Models/CardData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

using tarvex::Models::CardData;

namespace {

// The fields a track fills, to compare in one go.
struct Parsed
{
    // parsed() and the tables fill this struct by position, so the order is number, name, year,
    // month, service code. Swapping two members would still compile, as all are texts.
    QString pan;
    QString cardHolderName;
    QString expYear;
    QString expMonth;
    QString serviceCode;

    // Compares all five members, so a single comparison also catches a field that a track should
    // have left alone.
    bool operator==(const Parsed &) const = default;
};

Parsed parsed(const CardData &card)
{
    return {card.pan, card.cardHolderName, card.expYear, card.expMonth, card.serviceCode};
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Parsed.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Parsed &p, std::ostream *os)
{
    *os << "{pan '" << p.pan.toStdString() << "', name '" << p.cardHolderName.toStdString() << "', exp '"
        << p.expYear.toStdString() << "/" << p.expMonth.toStdString() << "', service '"
        << p.serviceCode.toStdString() << "'}";
}

// A card whose fields already hold values, so that what a track leaves alone shows.
CardData cardWithPreviousValues()
{
    // Sets the texts that kPrevious repeats, and the two must change together. The tracks stay
    // empty, so returning the card by value cannot refill the fields from them.
    CardData card;
    card.pan = QStringLiteral("PREV");
    card.cardHolderName = QStringLiteral("PREVIOUS NAME");
    card.expYear = QStringLiteral("99");
    card.expMonth = QStringLiteral("01");
    card.serviceCode = QStringLiteral("999");
    return card;
}

// Expecting this value means that the track changed none of the five fields.
const Parsed kPrevious{QStringLiteral("PREV"), QStringLiteral("PREVIOUS NAME"), QStringLiteral("99"),
                       QStringLiteral("01"), QStringLiteral("999")};

} // namespace

// ---------------------------------------------------------------------------------------------
// Track parsing

TEST(CardDataTracks, Track1)
{
    struct Case
    {
        QString raw;
        Parsed expected;
    };
    const QString name = QStringLiteral("PREVIOUS NAME");
    // The text is split at '^'. The first part without its leading 'B' is the number, the second,
    // trimmed, the name, and the third starts with two characters of year and two of month:
    // "2512201..." gives 25 and 12. The 201 behind them is not taken, so the service code stays
    // 999. Without any separator not even the number is taken.
    const std::vector<Case> cases{
        {QStringLiteral("B4111111111111111^SILVA/JOAO                ^2512201000000000000"),
         {QStringLiteral("4111111111111111"), QStringLiteral("SILVA/JOAO"), QStringLiteral("25"),
          QStringLiteral("12"), QStringLiteral("999")}},
        // Holder name padded on both sides; empty parts are kept.
        {QStringLiteral("B5500000000000004^  MARIA  ^3001"),
         {QStringLiteral("5500000000000004"), QStringLiteral("MARIA"), QStringLiteral("30"), QStringLiteral("01"),
          QStringLiteral("999")}},
        {QStringLiteral("B^^"), {QString(), QString(), QString(), QString(), QStringLiteral("999")}},
        // Fewer parts than the layout has: only what is there is taken.
        {QStringLiteral("B4111^NAME"),
         {QStringLiteral("4111"), QStringLiteral("NAME"), QStringLiteral("99"), QStringLiteral("01"),
          QStringLiteral("999")}},
        {QStringLiteral("B4111^NAME^2"),
         {QStringLiteral("4111"), QStringLiteral("NAME"), QStringLiteral("2"), QString(), QStringLiteral("999")}},
        // Laid out like a track 2: only the number.
        {QStringLiteral("B4111111111111111=25122010000"),
         {QStringLiteral("4111111111111111"), name, QStringLiteral("99"), QStringLiteral("01"),
          QStringLiteral("999")}},
        // Nothing to take.
        {QStringLiteral("B4111111111111111"), kPrevious},
        {QStringLiteral("B"), kPrevious},
        {QStringLiteral("^"), kPrevious},
        {QString(), kPrevious},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        // A new card for each row, so that fields filled by one track cannot hide what the next
        // one fails to set.
        CardData card = cardWithPreviousValues();
        card.track1 = c.raw;
        // The raw text is kept as given even when nothing in it could be parsed.
        EXPECT_EQ(card.track1(), c.raw);
        EXPECT_EQ(parsed(card), c.expected);
    }
}

TEST(CardDataTracks, Track2)
{
    struct Case
    {
        QString raw;
        Parsed expected;
    };
    const QString name = QStringLiteral("PREVIOUS NAME");
    // Track 2 has no holder name, so each expected result keeps the previous one.
    const auto expect = [&](const char *pan, const char *year, const char *month, const char *service) {
        return Parsed{QString::fromLatin1(pan), name, QString::fromLatin1(year), QString::fromLatin1(month),
                      QString::fromLatin1(service)};
    };
    // Behind the separator come year, month and service code: "25122011234567" has 14 characters
    // and gives 25, 12 and 201. With 13 or fewer the service code is set to 101 instead.
    // "4111=2512=2011234567890" also gives 101, since only "2512", up to the next separator,
    // counts as data. For American Express the whole track is measured: 15 digits, '=' and 14
    // characters make 30 and keep 999, while 21 characters make 37 and give 206.
    const std::vector<Case> cases{
        // Separators: '=' and lower-case 'd'; upper-case 'D' is not one.
        {QStringLiteral("4111111111111111=25122011234567"), expect("4111111111111111", "25", "12", "201")},
        {QStringLiteral("4111111111111111d25122011234567"), expect("4111111111111111", "25", "12", "201")},
        {QStringLiteral("4111111111111111D25122011234567"), kPrevious},
        // 'd' wins over '=' when both are present.
        {QStringLiteral("4111d2512206=1234567"), expect("4111", "25", "12", "206")},
        // A data part of 13 characters or fewer is a plain magnetic card.
        {QStringLiteral("4111111111111111=2512201123456"), expect("4111111111111111", "25", "12", "101")},
        {QStringLiteral("4111111111111111=25122011234567890"), expect("4111111111111111", "25", "12", "201")},
        // American Express tracks of at most 36 characters keep the service code they had...
        {QStringLiteral("371449635398431=25122061234567"), expect("371449635398431", "25", "12", "999")},
        {QStringLiteral("3714496353984312=25122061234567"), expect("3714496353984312", "25", "12", "999")},
        // ...unless the data part is short...
        {QStringLiteral("371449635398431=2512206"), expect("371449635398431", "25", "12", "101")},
        // ...and longer ones carry it like any other card.
        {QStringLiteral("371449635398431=251220612345678901234"), expect("371449635398431", "25", "12", "206")},
        // 14 digits is no American Express number.
        {QStringLiteral("34144963539843=25122061234567"), expect("34144963539843", "25", "12", "206")},
        // Short and garbled tracks.
        {QStringLiteral("4111="), expect("4111", "", "", "101")},
        {QStringLiteral("="), expect("", "", "", "101")},
        {QStringLiteral("4111=2512=2011234567890"), expect("4111", "25", "12", "101")},
        {QStringLiteral("4111111111111111"), kPrevious},
        {QStringLiteral("garbage"), kPrevious},
        {QString(), kPrevious},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        CardData card = cardWithPreviousValues();
        card.track2 = c.raw;
        // Holds for the garbled rows too: storing the text does not depend on parsing it.
        EXPECT_EQ(card.track2(), c.raw);
        EXPECT_EQ(parsed(card), c.expected);
    }
}

TEST(CardDataTracks, Track3IsOnlyStoredAndSetRawDataNeverParses)
{
    CardData card = cardWithPreviousValues();
    // This text has a valid track 2 layout, as have the two below for their tracks, so unchanged
    // fields show that nothing was parsed and not that nothing could be.
    card.track3 = QStringLiteral("4111111111111111=25122011234567");
    card.track2.setRawData(QStringLiteral("5500000000000004=30012011234567"));
    card.track1.setRawData(QStringLiteral("B5500000000000004^X^3001"));
    EXPECT_EQ(parsed(card), kPrevious);
    EXPECT_EQ(card.track3(), QStringLiteral("4111111111111111=25122011234567"));
    EXPECT_EQ(card.track2(), QStringLiteral("5500000000000004=30012011234567"));
    // Each track refers back to the card it sits in; the address is compared because an equal copy
    // would not do.
    EXPECT_EQ(&card.track1.cardData(), &card);
    EXPECT_EQ(&card.track3.cardData(), &card);
}

TEST(CardDataTracks, RandomInputNeverFails)
{
    // Tracks come from a PIN pad and may be cut short or garbled anywhere.
    const QString alphabet = QStringLiteral("0123456789=dD^ B%?;");
    // A fixed seed makes every run try the same 5000 texts, so a failure can be repeated. The
    // arithmetic is unsigned and wraps without undefined behaviour.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
        QString raw;
        seed = seed * 1103515245u + 12345u;
        // Uses the upper 16 bits, because the low bits of such a generator repeat in short cycles.
        // The length is 0 to 44, so empty texts occur as well.
        const int length = static_cast<int>(seed >> 16) % 45;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            raw += alphabet.at(static_cast<int>(seed >> 16) % alphabet.size());
        }
        CardData card;
        // Both parsers get the same text on one card, so track 2 also runs over whatever track 1
        // has just left in the fields.
        card.track1 = raw;
        card.track2 = raw;
        // A track cut short may give shorter fields, but none may exceed its width in the layout:
        // three for the service code, two each for year and month.
        EXPECT_LE(card.serviceCode.size(), 3);
        EXPECT_LE(card.expYear.size(), 2);
        EXPECT_LE(card.expMonth.size(), 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Copying

TEST(CardDataCopy, CopiesEveryFieldAndDerivesTrackFieldsAgain)
{
    CardData source;
    source.cardEntryType = tarvex::EntryType::EMV;
    source.brand = tarvex::CardBrandEnum::ELO;
    source.typedFallback = true;
    source.contactlessFallback = true;
    source.fallback = true;
    source.applicationType = tarvex::PaymentType::DEBIT;
    // Fills the number, the name and 27/08; the track 2 text below has 17 characters of data and
    // adds service code 206.
    source.track1 = QStringLiteral("B6362970000457013^ELO TESTE^27082060000");
    source.track2 = QStringLiteral("6362970000457013=27082061234567890");
    source.track3 = QStringLiteral("track three");
    source.cvv = QStringLiteral("123");
    source.cvvMissingReason = tarvex::CvvMissingReason::NOT_REQUESTED;
    source.panSequenceNumber = QStringLiteral("01");
    source.applicationLabel = QStringLiteral("ELO DEBITO");
    source.issuerCountryCode = QStringLiteral("076");
    source.emvTags = QStringLiteral("9F2701");
    source.emvTags1Ac = QStringLiteral("9F270180");
    source.aid = QStringLiteral("A0000004941010");
    // A negative amount, so that a copy losing the sign would show.
    source.balance = -150;
    // Changed after the tracks were assigned: the copy takes the tracks' values instead.
    source.pan = QStringLiteral("0000");
    source.expMonth = QStringLiteral("01");
    source.serviceCode = QStringLiteral("101");
    source.cardHolderName = QStringLiteral("OTHER");

    // Takes the copy by reference and compares it with the source, which must therefore stay
    // unchanged until the last call.
    const auto check = [&](const CardData &copy) {
        EXPECT_EQ(copy.cardEntryType, source.cardEntryType);
        EXPECT_EQ(copy.brand, source.brand);
        EXPECT_TRUE(copy.typedFallback);
        EXPECT_TRUE(copy.contactlessFallback);
        EXPECT_TRUE(copy.fallback);
        EXPECT_EQ(copy.applicationType, source.applicationType);
        EXPECT_EQ(copy.track1(), source.track1());
        EXPECT_EQ(copy.track2(), source.track2());
        EXPECT_EQ(copy.track3(), source.track3());
        EXPECT_EQ(copy.cvv, source.cvv);
        EXPECT_EQ(copy.cvvMissingReason, source.cvvMissingReason);
        EXPECT_EQ(copy.panSequenceNumber, source.panSequenceNumber);
        EXPECT_EQ(copy.applicationLabel, source.applicationLabel);
        EXPECT_EQ(copy.issuerCountryCode, source.issuerCountryCode);
        EXPECT_EQ(copy.emvTags, source.emvTags);
        EXPECT_EQ(copy.emvTags1Ac, source.emvTags1Ac);
        EXPECT_EQ(copy.aid, source.aid);
        EXPECT_EQ(copy.balance, -150);
        // These come from the tracks and not from the source's fields: the source says "0000" and
        // 101, the copy must say 6362970000457013 and 206. The extra parentheses keep the macro
        // from reading the commas inside the braces as argument separators.
        EXPECT_EQ(parsed(copy), (Parsed{QStringLiteral("6362970000457013"), QStringLiteral("ELO TESTE"),
                                        QStringLiteral("27"), QStringLiteral("08"), QStringLiteral("206")}));
    };

    CardData assigned;
    assigned = source;
    check(assigned);
    check(CardData(source));
    // A move may empty the card it takes from, so a copy is given up here and the source stays
    // whole for the comparisons.
    CardData movedFrom(source);
    check(CardData(std::move(movedFrom)));
    CardData moveAssigned;
    CardData movedFrom2(source);
    moveAssigned = std::move(movedFrom2);
    check(moveAssigned);
}

TEST(CardDataCopy, TracksOfTheCopyBelongToTheCopy)
{
    // Held by pointer so that the source can be destroyed while its copies live on.
    auto source = std::make_unique<CardData>();
    source->track2 = QStringLiteral("4111111111111111=25122011234567");

    CardData constructed(*source);
    CardData assigned;
    assigned = *source;
    // Comes last, because the two copies above still need the source untouched.
    CardData moved(std::move(*source));
    // Kept only to compare addresses once the source is gone.
    const CardData *sourceAddress = source.get();
    source.reset(); // nothing of the source may be used from here on

    for (CardData *copy : {&constructed, &assigned, &moved}) {
        // Copying the track's reference as it stands would leave it on the source card, which no
        // longer exists here; every later track assignment would then write into freed memory.
        EXPECT_NE(&copy->track1.cardData(), sourceAddress);
        EXPECT_EQ(&copy->track1.cardData(), copy);
        EXPECT_EQ(&copy->track2.cardData(), copy);
        EXPECT_EQ(&copy->track3.cardData(), copy);
        // Assigning a track of the copy fills the copy.
        copy->track2 = QStringLiteral("5500000000000004=30012011234567");
        // Reading the number back from the copy proves that the parser wrote into this card and
        // not merely that the address looks right.
        EXPECT_EQ(copy->pan, QStringLiteral("5500000000000004"));
        copy->track1 = QStringLiteral("B5500000000000004^MARIA^3001");
        EXPECT_EQ(copy->cardHolderName, QStringLiteral("MARIA"));
    }
}

TEST(CardDataCopy, TrackToTrackAssignmentParsesIntoItsOwnCard)
{
    CardData a;
    CardData b;
    b.track2 = QStringLiteral("4111111111111111=25122011234567");
    // Now b's number differs from its own track. A copied field would arrive in a as "changed", a
    // parsed one as the digits of the track.
    b.pan = QStringLiteral("changed");
    a.track2 = b.track2;
    EXPECT_EQ(a.pan, QStringLiteral("4111111111111111"));
    // Reading b's track must not parse it again into b.
    EXPECT_EQ(b.pan, QStringLiteral("changed"));
    EXPECT_EQ(&a.track2.cardData(), &a);

    CardData self;
    self.track1 = QStringLiteral("B4111^NAME^2512");
    // Source and target are one object here, so an assignment that cleared its target first would
    // lose the track and the number.
    self = self;
    EXPECT_EQ(self.pan, QStringLiteral("4111"));
}

// ---------------------------------------------------------------------------------------------
// Card rules

TEST(CardDataRules, GetBin)
{
    // At most ten characters count: "4111111111111111" gives 4111111111, and a shorter number is
    // read whole. 9999999999 does not fit in 32 bits, hence the 64-bit result. Leading zeros
    // vanish, so "0000000012" is 12. One character among the ten that is no digit, a sign or a
    // blank included, makes the result 0.
    const std::vector<std::pair<QString, std::uint64_t>> cases{
        {QStringLiteral("4111111111111111"), 4111111111ull},
        {QStringLiteral("9999999999999999999"), 9999999999ull},
        {QStringLiteral("41234"), 41234ull},
        {QStringLiteral("0000000012"), 12ull},
        {QString(), 0},
        {QStringLiteral("4111 1111 1111"), 0},
        {QStringLiteral("41111111x1111111"), 0},
        {QStringLiteral("411111111x"), 0},
        {QStringLiteral("-411111111"), 0},
        {QStringLiteral("+411111111"), 0},
    };
    for (const auto &[pan, bin] : cases) {
        CardData card;
        card.pan = pan;
        EXPECT_EQ(card.getBin(), bin) << pan.toStdString();
    }
}

TEST(CardDataRules, ChipServiceCode)
{
    // Only the first character decides: "2" alone is enough, and the 2 inside "520" does not
    // count.
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("201"), true}, {QStringLiteral("620"), true}, {QStringLiteral("2"), true},
        {QStringLiteral("101"), false}, {QStringLiteral("520"), false}, {QString(), false},
    };
    for (const auto &[serviceCode, hasChip] : cases) {
        CardData card;
        card.serviceCode = serviceCode;
        EXPECT_EQ(card.hasChipServiceCode(), hasChip) << serviceCode.toStdString();
    }
}

TEST(CardDataRules, IsPinRequired)
{
    struct Case
    {
        // An integer and not the enumeration, so that rows can use values it does not name, such
        // as 2 and -2.
        std::int32_t requirePin;
        QString serviceCode;
        bool expected;
    };
    // With -1 the service code is ignored, even 206. Any other value except 0 asks for the PIN,
    // with an empty service code too. With 0 the third character decides: 0, 3, 5, 6 and 7 ask,
    // while 1, 2, 4, 8 and 9 do not. "20" has no third character and does not ask; "2060" is
    // judged by its 6.
    const std::vector<Case> cases{
        {-1, QStringLiteral("200"), false}, {-1, QStringLiteral("206"), false},
        {1, QString(), true},               {2, QStringLiteral("201"), true},
        {-2, QStringLiteral("201"), true},  {0, QStringLiteral("200"), true},
        {0, QStringLiteral("203"), true},   {0, QStringLiteral("205"), true},
        {0, QStringLiteral("206"), true},   {0, QStringLiteral("207"), true},
        {0, QStringLiteral("201"), false},  {0, QStringLiteral("202"), false},
        {0, QStringLiteral("204"), false},  {0, QStringLiteral("208"), false},
        {0, QStringLiteral("209"), false},  {0, QStringLiteral("20"), false},
        {0, QString(), false},              {0, QStringLiteral("2060"), true},
    };
    for (const Case &c : cases) {
        CardData card;
        card.serviceCode = c.serviceCode;
        // The enumeration has a fixed underlying type, so casting a value without a name, such as
        // 2, is well defined.
        EXPECT_EQ(card.isPinRequired(static_cast<tarvex::RequirePinEnum>(c.requirePin)), c.expected)
            << c.requirePin << " / '" << c.serviceCode.toStdString() << "'";
    }
}

TEST(CardDataRules, ExpirationDateIsValid)
{
    struct Case
    {
        const char *year;
        const char *month;
        QDate today;
        bool expected;
    };
    // The last valid day is the end of the month in the year 2000 plus the two digits, so 24/02
    // holds through 29 February 2024. Month 0 steps back to December of the year before, which is
    // why 25/00 ends on 31 December 2024. Empty texts count as year 0 and month 0 and so end on 31
    // December 1999. The pairs of neighbouring days catch an error of one day.
    const std::vector<Case> cases{
        // Valid through the last day of the month, in every month length.
        {"25", "12", QDate(2025, 12, 31), true},
        {"25", "12", QDate(2026, 1, 1), false},
        {"24", "02", QDate(2024, 2, 29), true},
        {"24", "02", QDate(2024, 3, 1), false},
        {"25", "04", QDate(2025, 4, 30), true},
        {"25", "04", QDate(2025, 5, 1), false},
        {"30", "01", QDate(2025, 6, 15), true},
        // Month 0 ends the year before; months above 12 count as 12.
        {"25", "00", QDate(2024, 12, 31), true},
        {"25", "00", QDate(2025, 1, 1), false},
        {"25", "13", QDate(2025, 12, 31), true},
        {"25", "13", QDate(2026, 1, 1), false},
        // Empty or unreadable fields give 31 December 1999.
        {"", "", QDate(1999, 12, 31), true},
        {"", "", QDate(2025, 1, 1), false},
        {"ab", "cd", QDate(2025, 1, 1), false},
        // A negative month is no date at all.
        {"25", "-3", QDate(2020, 1, 1), false},
    };
    for (const Case &c : cases) {
        CardData card;
        card.expYear = QString::fromLatin1(c.year);
        card.expMonth = QString::fromLatin1(c.month);
        EXPECT_EQ(card.expirationDateIsValid(c.today), c.expected)
            << c.year << "/" << c.month << " on " << c.today.toString(Qt::ISODate).toStdString();
    }

    // Without a day given, today's local date is used.
    CardData card;
    const QDate today = QDate::currentDate();
    // Two digits with a leading zero, as a card carries them: 2025 gives "25" and March gives
    // "03".
    card.expYear = QString::number(today.year() - 2000).rightJustified(2, QLatin1Char('0'));
    card.expMonth = QString::number(today.month()).rightJustified(2, QLatin1Char('0'));
    EXPECT_TRUE(card.expirationDateIsValid());
    // The same month one year earlier has been over for at least eleven months, so the result does
    // not depend on the day the test runs.
    card.expYear = QString::number(today.year() - 2001).rightJustified(2, QLatin1Char('0'));
    EXPECT_FALSE(card.expirationDateIsValid());
}

TEST(CardDataRules, NewCardDefaults)
{
    const CardData card;
    EXPECT_EQ(card.cardEntryType, tarvex::EntryType::NONE);
    EXPECT_EQ(card.brand, tarvex::CardBrandEnum::UNDEFINED);
    // A new card starts with ASK_USER, while JSON without this member gives CREDIT;
    // AbsentAndNullMembers checks the other side.
    EXPECT_EQ(card.applicationType, tarvex::PaymentType::ASK_USER);
    EXPECT_EQ(card.cvvMissingReason, tarvex::CvvMissingReason::NONE);
    EXPECT_FALSE(card.fallback || card.typedFallback || card.contactlessFallback);
    EXPECT_TRUE(card.track1().isEmpty() && card.track2().isEmpty() && card.track3().isEmpty());
    EXPECT_EQ(card.balance, 0);
    // An empty number gives 0, the same answer as an unreadable one, so callers cannot tell the
    // two apart.
    EXPECT_EQ(card.getBin(), 0u);
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {

using nlohmann::json;

// Every field differs from its default, so one that gets lost on the way shows up. Number, name,
// expiry and service code are not set by hand: the tracks supply 5500000000000004, JOSÉ DA SILVA,
// 30/01 and 206.
CardData fullCard()
{
    CardData card;
    card.cardEntryType = tarvex::EntryType::CONTACTLESS_EMV;
    card.brand = tarvex::CardBrandEnum::MASTERCARD;
    card.typedFallback = true;
    card.contactlessFallback = true;
    card.fallback = true;
    card.applicationType = tarvex::PaymentType::DEBIT;
    card.track1 = QStringLiteral("B5500000000000004^JOSÉ DA SILVA^30012061234");
    card.track2 = QStringLiteral("5500000000000004=30012061234567890");
    card.track3 = QStringLiteral("0123456789");
    card.cvv = QStringLiteral("321");
    card.cvvMissingReason = tarvex::CvvMissingReason::UNREADABLE;
    card.panSequenceNumber = QStringLiteral("00");
    card.applicationLabel = QStringLiteral("MAESTRO");
    card.issuerCountryCode = QStringLiteral("076");
    card.emvTags = QStringLiteral("5F2A020986");
    card.emvTags1Ac = QStringLiteral("9F2608AABBCCDDEEFF0011");
    card.aid = QStringLiteral("A0000000043060");
    card.balance = 2500;
    return card;
}

} // namespace

TEST(CardDataJson, NewCardIsWrittenWithNullsAndDefaultWords)
{
    // The conversion finds to_json by argument-dependent lookup. It is written with '=' because
    // braces could make the JSON library build an array around the card.
    const json j = CardData();
    ASSERT_TRUE(j.is_object());
    // Four enumerations, the fallback flag, the balance and the 14 texts listed below.
    EXPECT_EQ(j.size(), 20u);
    EXPECT_TRUE(j.at("cardEntryType").is_null());
    EXPECT_TRUE(j.at("applicationType").is_null());
    EXPECT_TRUE(j.at("cvvMissingReason").is_null());
    // The brand has a word for its default, whereas the three enumerations above are written as
    // null.
    EXPECT_EQ(j.at("brand"), "Undefined");
    EXPECT_EQ(j.at("fallback"), false);
    EXPECT_EQ(j.at("balance"), 0);
    for (const char *text : {"track1", "track2", "track3", "cvv", "pan", "panSequenceNumber", "applicationLabel",
                             "serviceCode", "cardHolderName", "expYear", "expMonth", "issuerCountryCode", "emvTags",
                             "aid"}) {
        EXPECT_TRUE(j.at(text).is_null()) << text;
    }
}

TEST(CardDataJson, WritesWordsAndRoundTrips)
{
    const CardData card = fullCard();
    const json j = card;
    EXPECT_EQ(j.at("cardEntryType"), "ContactlessEmv");
    EXPECT_EQ(j.at("brand"), "MasterCard");
    EXPECT_EQ(j.at("applicationType"), "Debit");
    EXPECT_EQ(j.at("cvvMissingReason"), "Unreadable");
    EXPECT_EQ(j.at("fallback"), true);
    // The accented letter must come through the conversion from QString as UTF-8.
    EXPECT_EQ(j.at("cardHolderName"), "JOSÉ DA SILVA");
    EXPECT_EQ(j.at("serviceCode"), "206");
    EXPECT_EQ(j.at("balance"), 2500);
    // Flags and data that stay on this machine.
    EXPECT_FALSE(j.contains("typedFallback"));
    EXPECT_FALSE(j.contains("contactlessFallback"));
    EXPECT_FALSE(j.contains("emvTags1Ac"));
    EXPECT_EQ(j.size(), 20u);

    // Goes through real text, as a stored or sent card would. dump() raises an error on invalid
    // UTF-8, so the accented name is checked here too.
    const CardData back = json::parse(j.dump()).get<CardData>();
    // The card is returned by value from the library, so its tracks must refer to this object and
    // not to a temporary one.
    EXPECT_EQ(&back.track2.cardData(), &back);
    // Writing the read card again compares all 20 members at once; the fields outside the JSON are
    // checked separately below.
    EXPECT_EQ(json(back), j);
    EXPECT_EQ(back.track1(), card.track1());
    EXPECT_EQ(back.pan, card.pan);
    EXPECT_EQ(back.expYear, QStringLiteral("30"));
    EXPECT_EQ(back.expMonth, QStringLiteral("01"));
    // True in the card that was written; the reader starts from a new card, so the default
    // remains.
    EXPECT_FALSE(back.typedFallback);
    EXPECT_FALSE(back.contactlessFallback);
    EXPECT_TRUE(back.emvTags1Ac.isEmpty());
}

TEST(CardDataJson, AbsentAndNullMembers)
{
    // Reading an empty object resets a filled card to the defaults, with a credit application.
    CardData card = fullCard();
    // Called directly on a filled card, because get<CardData>() starts from a new one and could
    // not show which old values are replaced and which stay.
    from_json(json::object(), card);
    EXPECT_EQ(card.applicationType, tarvex::PaymentType::CREDIT);
    EXPECT_EQ(card.cardEntryType, tarvex::EntryType::NONE);
    EXPECT_EQ(card.brand, tarvex::CardBrandEnum::UNDEFINED);
    EXPECT_EQ(card.cvvMissingReason, tarvex::CvvMissingReason::NONE);
    EXPECT_FALSE(card.fallback);
    EXPECT_TRUE(card.track1().isEmpty() && card.track2().isEmpty() && card.track3().isEmpty());
    EXPECT_TRUE(card.pan.isEmpty() && card.cvv.isEmpty() && card.aid.isEmpty() && card.emvTags.isEmpty());
    EXPECT_EQ(card.balance, 0);
    // Not part of the JSON: left as they were.
    EXPECT_TRUE(card.typedFallback);
    // The check is for a value that is still there: clearing it would mean that reading touches
    // data the JSON does not carry.
    EXPECT_FALSE(card.emvTags1Ac.isEmpty());

    struct Case
    {
        const char *document;
        tarvex::EntryType::CODE entryType;
        tarvex::CardBrandEnum::CODE brand;
        tarvex::PaymentType::CODE applicationType;
        tarvex::CvvMissingReason::CODE reason;
    };
    using tarvex::CardBrandEnum;
    using tarvex::CvvMissingReason;
    using tarvex::EntryType;
    using tarvex::PaymentType;
    // The application type has three ways to lack a usable word: absent gives CREDIT, null or an
    // empty text ASK_USER, and an unknown word UNDEFINED. The other three give their default in
    // each case. Upper and lower case matter, so "credit" is an unknown word.
    const std::vector<Case> cases{
        {R"({})", EntryType::NONE, CardBrandEnum::UNDEFINED, PaymentType::CREDIT, CvvMissingReason::NONE},
        {R"({"cardEntryType":null,"brand":null,"applicationType":null,"cvvMissingReason":null})", EntryType::NONE,
         CardBrandEnum::UNDEFINED, PaymentType::ASK_USER, CvvMissingReason::NONE},
        {R"({"cardEntryType":"Foo","brand":"VISA","applicationType":"credit","cvvMissingReason":"x"})",
         EntryType::NONE, CardBrandEnum::UNDEFINED, PaymentType::UNDEFINED, CvvMissingReason::NONE},
        {R"({"cardEntryType":"Typed","brand":"Elo","applicationType":"Voucher","cvvMissingReason":"NotRequested"})",
         EntryType::TYPED, CardBrandEnum::ELO, PaymentType::VOUCHER, CvvMissingReason::NOT_REQUESTED},
        {R"({"applicationType":""})", EntryType::NONE, CardBrandEnum::UNDEFINED, PaymentType::ASK_USER,
         CvvMissingReason::NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        const CardData read = json::parse(c.document).get<CardData>();
        EXPECT_EQ(read.cardEntryType, c.entryType);
        EXPECT_EQ(read.brand, c.brand);
        EXPECT_EQ(read.applicationType, c.applicationType);
        EXPECT_EQ(read.cvvMissingReason, c.reason);
    }

    // Null texts read as empty ones.
    const CardData nulls = json::parse(R"({"pan":null,"cvv":null,"track2":null,"aid":null})").get<CardData>();
    // A null track is parsed as an empty text, which fills nothing.
    EXPECT_TRUE(nulls.pan.isEmpty() && nulls.cvv.isEmpty() && nulls.track2().isEmpty() && nulls.aid.isEmpty());
}

TEST(CardDataJson, MembersAfterTheTracksReplaceWhatTheTracksFilled)
{
    // The track is parsed, then "pan", "serviceCode", "cardHolderName", "expYear" and "expMonth"
    // are read: present ones win, absent ones leave them empty.
    const CardData withMembers = json::parse(R"({"track2":"4111111111111111=25122011234567",)"
                                             R"("pan":"5500000000000004","expMonth":"07"})")
                                     .get<CardData>();
    // The raw track stays as it was read, even though the number beside it now says something
    // else.
    EXPECT_EQ(withMembers.track2(), QStringLiteral("4111111111111111=25122011234567"));
    EXPECT_EQ(withMembers.pan, QStringLiteral("5500000000000004"));
    EXPECT_EQ(withMembers.expMonth, QStringLiteral("07"));
    // The track carried 25 and 201, yet both are gone: an absent member does not fall back to the
    // track.
    EXPECT_TRUE(withMembers.expYear.isEmpty());
    EXPECT_TRUE(withMembers.serviceCode.isEmpty());
}

TEST(CardDataJson, TypeErrors)
{
    struct Case
    {
        const char *document;
        // The library's error number: 306 when the document is no object, 302 when a member has
        // the wrong type.
        int id;
        // Only a fragment is compared, since the full message also carries the library's prefix
        // with the error number.
        const char *messagePart;
    };
    // Null is refused for the flag but accepted for texts, as AbsentAndNullMembers shows. True is
    // refused as a balance and not read as 1, and a number is not turned into text for "pan".
    const std::vector<Case> cases{
        {R"([])", 306, "cannot use value() with array"},
        {R"(null)", 306, "cannot use value() with null"},
        {R"("card")", 306, "cannot use value() with string"},
        {R"(12)", 306, "cannot use value() with number"},
        {R"({"pan":4111})", 302, "string"},
        {R"({"track2":["x"]})", 302, "string"},
        {R"({"cvv":true})", 302, "string"},
        {R"({"fallback":"yes"})", 302, "boolean"},
        {R"({"fallback":null})", 302, "boolean"},
        {R"({"balance":"12"})", 302, "number"},
        {R"({"balance":true})", 302, "number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        // A new card for each row, because a read that fails midway may leave members already
        // filled.
        CardData card;
        try {
            from_json(json::parse(c.document), card);
            ADD_FAILURE() << "no error";
        } catch (const json::type_error &e) {
            EXPECT_EQ(e.id, c.id);
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST(CardDataJson, BalanceMustFitItsSigned32BitField)
{
    // Whole numbers the field holds read as they are, a whole float included.
    const std::vector<std::pair<const char *, std::int32_t>> accepted{
        {R"({"balance":2147483647})", 2147483647},
        {R"({"balance":-2147483648})", -2147483647 - 1},
        {R"({"balance":12.0})", 12},
        {R"({"balance":-0.0})", 0},
        {R"({})", 0},
    };
    // Both ends of the 32-bit range must come through exactly. The lowest is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit in a 32-bit int. A float is
    // accepted when it has no fraction, and -0.0 reads as 0.
    for (const auto &[document, balance] : accepted)
        EXPECT_EQ(json::parse(document).get<CardData>().balance, balance) << document;

    // Once read as 1500, -2147483648 and 12: a value the field cannot hold exactly is refused
    // with the out-of-range error naming the key.
    for (const char *document : {R"({"balance":4294968796})", R"({"balance":1e20})", R"({"balance":12.9})",
                                 R"({"balance":2147483648})", R"({"balance":-2147483649})",
                                 R"({"balance":18446744073709551615})", R"({"balance":-1e300})"}) {
        // 4294968796 is 2 to the power 32 plus 1500, so cutting it to 32 bits would give a
        // believable 1500. 18446744073709551615, the largest unsigned 64-bit number, would become
        // -1 in a signed type and slip through a range check made after the conversion.
        SCOPED_TRACE(document);
        CardData card;
        try {
            from_json(json::parse(document), card);
            // Printing the value that was read tells a wrapped number from a truncated one when
            // this fails.
            ADD_FAILURE() << "read as " << card.balance;
        } catch (const json::out_of_range &e) {
            EXPECT_EQ(e.id, 406);
            // The quotes are part of the text looked for, so the message must name the key itself
            // and not just contain the word.
            EXPECT_NE(std::string(e.what()).find("\"balance\""), std::string::npos) << e.what();
        }
    }

    // null is no number: the type error of the other non-numbers.
    CardData card;
    // type_error and out_of_range are separate classes in the library, so this also shows that
    // null does not go through the range check.
    EXPECT_THROW(from_json(json::parse(R"({"balance":null})"), card), json::type_error);
}
