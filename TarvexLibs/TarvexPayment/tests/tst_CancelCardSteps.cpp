// The card steps of a cancellation: which step takes the card for each way the charge was
// captured (and what each asks on the PIN pad), the card read's retries, and the refusals of a
// card that is not the charged one or that no product supports.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GetCardCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/TypedCancelationHandler.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using S = CancelationStatus;

// Turns on each question the stripe and typed steps can ask, so a route that skips one does so
// because of its own logic and not because the tables left it off. The Luhn flag is what makes the
// wrong check digit case fail.
TmsDataContracts::CardRestrictions askingEverything()
{
    TmsDataContracts::CardRestrictions rules;
    rules.askMagneticTransactionForCvv = true;
    rules.askMagneticTransaction4LastDigits = true;
    rules.askTypedTransactionForCvv = true;
    rules.useLuhnAlgorithmWithTypedPan = true;
    return rules;
}

// The two card steps linked as in the cancel chain, over one cancellation of a stored row.
class CancelCardStepsTest : public ::testing::Test
{
protected:
    // A fresh PIN pad, steps and cancellation data.
    void prepare(EntryType::CODE rowEntry, bool reversal, const QString &cvv = QString())
    {
        // Everything is rebuilt because the recorder keeps its commands and queued answers, which
        // would otherwise carry over into the next case.
        device = std::make_shared<RecordingPaymentDevice>();
        getCard = std::make_unique<GetCardCancelationHandler>(device);
        typed = std::make_unique<TypedCancelationHandler>(device);
        // The link is a plain pointer, so typed has to stay alive as long as getCard can be run.
        getCard->setNext(typed.get());
        statuses.clear();
        // The request has to be ready before the data is built from it on the next line.
        request = cancelRequest(kSaleNsu, reversal, cvv);
        data = std::make_unique<CancelOperationTransactionData>(
            request, tables, merchant, [this](S::CODE status) { statuses.push_back(status); });
        // The row's entry type is what the routing depends on: it says how the charge was
        // captured.
        data->transaction = std::make_shared<Entities::Transaction>(saleRow(kSaleNsu, OperationStatus::PROCESSED, rowEntry));
        // Points into the tables member, so a test that wants other tables must assign them before
        // calling prepare; assigning them afterwards would leave this pointer on the old contents.
        data->acquirerEmvTable = &tables.emvTables.front();
    }

    // Always enters at the first step. A charge that was typed reaches the second one through the
    // link.
    void run() { getCard->handle(*data); }

    // Chip cards are given as a finished read response, while stripe cards are placed on the
    // device with setCard.
    void queueChipRead(EntryType::CODE entryType)
    {
        GetCardResponse response;
        response.entryType = entryType;
        response.pan = kCardPan;
        response.track2 = kCardTrack2;
        device->addGetCardResponse(response);
    }

    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    TmsDataContracts::EmvTablesResponse tables = cancelTables(askingEverything());
    TmsDataContracts::Merchant merchant;
    LibDataContracts::CancelRequest request;
    // Declared after the tables, merchant and request it is built from, so it is destroyed before
    // them.
    std::unique_ptr<CancelOperationTransactionData> data;
    std::vector<S::CODE> statuses;
    std::unique_ptr<GetCardCancelationHandler> getCard;
    std::unique_ptr<TypedCancelationHandler> typed;
};

struct RouteCase
{
    const char *name;
    EntryType::CODE rowEntry;
    bool reversal;
    QString requestCvv;
    // The exact sequence of PIN pad commands, so an extra question fails a case just as a missing
    // one does.
    QStringList commands;
    std::vector<S::CODE> statuses;
    EntryType::CODE cardEntry; // NONE: no card taken
    QString cvv;
};

TEST_F(CancelCardStepsTest, ChargesEntryModeChoosesTheStepAndItsQuestions)
{
    // GCR reads a card and GCD asks for typed data. A stripe charge gives one GCR and two GCD, for
    // security code and last four digits. A typed charge gives four GCD: number, month, year and
    // security code. A security code sent with the request saves one GCD in both. A single card
    // read reports WAITING_CARD_EVENT twice.
    const RouteCase cases[] = {
        {"stripe: read, then security code and last four digits", EntryType::MAGNETIC_STRIPE, false, {},
         {"GCR", "GCD", "GCD"}, {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT}, EntryType::MAGNETIC_STRIPE, "321"},
        {"stripe with the host's security code: only the last four digits", EntryType::MAGNETIC_STRIPE, false, "999",
         {"GCR", "GCD"}, {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT}, EntryType::MAGNETIC_STRIPE, "999"},
        {"contactless stripe", EntryType::CONTACTLESS_MAGNETIC_STRIPE, false, {}, {"GCR", "GCD", "GCD"},
         {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT}, EntryType::CONTACTLESS_MAGNETIC_STRIPE, "321"},
        {"chip: read only", EntryType::EMV, false, {}, {"GCR"}, {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT},
         EntryType::EMV, {}},
        {"contactless chip: read only", EntryType::CONTACTLESS_EMV, false, {}, {"GCR"},
         {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT}, EntryType::CONTACTLESS_EMV, {}},
        {"typed: number, expiry and security code typed", EntryType::TYPED, false, {}, {"GCD", "GCD", "GCD", "GCD"},
         {S::WAITING_TYPED_CARD}, EntryType::TYPED, "321"},
        {"typed with the host's security code", EntryType::TYPED, false, "999", {"GCD", "GCD", "GCD"},
         {S::WAITING_TYPED_CARD}, EntryType::TYPED, "999"},
        {"reversal of a stripe charge: no card", EntryType::MAGNETIC_STRIPE, true, {}, {}, {}, EntryType::NONE, {}},
        {"reversal of a typed charge: no card", EntryType::TYPED, true, {}, {}, {}, EntryType::NONE, {}},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.rowEntry, c.reversal, c.requestCvv);
        // The PIN pad holds the card the charge was made with, read the way the charge was.
        if (EntryType::isChip(c.rowEntry))
            queueChipRead(c.rowEntry);
        else
            device->setCard(stripeCard(c.rowEntry == EntryType::TYPED ? EntryType::MAGNETIC_STRIPE : c.rowEntry));
        // Answers are handed out in the order they were queued, so this order has to match the
        // questions: number, month, year, and the security code after them.
        if (c.rowEntry == EntryType::TYPED) {
            device->queueClearData(kCardPan);
            device->queueClearData(QStringLiteral("12"));
            device->queueClearData(QStringLiteral("30"));
        }
        // Also queued for chip and reversal rows, which must not ask for it. Their command lists,
        // and the empty security code of the chip rows, show that the answer stays unused.
        if (c.requestCvv.isEmpty())
            device->queueClearData(QStringLiteral("321"));
        if (c.rowEntry != EntryType::TYPED)
            device->queueClearData(QStringLiteral("0018"));
        LogCapture log;

        run();

        EXPECT_EQ(device->commands, c.commands);
        EXPECT_EQ(statuses, c.statuses);
        // A reversal leaves the card data unset and sends nothing to the PIN pad, so there is
        // nothing more to compare.
        if (c.cardEntry == EntryType::NONE) {
            EXPECT_FALSE(data->cardData);
            continue;
        }
        ASSERT_TRUE(data->cardData);
        const Models::CardData &card = *data->cardData;
        EXPECT_EQ(card.cardEntryType, c.cardEntry);
        EXPECT_EQ(card.pan, kCardPan);
        EXPECT_EQ(card.cvv, c.cvv);
        EXPECT_EQ(card.applicationType, PaymentType::CREDIT);
        EXPECT_EQ(card.expMonth, QStringLiteral("12"));
        EXPECT_EQ(card.expYear, QStringLiteral("30"));
        ASSERT_TRUE(data->getProduct());
        EXPECT_EQ(data->getProduct()->label, QStringLiteral("Mastercard Crédito"));
        // A typed charge never sends a read request, so this list is empty for it.
        if (!device->getCardRequests.empty()) {
            const GetCardRequest &read = device->getCardRequests.front();
            EXPECT_EQ(read.amount, 1000u);
            EXPECT_EQ(read.paymentType, PaymentType::CREDIT);
            EXPECT_EQ(read.tableVersion, QStringLiteral("0000000042"));
            EXPECT_TRUE(read.contactless);
        }
        // The security code is empty for chip cards, and every text contains the empty string, so
        // empty values are skipped.
        for (const QString &secret : {kCardPan, kCardTrack2, card.cvv})
            EXPECT_TRUE(secret.isEmpty() || !log.contains(secret)) << secret.toStdString();
    }
}

TEST_F(CancelCardStepsTest, FailedReadsAreShownAndRetriedUntilReadOrCancelled)
{
    struct Case
    {
        const char *name;
        std::vector<AbecsResult::CODE> failures;
        int thrown;
        std::vector<S::CODE> statuses;
    };
    // The first read reports WAITING_CARD_EVENT twice. Each failure adds WAITING_REMOVE_CARD, and
    // each new attempt adds one more WAITING_CARD_EVENT. Two failures and a success therefore give
    // 2 + 2 + 2 statuses. A cancel at the PIN pad is still shown and asks for removal, but then
    // throws instead of reading again, which ends the list at five.
    const Case cases[] = {
        {"two failures, then the card", {AbecsResult::ST_TIMEOUT, AbecsResult::ST_MCDATAERR}, 0,
         {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT, S::WAITING_REMOVE_CARD, S::WAITING_CARD_EVENT,
          S::WAITING_REMOVE_CARD, S::WAITING_CARD_EVENT}},
        {"a failure, then cancelled at the PIN pad", {AbecsResult::ST_ERRCARD, AbecsResult::ST_CANCEL},
         AbecsResult::ST_CANCEL,
         {S::WAITING_CARD_EVENT, S::WAITING_CARD_EVENT, S::WAITING_REMOVE_CARD, S::WAITING_CARD_EVENT,
          S::WAITING_REMOVE_CARD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Plain tables without the extra questions, so the recorded traffic comes from the reads
        // alone.
        tables = cancelTables();
        prepare(EntryType::MAGNETIC_STRIPE, false);
        device->setCard(stripeCard());
        // Queued failures are used up first; the card set above answers the read after them.
        for (AbecsResult::CODE failure : c.failures)
            device->queueCardRead(failure);

        EXPECT_EQ(thrownCode([&] { run(); }), c.thrown);

        // Two failures and the good read make three; in the cancelled case the cancel is itself
        // the last read, so two.
        const int reads = int(c.failures.size()) + (c.thrown == 0 ? 1 : 0);
        EXPECT_EQ(device->count("GCR"), reads);
        QStringList expectedTexts;
        for (AbecsResult::CODE failure : c.failures)
            expectedTexts << AbecsResult(failure).displayMessage();
        EXPECT_EQ(device->displayTexts(), expectedTexts);
        // The removal request carries the same text as the failure just shown, once per failure.
        EXPECT_EQ(device->removals, expectedTexts);
        for (const RecordingPaymentDevice::Display &display : device->displays)
            EXPECT_EQ(display.waitMs, 2000);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(bool(data->cardData), c.thrown == 0);
    }
}

TEST_F(CancelCardStepsTest, CardThatIsNotTheChargedOneOrHasNoProductIsRefused)
{
    struct Case
    {
        const char *name;
        EntryType::CODE rowEntry;
        QString presented; // the number read or typed
        int code;
    };
    // 5453020000000017 has a valid check digit (its Luhn sum is 20), so only the comparison with
    // the charged card can refuse it. 5453010000000118 sums to 21 and fails the check digit.
    const Case cases[] = {
        {"another card read", EntryType::MAGNETIC_STRIPE, "5453020000000017", -1986},
        {"another card typed", EntryType::TYPED, "5453020000000017", -1986},
        {"read card without a product", EntryType::MAGNETIC_STRIPE, "5453010000000018", -1965},
        {"typed card without a product", EntryType::TYPED, "5453010000000018", -1965},
        {"typed number with a wrong check digit", EntryType::TYPED, "5453010000000118", -1961},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tables = cancelTables(askingEverything());
        // The charge is credit, so with its product turned into debit the right card passes the
        // comparison but finds no product.
        if (c.code == -1965)
            tables.emvTables.front().products.front().paymentType = PaymentType::DEBIT;
        prepare(c.rowEntry, false);
        // The row's masked number is changed to match the typed one in its first six and last four
        // digits. Otherwise the case would be about a different card and not about the check
        // digit.
        if (c.code == -1961)
            data->transaction->setmaskedPan(QStringLiteral("545301******0118"));
        Models::CardData card;
        card.cardEntryType = EntryType::MAGNETIC_STRIPE;
        // Only track 2 is filled in, so the number checked below has to come out of it, from the
        // part before the equals sign. 3012 behind it is the expiry, year first.
        card.track2 = c.presented + QStringLiteral("=30122011000000000000");
        device->setCard(card);
        device->queueClearData(c.presented);
        LogCapture log;

        EXPECT_EQ(thrownCode([&] { run(); }), c.code);

        // The card data stays in place after a refusal, so later code can find it set although the
        // step threw.
        ASSERT_TRUE(data->cardData);
        EXPECT_EQ(data->cardData->pan, c.presented);
        // Only the -1986 rows are tested for having no product; in the others this passes whatever
        // the product is.
        EXPECT_FALSE(data->getProduct() && c.code == -1986);
        // Another card typed is the one refusal that logs a critical line. The same mismatch on a
        // card that was read does not.
        EXPECT_EQ(log.lines(QtCriticalMsg).size(), c.code == -1986 && c.rowEntry == EntryType::TYPED ? 1 : 0);
        EXPECT_FALSE(log.contains(c.presented));
    }
}

} // namespace
