// The state objects of the pay and cancel chains: what a restart keeps, the first-candidate
// accessors, currency search, and the public answer of a cancellation.

#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Errors/Exception.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Entries that share a code are told apart by label in the lookup tests, so give each BRL entry
// its own label when adding more.
TmsDataContracts::Currency currency(CurrencyIsoCode::CODE code, const char *label)
{
    TmsDataContracts::Currency c;
    c.code = code;
    c.label = QString::fromLatin1(label);
    c.isDefault = false;
    return c;
}

// Builds a product with a single range. The bounds are ten-digit numbers, so a card number is
// matched by its leading ten digits: 4111111111111111 counts as 4111111111 and falls between
// 4000000000 and 4999999999. The special flag defaults to false, and setting it lets a test show
// that such a range is passed over.
TmsDataContracts::Product product(const char *label, PaymentType::CODE type, quint64 begin, quint64 end,
                                  bool special = false)
{
    TmsDataContracts::Product p;
    p.label = QString::fromLatin1(label);
    p.paymentType = type;
    TmsDataContracts::BinRange range;
    range.begin = begin;
    range.end = end;
    range.isSpecial = special;
    p.ranges = {range};
    return p;
}

// Two acquirer tables, the second with a currency the first lacks.
TmsDataContracts::EmvTablesResponse twoTables()
{
    TmsDataContracts::EmvTablesResponse tables;
    TmsDataContracts::AcquirerEmvTable stone;
    stone.acquirer = AcquirerEnum::STONE;
    stone.currencies = {currency(CurrencyIsoCode::BRL, "REAL")};
    stone.products = {product("Visa Crédito", PaymentType::CREDIT, 4000000000, 4999999999)};
    // The second table gets no products, so tests that need one take it from the first table, and
    // products.front() must not be used on this one.
    TmsDataContracts::AcquirerEmvTable simulator;
    simulator.acquirer = AcquirerEnum::SIMULATOR;
    // USD comes first here and is absent from the first table, so finding it proves the search
    // goes past that table. The BRL label differs from the first table's, which shows which of the
    // two answered.
    simulator.currencies = {currency(CurrencyIsoCode::USD, "DOLAR"), currency(CurrencyIsoCode::BRL, "REAL 2")};
    tables.emvTables = {stone, simulator};
    return tables;
}

// Holds a pay state together with everything it points to. The declaration order matters: members
// are built from top to bottom, the request refers to the tables and the merchant, and the state
// refers to the request. The two lists stand before the state because its callbacks append to
// them. Moving data higher would leave it built on members that do not exist yet.
class PayTransactionDataTest : public ::testing::Test
{
protected:
    TmsDataContracts::EmvTablesResponse tables = twoTables();
    TmsDataContracts::Merchant merchant;
    PayOperationRequest request{LibDataContracts::PayRequest(), tables, merchant};
    QList<TransactionStatus::CODE> reported;
    QList<bool> approvals;
    // The callbacks capture the fixture and record what they are given, so a test can check both
    // the values passed and how many times each function ran.
    PayOperationTransactionData data{request,
                                     [this](TransactionStatus::CODE status) { reported << status; },
                                     [this](bool approved) { approvals << approved; }};
};

// Compares addresses, not contents: the state must refer to the caller's request, tables and
// merchant rather than to copies. Candidates later hold pointers into those same tables.
TEST_F(PayTransactionDataTest, StartsAsTheConstructorDescribes)
{
    EXPECT_EQ(&data.payRequest, &request);
    EXPECT_EQ(&data.emvTables, &tables);
    EXPECT_EQ(&data.merchant, &merchant);
    EXPECT_FALSE(data.success);
    EXPECT_TRUE(data.errors.empty());
    EXPECT_EQ(data.status(), TransactionStatus::UNDEFINED);
    // The PIN counts as online until something says otherwise, so this flag starts as true while
    // the other PIN flags start as false. A reset has to bring it back to true, not to false.
    EXPECT_TRUE(data.pinOnline);
    EXPECT_EQ(data.cardData.applicationType, PaymentType::ASK_USER);
}

// Gives the members values that differ from their starting ones, resets once, then checks the
// cleared and the kept group. A value left at its default would pass in both groups and prove
// nothing, so a new member needs a distinct value here and an expectation below.
TEST_F(PayTransactionDataTest, ResetClearsTheAttemptAndKeepsWhatARestartNeeds)
{
    const TmsDataContracts::AcquirerEmvTable &table = tables.emvTables.front();
    data.errors.push_back(Models::Error(-1982, QStringLiteral("first attempt")));
    data.traceKey = QStringLiteral("trace");
    data.automobileData = std::make_shared<GatewayDataContracts::AutomobileData>();
    data.prePaymentData.insert(QStringLiteral("placa"), QStringLiteral("ABC1234"));
    // The pointers lead into the fixture's tables, which outlive the state. Setting and AID stay
    // null because the reset is expected to drop the whole candidate without looking inside it.
    data.candidates << PaymentCurrentSelectionData{&table, nullptr, &table.products.front(),
                                                   &table.products.front().ranges.front(), nullptr};
    data.cardData.cardEntryType = EntryType::EMV;
    data.cardData.pan = QStringLiteral("4111111111111111");
    // The fallback flags live in the same cardData as the card number, yet they must survive while
    // the number and entry type are wiped. Replacing cardData with a fresh object during a reset
    // would therefore lose them.
    data.cardData.typedFallback = true;
    data.cardData.contactlessFallback = true;
    data.cardData.fallback = true;
    // The three counters get different values, 1, 2 and 3, so that mixing them up would show as
    // well as clearing them.
    data.contactlessReads = 1;
    data.magneticStripeReads = 2;
    data.chipReads = 3;
    data.setStatus(TransactionStatus::GETTING_PIN);
    data.terminalInfo = std::make_unique<GetTerminalInfoResponse>();
    data.checkEventResponse = std::make_unique<CheckEventResponse>();
    // The request for the card is kept by a reset while the response set on the next line is
    // dropped, so the two must not be treated as a pair.
    data.getCardRequest = std::make_unique<GetCardRequest>();
    data.getCardResponse = std::make_unique<GetCardResponse>();
    data.goOnChipResponse = std::make_unique<GoOnChipResponse>();
    data.getPinResponse = std::make_unique<GetPinResponse>();
    data.finishChipResponse = std::make_unique<FinishChipResponse>();
    data.referral = std::make_unique<GatewayDataContracts::Referral>();
    data.charge = std::make_shared<GatewayDataContracts::Charge>();
    data.transaction = std::make_shared<Entities::Transaction>();
    data.originalTransactionStored = true;
    data.incremented = true;
    data.captured = true;
    data.dataEncryptionType = EncryptionKeyTypeEnum::DUKPT_TDES;
    data.encryptedData.insert(QStringLiteral("track2"), QStringLiteral("ENC"));
    data.goOnline = data.deniedOffline = data.pinVerifiedOffline = data.pinBlocked = data.signatureRequired = true;
    // False is the unusual value for this flag, which is why it is left out of the chained
    // assignment above.
    data.pinOnline = false;
    data.offlinePinErrors = 2;
    data.ksn = QStringLiteral("FFFF9876543210E00001");
    data.pinBlock = QStringLiteral("0123456789ABCDEF");
    data.pinEncryptionType = EncryptionKeyTypeEnum::DUKPT_TDES;
    data.reversionReason = ReversionReason::FNC_DENIAL;
    data.reversalChargeId = QStringLiteral("ch-1");

    data.resetToInitialState();

    // Cleared.
    EXPECT_FALSE(data.automobileData);
    EXPECT_TRUE(data.candidates.isEmpty());
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::NONE);
    EXPECT_TRUE(data.cardData.pan.isEmpty());
    EXPECT_FALSE(data.terminalInfo);
    EXPECT_FALSE(data.checkEventResponse);
    EXPECT_FALSE(data.getCardResponse);
    EXPECT_FALSE(data.goOnChipResponse);
    EXPECT_FALSE(data.getPinResponse);
    EXPECT_FALSE(data.finishChipResponse);
    EXPECT_FALSE(data.charge);
    EXPECT_FALSE(data.transaction);
    EXPECT_EQ(data.dataEncryptionType, EncryptionKeyTypeEnum::UNDEFINED);
    EXPECT_TRUE(data.encryptedData.isEmpty());
    // One expectation covers five flags: the expression is true as soon as a single one of them is
    // still set, though the failure will not say which.
    EXPECT_FALSE(data.goOnline || data.deniedOffline || data.pinVerifiedOffline || data.pinBlocked
                 || data.signatureRequired);
    EXPECT_TRUE(data.pinOnline);
    EXPECT_EQ(data.offlinePinErrors, 0);
    EXPECT_TRUE(data.ksn.isEmpty());
    EXPECT_TRUE(data.pinBlock.isEmpty());
    EXPECT_EQ(data.pinEncryptionType, EncryptionKeyTypeEnum::UNDEFINED);

    // Kept.
    ASSERT_EQ(data.errors.size(), 1u);
    // Errors of the first attempt stay in the list, so a restarted payment can still report them
    // next to later ones.
    EXPECT_EQ(data.errors.front().errorCode, -1982);
    EXPECT_EQ(data.traceKey, QStringLiteral("trace"));
    EXPECT_EQ(data.prePaymentData.value(QStringLiteral("placa")), QStringLiteral("ABC1234"));
    EXPECT_TRUE(data.cardData.typedFallback);
    EXPECT_TRUE(data.cardData.contactlessFallback);
    EXPECT_TRUE(data.cardData.fallback);
    EXPECT_EQ(data.contactlessReads, 1);
    EXPECT_EQ(data.magneticStripeReads, 2);
    EXPECT_EQ(data.chipReads, 3);
    // The reset leaves the last status alone instead of going back to UNDEFINED; a restart that
    // wants another status has to set it.
    EXPECT_EQ(data.status(), TransactionStatus::GETTING_PIN);
    EXPECT_TRUE(data.getCardRequest);
    EXPECT_TRUE(data.referral);
    EXPECT_TRUE(data.originalTransactionStored);
    EXPECT_TRUE(data.incremented);
    EXPECT_TRUE(data.captured);
    EXPECT_EQ(data.reversionReason, ReversionReason::FNC_DENIAL);
    EXPECT_EQ(data.reversalChargeId, QStringLiteral("ch-1"));
    // Both callbacks must outlast the reset, otherwise the restarted attempt would run without
    // telling the caller about its status or approval.
    EXPECT_TRUE(data.statusFunction);
    EXPECT_TRUE(data.approvalFunction);
    EXPECT_EQ(&data.payRequest, &request);
}

// setStatus does two things, storing the value and passing it on, and the two halves are checked
// separately by emptying the callbacks midway.
TEST_F(PayTransactionDataTest, StatusAndApprovalGoThroughTheFunctionsWhenSet)
{
    data.setStatus(TransactionStatus::CHECK_CARD_EVENT);
    data.setApproved(true);
    EXPECT_EQ(reported, QList<TransactionStatus::CODE>({TransactionStatus::CHECK_CARD_EVENT}));
    EXPECT_EQ(approvals, QList<bool>({true}));

    data.statusFunction = {};
    data.approvalFunction = {};
    data.setStatus(TransactionStatus::PROCESSING_ONLINE);
    data.setApproved(false);
    // The new status is stored although nobody was told about it. The list sizes below stay at 1,
    // so neither emptied callback was reached and the calls still returned normally.
    EXPECT_EQ(data.status(), TransactionStatus::PROCESSING_ONLINE);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(approvals.size(), 1);
}

// Two routes lead to a chip. A chip or contactless chip entry decides by itself, even with service
// code 101. For a magnetic stripe the first digit of the service code decides: 2 and 6 mean a
// chip, so 201 and 601 give true and 101 gives false. An empty code must give false without
// reading a first digit.
TEST_F(PayTransactionDataTest, CardHasChipByEntryOrServiceCode)
{
    struct Case
    {
        EntryType::CODE entry;
        const char *serviceCode;
        bool chip;
    };
    const Case cases[] = {
        {EntryType::EMV, "101", true},
        {EntryType::CONTACTLESS_EMV, "101", true},
        {EntryType::MAGNETIC_STRIPE, "601", true},
        {EntryType::MAGNETIC_STRIPE, "201", true},
        {EntryType::MAGNETIC_STRIPE, "101", false},
        {EntryType::CONTACTLESS_MAGNETIC_STRIPE, "", false},
        {EntryType::TYPED, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << c.serviceCode);
        // The same state serves each row, so both inputs are overwritten on every pass and nothing
        // carries over from the row before.
        data.cardData.cardEntryType = c.entry;
        data.cardData.serviceCode = QString::fromLatin1(c.serviceCode);
        EXPECT_EQ(data.cardHasChip(), c.chip);
    }
}

TEST_F(PayTransactionDataTest, FindCurrencySearchesEveryTableInOrder)
{
    const auto usd = data.find_currency(CurrencyIsoCode::USD);
    // A fatal check, because the next line dereferences the result; a currency found nowhere, such
    // as EUR below, gives an empty one.
    ASSERT_TRUE(usd);
    EXPECT_EQ(usd->label, QStringLiteral("DOLAR"));
    // Both tables list BRL: the first table's wins.
    const auto brl = data.find_currency(CurrencyIsoCode::BRL);
    ASSERT_TRUE(brl);
    EXPECT_EQ(brl->label, QStringLiteral("REAL"));
    EXPECT_FALSE(data.find_currency(CurrencyIsoCode::EUR));
}

// With several candidates left, the accessors still answer from the first one but log a warning
// with the count. Once a single candidate remains, they answer silently.
TEST_F(PayTransactionDataTest, CurrentAccessorsReadTheFirstCandidateAndWarnWhenSeveralRemain)
{
    const TmsDataContracts::AcquirerEmvTable &stone = tables.emvTables[0];
    const TmsDataContracts::AcquirerEmvTable &simulator = tables.emvTables[1];
    const TmsDataContracts::AcquirerSetting setting{AcquirerEnum::STONE, QStringLiteral("m-1"), true};
    const TmsDataContracts::Aid aid;
    const TmsDataContracts::Product &visa = stone.products.front();
    // Only the first candidate has a setting and an AID, so after it is removed the test asks just
    // for the table, which the second one does have.
    data.candidates << PaymentCurrentSelectionData{&stone, &setting, &visa, &visa.ranges.front(), &aid}
                    << PaymentCurrentSelectionData{&simulator, nullptr, &visa, &visa.ranges.front(), nullptr};

    test::LogCapture log;
    EXPECT_EQ(&data.currentAcquirerEmvTable(), &stone);
    EXPECT_EQ(&data.currentAcquirerSettings(), &setting);
    EXPECT_EQ(&data.currentProduct(), &visa);
    EXPECT_EQ(&data.currentBinRange(), &visa.ranges.front());
    EXPECT_EQ(&data.currentAid(), &aid);
    // Five accessor calls with two candidates give five warnings, one per call, and the number in
    // the text is the size of the list.
    EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("currentSelection 2")).size(), 5);

    data.candidates.removeFirst();
    EXPECT_EQ(&data.currentAcquirerEmvTable(), &simulator);
    // This count is not filtered by text, so a total still at 5 shows that the call with one
    // candidate added no warning of any kind.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 5);
}

// Two ways of lacking an item end in the same error code: no candidate at all, and a candidate
// whose pointer is null. The accessors return references, so they must throw before a null pointer
// is dereferenced.
TEST_F(PayTransactionDataTest, CurrentAccessorsWithoutTheItemThrowTheSystemError)
{
    auto expectMissing = [](const std::function<void()> &call, const char *mentions) {
        try {
            call();
            // Records the failure without leaving the lambda, so the remaining calls are still
            // tried. Reaching this line means the accessor returned something it did not have.
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.code, -2000);
            EXPECT_TRUE(e.description().contains(QLatin1String(mentions))) << e.description().toStdString();
        }
    };
    expectMissing([this] { data.currentProduct(); }, "currentSelection is empty");
    expectMissing([this] { data.currentAcquirerEmvTable(); }, "currentSelection is empty");

    const TmsDataContracts::AcquirerEmvTable &stone = tables.emvTables[0];
    const TmsDataContracts::Product &visa = stone.products.front();
    // This candidate has a table, product and range but a null setting and AID. The two missing
    // parts throw with a text naming them, while the product remains readable.
    data.candidates << PaymentCurrentSelectionData{&stone, nullptr, &visa, &visa.ranges.front(), nullptr};
    expectMissing([this] { data.currentAcquirerSettings(); }, "acquirer setting");
    expectMissing([this] { data.currentAid(); }, "AID");
    EXPECT_EQ(&data.currentProduct(), &visa);
}

// ---- Cancellation ----

class CancelTransactionDataTest : public ::testing::Test
{
protected:
    TmsDataContracts::EmvTablesResponse tables = twoTables();
    TmsDataContracts::Merchant merchant;
    LibDataContracts::CancelRequest request;
    QList<CancelationStatus::CODE> reported;

    // The state is built on demand, not as a member, so that a test can fill in the request first.
    // Its callback captures the fixture, so the returned object must not outlive it.
    std::unique_ptr<CancelOperationTransactionData> make()
    {
        return std::make_unique<CancelOperationTransactionData>(
            request, tables, merchant, [this](CancelationStatus::CODE status) { reported << status; });
    }
};

TEST_F(CancelTransactionDataTest, StartsFromTheRequestAndReportsStatus)
{
    request.transaction = std::make_shared<Entities::Transaction>();
    auto data = make();
    // Compares the pointers: the state shares the row given in the request and does not work on a
    // copy.
    EXPECT_EQ(data->transaction, request.transaction);
    EXPECT_TRUE(data->cardRequired());
    EXPECT_FALSE(data->getProduct());
    EXPECT_FALSE(data->success);
    data->setStatus(CancelationStatus::VALIDATING_NSU);
    EXPECT_EQ(reported, QList<CancelationStatus::CODE>({CancelationStatus::VALIDATING_NSU}));

    request.isReversal = true;
    // A second state is built after the flag changes, so the answer belongs to a state that
    // started as a reversal, which can go ahead without the card.
    EXPECT_FALSE(make()->cardRequired());

    data->statusFunction = {};
    data->setStatus(CancelationStatus::FINISHED);
    EXPECT_EQ(reported.size(), 1);
}

// With no response set, toResult builds an answer from the state's errors, trace key and HTTP-like
// status code and leaves the rest at defaults. It has to work without a row, card or charge, since
// none of them exists yet.
TEST_F(CancelTransactionDataTest, ResultAfterAnEarlyFailureCarriesOnlyTheErrors)
{
    auto data = make();
    data->errors.push_back(Models::Error(Exception(Exception::CODE(-1987), QStringLiteral("not found"))));
    data->traceKey = QStringLiteral("t-1");
    data->statusCode = 404;

    const LibDataContracts::CancelResponse result = data->toResult();
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors.front().errorCode, -1987);
    EXPECT_EQ(result.traceKey, QStringLiteral("t-1"));
    EXPECT_EQ(result.statusCode, 404);
    EXPECT_FALSE(result.canceled);
    EXPECT_FALSE(result.charge);
    EXPECT_EQ(result.acquirer, AcquirerEnum::UNDEFINED);
    EXPECT_EQ(result.entryType, EntryType::NONE);
    EXPECT_EQ(result.status, TransactionStatus::UNDEFINED);
}

// Once a response is set, toResult starts from it and then overrides two fields: the acquirer, if
// there is a row, and the entry type from the card data. The errors come from the response, so the
// one added to the state does not appear.
TEST_F(CancelTransactionDataTest, ResultTakesTheAcquirerFromTheRowAndTheEntryFromTheCard)
{
    auto data = make();
    data->response = std::make_unique<LibDataContracts::CancelResponse>();
    data->response->success = true;
    data->response->canceled = true;
    data->response->acquirer = AcquirerEnum::PAGSEGURO;
    data->response->status = TransactionStatus::FINISHED;
    data->response->charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    data->errors.push_back(Models::Error(-1, QStringLiteral("not copied: the answer holds its own")));

    // Without a row the finalize answer's acquirer stays.
    EXPECT_EQ(data->toResult().acquirer, AcquirerEnum::PAGSEGURO);

    struct Case
    {
        const char *word;
        AcquirerEnum::CODE acquirer;
    };
    // The stored word must match exactly, including case: "Stone" is known and "stone" is not. An
    // unknown or empty word gives UNDEFINED and does not fall back to the PAGSEGURO of the
    // response, so the row wins even when it cannot be read.
    const Case cases[] = {
        {"Stone", AcquirerEnum::STONE},
        {"DaderaruRiz", AcquirerEnum::VEVUVOZI_TEF},
        {"Simulator", AcquirerEnum::SIMULATOR},
        {"stone", AcquirerEnum::UNDEFINED},
        {"Unknown", AcquirerEnum::UNDEFINED},
        {"", AcquirerEnum::UNDEFINED},
    };
    data->transaction = std::make_shared<Entities::Transaction>();
    data->cardData = std::make_unique<Models::CardData>();
    data->cardData->cardEntryType = EntryType::CONTACTLESS_EMV;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        data->transaction->setacquirerName(QString::fromLatin1(c.word));
        const LibDataContracts::CancelResponse result = data->toResult();
        EXPECT_EQ(result.acquirer, c.acquirer);
        EXPECT_TRUE(result.success);
        EXPECT_TRUE(result.canceled);
        EXPECT_TRUE(result.errors.empty());
        EXPECT_EQ(result.charge, data->response->charge);
        EXPECT_EQ(result.status, TransactionStatus::FINISHED);
        EXPECT_EQ(result.entryType, EntryType::CONTACTLESS_EMV);
    }
}

// For a credit row and leading digits 4111111111, "Debito" fails on type and "Especial" on its
// special range. "Credito 1" matches, as the digits lie between 4111000000 and 4111999999.
// "Credito 2" would match too but comes later, so the order of the table decides.
TEST_F(CancelTransactionDataTest, SetProductTakesTheFirstProductOfTheRowsTypeHoldingTheBin)
{
    TmsDataContracts::AcquirerEmvTable table;
    table.products = {
        product("Debito", PaymentType::DEBIT, 4000000000, 4999999999),
        product("Especial", PaymentType::CREDIT, 4000000000, 4999999999, true),
        product("Credito 1", PaymentType::CREDIT, 4111000000, 4111999999),
        product("Credito 2", PaymentType::CREDIT, 4000000000, 4999999999),
    };
    auto data = make();
    // The state keeps a plain pointer to this local table, so the table is declared before the
    // state and is destroyed after it.
    data->acquirerEmvTable = &table;
    data->transaction = std::make_shared<Entities::Transaction>();
    data->transaction->setpaymentType(PaymentType::CREDIT);
    data->cardData = std::make_unique<Models::CardData>();
    data->cardData->pan = QStringLiteral("4111111111111111");

    data->setProduct();
    ASSERT_TRUE(data->getProduct());
    EXPECT_EQ(data->getProduct()->label, QStringLiteral("Credito 1"));

    data->transaction->setpaymentType(PaymentType::DEBIT);
    data->setProduct();
    EXPECT_EQ(data->getProduct()->label, QStringLiteral("Debito"));

    // 5111111111 lies above the highest bound, 4999999999, so no product fits. This is reported
    // with its own code and an empty description, unlike missing data below.
    data->cardData->pan = QStringLiteral("5111111111111111");
    try {
        data->setProduct();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.code, -1965);
        EXPECT_TRUE(e.descriptionText.isEmpty());
    }

    // Without card data there is no number to look up. That is a system error, -2000, and must be
    // noticed before the card data is read.
    data->cardData.reset();
    try {
        data->setProduct();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.code, -2000);
    }
}

} // namespace
