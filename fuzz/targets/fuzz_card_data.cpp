// Card data as it comes from outside: raw magnetic tracks from the PIN pad and the card's JSON
// form from a stored or relayed record. The first byte picks the path, the rest is the input
// (for the last path, the text of the balance alone).
//
// What must always hold:
// - a track fills at most a 3-character service code and 2-character expiry fields, and keeps
//   its raw text exactly;
// - every kind of copy (constructed, assigned, moved, a copy of a copy) gives the same card, the
//   source itself when its fields came from its tracks;
// - a card read from JSON writes the numbers it was given unchanged ("balance" is never
//   narrowed), and what it writes reads back to the same JSON form.

#include "FuzzSupport.h"

#include "TarvexCommon/Models/CardData.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

using tarvex::Models::CardData;
using nlohmann::json;

namespace {

void checkTrackLimits(const CardData &card)
{
    FUZZ_CHECK(card.serviceCode.size() <= 3, "service code " + fuzz::text(card.serviceCode));
    FUZZ_CHECK(card.expYear.size() <= 2, "expiry year " + fuzz::text(card.expYear));
    FUZZ_CHECK(card.expMonth.size() <= 2, "expiry month " + fuzz::text(card.expMonth));
}

// Copying derives the track fields again from the tracks, so a copy equals its source only when
// those fields came from the tracks; every kind of copy must agree, and copying a copy changes
// nothing.
void checkCopies(const CardData &card, bool fieldsFromTracks)
{
    CardData constructed(card);
    const json copy = constructed;
    if (fieldsFromTracks)
        FUZZ_CHECK(copy == json(card), "copy differs: " + copy.dump() + "\nsource " + json(card).dump());
    CardData assigned;
    assigned = card;
    FUZZ_CHECK(json(assigned) == copy, "assigned copy differs: " + json(assigned).dump());
    CardData again(constructed);
    FUZZ_CHECK(json(again) == copy, "copy of the copy differs: " + json(again).dump());
    CardData moved(std::move(constructed));
    FUZZ_CHECK(json(moved) == copy, "moved copy differs: " + json(moved).dump());
    FUZZ_CHECK(&moved.track2.cardData() == &moved, "track bound to another card");
    FUZZ_CHECK(moved.balance == card.balance && moved.emvTags1Ac == card.emvTags1Ac
                   && moved.typedFallback == card.typedFallback,
               "a field that no track carries changed in the copy");
}

void tracks(const QString &raw)
{
    CardData card;
    card.track1 = raw;
    FUZZ_CHECK(card.track1() == raw, "track 1 not kept");
    checkTrackLimits(card);
    card.track2 = raw;
    FUZZ_CHECK(card.track2() == raw, "track 2 not kept");
    checkTrackLimits(card);
    card.track3 = raw;
    FUZZ_CHECK(card.track3() == raw, "track 3 not kept");
    (void)card.getBin();
    (void)card.hasChipServiceCode();
    (void)card.isPinRequired(tarvex::PIN_BY_SERVICE_CODE);
    (void)card.expirationDateIsValid(QDate(2025, 6, 15));
    checkCopies(card, true);
}

void fromJson(const std::string &text)
{
    const json given = json::parse(text, nullptr, false);
    if (given.is_discarded())
        return;
    CardData card;
    try {
        from_json(given, card);
    } catch (const json::exception &) {
        return; // refused: the reader's documented way out
    }
    checkTrackLimits(card);
    const json written = card;
    // A number the card took is written back as it was given.
    if (given.is_object() && given.contains("balance"))
        FUZZ_CHECK(fuzz::sameNumber(given.at("balance"), written.at("balance")),
                   "balance " + given.at("balance").dump() + " read as " + std::to_string(card.balance));
    fuzz::expectNumbersKept(given, written, [](const std::string &) { return false; });

    // What was written reads back, and from then on writing and reading change nothing.
    CardData back;
    from_json(json::parse(written.dump()), back);
    FUZZ_CHECK(json(back) == written, "read back as " + json(back).dump() + "\nwritten " + written.dump());
    checkCopies(back, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 3:
        // The number itself, which generic JSON mutations rarely make wide enough.
        fromJson("{\"balance\":" + rest + "}");
        break;
    case 0:
        tracks(QString::fromLatin1(rest.data(), qsizetype(rest.size())));
        break;
    case 1:
        tracks(QString::fromUtf8(rest.data(), qsizetype(rest.size())));
        break;
    default:
        fromJson(rest);
        break;
    }
    return 0;
}
