// Steps 2 and 3 of the pay chain: the merchant's pre-payment questions with their validation
// groups, and the wait for the card event.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/CheckCardEventTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPrePaymentDataTransactionHandler.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Drives two steps of a payment against a recording device and a fake merchant service: collecting
// the merchant's pre-payment answers, then waiting for the card. Each test builds a PayFixture,
// changes its merchant profile or tables, queues the answers the device and service will give, and
// only then runs the step, because the step takes them while it runs. The checks read back the
// prompts, displays and commands recorded, and what the step left in the transaction data. The
// small builders here make the inputs and the special AID that the tests share.
TmsDataContracts::UserInputRequest input(const QString &key, UserInputTypeEnum::CODE type, bool blocker = false)
{
    TmsDataContracts::UserInputRequest in;
    in.key = key;
    // askedKeys() cuts exactly these two characters off the prompt title to get the key back, so
    // the prefix must keep its length.
    in.label = QStringLiteral("L-") + key;
    in.description = QStringLiteral("D-") + key;
    in.type = type;
    in.blocker = blocker;
    return in;
}

// Replaces the whole merchant profile with a fresh one, so anything set on it earlier is gone. The
// inputs keep the order given, which is the order in which they are asked.
void setInputs(PayFixture &f, std::vector<TmsDataContracts::UserInputRequest> inputs)
{
    TmsDataContracts::PrePaymentConditions conditions;
    conditions.endpoint = QStringLiteral("https://merchant.example/validate");
    conditions.inputs = std::move(inputs);
    f.merchant.profile.emplace();
    f.merchant.profile->prePaymentConditions = conditions;
}

// The keys of the inputs asked, in order (the title of each prompt names its input).
QStringList askedKeys(const RecordingPaymentDevice &device)
{
    QStringList keys;
    // Repeated prompts stay in the list, so a group asked twice shows up twice: titles L-3, L-4,
    // L-3, L-4 give 3, 4, 3, 4.
    for (const GetClearDataRequest &request : device.clearDataRequests)
        keys << request.title.mid(2);
    return keys;
}

// ---- Pre-payment data -----------------------------------------------------------------------

TEST(PrePaymentData, NothingAskedWithoutConditionsOrOnceCollected)
{
    // Variant 0 leaves the fixture's profile as it is, variant 1 has a profile without conditions,
    // and variant 2 has conditions but an answer already stored.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        PayFixture f;
        if (variant == 1)
            f.merchant.profile.emplace(); // a profile without conditions
        if (variant == 2)
            setInputs(f, {input(QStringLiteral("a"), UserInputTypeEnum::TEXT)});
        PayOperationTransactionData &data = f.start();
        // One stored answer is enough for the step to take the questions as done. It can only be
        // put in after start(), which hands out the transaction data.
        if (variant == 2)
            data.prePaymentData.insert(QStringLiteral("a"), QStringLiteral("kept from the first run"));
        GetPrePaymentDataTransactionHandler(f.device, f.tms).handleRequest(data);
        EXPECT_TRUE(f.device->commands.isEmpty());
        EXPECT_TRUE(f.tms->metadataRequests.empty());
    }
}

// Inputs 2 and 4 are blockers, and each closes a group that is sent for validation. With answers
// yes, no, yes the step asks 1 and 2, goes on to 3 and 4, is refused, and asks 3 and 4 again: six
// prompts and three validations. A refusal goes back to just after the previous accepted blocker,
// or to the first input if there is none.
TEST(PrePaymentData, RefusedGroupAskedAgainFromThePreviousBlocker)
{
    struct Case
    {
        const char *name;
        std::vector<bool> answers; // the service's answer to each validation, in order
        QStringList expectedAsked;
    };
    const Case cases[] = {
        {"all accepted", {true, true}, {"1", "2", "3", "4"}},
        {"refused at the fourth", {true, false, true}, {"1", "2", "3", "4", "3", "4"}},
        {"refused at the second", {false, true, true}, {"1", "2", "1", "2", "3", "4"}},
        {"refused twice", {true, false, false, true}, {"1", "2", "3", "4", "3", "4", "3", "4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        setInputs(f, {input("1", UserInputTypeEnum::TEXT), input("2", UserInputTypeEnum::TEXT, true),
                      input("3", UserInputTypeEnum::TEXT), input("4", UserInputTypeEnum::TEXT, true)});
        for (bool accepted : c.answers)
            f.tms->queueMetadataAnswer(accepted);
        // Queues one typed value per expected prompt, numbered by position, so a later answer to
        // the same key can be told from an earlier one.
        for (int i = 0; i < c.expectedAsked.size(); ++i)
            f.device->queueClearData(QStringLiteral("v%1").arg(i));
        PayOperationTransactionData &data = f.start();

        GetPrePaymentDataTransactionHandler(f.device, f.tms).handleRequest(data);

        EXPECT_EQ(askedKeys(*f.device), c.expectedAsked);
        // Stops the test on a wrong count, because front() below needs at least one request.
        ASSERT_EQ(f.tms->metadataRequests.size(), c.answers.size());
        EXPECT_EQ(f.tms->metadataRequests.front().url, QStringLiteral("https://merchant.example/validate"));
        EXPECT_EQ(f.tms->metadataRequests.front().metadata.keys().size(), 2); // what was collected so far
        // The last answers of each key are the ones kept.
        const int n = int(c.expectedAsked.size());
        // Every case ends by asking 3 and then 4. With six prompts, v0 to v5, key 4 must hold v5
        // and key 3 must hold v4; a value from the refused round would show here.
        EXPECT_EQ(data.prePaymentData.value("4"), QStringLiteral("v%1").arg(n - 1));
        EXPECT_EQ(data.prePaymentData.value("3"), QStringLiteral("v%1").arg(n - 2));
        // An input asked again replaces its earlier answer, so six prompts still leave four
        // entries.
        EXPECT_EQ(data.prePaymentData.size(), 4);

        const int refusals = int(std::count(c.answers.begin(), c.answers.end(), false));
        EXPECT_EQ(f.device->displayTexts().count(QStringLiteral("Validando...")), int(c.answers.size()));
        EXPECT_EQ(f.device->displayTexts().count(pinpad(QStringLiteral(" VALOR INVÁLIDO"))), refusals);
        // The validating text is shown with no wait, so the request can follow at once. Any other
        // text must be the refusal, held for 2000 ms so that it can be read before the questions
        // return.
        for (const auto &shown : f.device->displays) {
            if (shown.text == QStringLiteral("Validando...")) {
                EXPECT_EQ(shown.waitMs, 0);
                EXPECT_EQ(shown.status, TransactionStatus::VALIDATING_ONLINE);
            } else {
                EXPECT_EQ(shown.waitMs, 2000);
            }
        }
    }
}

// Calls getUserInputData() directly for one input at a time, without the validation round, and
// checks the value returned or the code thrown together with the prompt sent to the device.
TEST(PrePaymentData, AnswersByInputType)
{
    struct Case
    {
        const char *name;
        TmsDataContracts::UserInputRequest in;
        QString typed;
        // Counts from 1, so 2 picks the second option, Entrega. Zero means that no menu answer is
        // queued.
        int menuChoice;
        int expectedCode;
        QString expected;
        // UNDEFINED marks the cases in which no text prompt is checked: the menu and the unknown
        // type.
        GetClearDataMessageIndex::CODE expectedPrompt;
    };
    auto options = input("o", UserInputTypeEnum::OPTIONS);
    options.options = {QStringLiteral("Balcão"), QStringLiteral("Entrega")};
    // Accepts two or three characters; the four of Abcd end in the same ST_CANCEL as a cancelled
    // prompt.
    auto limited = input("t", UserInputTypeEnum::TEXT);
    limited.minSize = 2;
    limited.maxSize = 3;
    // Numbers come back in plain form: 0042 becomes 42 and an empty entry becomes 0. Documents
    // pass with 11 digits (CPF) or 14 (CNPJ); 12 digits, or a letter among 11 characters, end in
    // ST_CANCEL.
    const Case cases[] = {
        {"text", input("t", UserInputTypeEnum::TEXT), "Abc 1", 0, 0, "Abc 1", GetClearDataMessageIndex::ARBITRARY_TEXT},
        {"text too long for its input", limited, "Abcd", 0, AbecsResult::ST_CANCEL, {},
         GetClearDataMessageIndex::ARBITRARY_TEXT},
        {"number", input("n", UserInputTypeEnum::NUMBER), "0042", 0, 0, "42", GetClearDataMessageIndex::ARBITRARY_NUMBER},
        {"number left empty", input("n", UserInputTypeEnum::NUMBER), "", 0, 0, "0",
         GetClearDataMessageIndex::ARBITRARY_NUMBER},
        {"option", options, {}, 2, 0, "Entrega", GetClearDataMessageIndex::UNDEFINED},
        {"CPF", input("d", UserInputTypeEnum::DOCUMENT), "12345678901", 0, 0, "12345678901",
         GetClearDataMessageIndex::CPF_OR_CNPJ},
        {"CNPJ", input("d", UserInputTypeEnum::DOCUMENT), "12345678000190", 0, 0, "12345678000190",
         GetClearDataMessageIndex::CPF_OR_CNPJ},
        {"twelve digits", input("d", UserInputTypeEnum::DOCUMENT), "123456789012", 0, AbecsResult::ST_CANCEL, {},
         GetClearDataMessageIndex::CPF_OR_CNPJ},
        {"document with letters", input("d", UserInputTypeEnum::DOCUMENT), "1234567890A", 0, AbecsResult::ST_CANCEL,
         {}, GetClearDataMessageIndex::CPF_OR_CNPJ},
        {"unknown type", input("u", UserInputTypeEnum::UNDEFINED), {}, 0, -1968, {}, GetClearDataMessageIndex::UNDEFINED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        f.device->queueClearData(c.typed);
        if (c.menuChoice)
            f.device->queueMenu(c.menuChoice);
        GetPrePaymentDataTransactionHandler step(f.device, f.tms);
        QString got;
        // When the call throws, the assignment never happens and got stays empty, which is why the
        // refused cases expect an empty value.
        EXPECT_EQ(thrownCode([&] { got = step.getUserInputData(c.in); }), c.expectedCode);
        EXPECT_EQ(got, c.expected);
        if (c.expectedPrompt != GetClearDataMessageIndex::UNDEFINED) {
            ASSERT_EQ(f.device->clearDataRequests.size(), 1u);
            const GetClearDataRequest &sent = f.device->clearDataRequests[0];
            EXPECT_EQ(sent.code, c.expectedPrompt);
            EXPECT_EQ(sent.title, c.in.label);
            EXPECT_EQ(sent.description, c.in.description);
            // Letters are enabled for free text alone; numbers and documents are asked with
            // digits.
            EXPECT_EQ(sent.alphaNumEnabled, c.expectedPrompt == GetClearDataMessageIndex::ARBITRARY_TEXT);
            EXPECT_FALSE(sent.timeout.has_value());
        }
        if (c.menuChoice) {
            ASSERT_EQ(f.device->menuRequests.size(), 1u);
            EXPECT_EQ(f.device->menuRequests[0].title, c.in.label);
            EXPECT_TRUE(f.device->menuRequests[0].forceCallback);
        }
    }
}

// Answers reach the transaction data only when the whole run succeeds. The first attempt is
// cancelled at the second input, after the first was already typed; the second attempt fails in
// the service call that follows blocker 1.
TEST(PrePaymentData, FailedPromptOrServiceLeavesNothingCollected)
{
    PayFixture f;
    setInputs(f, {input("1", UserInputTypeEnum::TEXT, true), input("2", UserInputTypeEnum::TEXT)});
    f.device->queueClearData(QStringLiteral("x"));
    f.device->queueClearData(QString(), AbecsResult::ST_CANCEL);
    PayOperationTransactionData &data = f.start();
    EXPECT_EQ(thrownCode([&] { GetPrePaymentDataTransactionHandler(f.device, f.tms).handleRequest(data); }),
              AbecsResult::ST_CANCEL);
    // A partial set left here would count as already collected, and the next attempt would ask
    // nothing.
    EXPECT_TRUE(data.prePaymentData.isEmpty());

    // The next attempt asks everything again; this time the service itself fails.
    f.device->clearDataRequests.clear();
    // One answer is enough, since the service fails right after blocker 1 and input 2 is never
    // reached.
    f.device->queueClearData(QStringLiteral("x"));
    // The service's own code has to come out of the step unchanged.
    f.tms->queueMetadataFailure(Exception(Exception::CODE(-1983), QStringLiteral("Request timed out.")));
    EXPECT_EQ(thrownCode([&] { GetPrePaymentDataTransactionHandler(f.device, f.tms).handleRequest(data); }), -1983);
    // The list of prompts was cleared before this attempt, so it shows this attempt alone.
    EXPECT_EQ(askedKeys(*f.device), QStringList{"1"});
    EXPECT_TRUE(data.prePaymentData.isEmpty());
}

TEST(PrePaymentData, AnswersNeverLogged)
{
    // Created before the fixture, so that lines logged during its setup are captured as well.
    LogCapture log;
    PayFixture f;
    setInputs(f, {input("cpf", UserInputTypeEnum::DOCUMENT, true), input("code", UserInputTypeEnum::NUMBER)});
    // The refusal makes the document be asked a second time, so the log check covers the refused
    // path too. That is why the same document is queued twice below.
    f.tms->queueMetadataAnswer(false);
    f.device->queueClearData(QStringLiteral("52998224725"));
    f.device->queueClearData(QStringLiteral("52998224725"));
    f.device->queueClearData(QStringLiteral("8675309"));
    PayOperationTransactionData &data = f.start();
    GetPrePaymentDataTransactionHandler(f.device, f.tms).handleRequest(data);
    // Proves that the answers really went through the step; without it, an empty log could just
    // mean that nothing was asked.
    EXPECT_EQ(data.prePaymentData.value("code"), QStringLiteral("8675309"));
    EXPECT_FALSE(log.contains(QStringLiteral("52998224725")));
    EXPECT_FALSE(log.contains(QStringLiteral("8675309")));
}

// ---- Card event -------------------------------------------------------------------------------

void makeSpecialAid(PayFixture &f)
{
    // A reference into the fixture's own table, so the changes stay in force after the return.
    // front() needs at least one AID in that table.
    TmsDataContracts::Aid &aid = f.table().aids.front();
    aid.t1_APPTYPE = QStringLiteral("11");
    aid.isSpecialAid = true;
}

// Each row gives the state before the step and checks commands sent, code thrown, entry type,
// stripe count and whether an event remains. A live wait (CKE) takes place only when the table has
// a special AID and no usable event was kept; a kept event of UNDEFINED counts as none.
TEST(CardEvent, WhenTheStepWaitsAndWhatItRecords)
{
    enum Setup { Plain, Manual, TypedFallback, StripeFallback };
    struct Case
    {
        const char *name;
        Setup setup;
        bool specialAids;
        // An event handed over before the step runs; when empty, setLastCheckEventResponse() is
        // not called at all.
        std::optional<CheckEventEventCode::CODE> kept;
        std::optional<std::pair<CheckEventEventCode::CODE, int>> live; // queued CKE answer
        int expectedGin;
        int expectedCke;
        int expectedCode;
        EntryType::CODE expectedEntry;
        int expectedStripeReads;
        bool expectedEvent;
    };
    using E = CheckEventEventCode;
    // Manual entry and both fallbacks leave before any command is sent; the other rows send GIN
    // twice, whether or not a wait follows. A swipe that fails with 41 still counts as a stripe
    // read and sets the entry type, but its event is dropped. A time-out (12) counts nothing, and
    // a key press, although its result is 0, is turned into code 13.
    const Case cases[] = {
        {"manual entry", Manual, true, {}, {}, 0, 0, 0, EntryType::NONE, 0, false},
        {"typed fallback", TypedFallback, true, {}, {}, 0, 0, 0, EntryType::NONE, 0, false},
        {"stripe fallback", StripeFallback, true, {}, {}, 0, 0, 0, EntryType::NONE, 0, false},
        {"no special AIDs, no kept event", Plain, false, {}, {}, 2, 0, 0, EntryType::NONE, 0, false},
        {"kept contactless event", Plain, true, E::ON_CTLS, {}, 2, 0, 0, EntryType::CONTACTLESS_EMV, 0, true},
        {"kept event without an event", Plain, true, E::UNDEFINED, std::make_pair(E::ON_ICC, 0), 2, 1, 0,
         EntryType::EMV, 0, true},
        {"kept event without an event, no special AIDs", Plain, false, E::UNDEFINED, {}, 2, 0, 0, EntryType::NONE, 0,
         false},
        {"chip inserted", Plain, true, {}, std::make_pair(E::ON_ICC, 0), 2, 1, 0, EntryType::EMV, 0, true},
        {"swipe counted", Plain, true, {}, std::make_pair(E::ON_MAGNETIC_STRIPE, 0), 2, 1, 0,
         EntryType::MAGNETIC_STRIPE, 1, true},
        {"stripe read error", Plain, true, {}, std::make_pair(E::UNDEFINED, 41), 2, 1, 41, EntryType::MAGNETIC_STRIPE,
         1, false},
        {"time-out", Plain, true, {}, std::make_pair(E::UNDEFINED, 12), 2, 1, 12, EntryType::NONE, 0, false},
        {"key instead of a card", Plain, true, {}, std::make_pair(E::ON_KEY_PRESSED, 0), 2, 1, 13, EntryType::NONE, 0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        if (c.specialAids)
            makeSpecialAid(f);
        LibDataContracts::PayRequest pay;
        pay.manualEntry = c.setup == Manual;
        PayOperationTransactionData &data = f.start(pay);
        // Both flags live in the card data, so they can only be set once start() has returned it.
        data.cardData.typedFallback = c.setup == TypedFallback;
        data.cardData.fallback = c.setup == StripeFallback;
        if (c.live) {
            CheckEventResponse answer;
            answer.eventCode = c.live->first;
            answer.result = AbecsResult(AbecsResult::CODE(c.live->second));
            // A swipe carries its tracks in the event itself, and the card number checked at the
            // end of the loop is taken from them.
            if (c.live->first == E::ON_MAGNETIC_STRIPE) {
                answer.track1 = TestCards::track1(TestCards::visa);
                answer.track2 = TestCards::track2(TestCards::visa);
            }
            f.device->addCheckEventResponse(answer);
        }

        CheckCardEventTransactionHandler step(f.device);
        if (c.kept) {
            // The step takes over the event through the unique_ptr, so event must not be used
            // after the move.
            auto event = std::make_unique<CheckEventResponse>();
            event->eventCode = *c.kept;
            step.setLastCheckEventResponse(data, std::move(event));
        }
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), c.expectedCode);
        EXPECT_EQ(f.device->count("GIN"), c.expectedGin);
        EXPECT_EQ(f.device->count("CKE"), c.expectedCke);
        EXPECT_EQ(data.cardData.cardEntryType, c.expectedEntry);
        EXPECT_EQ(data.magneticStripeReads, c.expectedStripeReads);
        // After an error the pointer must be null, so that no later step takes a failed read for a
        // card.
        EXPECT_EQ(bool(data.checkEventResponse), c.expectedEvent);
        if (c.live && c.live->first == E::ON_MAGNETIC_STRIPE)
            EXPECT_EQ(data.cardData.pan, QString::fromLatin1(TestCards::visa));
    }
}

// The product allows contactless in both rounds, so the request's own permission decides the text,
// the display status and whether the reader listens for contactless.
TEST(CardEvent, LiveWaitShowsTheTextForTheContactlessPermission)
{
    for (const bool requestAllows : {true, false}) {
        SCOPED_TRACE(requestAllows);
        PayFixture f;
        // Without a special AID the step would end before the live wait and there would be no
        // display to check.
        makeSpecialAid(f);
        f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.allowContactless = true;
        f.device->queueCheckEvent(CheckEventEventCode::ON_ICC);
        LibDataContracts::PayRequest pay;
        pay.allowContactless = requestAllows;
        PayOperationTransactionData &data = f.start(pay);
        CheckCardEventTransactionHandler(f.device).handleRequest(data);

        ASSERT_EQ(f.device->displays.size(), 1u);
        const auto &shown = f.device->displays[0];
        EXPECT_EQ(shown.text, requestAllows ? DisplayMessageSettings::checkCardCtlsMessage
                                            : DisplayMessageSettings::checkCardNoCtlsMessage);
        // Without contactless the display carries UNDEFINED, yet the last status reported to the
        // caller is CHECK_CARD_EVENT in both rounds, as the check at the end of the loop shows.
        EXPECT_EQ(shown.status, requestAllows ? TransactionStatus::CHECK_CARD_EVENT : TransactionStatus::UNDEFINED);
        EXPECT_EQ(shown.waitMs, 0);
        ASSERT_EQ(f.device->checkEventRequests.size(), 1u);
        const CheckEventRequest &sent = f.device->checkEventRequests[0];
        // Ordinary keys do not end the wait; the cancel key is watched through its own flag below.
        EXPECT_FALSE(sent.onKeyPressed);
        EXPECT_TRUE(sent.onMagneticStripe);
        EXPECT_TRUE(sent.onIcc);
        EXPECT_EQ(sent.onCtls, requestAllows);
        EXPECT_TRUE(sent.watchCancelKey);
        EXPECT_EQ(f.statuses.back(), TransactionStatus::CHECK_CARD_EVENT);
    }
}

// The entry type is set by the hand-over itself, since handleRequest() is never called here. A
// null event is accepted and leaves the type at NONE.
TEST(CardEvent, KeptEventSetsTheEntryTypeWhenHandedOver)
{
    PayFixture f;
    PayOperationTransactionData &data = f.start();
    CheckCardEventTransactionHandler step(f.device);
    step.setLastCheckEventResponse(data, nullptr);
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::NONE);
    auto event = std::make_unique<CheckEventResponse>();
    event->eventCode = CheckEventEventCode::ON_MAGNETIC_STRIPE;
    step.setLastCheckEventResponse(data, std::move(event));
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::MAGNETIC_STRIPE);
}

} // namespace
