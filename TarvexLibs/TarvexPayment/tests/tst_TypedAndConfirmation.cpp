// The typed-card step, the positive confirmation of debit payments and the referral questions
// asked as encrypted PIN-pad entries.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PositiveConfirmationTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/TypedTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// ---- Typed card -------------------------------------------------------------------------------

struct TypedCase
{
    const char *name;
    EntryType::CODE entry;
    bool manual;
    bool typedFallback;
    QString pan;
    QStringList typed; // month, year, then the security code
    QDate today;
    PaymentSubType::CODE subType;
    // Code the step is expected to throw, with 0 for a card that gets through.
    int code;
    // Number of GCD commands expected. A refusal cuts the questions short: the expired row stops
    // at 2, after month and year and before the security code.
    int prompts;
};

// Runs the step once for each row with the row's answers queued beforehand, then checks the thrown
// code, the number of questions, the status sent to the host and the stored values.
TEST(TypedCardStep, PermissionsNumberExpiryAndCode)
{
    // The two dates sit on either side of the expiry limit. A card typed as 12/30 is good through
    // 2030-12-31 and is refused with -1943 on 2031-01-01.
    const QDate lastDay(2030, 12, 31);
    const QDate firstOfNextYear(2031, 1, 1);
    const QString good = QString::fromLatin1(TestCards::mastercard);
    // In the check digit row, the number ending in 4445 adds up to 61 under Luhn, which is no
    // multiple of ten, so -1961 is expected before a question is asked.
    const TypedCase cases[] = {
        {"a chip card passes untouched", EntryType::EMV, false, false, good, {}, lastDay, PaymentSubType::UNDEFINED, 0, 0},
        {"a swiped card passes untouched", EntryType::MAGNETIC_STRIPE, false, false, good, {}, lastDay,
         PaymentSubType::UNDEFINED, 0, 0},
        {"typed and complete", EntryType::TYPED, true, false, good, {"12", "30", "123"}, lastDay,
         PaymentSubType::UNDEFINED, 0, 3},
        {"expired the day after its month", EntryType::TYPED, true, false, good, {"12", "30"}, firstOfNextYear,
         PaymentSubType::UNDEFINED, -1943, 2},
        {"one-digit month", EntryType::TYPED, true, false, good, {"7", "30", "123"}, QDate(2030, 7, 31),
         PaymentSubType::UNDEFINED,
         0, 3},
        {"check digit wrong, nothing asked", EntryType::TYPED, true, false, "5555555555554445", {}, lastDay,
         PaymentSubType::UNDEFINED, -1961, 0},
        {"private label never asks the code", EntryType::TYPED, true, false, good, {"12", "30"}, lastDay,
         PaymentSubType::PRIVATE_LABEL, 0, 2},
        {"typed fallback not allowed", EntryType::TYPED, false, true, good, {}, lastDay, PaymentSubType::UNDEFINED, 41,
         0},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the queued answers, commands and statuses of one row
        // out of the counts of the next.
        PayFixture f;
        // The queue order gives each answer its meaning: month first, then year, then code, as the
        // checks at the end of the loop read them back.
        for (const QString &answer : c.typed)
            f.device->queueClearData(answer);
        LibDataContracts::PayRequest pay;
        pay.manualEntry = c.manual;
        pay.paymentSubType = c.subType;
        PayOperationTransactionData &data = f.start(pay);
        // The simulator's Mastercard credit product: typed card number allowed, Luhn, CVV asked.
        data.candidates = {f.candidate(QStringLiteral("MASTERCARD CREDITO"))};
        data.cardData.cardEntryType = c.entry;
        data.cardData.pan = c.pan;
        data.cardData.typedFallback = c.typedFallback;

        TypedTransactionHandler step(f.device);
        // The row's date replaces the real one, so the expiry results don't change with the day
        // the test runs. The lambda holds c by reference, which is fine because the step lives no
        // longer than this iteration.
        step.setClock([&c] { return c.today; });
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), c.code);
        EXPECT_EQ(f.device->count("GCD"), c.prompts);
        // The waiting status is expected even when the number or the expiry is refused afterwards.
        // Of the typed rows, the one ending in 41 is refused too early to send it.
        const bool started = c.entry == EntryType::TYPED && c.code != 41;
        EXPECT_EQ(std::count(f.statuses.begin(), f.statuses.end(), TransactionStatus::WAITING_TYPED_CARD),
                  started ? 1 : 0);
        // Rows that are refused or not typed may have an empty answer list, so indexing it is left
        // to the typed rows that succeed.
        if (c.code == 0 && c.entry == EntryType::TYPED) {
            // The month is kept as typed: "7" stays one digit and is not padded to "07".
            EXPECT_EQ(data.cardData.expMonth, c.typed[0]);
            EXPECT_EQ(data.cardData.expYear, c.typed[1]);
            // With two answers no code was asked for, as for the private label, and the field has
            // to stay empty.
            EXPECT_EQ(data.cardData.cvv, c.typed.size() > 2 ? c.typed[2] : QString());
        }
    }
}

// The request allows manual entry but the card product does not. The refusal has to come before
// the PIN pad gets a command or the host gets a status.
TEST(TypedCardStep, ManualEntryRefusedBeforeAnyPrompt)
{
    PayFixture f;
    LibDataContracts::PayRequest pay;
    pay.manualEntry = true;
    PayOperationTransactionData &data = f.start(pay);
    data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))}; // typed card number not allowed
    data.cardData.cardEntryType = EntryType::TYPED;
    data.cardData.pan = QString::fromLatin1(TestCards::visa);
    EXPECT_EQ(thrownCode([&] { TypedTransactionHandler(f.device).handleRequest(data); }), -1956);
    EXPECT_TRUE(f.device->commands.isEmpty());
    EXPECT_TRUE(f.statuses.empty());
}

// A product that accepts an empty code: the third answer is empty, a menu then asks why, and the
// reason is stored with the card.
TEST(TypedCardStep, OptionalCodeAndItsLength)
{
    PayFixture f;
    // A reference, so the assignments below change the fixture's own product and not a copy.
    TmsDataContracts::CardRestrictions &rules = f.product(QStringLiteral("MASTERCARD CREDITO")).cardRestrictions;
    rules.allowEmptyCvv = true;
    rules.maxCvvLength = 4;
    rules.useLuhnAlgorithmWithTypedPan = false;
    for (const char *answer : {"12", "30", ""})
        f.device->queueClearData(QString::fromLatin1(answer));
    // Answers the menu that follows the empty code. Choice 2 is the one that ends as NONEXISTENT.
    f.device->queueMenu(2);
    LibDataContracts::PayRequest pay;
    pay.manualEntry = true;
    PayOperationTransactionData &data = f.start(pay);
    data.candidates = {f.candidate(QStringLiteral("MASTERCARD CREDITO"))};
    data.cardData.cardEntryType = EntryType::TYPED;
    data.cardData.pan = QStringLiteral("5555555555554445"); // no Luhn check for this product now
    TypedTransactionHandler step(f.device);
    step.setClock([] { return QDate(2024, 1, 1); });
    step.handleRequest(data);
    EXPECT_EQ(data.cardData.cvvMissingReason, CvvMissingReason::NONEXISTENT);
    // Index 2 is the third question, the code. The minimum must be an explicit 0, from
    // allowEmptyCvv, since an unset optional would not compare equal; the maximum of 4 comes from
    // maxCvvLength.
    EXPECT_EQ(f.device->clearDataRequests[2].minSize, std::optional<quint8>(0));
    EXPECT_EQ(f.device->clearDataRequests[2].maxSize, std::optional<quint8>(4));
}

TEST(TypedCardStep, TypedValuesStayOutOfTheLog)
{
    // Declared first, so it is in place before the fixture and the step run, and is destroyed
    // after them.
    LogCapture log;
    PayFixture f;
    for (const char *answer : {"11", "29", "4821"})
        f.device->queueClearData(QString::fromLatin1(answer));
    // Makes room for the four-digit code, which is easier to tell apart in a log than a shorter
    // one.
    f.product(QStringLiteral("MASTERCARD CREDITO")).cardRestrictions.maxCvvLength = 4;
    LibDataContracts::PayRequest pay;
    pay.manualEntry = true;
    PayOperationTransactionData &data = f.start(pay);
    data.candidates = {f.candidate(QStringLiteral("MASTERCARD CREDITO"))};
    data.cardData.cardEntryType = EntryType::TYPED;
    data.cardData.pan = QString::fromLatin1(TestCards::mastercard);
    TypedTransactionHandler step(f.device);
    step.setClock([] { return QDate(2024, 1, 1); });
    step.handleRequest(data);
    // Shows that the code really was read; without this, its absence from the log would prove
    // nothing.
    EXPECT_EQ(data.cardData.cvv, QStringLiteral("4821"));
    EXPECT_FALSE(log.contains(QStringLiteral("4821")));
    // Looks for six digits and not the whole number, so that a partly masked card number would be
    // found too.
    EXPECT_FALSE(log.contains(QStringLiteral("555555")));
}

// ---- Referral questions -----------------------------------------------------------------------

TmsDataContracts::UserInputRequest question(const QString &key, std::optional<quint8> min = {},
                                            std::optional<quint8> max = {})
{
    TmsDataContracts::UserInputRequest in;
    in.key = key;
    in.label = QStringLiteral("Pergunta ") + key;
    // A size that is left out stays unset instead of becoming 0, which lets the tests see the
    // defaults that the helper fills in.
    in.minSize = min;
    in.maxSize = max;
    return in;
}

class ReferralQuestions : public ::testing::Test
{
protected:
    PayOperationTransactionData &debitCard()
    {
        PayOperationTransactionData &data = f.start();
        data.candidates = {f.candidate(QStringLiteral("VISA DEBITO"))};
        data.cardData.pan = QString::fromLatin1(TestCards::visa);
        return data;
    }

    // The order of these members matters: encryption is built from the device in f, and helper
    // from both, so each must come after what it uses.
    PayFixture f;
    TransactionEncryptionHelper encryption{f.device};
    ReferralHelper helper{f.device, encryption};
};

// Follows four questions into a single PIN-pad request and back into the referral, with the sizes
// given in full, in part or not at all.
TEST_F(ReferralQuestions, EntrySizesAndPrompts)
{
    PayOperationTransactionData &data = debitCard();
    f.device->queuePin(QStringLiteral("0123456789ABCDEF"), QStringLiteral("FFFF9876543210E00001"));
    const AbecsResult result = helper.requestReferral(
        data, {question("a"), question("b"), question("c", 2, 6), question("d", {}, 8)});
    EXPECT_EQ(result.code, 0);

    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(f.device->pinRequests.size(), 1u);
    const GetPinRequest &sent = f.device->pinRequests[0];
    EXPECT_FALSE(sent.showAmount);
    EXPECT_EQ(sent.pan, QString::fromLatin1(TestCards::visa));
    EXPECT_EQ(sent.currency.code, 986);
    // The expected key comes from the same selection the helper is given, so the test holds
    // whatever keys the fixture's table contains.
    const TmsDataContracts::Encryption &expectedKey = encryption.selectPinEncryption(f.table());
    EXPECT_EQ(sent.keyIndex, expectedKey.keyIndex);
    EXPECT_EQ(sent.workingKey, expectedKey.workingKey);
    // A missing maximum becomes 14. A missing minimum becomes 4 for the first question and 0 for
    // later ones, so "a" gives 4 to 14 and "b" gives 0 to 14, while "c" keeps its own 2 to 6.
    const std::vector<std::pair<int, int>> sizes = {{4, 14}, {0, 14}, {2, 6}, {0, 8}};
    ASSERT_EQ(sent.entries.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent.entries[i].minLength, sizes[i].first);
        EXPECT_EQ(sent.entries[i].maxLength, sizes[i].second);
    }
    EXPECT_EQ(sent.entries[0].message, QStringLiteral("Pergunta a"));

    ASSERT_TRUE(data.referral);
    EXPECT_EQ(data.referral->encryptedData, QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(data.referral->ksn, QStringLiteral("FFFF9876543210E00001"));
    ASSERT_EQ(data.referral->prompts.size(), 4);
    EXPECT_EQ(data.referral->prompts[2].key, QStringLiteral("c"));
    // The size passed on is the entry's maximum: 6 for the question with 2 to 6, and the default
    // 14 for the first one.
    EXPECT_EQ(data.referral->prompts[2].size, 6);
    EXPECT_EQ(data.referral->prompts[0].size, 14);
}

// The helper reports a refusal through its return value and must leave data.referral alone; the
// marker set here shows whether it was replaced.
TEST_F(ReferralQuestions, RefusalLeavesTheEarlierAnswers)
{
    PayOperationTransactionData &data = debitCard();
    data.referral = std::make_unique<GatewayDataContracts::Referral>();
    data.referral->ksn = QStringLiteral("EARLIER");
    f.device->queuePin(QString(), QString(), AbecsResult::ST_CANCEL);
    const AbecsResult result = helper.requestReferral(data, {question("a")});
    EXPECT_EQ(result.code, AbecsResult::ST_CANCEL);
    EXPECT_EQ(data.referral->ksn, QStringLiteral("EARLIER"));
}

// ---- Positive confirmation ---------------------------------------------------------------------

class PositiveConfirmation : public ::testing::Test
{
protected:
    // Gives the debit product its conditions before each test: at least 1000, chip or swipe, and
    // four questions.
    void SetUp() override
    {
        TmsDataContracts::PrePaymentConditions conditions;
        conditions.minAmount = 1000;
        conditions.cardEntryModes = {EntryType::EMV, EntryType::MAGNETIC_STRIPE};
        for (const char *key : {"nascimento", "cep", "telefone", "mae"})
            conditions.inputs.push_back(question(QString::fromLatin1(key)));
        f.product(QStringLiteral("VISA DEBITO")).positiveConfirmation = conditions;
    }

    // Starts a new payment on each call, so a test can run several in a row on one fixture.
    PayOperationTransactionData &card(PaymentType::CODE type, quint64 amount, EntryType::CODE entry = EntryType::EMV)
    {
        LibDataContracts::PayRequest pay;
        pay.amount = amount;
        PayOperationTransactionData &data = f.start(pay);
        data.candidates = {f.candidate(QStringLiteral("VISA DEBITO"))};
        data.cardData.applicationType = type;
        data.cardData.cardEntryType = entry;
        data.cardData.pan = QString::fromLatin1(TestCards::visa);
        return data;
    }

    PayFixture f;
    TransactionEncryptionHelper encryption{f.device};
    ReferralHelper helper{f.device, encryption};
};

TEST_F(PositiveConfirmation, WhenTheQuestionsAreAsked)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE type;
        quint64 amount;
        EntryType::CODE entry;
        bool asked;
    };
    // The rows that are not asked each miss a single condition: amount, card type or entry mode.
    // The first row shows that the minimum is inclusive, as 1000 against 1000 is asked.
    const Case cases[] = {
        {"debit at the minimum", PaymentType::DEBIT, 1000, EntryType::EMV, true},
        {"debit under the minimum", PaymentType::DEBIT, 500, EntryType::EMV, false},
        {"credit", PaymentType::CREDIT, 5000, EntryType::EMV, false},
        {"entry mode not listed", PaymentType::DEBIT, 5000, EntryType::CONTACTLESS_EMV, false},
        {"swipe listed", PaymentType::DEBIT, 5000, EntryType::MAGNETIC_STRIPE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so earlier requests would otherwise add to this row's count.
        f.device->pinRequests.clear();
        PayOperationTransactionData &data = card(c.type, c.amount, c.entry);
        PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(data);
        EXPECT_EQ(f.device->pinRequests.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(bool(data.referral), c.asked);
    }

    // Without a minimum every amount is confirmed; without entry modes nothing is.
    f.product(QStringLiteral("VISA DEBITO")).positiveConfirmation->minAmount.reset();
    f.device->pinRequests.clear();
    PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(card(PaymentType::DEBIT, 1));
    EXPECT_EQ(f.device->pinRequests.size(), 1u);
    // The request list is not cleared from here on, so a count that stays at 1 means the last two
    // payments asked nothing.
    f.product(QStringLiteral("VISA DEBITO")).positiveConfirmation->cardEntryModes.clear();
    PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(card(PaymentType::DEBIT, 5000));
    EXPECT_EQ(f.device->pinRequests.size(), 1u);
    f.product(QStringLiteral("VISA DEBITO")).positiveConfirmation.reset();
    PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(card(PaymentType::DEBIT, 5000));
    EXPECT_EQ(f.device->pinRequests.size(), 1u);
}

TEST_F(PositiveConfirmation, QuestionsShuffledEachTime)
{
    std::set<QStringList> orders;
    const QStringList expected = {"Pergunta cep", "Pergunta mae", "Pergunta nascimento", "Pergunta telefone"};
    // Four questions have 24 orders. If they are equally likely, 40 runs with the same order have
    // a chance of 1 in 24 to the power of 39, so the check after the loop won't fail by bad luck.
    for (int run = 0; run < 40; ++run) {
        PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(card(PaymentType::DEBIT, 5000));
        QStringList asked;
        for (const GetPinRequest::Entry &entry : f.device->pinRequests.back().entries)
            asked << entry.message;
        // Sorts a copy, because the order as asked is still needed for the set.
        QStringList sorted = asked;
        sorted.sort();
        EXPECT_EQ(sorted, expected); // a permutation of the product's questions
        // The prompts travel in the order asked, the first with the 4-character minimum.
        EXPECT_EQ(f.device->pinRequests.back().entries.first().minLength, 4);
        orders.insert(asked);
    }
    EXPECT_GT(orders.size(), 1u);
}

// Where the helper returns the refusal, the handler turns it into an exception with the same code,
// and no referral is left on the payment.
TEST_F(PositiveConfirmation, RefusalThrownWithThePinPadsCode)
{
    f.device->queuePin(QString(), QString(), AbecsResult::ST_TIMEOUT);
    PayOperationTransactionData &data = card(PaymentType::DEBIT, 5000);
    EXPECT_EQ(thrownCode([&] { PositiveConfirmationTransactionHandler(f.device, helper).handleRequest(data); }),
              AbecsResult::ST_TIMEOUT);
    EXPECT_FALSE(data.referral);
}

} // namespace
