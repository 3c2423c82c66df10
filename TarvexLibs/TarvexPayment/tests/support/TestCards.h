#pragma once

// Test cards: numbers whose BIN falls into the simulator's products, tracks built from them.
// Header-only.

#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Models/CardData.h"

#include <QString>

namespace tarvex::test {

struct TestCards
{
    static constexpr const char *visa = "4111111111111111";
    static constexpr const char *mastercard = "5555555555554444";
    static constexpr const char *elo = "6362970000457013";
    static constexpr const char *eloDebit = "6500310000000002";

    // Track 2 "<pan>=<YYMM><service code>...".
    static QString track2(const QString &pan, const QString &yymm = QStringLiteral("3012"),
                          const QString &serviceCode = QStringLiteral("101"))
    {
        return pan + u'=' + yymm + serviceCode + QStringLiteral("0000000000");
    }
    static QString track1(const QString &pan, const QString &yymm = QStringLiteral("3012"))
    {
        return u'B' + pan + QStringLiteral("^TESTE/CARTAO^") + yymm + QStringLiteral("1010000000000000");
    }

    // The Visa test card as the PIN pad hands it over when read this way: both tracks, and for
    // a chip read the Visa credit AID.
    static Models::CardData visaRead(EntryType::CODE entry)
    {
        Models::CardData card;
        const QString pan = QString::fromLatin1(visa);
        card.cardEntryType = entry;
        card.track1 = track1(pan);
        card.track2 = track2(pan);
        card.aid = entry == EntryType::EMV ? QStringLiteral("A0000000031010") : QString();
        return card;
    }
};

} // namespace tarvex::test
