// The card read of the pay chain (contactless, chip and stripe with the fallbacks between them,
// the special-AID list, typed entry) and the completion of a swiped card (expiry, security code,
// last four digits).

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/MagneticStripeTransactionHandler.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The runs of blanks belong to the expected text. The shown texts are compared string by string,
// so closing up the blanks in these constants makes the cases that use them fail.
const QString kCardError = QStringLiteral("ERRO NA LEITURA    DO CARTÃO");
const QString kChipError = QStringLiteral("ERRO NA LEITURA     DO CHIP");
const QString kUseStripe = QStringLiteral("ERRO NA LEITURA    USE TARJA");

// Builds a successful read that the tests then queue on the recording device. The number, name,
// expiry 12/30, country 076 and DEBIT are filled in for whatever entry type is asked, so a test
// can check which of them the step takes over and which it leaves out for a stripe.
GetCardResponse goodRead(EntryType::CODE entryType, const QString &pan = QString::fromLatin1(TestCards::visa))
{
    GetCardResponse response;
    response.result = AbecsResult(AbecsResult::ST_OK);
    response.entryType = entryType;
    response.pan = pan;
    response.cardHolderName = QStringLiteral("TESTE/CARTAO");
    response.expYear = QStringLiteral("30");
    response.expMonth = QStringLiteral("12");
    response.issuerCountryCode = QStringLiteral("076");
    response.paymentType = PaymentType::DEBIT;
    // Chip entries leave both tracks empty. The other entry types get tracks made from the same
    // `pan` as the field above, so number and tracks belong to one card.
    if (!EntryType::isChip(entryType)) {
        response.track1 = TestCards::track1(pan);
        response.track2 = TestCards::track2(pan);
    }
    return response;
}

// Writes the same counter and the same stripe permission into all tables and all their products,
// so the outcome of a case does not depend on which acquirer or product the step looks up. The
// tests call it before `start()`.
void setFallbackRules(PayFixture &f, quint8 counter, bool magneticFallback)
{
    for (auto &table : f.tables.emvTables) {
        table.acquirerRestrictions.fallbackCounter = counter;
        for (auto &product : table.products)
            product.cardRestrictions.allowMagneticFallback = magneticFallback;
    }
}

// One scripted read: the answers of the PIN pad and the rules go in, and the thrown code, prompts,
// counts and flags are expected out. The rows are filled by position, so a new field has to be
// added to each row at the same place.
struct ReadCase
{
    const char *name;
    // A list that ends in 0 finishes with a card. A list without a 0 must end in a status that
    // stops the read, and that same status is then expected in `code`.
    std::vector<int> statuses; // one read each; 0 is a good read of `finalEntry`
    EntryType::CODE finalEntry;
    quint8 fallbackCounter;
    bool magneticFallback;
    // Stands for contactless reads made before this step. With 3 earlier reads and a counter of 3,
    // the first error makes the count 4, so the test for equality with the counter is not met and
    // contactless stays on.
    qint8 earlierContactlessReads;
    // Expected:
    int code;
    // One entry for each request sent, so its length is also the expected number of reads. For
    // {81, 81, 81, 0} with counter 3, the third error brings the count to the counter and only the
    // fourth request goes out without contactless.
    std::vector<bool> contactlessOffered;
    QStringList shown;
    // The texts shown while the card had to be taken out. Chip errors such as 60, 61, 70 and 76
    // ask for it, while the contactless answers 81, 83 to 87 in these rows do not, as there is no
    // inserted card.
    QStringList removals;
    // The three counts include the good read that ends a case: {60, 61, 76, 61, 0} gives 5 chip
    // reads, four failed and one good. Answers 86, 13, 82, 15 and -1 add to none of them, and 41
    // counts as a stripe read.
    qint8 contactlessReads;
    qint8 chipReads;
    qint8 stripeReads;
    // The two flags are separate. This one is set when contactless is switched off, either at the
    // counter or at once by 83, 85 or 87. The other is set when the customer is sent to the
    // stripe, by the chip count or by a 70.
    bool contactlessFallback;
    bool stripeFallback;
};

TEST(CardRead, StatusSequences)
{
    const auto E = EntryType::EMV;
    const auto S = EntryType::MAGNETIC_STRIPE;
    // With counter 2 and stripe allowed, {61, 61, 0} runs like this: the first 61 makes the chip
    // count 1 and shows the chip error, the second makes it 2, shows the stripe text and sets the
    // fallback flag, and the swipe then counts as one stripe read.
    const ReadCase cases[] = {
        {"three contactless errors switch contactless off at the counter", {81, 81, 81, 0}, E, 3, true, 0,
         0, {true, true, true, false}, {kCardError, kCardError, kCardError}, {}, 3, 1, 0, true, false},
        {"answer 83 switches off at once", {83, 0}, E, 3, true, 0,
         0, {true, false}, {QStringLiteral("TRANSAÇÃO NEGADA    USE CHIP")}, {}, 1, 1, 0, true, false},
        {"answer 85 switches off at once", {85, 0}, E, 3, true, 0,
         0, {true, false}, {QStringLiteral("   CARTÃO NÃO        ACEITO")}, {}, 1, 1, 0, true, false},
        {"answer 87 switches off at once", {87, 0}, E, 3, true, 0,
         0, {true, false}, {QStringLiteral("TRANSAÇÃO NEGADA    USE CHIP")}, {}, 1, 1, 0, true, false},
        {"counter already past: equality never met", {81, 84, 0}, E, 3, true, 3,
         0, {true, true, true}, {kCardError, QStringLiteral(" MODO INVÁLIDO     USE CHIP")}, {}, 5, 1, 0, false, false},
        {"two chip errors with magnetic fallback", {61, 61, 0}, S, 2, true, 0,
         0, {true, true, true}, {kChipError, kUseStripe}, {kChipError, kUseStripe}, 0, 2, 1, false, true},
        {"chip errors without magnetic fallback repeat", {60, 61, 76, 61, 0}, E, 2, false, 0,
         0, {true, true, true, true, true},
         {QStringLiteral(" CHIP AUSENTE   OU NÃO RESPONDE"), kChipError, kCardError, kChipError},
         {QStringLiteral(" CHIP AUSENTE   OU NÃO RESPONDE"), kChipError, kCardError, kChipError}, 0, 5, 0, false, false},
        {"answer 70 without the list: stripe at once", {70, 0}, S, 3, true, 0,
         0, {true, true}, {QStringLiteral(" MODO INVÁLIDO     USE TARJA")}, {QStringLiteral(" MODO INVÁLIDO     USE TARJA")},
         0, 1, 1, false, true},
        {"phone instructions read again without counting", {86, 0}, E, 3, true, 0,
         0, {true, true}, {QStringLiteral("SIGA INSTRUÇÕES   NO TELEFONE")}, {}, 0, 1, 0, false, false},
        {"stripe read error", {41}, E, 3, true, 0, 41, {true}, {}, {}, 0, 0, 1, false, false},
        {"cancelled", {13}, E, 3, true, 0, 13, {true}, {}, {}, 0, 0, 0, false, false},
        {"card invalidated", {82}, E, 3, true, 0, 82, {true}, {}, {}, 0, 0, 0, false, false},
        {"contactless error then cancel", {81, 13}, E, 3, true, 0, 13, {true, true}, {kCardError}, {}, 1, 0, 0, false,
         false},
        // A lost PIN pad ends the read at once, whatever the counts would still allow.
        {"chip error, then the PIN pad is not open", {61, 15}, E, 3, false, 0, 15, {true, true}, {kChipError},
         {kChipError}, 0, 1, 0, false, false},
        {"contactless error, then no reply", {81, -1}, E, 3, true, 0, -1, {true, true}, {kCardError}, {}, 1, 0, 0,
         false, false},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        setFallbackRules(f, c.fallbackCounter, c.magneticFallback);
        // The answers are queued in the order of the row and the device hands them out one for
        // each read. A case that reads more or less often than its row says shows up in the
        // comparison of the requests below.
        for (int status : c.statuses) {
            if (status == 0)
                f.device->addGetCardResponse(goodRead(c.finalEntry));
            else
                f.device->queueCardRead(AbecsResult::CODE(status));
        }
        PayOperationTransactionData &data = f.start();
        // Has to come between `start()`, which supplies the transaction data, and
        // `handleRequest()`, which goes on counting from this value.
        data.contactlessReads = c.earlierContactlessReads;
        GetCardTransactionHandler step(f.device, f.gateway);

        // The helper turns a thrown exception into its code and gives 0 when nothing is thrown, so
        // one comparison serves both the rows that succeed and the rows that fail.
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), c.code);

        // Collects the contactless flag of the requests in the order they were sent. A single
        // comparison then checks both how many reads there were and at which one contactless was
        // dropped.
        std::vector<bool> offered;
        for (const GetCardRequest &request : f.device->getCardRequests)
            offered.push_back(request.contactless);
        EXPECT_EQ(offered, c.contactlessOffered);
        EXPECT_EQ(f.device->displayTexts(), c.shown);
        for (const auto &shown : f.device->displays)
            EXPECT_EQ(shown.waitMs, 2000);
        EXPECT_EQ(f.device->removals, c.removals);
        EXPECT_EQ(data.contactlessReads, c.contactlessReads);
        EXPECT_EQ(data.chipReads, c.chipReads);
        EXPECT_EQ(data.magneticStripeReads, c.stripeReads);
        EXPECT_EQ(data.cardData.contactlessFallback, c.contactlessFallback);
        EXPECT_EQ(data.cardData.fallback, c.stripeFallback);
        const bool removalAsked = !c.removals.isEmpty();
        // The sale reports the wait for removal once per removal prompt: two chip errors give two
        // reports, and a case with contactless errors alone gives none.
        EXPECT_EQ(std::count(f.statuses.begin(), f.statuses.end(), TransactionStatus::WAITING_REMOVE_CARD),
                  removalAsked ? qsizetype(c.removals.size()) : 0);
        if (c.code == 0) {
            ASSERT_TRUE(data.getCardResponse);
            EXPECT_EQ(data.getCardResponse->entryType, c.finalEntry);
            EXPECT_EQ(data.cardData.cardEntryType, c.finalEntry);
        } else {
            // A failed read must leave no response behind, because later code could take its
            // presence to mean that a card was read. The request, checked below, is kept in both
            // outcomes.
            EXPECT_FALSE(data.getCardResponse);
        }
        ASSERT_TRUE(data.getCardRequest);
    }
}

// A reader that fails at once (the simulated PIN pad without a card, a faulty reader) must not
// hold the PIN pad for ever: each device below answers its failures 100 times over, then a
// cancel, so that an unbounded loop shows as 101 reads ending in 13 rather than as a hang.
struct EndlessCase
{
    const char *name;
    // The list is walked round with a remainder: for {81, 61} the answers are 81, 61, 81, 61 and
    // so on, so reads with an odd number get 81 and those with an even number get 61.
    std::vector<int> statuses; // repeated in turn
    quint8 fallbackCounter;
    bool magneticFallback;
    // Expected:
    int reads;
    int code;
};

TEST(CardRead, FailingReaderEndsWithinTheBound)
{
    // The bound without a stripe to offer is counter + counter + 3: counter 2 gives 7, counter 3
    // gives 9 and counter 0 gives 3. With {81, 61} and counter 3, the chip errors fall on reads 2,
    // 4 and 6, the third of them offers the stripe, and the next one, on read 8, ends the step.
    const EndlessCase cases[] = {
        // Three chip errors offer the stripe; the fourth ends the read.
        {"chip errors with magnetic fallback", {61}, 3, true, 4, 61},
        {"chip absent with magnetic fallback", {60}, 3, true, 4, 60},
        // No fallback to offer: the chip count, the contactless count, then three more.
        {"chip errors without magnetic fallback", {61}, 2, false, 7, 61},
        // The contactless counter is met only once; past it the reads are bounded all the same.
        {"contactless errors", {81}, 3, true, 9, 81},
        {"phone instructions", {86}, 3, true, 9, 86},
        {"contactless and chip errors in turn", {81, 61}, 3, true, 8, 61},
        {"chip errors, then a stripe error", {61, 61, 61, 41}, 3, true, 4, 41},
        {"counter zero: three reads", {76}, 0, false, 3, 76},
    };
    for (const EndlessCase &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        setFallbackRules(f, c.fallbackCounter, c.magneticFallback);
        for (int i = 0; i < 100; ++i)
            f.device->queueCardRead(AbecsResult::CODE(c.statuses[size_t(i) % c.statuses.size()]));
        // Comes after the 100 failures, so it is reached only by a step that ignored its bound.
        // The case then fails on the number of reads instead of running out of queued answers.
        f.device->queueCardRead(AbecsResult::ST_CANCEL);
        PayOperationTransactionData &data = f.start();
        GetCardTransactionHandler step(f.device, f.gateway);

        // The code expected is the last status the reader gave, not a general one for too many
        // attempts. That is why {61, 61, 61, 41} ends in 41 and {81, 61} in 61.
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), c.code);
        EXPECT_EQ(int(f.device->getCardRequests.size()), c.reads);
        EXPECT_FALSE(data.getCardResponse);
    }
}

// The abort comes from another thread while the reader fails at once: the read ends at its next
// read or prompt, whatever its counts would still allow.
TEST(CardRead, AbortEndsTheReadAtItsNextReadOrPrompt)
{
    // Raises the abort flag from inside a chosen read. This puts the abort at a fixed point, while
    // the step is waiting for the reader, so the test needs neither a second thread nor any
    // timing.
    class AbortingReader : public RecordingPaymentDevice
    {
    public:
        std::shared_ptr<PayAbortState> state;
        int abortAtRead = 0;
        GetCardResponse getCard(const GetCardRequest &request) override
        {
            // The base class records the request first, so the size checked below already counts
            // the current read. With `abortAtRead` at 2, the flag goes up during the second read,
            // and the default of 0 matches no read.
            const GetCardResponse response = RecordingPaymentDevice::getCard(request);
            if (int(getCardRequests.size()) == abortAtRead)
                state->requested = true;
            return response;
        }
    };
    // A chip error, a contactless error and the phone prompt take different ways back to the next
    // read, and the abort has to be noticed on all three.
    for (const int status : {61, 81, 86}) {
        SCOPED_TRACE(status);
        PayFixture f;
        // A counter of 9 is far above the two reads made here, so neither a fallback nor the bound
        // on failures can be what ends the step.
        setFallbackRules(f, 9, true);
        auto device = std::make_shared<AbortingReader>();
        for (int i = 0; i < 100; ++i)
            device->queueCardRead(AbecsResult::CODE(status));
        PayOperationTransactionData &data = f.start();
        // The reader must share the abort state of this very transaction. It exists only after
        // `start()`, and `getCard()` follows the pointer, so it has to be set before the step
        // runs.
        device->state = data.abortState;
        device->abortAtRead = 2;
        GetCardTransactionHandler step(device, f.gateway);

        // An abort is reported as a cancel, not as the status the reader gave last, so callers
        // need no separate case for it.
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), int(AbecsResult::ST_CANCEL));
        EXPECT_EQ(device->getCardRequests.size(), 2u);
        // The failure of the first read was shown; the second one's prompt never came.
        EXPECT_EQ(device->displays.size(), 1u);
        // The flag that marks a read in progress has to be cleared when the step leaves by an
        // exception too, or the transaction would still look as if it were waiting for a card.
        EXPECT_FALSE(data.abortState->readingCard);
    }
}

TEST(CardRead, GoodReadFillsTheCard)
{
    {
        PayFixture f;
        f.device->addGetCardResponse(goodRead(EntryType::EMV));
        PayOperationTransactionData &data = f.start();
        GetCardTransactionHandler(f.device, f.gateway).handleRequest(data);
        const Models::CardData &card = data.cardData;
        EXPECT_EQ(card.pan, QString::fromLatin1(TestCards::visa));
        EXPECT_EQ(card.cardHolderName, QStringLiteral("TESTE/CARTAO"));
        EXPECT_EQ(card.expYear, QStringLiteral("30"));
        EXPECT_EQ(card.expMonth, QStringLiteral("12"));
        EXPECT_EQ(card.issuerCountryCode, QStringLiteral("076"));
        EXPECT_EQ(card.applicationType, PaymentType::DEBIT);
        EXPECT_EQ(f.statuses.back(), TransactionStatus::CHECK_CARD_EVENT);
    }
    {
        // A contactless stripe read keeps what its tracks say, not the chip fields.
        PayFixture f;
        // The helper fills in country 076 and DEBIT for this entry type as well. The checks below
        // would therefore find those values if the step copied the chip fields from a stripe read.
        GetCardResponse response = goodRead(EntryType::CONTACTLESS_MAGNETIC_STRIPE);
        // Set to differ from the year in track 2. With 30 in both places the test could not tell
        // which source the step used.
        response.expYear = QStringLiteral("99");
        f.device->addGetCardResponse(response);
        PayOperationTransactionData &data = f.start();
        GetCardTransactionHandler(f.device, f.gateway).handleRequest(data);
        EXPECT_EQ(data.cardData.cardEntryType, EntryType::CONTACTLESS_MAGNETIC_STRIPE);
        EXPECT_EQ(data.cardData.expYear, QStringLiteral("30")); // from track 2
        EXPECT_EQ(data.cardData.issuerCountryCode, QString());
        // A stripe does not say whether the card is used for credit or debit, so the kind is left
        // open to be asked, although the response itself said DEBIT.
        EXPECT_EQ(data.cardData.applicationType, PaymentType::ASK_USER);
        EXPECT_EQ(data.magneticStripeReads, 1);
    }
}

TEST(CardRead, RequestCarriesThePayment)
{
    PayFixture f;
    f.device->addGetCardResponse(goodRead(EntryType::EMV));
    // The values are chosen to be told apart from defaults, so a field that the step forgets to
    // copy into the PIN pad's request is noticed.
    LibDataContracts::PayRequest pay;
    pay.amount = 12345;
    pay.paymentType = PaymentType::CREDIT;
    pay.currency = 840;
    pay.allowContactless = false;
    PayOperationTransactionData &data = f.start(pay);
    GetCardTransactionHandler(f.device, f.gateway).handleRequest(data);
    ASSERT_EQ(f.device->getCardRequests.size(), 1u);
    const GetCardRequest &sent = f.device->getCardRequests[0];
    EXPECT_EQ(sent.amount, 12345u);
    EXPECT_EQ(sent.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(sent.currencyCode, 840);
    EXPECT_EQ(sent.tableVersion, f.tables.getTableVersion());
    EXPECT_FALSE(sent.contactless);
    // The fixture's tables hold no special AID for this credit sale, so the request goes out
    // without a list. The tests further down cover the lists that are not empty.
    EXPECT_TRUE(sent.applicationIds.isEmpty());
    EXPECT_TRUE(sent.dateTime.isValid());
}

// Checks which table positions go to the PIN pad for each kind of payment. A position is written
// as two digits for the first number and at least two for the second: {1, 5} becomes 0105, {8, 12}
// becomes 0812 and {8, 123} becomes 08123.
TEST(CardRead, SpecialAidListByPaymentType)
{
    PayFixture f;
    auto &aids = f.table().aids;
    // Must match the number of rows in `layout`, because the loop below uses the index of an AID
    // to pick its row.
    aids.resize(5);
    const std::pair<const char *, std::set<std::pair<quint8, quint16>>> layout[] = {
        {"11", {{1, 5}}},             // credit
        {"12", {{8, 12}}},            // debit
        {"13", {{8, 123}}},           // another kind
        {"12", {{8, 12}, {2, 3}}},    // debit again, one position shared
        {"01", {{1, 1}}},             // not special
    };
    for (std::size_t i = 0; i < aids.size(); ++i) {
        aids[i].t1_APPTYPE = QString::fromLatin1(layout[i].first);
        // The mark follows the first character, so only 01 is left unmarked. Its position 0101
        // must then be missing from all the lists, even from the one for ASK_USER, which takes all
        // marked AIDs.
        aids[i].isSpecialAid = aids[i].t1_APPTYPE.startsWith(u'1');
        aids[i].tableRecords = layout[i].second;
    }
    // Credit takes type 11, debit and voucher share type 12, and the other kinds take what is
    // neither. Position 0812 belongs to two AIDs but is expected once, so the list must drop
    // duplicates.
    const std::pair<PaymentType::CODE, QStringList> cases[] = {
        {PaymentType::ASK_USER, {"0105", "0203", "0812", "08123"}},
        {PaymentType::CREDIT, {"0105"}},
        {PaymentType::DEBIT, {"0203", "0812"}},
        {PaymentType::VOUCHER, {"0203", "0812"}},
        {PaymentType::PIX, {"08123"}},
        {PaymentType::UNDEFINED, {"08123"}},
    };
    for (const auto &[type, expected] : cases) {
        SCOPED_TRACE(int(type));
        LibDataContracts::PayRequest pay;
        pay.paymentType = type;
        QStringList list = GetCardTransactionHandler::specialAidList(f.start(pay));
        // The order of the list is not part of what is promised here, so it is sorted before the
        // comparison.
        list.sort();
        EXPECT_EQ(list, expected);
    }
    // This was the sole marked AID of type 13. Without its mark nothing is left for PIX, and the
    // list must be empty rather than fall back to the other types.
    aids[2].isSpecialAid = false;
    LibDataContracts::PayRequest pix;
    pix.paymentType = PaymentType::PIX;
    EXPECT_TRUE(GetCardTransactionHandler::specialAidList(f.start(pix)).isEmpty());
}

// The same answer 70 means two things. To a request with a list it says that none of the listed
// applications fits, so the read is repeated without the list. To a request without one it sends
// the customer to the stripe, as in the status sequences above.
TEST(CardRead, ChipWithSpecialAidsReadsAgainWithoutTheListAfter70)
{
    PayFixture f;
    TmsDataContracts::Aid &aid = f.table().aids.front();
    aid.t1_APPTYPE = QStringLiteral("11");
    aid.isSpecialAid = true;
    aid.tableRecords = {{8, 1}};
    setFallbackRules(f, 3, true);
    f.device->queueCardRead(AbecsResult::ST_CARDAPPNAV);
    f.device->addGetCardResponse(goodRead(EntryType::EMV));
    LibDataContracts::PayRequest pay;
    pay.paymentType = PaymentType::CREDIT;
    PayOperationTransactionData &data = f.start(pay);
    data.cardData.cardEntryType = EntryType::EMV; // the card-event wait saw the chip

    GetCardTransactionHandler(f.device, f.gateway).handleRequest(data);

    ASSERT_EQ(f.device->getCardRequests.size(), 2u);
    EXPECT_EQ(f.device->getCardRequests[0].applicationIds, QStringList{"0801"});
    EXPECT_TRUE(f.device->getCardRequests[1].applicationIds.isEmpty());
    EXPECT_TRUE(f.device->displays.empty()); // a 70 to the list is no error to show
    EXPECT_FALSE(data.cardData.fallback);
    // The transaction keeps the request that was sent last, so after the second read the list is
    // gone from it too.
    EXPECT_EQ(data.getCardRequest->applicationIds, QStringList());
}

// Manual entry and typed fallback each have their own permission. The refused rows switch on the
// other one, to show that it does not help: manual entry is then refused with -1956 and typed
// fallback with 41.
TEST(CardRead, TypedEntryAndItsPermissions)
{
    struct Case
    {
        const char *name;
        bool manual;
        bool typedFallback;
        bool allowTypedPan;
        bool allowTypedFallback;
        QString typed;
        int code;
    };
    const Case cases[] = {
        {"manual entry allowed", true, false, true, false, TestCards::visa, 0},
        {"manual entry refused", true, false, false, true, {}, -1956},
        {"typed fallback refused", false, true, true, false, {}, 41},
        {"typed fallback allowed", false, true, false, true, TestCards::visa, 0},
        {"nine digits", true, false, true, false, "411111111", 13},
        {"twenty digits", true, false, true, false, "41111111111111111111", 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.allowTypedPan = c.allowTypedPan;
        f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.allowTypedFallback = c.allowTypedFallback;
        // Withdraws both permissions from products with other labels. Otherwise one of them could
        // allow the typing, and the refused rows would pass or fail for the wrong reason.
        for (auto &table : f.tables.emvTables) {
            for (auto &product : table.products) {
                if (product.label != QStringLiteral("VISA CREDITO"))
                    product.cardRestrictions.allowTypedPan = product.cardRestrictions.allowTypedFallback = false;
            }
        }
        f.device->queueClearData(c.typed);
        LibDataContracts::PayRequest pay;
        pay.manualEntry = c.manual;
        PayOperationTransactionData &data = f.start(pay);
        data.cardData.typedFallback = c.typedFallback;
        EXPECT_EQ(thrownCode([&] { GetCardTransactionHandler(f.device, f.gateway).handleRequest(data); }), c.code);
        // Typed entry must not start a card read at all, whether it is allowed or refused.
        EXPECT_EQ(f.device->count("GCR"), 0);
        // A refused permission ends the step before the cardholder is asked. Code 13 comes after
        // the prompt, when the 9 or 20 digits typed fall outside the limits of 10 to 19.
        const bool prompted = c.code == 0 || c.code == 13;
        EXPECT_EQ(f.device->count("GCD"), prompted ? 1 : 0);
        if (c.code == 0) {
            EXPECT_EQ(data.cardData.cardEntryType, EntryType::TYPED);
            EXPECT_EQ(data.cardData.pan, c.typed);
            EXPECT_EQ(f.device->clearDataRequests[0].code, GetClearDataMessageIndex::CARD_NUMBER);
            EXPECT_EQ(f.device->clearDataRequests[0].minSize, std::optional<quint8>(10));
            EXPECT_EQ(f.device->clearDataRequests[0].maxSize, std::optional<quint8>(19));
        }
    }
}

// When the card event already delivered the swipe, a second read would make the customer swipe
// twice. After a chip failure the swipe is a fallback and has to be read once. The queued response
// stays unused in the first round.
TEST(CardRead, SwipeFromTheCardEventIsNotReadAgainUnlessTheChipFailed)
{
    for (const bool chipFailed : {false, true}) {
        SCOPED_TRACE(chipFailed);
        PayFixture f;
        f.device->addGetCardResponse(goodRead(EntryType::MAGNETIC_STRIPE));
        PayOperationTransactionData &data = f.start();
        data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
        data.cardData.fallback = chipFailed;
        GetCardTransactionHandler(f.device, f.gateway).handleRequest(data);
        EXPECT_EQ(f.device->count("GCR"), chipFailed ? 1 : 0);
        EXPECT_EQ(bool(data.getCardResponse), chipFailed);
    }
}

// ---- Stripe completion ------------------------------------------------------------------------

TEST(StripeCompletion, ExpiryCvvAndLastFourAsTheProductSays)
{
    // One swiped card with the rules of its product. `typed` holds the answers to the typed
    // prompts in order, and `prompts` counts those prompts alone, not the menu that asks why a
    // code is missing.
    struct Case
    {
        const char *name;
        EntryType::CODE entry;
        bool validateExpiry;
        QDate today;
        bool askCvv;
        bool allowEmptyCvv;
        bool askLastFour;
        PaymentSubType::CODE subType;
        QStringList typed; // answers, in order
        int code;
        QString cvv;
        CvvMissingReason::CODE reason;
        int prompts;
    };
    // A card with expiry 3012 is good to the end of December 2030. The two dates lie on either
    // side of that limit, so an error of one day in the comparison shows up.
    const QDate lastDay(2030, 12, 31);
    const QDate dayAfter(2031, 1, 1);
    // NOT_REQUESTED is expected where the step handled a swipe without asking for a code. NONE
    // stays where a code was typed or where the step had nothing to do, as with the chip card in
    // the first row.
    const auto NR = CvvMissingReason::NOT_REQUESTED;
    const auto NONE = CvvMissingReason::NONE;
    const Case cases[] = {
        {"not a swipe", EntryType::EMV, true, dayAfter, true, false, true, PaymentSubType::UNDEFINED, {}, 0, {}, NONE, 0},
        {"last valid day", EntryType::MAGNETIC_STRIPE, true, lastDay, false, false, false, PaymentSubType::UNDEFINED, {},
         0, {}, NR, 0},
        {"expired", EntryType::MAGNETIC_STRIPE, true, dayAfter, true, false, false, PaymentSubType::UNDEFINED, {}, -1943,
         {}, NONE, 0},
        {"expiry not checked", EntryType::CONTACTLESS_MAGNETIC_STRIPE, false, dayAfter, false, false, false,
         PaymentSubType::UNDEFINED, {}, 0, {}, NR, 0},
        {"code asked", EntryType::MAGNETIC_STRIPE, true, lastDay, true, false, false, PaymentSubType::UNDEFINED,
         {"123"}, 0, "123", NONE, 1},
        {"private label never asks", EntryType::MAGNETIC_STRIPE, true, lastDay, true, false, false,
         PaymentSubType::PRIVATE_LABEL, {}, 0, {}, NR, 0},
        {"optional code left empty", EntryType::MAGNETIC_STRIPE, true, lastDay, true, true, false,
         PaymentSubType::UNDEFINED, {""}, 0, {}, CvvMissingReason::NONEXISTENT, 1},
        {"last four match", EntryType::MAGNETIC_STRIPE, true, lastDay, false, false, true, PaymentSubType::UNDEFINED,
         {"1111"}, 0, {}, NR, 1},
        {"last four differ", EntryType::MAGNETIC_STRIPE, true, lastDay, false, false, true, PaymentSubType::UNDEFINED,
         {"1112"}, -1967, {}, NR, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture f;
        TmsDataContracts::CardRestrictions &rules = f.product(QStringLiteral("VISA CREDITO")).cardRestrictions;
        rules.validateExpirationDate = c.validateExpiry;
        rules.askMagneticTransactionForCvv = c.askCvv;
        rules.allowEmptyCvv = c.allowEmptyCvv;
        rules.askMagneticTransaction4LastDigits = c.askLastFour;
        rules.maxCvvLength = 3;
        for (const QString &answer : c.typed)
            f.device->queueClearData(answer);
        // An empty optional code leads to a menu asking for the reason, which needs an answer of
        // its own. Choice 2 is the one that gives NONEXISTENT.
        if (c.allowEmptyCvv)
            f.device->queueMenu(2);
        LibDataContracts::PayRequest pay;
        pay.paymentSubType = c.subType;
        PayOperationTransactionData &data = f.start(pay);
        data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
        // The expiry is given here in track 2 as year and month, 3012, and no separate expiry
        // field is set, so the date check has to work from the track.
        data.cardData.track2 = TestCards::track2(TestCards::visa, QStringLiteral("3012"));
        data.cardData.cardEntryType = c.entry;
        data.cardData.cvv = QStringLiteral("999"); // asked again all the same

        MagneticStripeTransactionHandler step(f.device);
        // Replaces the system date, so the expiry rows give the same result on whatever day the
        // tests run. It must be set before the step handles the request.
        step.setClock([&c] { return c.today; });
        EXPECT_EQ(thrownCode([&] { step.handleRequest(data); }), c.code);
        EXPECT_EQ(f.device->count("GCD"), c.prompts);
        if (c.code == 0) {
            EXPECT_EQ(data.cardData.cvvMissingReason, c.reason);
            // The stored code is compared only where the step had to ask for one. There the preset
            // 999 must be gone, replaced by 123 or, in the optional row, by an empty value.
            if (c.askCvv && c.subType != PaymentSubType::PRIVATE_LABEL && c.entry != EntryType::EMV)
                EXPECT_EQ(data.cardData.cvv, c.cvv);
        }
        // In the rows that ask for a code it is the first prompt. The maximum of 3 comes from the
        // product's rule, and the minimum drops from 3 to 0 when the code may be left empty.
        if (c.askCvv && c.prompts > 0) {
            EXPECT_EQ(f.device->clearDataRequests[0].maxSize, std::optional<quint8>(3));
            EXPECT_EQ(f.device->clearDataRequests[0].minSize, std::optional<quint8>(c.allowEmptyCvv ? 0 : 3));
        }
    }
}

TEST(StripeCompletion, TypedValuesStayOutOfTheLog)
{
    // Created before anything else, so that what the fixture and both steps write is captured too.
    LogCapture log;
    PayFixture f;
    TmsDataContracts::CardRestrictions &rules = f.product(QStringLiteral("VISA CREDITO")).cardRestrictions;
    rules.validateExpirationDate = false;
    rules.askMagneticTransactionForCvv = true;
    rules.askMagneticTransaction4LastDigits = true;
    // The answers are taken in the order of the prompts: the security code, the last four digits,
    // which must be 1111 to match the card, and then the number typed in the manual sale further
    // down.
    f.device->queueClearData(QStringLiteral("739"));
    f.device->queueClearData(QStringLiteral("1111"));
    f.device->queueClearData(QString::fromLatin1(TestCards::mastercard));
    PayOperationTransactionData &data = f.start();
    data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
    data.cardData.track2 = TestCards::track2(TestCards::visa);
    data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
    MagneticStripeTransactionHandler(f.device).handleRequest(data);

    LibDataContracts::PayRequest manual;
    manual.manualEntry = true;
    // Without this permission the manual sale would be refused before its prompt, and the typed
    // number would not be put to the test.
    f.product(QStringLiteral("VISA CREDITO")).cardRestrictions.allowTypedPan = true;
    PayOperationTransactionData &typed = f.start(manual);
    GetCardTransactionHandler(f.device, f.gateway).handleRequest(typed);
    EXPECT_EQ(typed.cardData.pan, QString::fromLatin1(TestCards::mastercard));

    EXPECT_FALSE(log.contains(QStringLiteral("739")));
    EXPECT_FALSE(log.contains(QStringLiteral("1111")));
    EXPECT_FALSE(log.contains(QStringLiteral("555555")));
    // Guards the three checks above: they would also pass on a log that captured nothing, so one
    // line that is known to be written has to be found.
    EXPECT_TRUE(log.contains(QStringLiteral("== Get CVV")));
}

} // namespace
