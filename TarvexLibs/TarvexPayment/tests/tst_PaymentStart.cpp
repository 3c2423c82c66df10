// The first step of the pay chain: the reset of a run, the PIN pad's identity, the payment-type
// and currency rules and, for an incremental pre-authorisation or a capture, the original NSU
// and the pre-authorised transaction found locally and at the gateway.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/InitializeTransactionHandler.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using namespace std::chrono_literals;

// Every test gets a fresh database and fixture. The temporary program data is declared before the
// unit of work, so it is set up first and removed last.
class PaymentStart : public ::testing::Test
{
protected:
    // Each call makes a new step over the same device, gateway and database. Pauses and logger
    // reconfigurations are recorded, not carried out, so no time is lost waiting. The callbacks
    // hold this fixture's address, so a step must not outlive the test.
    InitializeTransactionHandler handler()
    {
        InitializeTransactionHandler step(f.device, f.gateway, unitOfWork);
        step.setSleepFunction([this](std::chrono::milliseconds pause) { slept.push_back(pause); });
        step.setLoggerReconfiguration([this] { ++reconfigurations; });
        return step;
    }

    // By default a credit sale of 1000 without an original NSU, which passes all the checks of
    // this step.
    static LibDataContracts::PayRequest request(PaymentType::CODE type = PaymentType::CREDIT,
                                                PayOperationTypeEnum::CODE operation = PayOperationTypeEnum::AUTHORIZATION,
                                                const QString &nsu = QString(), quint64 amount = 1000)
    {
        LibDataContracts::PayRequest pay;
        pay.paymentType = type;
        pay.operationType = operation;
        pay.originalNsu = nsu;
        pay.amount = amount;
        return pay;
    }

    // What the gateway answers for the original transaction. Its id and NSU are the ones storeRow
    // writes, so a stored row and this charge describe the same transaction.
    static GatewayDataContracts::ChargeResponse charge(ChargeStatus::CODE status, quint64 amount,
                                                       InstallmentType::CODE installmentType = InstallmentType::NONE,
                                                       quint8 installments = 0)
    {
        GatewayDataContracts::ChargeResponse answer;
        answer.success = true;
        answer.charge = std::make_shared<GatewayDataContracts::Charge>();
        answer.charge->id = QStringLiteral("6f1c7c5e-6c1d-4c5e-9a55-0d6f8f5e2b11");
        answer.charge->nsu = QStringLiteral("000000123");
        answer.charge->chargeStatus = status;
        answer.charge->transactions.amount = amount;
        answer.charge->transactions.installmentType = installmentType;
        answer.charge->transactions.installmentNumber = installments;
        answer.charge->transactions.paymentType = PaymentType::CREDIT;
        return answer;
    }

    // A stored row for NSU 000000123.
    void storeRow(OperationStatus::CODE operationStatus, ChargeStatus::CODE chargeStatus, quint64 amount = 1000)
    {
        Entities::Transaction row;
        row.setchargeNsu(QStringLiteral("000000123"));
        row.settransactionId(QStringLiteral("6f1c7c5e-6c1d-4c5e-9a55-0d6f8f5e2b11"));
        row.setoperationStatus(operationStatus);
        row.setchargeStatus(chargeStatus);
        row.setamount(amount);
        row.setinstallmentType(InstallmentType::MERCHANT);
        row.setinstallmentNumber(3);
        // ASSERT leaves this helper alone, not the test that called it; the failure is still
        // recorded.
        ASSERT_TRUE(unitOfWork.Transactions()->insert(row));
    }

    TemporaryProgramData programData;
    UnitOfWork unitOfWork;
    PayFixture f;
    std::vector<std::chrono::milliseconds> slept;
    int reconfigurations = 0;
};

TEST_F(PaymentStart, PaymentTypeAndCurrencyRules)
{
    struct Case
    {
        const char *name;
        PaymentType::CODE type;
        int currency;
        bool noProducts;
        // 0 stands for a run that throws nothing.
        int expectedCode;
        QString expectedDisplay;
    };
    // ASK_USER needs no product because the type is still open. The last two rows show that a
    // currency is looked for in every table: 32 is found in the second one, 978 in neither.
    const Case cases[] = {
        {"credit product exists", PaymentType::CREDIT, 986, false, 0, {}},
        {"ask-user passes without any product", PaymentType::ASK_USER, 986, true, 0, {}},
        {"no debit product", PaymentType::DEBIT, 986, true, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO DÉBITO NÃO PERMITIDO"))},
        {"no credit product", PaymentType::CREDIT, 986, true, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO CRÉDITO NÃO PERMITIDO"))},
        {"PIX without a PIX product", PaymentType::PIX, 986, false, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO PIX NÃO PERMITIDO"))},
        {"wallet without a wallet product", PaymentType::WALLET, 986, true, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO CARTEIRA NÃO PERMITIDO"))},
        {"voucher without a voucher product", PaymentType::VOUCHER, 986, true, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO VOUCHER NÃO PERMITIDO"))},
        {"currency of no table", PaymentType::CREDIT, 978, false, -1960, pinpad(QStringLiteral("   MOEDA NÃO      RECONHECIDA"))},
        {"currency of the second table only", PaymentType::CREDIT, 32, false, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture fixture;
        // A copy of the first table that differs in its first currency, so any other outcome would
        // be the same with one table or two.
        TmsDataContracts::AcquirerEmvTable second = fixture.table(0);
        second.currencies.front().code = CurrencyIsoCode::CODE(32);
        fixture.tables.emvTables.push_back(second);
        if (c.noProducts) {
            // Both tables have to be emptied, as a product left in either could still allow the
            // payment type.
            for (auto &table : fixture.tables.emvTables)
                table.products.clear();
        }
        LibDataContracts::PayRequest pay = request(c.type);
        pay.currency = c.currency;
        PayOperationTransactionData &data = fixture.start(pay);
        // This step keeps its real pause function. The device answers with a serial number the
        // first time, and in that case the step does not pause.
        InitializeTransactionHandler step(fixture.device, fixture.gateway, unitOfWork);
        const auto error = thrown<Exception>([&] { step.handleRequest(data); });
        EXPECT_EQ(error ? error->code : 0, c.expectedCode);
        if (error) {
            EXPECT_EQ(error->displayMessage(), c.expectedDisplay);
            EXPECT_EQ(error->description(), c.expectedCode == -1947
                                                ? QStringLiteral("Invalid payment type")
                                                : QStringLiteral("Pay request using invalid or unknown currency"));
        }
        // The status is announced before any rule is checked, so it is the first one even in the
        // runs that are refused.
        EXPECT_EQ(fixture.statuses.front(), TransactionStatus::STARTING_TRANSACTION);
    }
}

TEST_F(PaymentStart, TerminalInformationAskedTwiceStoredOnlyThen)
{
    const QString configKey = QStringLiteral("terminalInfo");
    // The device's usual answer without its serial number, which is what makes the step ask again.
    // Queued answers are used up first, one for each GIN command.
    GetTerminalInfoResponse blank = f.device->terminalInfo();
    blank.serialNumber.clear();

    // A first answer with a serial number: nothing stored, the logger left alone.
    PayOperationTransactionData &data = f.start(request());
    handler().handleRequest(data);
    EXPECT_EQ(f.device->count(QStringLiteral("GIN")), 1);
    ASSERT_TRUE(data.terminalInfo);
    EXPECT_EQ(data.terminalInfo->serialNumber, f.device->terminalInfo().serialNumber);
    EXPECT_TRUE(unitOfWork.configRepository()->value(configKey).isEmpty());
    EXPECT_EQ(reconfigurations, 0);

    // Empty twice: the second answer is taken whole, still nothing stored.
    f.device->commands.clear();
    f.device->queueTerminalInfo(blank);
    f.device->queueTerminalInfo(blank);
    handler().handleRequest(data);
    EXPECT_EQ(f.device->count(QStringLiteral("GIN")), 2);
    EXPECT_TRUE(data.terminalInfo->serialNumber.isEmpty());
    EXPECT_TRUE(unitOfWork.configRepository()->value(configKey).isEmpty());
    EXPECT_EQ(reconfigurations, 0);

    // Empty, then a serial number: stored and the logger reconfigured between two pauses.
    f.device->commands.clear();
    GetTerminalInfoResponse second = f.device->terminalInfo();
    second.serialNumber = QStringLiteral("SN-SECOND");
    f.device->queueTerminalInfo(blank);
    f.device->queueTerminalInfo(second);
    handler().handleRequest(data);
    EXPECT_EQ(f.device->count(QStringLiteral("GIN")), 2);
    EXPECT_EQ(data.terminalInfo->serialNumber, QStringLiteral("SN-SECOND"));
    // The whole answer is stored as JSON, not just the serial number, as the model shows.
    const nlohmann::json stored = nlohmann::json::parse(unitOfWork.configRepository()->value(configKey).toStdString());
    EXPECT_EQ(stored.at("serialNumber"), "SN-SECOND");
    EXPECT_EQ(stored.at("model"), second.model.toStdString());
    EXPECT_EQ(reconfigurations, 1);
    // The list covers all three runs, so exactly two entries also prove that the first two runs
    // did not pause.
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
}

TEST_F(PaymentStart, TerminalInformationRefusedThrowsItsStatus)
{
    GetTerminalInfoResponse refused = f.device->terminalInfo();
    refused.result = AbecsResult(AbecsResult::ST_TIMEOUT);
    f.device->queueTerminalInfo(refused);
    PayOperationTransactionData &data = f.start(request());
    // The device's status is passed on as the exception's code, and the refused answer is not kept
    // in the data.
    EXPECT_EQ(thrownCode([&] { handler().handleRequest(data); }), AbecsResult::ST_TIMEOUT);
    EXPECT_FALSE(data.terminalInfo);
}

TEST_F(PaymentStart, RestartKeepsOnlyWhatSurvivesARun)
{
    // The data is filled as an earlier attempt would leave it. Card data is cleared in part: the
    // number and the way of entry go, while the fallback flags stay, because the next attempt
    // still needs to know which ways of reading have failed.
    PayOperationTransactionData &data = f.start(request());
    data.cardData.pan = QString::fromLatin1(TestCards::visa);
    data.cardData.cardEntryType = EntryType::EMV;
    data.cardData.typedFallback = true;
    data.cardData.contactlessFallback = true;
    data.cardData.fallback = true;
    // Three different counts, so that a swap between the counters would be noticed.
    data.contactlessReads = 2;
    data.magneticStripeReads = 3;
    data.chipReads = 1;
    data.prePaymentData.insert(QStringLiteral("cliente"), QStringLiteral("42"));
    data.candidates.append(f.candidate(QStringLiteral("VISA CREDITO")));
    data.getCardResponse = std::make_unique<GetCardResponse>();
    data.checkEventResponse = std::make_unique<CheckEventResponse>();
    // A row left from the earlier attempt must go, or this run would carry on with a transaction
    // that is not its own.
    data.transaction = std::make_shared<Entities::Transaction>();
    data.errors.push_back(Models::Error(-1956, QStringLiteral("earlier attempt")));

    handler().handleRequest(data);

    EXPECT_TRUE(data.cardData.typedFallback);
    EXPECT_TRUE(data.cardData.contactlessFallback);
    EXPECT_TRUE(data.cardData.fallback);
    EXPECT_EQ(data.contactlessReads, 2);
    EXPECT_EQ(data.magneticStripeReads, 3);
    EXPECT_EQ(data.chipReads, 1);
    EXPECT_EQ(data.prePaymentData.value(QStringLiteral("cliente")), QStringLiteral("42"));
    EXPECT_EQ(data.errors.size(), 1u);
    EXPECT_TRUE(data.cardData.pan.isEmpty());
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::NONE);
    EXPECT_TRUE(data.candidates.isEmpty());
    EXPECT_FALSE(data.getCardResponse);
    EXPECT_FALSE(data.checkEventResponse);
    EXPECT_FALSE(data.transaction);
    ASSERT_TRUE(data.terminalInfo); // read again by this run
}

TEST_F(PaymentStart, OriginalNsuPaddedOrRefusedBeforeAnyLookup)
{
    struct Case
    {
        const char *nsu;
        const char *expected; // nullptr: refused
    };
    // Shorter numbers are filled with zeros on the left up to nine digits, so 123 gets six of
    // them. Signs, blanks, hexadecimal and an empty text are refused, although a lenient number
    // parser would take some of them.
    const Case cases[] = {
        {"123", "000000123"},       {"1", "000000001"},  {"123456789", "123456789"}, {"000000123", "000000123"},
        {"1234567890", nullptr},    {"12a", nullptr},    {"-12", nullptr},           {"+12", nullptr},
        {" 12", nullptr},           {"12 ", nullptr},    {"", nullptr},              {"0x1F", nullptr},
        {"１２３", nullptr}, // full-width digits are no digits here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nsu);
        PayFixture fixture;
        // The gateway is ready to answer in every case and 1000 is well below 5000, so a refusal
        // can come from the NSU alone.
        fixture.gateway->chargeById.answer(charge(ChargeStatus::PRE_AUTHORIZED, 5000));
        PayOperationTransactionData &data = fixture.start(request(
            PaymentType::CREDIT, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, QString::fromUtf8(c.nsu)));
        InitializeTransactionHandler step(fixture.device, fixture.gateway, unitOfWork);
        const auto error = thrown<Exception>([&] { step.handleRequest(data); });
        if (c.expected) {
            EXPECT_FALSE(error);
            // The padded form replaces the one in the request, and the same text is used to ask
            // the gateway.
            EXPECT_EQ(data.payRequest.originalNsu, QString::fromLatin1(c.expected));
            EXPECT_EQ(fixture.gateway->chargeIds, QStringList{QString::fromLatin1(c.expected)});
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, -1968);
            EXPECT_EQ(error->description(), QStringLiteral("Invalid originalNsu: 1 to 9 digits expected"));
            // The refusal comes before anything is sent or shown, so a bad NSU costs no request
            // and no message on the PIN pad.
            EXPECT_TRUE(fixture.gateway->calls.isEmpty());
            EXPECT_TRUE(fixture.device->displays.empty());
        }
    }
}

TEST_F(PaymentStart, NsuOfASaleIsNotLookedUp)
{
    // A new pre-authorisation has no original to find, so its empty NSU is accepted here, though a
    // capture with an empty one is refused.
    PayOperationTransactionData &data = f.start(request(PaymentType::CREDIT, PayOperationTypeEnum::PRE_AUTHORIZATION));
    handler().handleRequest(data);
    EXPECT_TRUE(f.gateway->calls.isEmpty());
    EXPECT_FALSE(data.transaction);
}

TEST_F(PaymentStart, CaptureAgainstThePreAuthorisation)
{
    struct Case
    {
        const char *name;
        // Empty when this machine has no row of the original; otherwise the row's operation status
        // and charge status.
        std::optional<std::pair<OperationStatus::CODE, ChargeStatus::CODE>> stored;
        std::optional<ChargeStatus::CODE> atGateway; // none: the gateway has no charge
        quint64 captureAmount;
        int expectedCode;
        QString expectedDescription;
        bool gatewayAsked;
    };
    // The limit is inclusive: 1000 of 1000 passes and 1001 does not. A processed row that is no
    // longer pre-authorised refuses at once without asking the gateway, whereas a pending row does
    // not decide and the gateway does.
    const Case cases[] = {
        {"exactly the pre-authorised amount", {}, ChargeStatus::PRE_AUTHORIZED, 1000, 0, {}, true},
        {"one cent more", {}, ChargeStatus::PRE_AUTHORIZED, 1001, -1946,
         QStringLiteral("O valor máximo de captura dessa transação é: 1000"), true},
        {"unknown at the gateway", {}, std::nullopt, 1000, -1987, QStringLiteral("Transação '000000123' não encontrada."),
         true},
        {"pre-authorised locally, no longer at the gateway",
         std::make_pair(OperationStatus::PROCESSED, ChargeStatus::PRE_AUTHORIZED), ChargeStatus::AUTHORIZED, 1000, -1968,
         QStringLiteral("Transação '6f1c7c5e-6c1d-4c5e-9a55-0d6f8f5e2b11' não pode ser confirmada ou incrementada."),
         true},
        {"already captured locally", std::make_pair(OperationStatus::PROCESSED, ChargeStatus::AUTHORIZED),
         ChargeStatus::PRE_AUTHORIZED, 1000, -1968,
         QStringLiteral("Transação '6f1c7c5e-6c1d-4c5e-9a55-0d6f8f5e2b11' não pode ser confirmada ou incrementada."),
         false},
        {"pending row: only the gateway's state counts", std::make_pair(OperationStatus::PENDING, ChargeStatus::UNDEFINED),
         ChargeStatus::PRE_AUTHORIZED, 1000, 0, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one NSU, so each needs its own database; a row from an earlier case
        // would otherwise be found by the next.
        TemporaryProgramData freshDatabase;
        UnitOfWork database;
        PayFixture fixture;
        if (c.stored) {
            Entities::Transaction row;
            row.setchargeNsu(QStringLiteral("000000123"));
            row.settransactionId(QStringLiteral("6f1c7c5e-6c1d-4c5e-9a55-0d6f8f5e2b11"));
            row.setoperationStatus(c.stored->first);
            row.setchargeStatus(c.stored->second);
            row.setamount(1000);
            ASSERT_TRUE(database.Transactions()->insert(row));
        }
        // With no answer prepared, the gateway has no charge to give, which is the unknown
        // transaction of the third case.
        if (c.atGateway)
            fixture.gateway->chargeById.answer(charge(*c.atGateway, 1000));
        PayOperationTransactionData &data = fixture.start(
            request(PaymentType::CREDIT, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, QStringLiteral("123"),
                    c.captureAmount));
        InitializeTransactionHandler step(fixture.device, fixture.gateway, database);
        const auto error = thrown<Exception>([&] { step.handleRequest(data); });
        EXPECT_EQ(error ? error->code : 0, c.expectedCode);
        if (error)
            EXPECT_EQ(error->description(), c.expectedDescription);
        EXPECT_EQ(!fixture.gateway->calls.isEmpty(), c.gatewayAsked);
        // The flag tells whether the original was found locally, and it is set even when the
        // capture is then refused.
        EXPECT_EQ(data.originalTransactionStored, c.stored.has_value());
        if (c.gatewayAsked) {
            ASSERT_FALSE(fixture.device->displays.empty());
            EXPECT_EQ(fixture.device->displays.back().text, QStringLiteral("BUSCANDO TRANSAÇÃO..."));
            EXPECT_EQ(fixture.device->displays.back().waitMs, 0);
        }
        if (c.expectedCode == 0) {
            ASSERT_TRUE(data.transaction);
            // In the pending case the row was stored as UNDEFINED, so this value can have come
            // from the gateway alone.
            EXPECT_EQ(data.transaction->getchargeStatus(), ChargeStatus::PRE_AUTHORIZED); // refreshed
            EXPECT_EQ(data.transaction->getamount(), 1000u);
        } else {
            // After a refusal no transaction is left in the data, so a later step cannot take the
            // original for a usable one.
            EXPECT_FALSE(data.transaction);
        }
    }
}

TEST_F(PaymentStart, IncrementalTakesOrChecksTheInstallmentPlan)
{
    struct Case
    {
        const char *name;
        InstallmentType::CODE requestType;
        quint8 requestNumber;
        InstallmentType::CODE rowType;
        quint8 rowNumber;
        int expectedCode;
        QString expectedDescription;
        // The plan the request must hold afterwards. It is given for the refused cases too, where
        // the request's own plan has to stay untouched.
        InstallmentType::CODE expectedType;
        quint8 expectedNumber;
    };
    // An undefined type takes both type and number from the original, and a number of 0 takes the
    // number alone. Otherwise both must match, except that an original without installments does
    // not restrict the number: 5 against 0 passes.
    const Case cases[] = {
        {"undefined plan taken whole", InstallmentType::UNDEFINED, 0, InstallmentType::MERCHANT, 3, 0, {},
         InstallmentType::MERCHANT, 3},
        {"same plan", InstallmentType::MERCHANT, 3, InstallmentType::MERCHANT, 3, 0, {}, InstallmentType::MERCHANT, 3},
        {"number 0 taken from the original", InstallmentType::MERCHANT, 0, InstallmentType::MERCHANT, 4, 0, {},
         InstallmentType::MERCHANT, 4},
        {"other number", InstallmentType::MERCHANT, 4, InstallmentType::MERCHANT, 3, -1980,
         QStringLiteral("O número de parcelas deve ser o mesmo da transação original."), InstallmentType::MERCHANT, 4},
        {"other type", InstallmentType::ISSUER, 3, InstallmentType::MERCHANT, 3, -1980,
         QStringLiteral("O tipo de parcelamento deve ser o mesmo da transação original."), InstallmentType::ISSUER, 3},
        {"original without installments: any number", InstallmentType::NONE, 5, InstallmentType::NONE, 0, 0, {},
         InstallmentType::NONE, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PayFixture fixture;
        // No row is stored in this test, so the original's plan comes from the gateway's charge.
        fixture.gateway->chargeById.answer(charge(ChargeStatus::PRE_AUTHORIZED, 1000, c.rowType, c.rowNumber));
        LibDataContracts::PayRequest pay =
            request(PaymentType::CREDIT, PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, QStringLiteral("123"), 500);
        pay.installmentType = c.requestType;
        pay.installmentNumber = c.requestNumber;
        PayOperationTransactionData &data = fixture.start(pay);
        InitializeTransactionHandler step(fixture.device, fixture.gateway, unitOfWork);
        const auto error = thrown<Exception>([&] { step.handleRequest(data); });
        EXPECT_EQ(error ? error->code : 0, c.expectedCode);
        if (error) {
            EXPECT_EQ(error->description(), c.expectedDescription);
            // Both refusals show the same text on the PIN pad; just the description tells the
            // number from the type.
            EXPECT_EQ(error->displayMessage(), pinpad(QStringLiteral(" TIPO PAGAMENTO  NÃO PERMITIDO")));
        }
        EXPECT_EQ(data.payRequest.installmentType, c.expectedType);
        EXPECT_EQ(data.payRequest.installmentNumber, c.expectedNumber);
    }
}

TEST_F(PaymentStart, StoredOriginalRowFoundByPaddedNsu)
{
    // The row is stored under the nine-digit NSU while the request says 123, so it is found only
    // if the padding comes before the search.
    storeRow(OperationStatus::PROCESSED, ChargeStatus::PRE_AUTHORIZED, 2000);
    f.gateway->chargeById.answer(charge(ChargeStatus::PRE_AUTHORIZED, 2000, InstallmentType::MERCHANT, 3));
    PayOperationTransactionData &data = f.start(
        request(PaymentType::CREDIT, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, QStringLiteral("123"), 2000));
    handler().handleRequest(data);
    EXPECT_TRUE(data.originalTransactionStored);
    ASSERT_TRUE(data.transaction);
    // An id other than 0 shows that this is the row from the database, and not one newly built
    // from the gateway's charge.
    EXPECT_NE(data.transaction->getId(), 0u);
    EXPECT_EQ(data.transaction->getchargeNsu(), QStringLiteral("000000123"));
}

} // namespace
