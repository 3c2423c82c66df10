// The product-validation step: card-number length, the card of an incremental or capture, entry
// modes against the candidates, and the chip rule and mandatory tracks of a swipe.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/ValidateProductsTransactionHandler.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Puts card data and candidate products through the validation step and checks the code it throws.
// The tables describe each case in a row; apply() writes a row's flags into the fixture's
// products, and the candidates are then made from those products. One test covers entry modes, the
// chip rule and mandatory tracks, one an empty track 2, and one the card number against its length
// limit and the stored pre-authorisation.
struct Flags
{
    // The defaults allow every entry mode and demand no track, so a case changes just the flag it
    // is about.
    bool icc = true;
    bool contactless = true;
    bool stripe = true;
    bool magneticFallback = true;
    bool ignoreServiceCode = false;
    bool track1Mandatory = false;
    bool track2Mandatory = false;
};

struct Case
{
    const char *name;
    EntryType::CODE entry;
    std::vector<Flags> candidates; // VISA CREDITO, then VISA DEBITO
    // The default applies when a row ends before this field. A row that writes {} here gets an
    // empty code instead.
    QString serviceCode = QStringLiteral("101");
    bool withTrack1 = true;
    bool fallback = false;
    int code = 0;
    // Compared whenever the step throws, so a row that expects a code but leaves this out also
    // expects an empty description.
    QString description = {};
    // Checked only for rows that expect no error.
    bool fallbackAfter = false;
};

// Edits the fixture's product in place. The track flags go to its first range alone, so the
// product must have one.
void apply(PayFixture &f, const QString &label, const Flags &flags)
{
    TmsDataContracts::Product &p = f.product(label);
    p.cardRestrictions.allowIcc = flags.icc;
    p.cardRestrictions.allowContactless = flags.contactless;
    p.cardRestrictions.allowMagneticStripe = flags.stripe;
    p.cardRestrictions.allowMagneticFallback = flags.magneticFallback;
    p.cardRestrictions.ignoreServiceCodeForIccCheck = flags.ignoreServiceCode;
    p.ranges.front().track1Mandatory = flags.track1Mandatory;
    p.ranges.front().track2Mandatory = flags.track2Mandatory;
}

TEST(ProductValidationTable, EntryModesAndSwipes)
{
    const auto S = EntryType::MAGNETIC_STRIPE;
    Flags noStripe;
    noStripe.stripe = false;
    Flags noChip;
    noChip.icc = false;
    Flags noContactless;
    noContactless.contactless = false;
    Flags noMagneticFallback;
    noMagneticFallback.magneticFallback = false;
    Flags ignoreServiceCode;
    ignoreServiceCode.ignoreServiceCode = true;
    Flags noChipNoFallback = noChip;
    noChipNoFallback.magneticFallback = false;
    Flags track1;
    track1.track1Mandatory = true;
    Flags tracks12 = track1;
    tracks12.track2Mandatory = true;
    Flags track2;
    track2.track2Mandatory = true;
    // A service code that starts with 2 marks a card with a chip.
    const QString chip = QStringLiteral("201");

    // An entry mode is refused only if no candidate allows it, and the text names the first one. A
    // chip card swiped without the fallback flag gives -1964, unless one candidate ignores the
    // service code or none takes the chip. With the flag, one candidate that allows the magnetic
    // fallback is enough; if there is none, the code is -1979. A card without a chip has the flag
    // cleared.
    const Case cases[] = {
        {"swipe allowed", S, {Flags{}}},
        {"swipe refused", S, {noStripe}, {}, true, false, -1977,
         QStringLiteral("Magnetic Stripe card not allowed for brand VISA CREDITO")},
        {"chip refused", EntryType::EMV, {noChip}, {}, true, false, -1982,
         QStringLiteral("ICC not allowed for brand VISA CREDITO")},
        {"contactless refused", EntryType::CONTACTLESS_EMV, {noContactless}, {}, true, false, -1981,
         QStringLiteral("Contactless not allowed for brand VISA CREDITO")},
        {"one candidate allowing the chip is enough", EntryType::EMV, {noChip, Flags{}}},
        {"refusal names the first candidate", EntryType::EMV, {noChip, noChip}, {}, true, false, -1982,
         QStringLiteral("ICC not allowed for brand VISA CREDITO")},
        {"contactless stripe not checked here", EntryType::CONTACTLESS_MAGNETIC_STRIPE, {noContactless}},
        {"typed not checked here", EntryType::TYPED, {noStripe}},
        {"chip card swiped without the fallback flag", S, {Flags{}}, chip, true, false, -1964},
        {"chip card swiped as a fallback", S, {noMagneticFallback, Flags{}}, chip, true, true, 0, {}, true},
        {"chip card swiped as a fallback nobody allows", S, {noMagneticFallback}, chip, true, true, -1979, {}, true},
        {"service code ignored by one candidate", S, {Flags{}, ignoreServiceCode}, chip, true, false, 0},
        {"no candidate takes the chip", S, {noChipNoFallback}, chip, true, false, 0},
        {"card without a chip loses the fallback flag", S, {Flags{}}, {}, true, true, 0, {}, false},
        {"track 1 mandatory and empty", S, {tracks12}, {}, false, false, 41},
        {"track 1 mandatory and present", S, {track1}, {}, true, false, 0},
        {"track 2 mandatory and present", S, {track2}, {}, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        const QStringList labels = {QStringLiteral("VISA CREDITO"), QStringLiteral("VISA DEBITO")};
        PayOperationTransactionData &data = f.start();
        // The labels list has two names, so a row can hold at most two candidates.
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            // The flags go in before the candidate is made, so that it is built from the changed
            // product.
            apply(f, labels[int(i)], c.candidates[i]);
            data.candidates.append(f.candidate(labels[int(i)]));
        }
        if (c.withTrack1)
            data.cardData.track1 = TestCards::track1(TestCards::visa);
        data.cardData.track2 = TestCards::track2(TestCards::visa, QStringLiteral("3012"), c.serviceCode);
        data.cardData.cardEntryType = c.entry;
        data.cardData.fallback = c.fallback;

        std::optional<Exception> error;
        // The inner catch keeps a copy of the exception for its description and throws it on, so
        // that thrownCode() still sees the code.
        const int code = thrownCode([&] {
            try {
                ValidateProductsTransactionHandler().handleRequest(data);
            } catch (const Exception &e) {
                error = e;
                throw;
            }
        });
        EXPECT_EQ(code, c.code);
        if (error)
            EXPECT_EQ(error->descriptionText, c.description);
        if (c.code == 0)
            EXPECT_EQ(data.cardData.fallback, c.fallbackAfter);
    }
}

// Stands apart from the table because that loop fills track 2 for every row. Here track 1 is
// present and track 2 is left unset, so the error can only come from the second track.
TEST(ProductValidationTable, TrackTwoMandatoryAndEmpty)
{
    PayFixture f;
    Flags flags;
    flags.track2Mandatory = true;
    apply(f, QStringLiteral("VISA CREDITO"), flags);
    PayOperationTransactionData &data = f.start();
    data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
    data.cardData.track1 = TestCards::track1(TestCards::visa);
    data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
    EXPECT_EQ(thrownCode([&] { ValidateProductsTransactionHandler().handleRequest(data); }), 41);
}

// Nineteen digits pass and twenty give -1978, for a chip and for a typed number alike. A capture
// or increment compares the number with the stored mask by its visible digits: 4111110000001111
// fits 411111******1111, while a mask ending in 1112 gives -1986.
TEST(ProductValidationNumber, LengthAndTheOriginalCard)
{
    struct Case
    {
        const char *name;
        PayOperationTypeEnum::CODE operation;
        QString pan;
        std::optional<QString> storedMaskedPan;
        EntryType::CODE entry;
        int code;
    };
    const auto AUTH = PayOperationTypeEnum::AUTHORIZATION;
    const auto CAPTURE = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    const auto INCREMENT = PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
    const Case cases[] = {
        {"19 digits", AUTH, "4111111111111111111", {}, EntryType::EMV, 0},
        {"20 digits", AUTH, "41111111111111111111", {}, EntryType::EMV, -1978},
        {"20 digits typed", AUTH, "41111111111111111111", {}, EntryType::TYPED, -1978},
        {"capture of the same card", CAPTURE, TestCards::visa, "411111******1111", EntryType::EMV, 0},
        {"middle digits may differ", CAPTURE, "4111110000001111", "411111******1111", EntryType::EMV, 0},
        {"another card", INCREMENT, TestCards::visa, "411111******1112", EntryType::EMV, -1986},
        {"no stored pre-authorisation", CAPTURE, TestCards::visa, {}, EntryType::EMV, -1986},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        LibDataContracts::PayRequest pay;
        pay.operationType = c.operation;
        PayOperationTransactionData &data = f.start(pay);
        data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
        data.cardData.pan = c.pan;
        data.cardData.cardEntryType = c.entry;
        // Without a stored mask the test sets no transaction, and a capture with nothing to
        // compare against is refused with the same code as a different card.
        if (c.storedMaskedPan) {
            data.transaction = std::make_shared<Entities::Transaction>();
            data.transaction->setmaskedPan(*c.storedMaskedPan);
        }
        const auto error = thrown<Exception>([&] { ValidateProductsTransactionHandler().handleRequest(data); });
        // Zero stands for a step that threw nothing.
        EXPECT_EQ(error ? error->code : 0, c.code);
        if (c.code == -1978)
            EXPECT_EQ(error->descriptionText, QStringLiteral("Card number exceeds max length 19"));
        if (c.code == -1986)
            EXPECT_EQ(error->displayMessage(), pinpad(QStringLiteral("CARTÃO DIFERENTE  DO ESPERADO")));
    }
}

} // namespace
