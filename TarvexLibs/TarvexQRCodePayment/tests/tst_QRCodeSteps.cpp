// The steps of the QR chains, one at a time, over a scripted gateway, recording host callbacks
// and a private database: preparing, creating and cancelling the charge, and following it.

#include "QRCodeTestSupport.h"

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelOperationTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeInitTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodePayTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeStatusOperationTransactionHandler.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QEventLoop>
#include <QTimer>

#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::test::qr;
using PollingEnd = QRCodeOperationTransactionData::PollingEnd;

namespace {

// The code and description of the Exception or AbecsResult that `action` throws.
std::optional<std::pair<int, QString>> thrown(const std::function<void()> &action)
{
    // Catches through the base class that Exception and AbecsResult share. Anything else passes
    // through and fails the test. No value means that the action did not throw.
    try {
        action();
    } catch (const BaseMessage &e) {
        return std::make_pair(e.code, e.description());
    }
    return std::nullopt;
}

// Calls single steps directly on data built here, so an exception that an operation would turn
// into an answer reaches the test itself. Work a step expects from an earlier one, such as the
// charge id, has to be set by hand.
class QRStepsTest : public QRDatabaseTest
{
protected:
    // Data for a payment of 1500 with the given acquirer, which decides the scheme that applies.
    // The callbacks write into the fixture, so the data must not outlive it.
    std::unique_ptr<QRCodeOperationTransactionData> payData(AcquirerEnum::CODE acquirer = AcquirerEnum::VEVUVOZI)
    {
        auto request = std::make_shared<QRCodePayRequest>();
        request->amount = 1500;
        request->acquirer = acquirer;
        return std::make_unique<QRCodeOperationTransactionData>(
            request, [this](TransactionStatus::CODE s) { statuses.push_back(s); },
            [this](const QString &text) { published << text; });
    }

    // Data for a cancellation. The NSU is passed on exactly as given, unpadded and unchecked.
    // Without a row the init step must look one up; with a row it takes the one carried here.
    std::unique_ptr<QRCodeOperationTransactionData> cancelData(const QString &nsu,
                                                               std::shared_ptr<Entities::Transaction> row = nullptr)
    {
        auto request = std::make_shared<QRCodeCancelRequest>();
        request->nsu = nsu;
        request->transactionEntity = std::move(row);
        return std::make_unique<QRCodeOperationTransactionData>(
            request, [this](TransactionStatus::CODE s) { statuses.push_back(s); },
            [this](const QString &text) { published << text; });
    }

    // Fills only the columns that the lookup and the choice of scheme read. The returned row has
    // the id given by the insert.
    Entities::Transaction storeRow(const QString &nsu, const QString &transactionId, bool canceled,
                                   const QString &acquirerName = QStringLiteral("Vevuvozi"))
    {
        Entities::Transaction row;
        row.setchargeNsu(nsu);
        row.settransactionId(transactionId);
        row.setisCanceled(canceled);
        row.setacquirerName(acquirerName);
        EXPECT_TRUE(unitOfWork->Transactions()->insert(row));
        return row;
    }

    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    FakeTime time;
    std::vector<TransactionStatus::CODE> statuses;
    QStringList published;
};

// ---- Init step -----------------------------------------------------------------------------------

TEST_F(QRStepsTest, InitGoesOnWithoutReadableTables)
{
    // Three ways to have no usable tables: nothing stored, text that is not JSON, and valid JSON
    // whose top level is an array instead of an object.
    for (const QString &stored : {QString(), QStringLiteral("{not json"), QStringLiteral("[1, 2]")}) {
        unitOfWork->configRepository()->setValue(QStringLiteral("emvTables"), stored);
        auto data = payData();
        // A new capture for each pass, so the check below sees the one line of this pass only.
        LogCapture log;
        QRCodeInitTransactionHandler(host, *unitOfWork).handleRequest(*data);
        EXPECT_EQ(log.lines(QtCriticalMsg), QStringList({QStringLiteral("Error emvTablesResponse parser")}))
            << stored.toStdString();
        EXPECT_EQ(data->emvTables, nullptr);
        // Without tables no scheme can ask for the document, so the customer is not prompted and
        // the payment goes on.
        EXPECT_TRUE(host->prompts.empty());
        // `statuses` grows over the three passes, so only its last entry is compared.
        EXPECT_EQ(statuses.back(), TransactionStatus::STARTING_TRANSACTION);
    }
}

TEST_F(QRStepsTest, InitAsksForTheDocumentWhenTheFirstSchemeWithTheFlagWantsIt)
{
    // The order matters. The first scheme wants the document but belongs to another acquirer, and
    // the second has the right acquirer without the flag. Only the third has both, so a search
    // that stops at the acquirer's first scheme would not prompt.
    storeSchemes({scheme(AcquirerEnum::PICPAY, 1, 60, true), scheme(AcquirerEnum::VEVUVOZI, 5, 120, false),
                  scheme(AcquirerEnum::VEVUVOZI, 5, 120, true)});
    host->document = QStringLiteral("12345678909");
    auto data = payData();
    // An entry that must be gone afterwards: the document replaces the metadata and is not merged
    // into it.
    data->payRequest->metadata = {{QStringLiteral("earlier"), QStringLiteral("dropped")}};

    QRCodeInitTransactionHandler(host, *unitOfWork).handleRequest(*data);

    ASSERT_EQ(host->prompts.size(), 1u);
    const GetClearDataRequest &prompt = host->prompts.front();
    EXPECT_EQ(prompt.code, GetClearDataMessageIndex::CPF_OR_CNPJ);
    // The limits follow from the two documents accepted: a CPF has 11 digits and a CNPJ has 14.
    EXPECT_EQ(prompt.minSize, std::optional<quint8>(11));
    EXPECT_EQ(prompt.maxSize, std::optional<quint8>(14));
    EXPECT_EQ(prompt.title, QStringLiteral("CPF/CNPJ"));
    EXPECT_EQ(prompt.description, QStringLiteral("Digite o CPF/CNPJ"));
    EXPECT_FALSE(prompt.timeout.has_value());
    const QHash<QString, QString> expected{{QStringLiteral("customerData"), QStringLiteral("12345678909")}};
    EXPECT_EQ(data->payRequest->metadata, expected);
    ASSERT_NE(data->emvTables, nullptr);
    // All the schemes are loaded, not only the one that caused the prompt. The polling step later
    // picks its interval and its waiting time from them.
    EXPECT_EQ(data->emvTables->qrCodes.size(), 3u);
}

// A host that cannot ask goes on without the document; the prompt's own abort (its page's X
// answers an empty text, shorter than any document) ends the sale as cancelled.
TEST_F(QRStepsTest, InitPromptRules)
{
    // One prompt rule per entry: which schemes are stored, what the host can do and answers, and
    // whether the step prompts, replaces the metadata or ends the sale.
    struct Case
    {
        const char *name;
        std::vector<TmsDataContracts::QRCode> schemes;
        bool withCallbacks;
        // No value means that the host could not ask. An empty text means that the prompt was
        // left, and that ends the sale.
        std::optional<QString> document;
        bool prompted;
        bool metadataReplaced;
        bool cancelled;
    };
    // Cases that must not prompt still offer "1" as the document. It is shorter than 11
    // characters, so using it would end the sale with 13 and expose a wrong prompt. The ten digits
    // of ShorterThanACpf are one short, while the 14 of the CNPJ are accepted.
    const Case cases[] = {
        {"OnlyAnotherAcquirerWantsIt", {scheme(AcquirerEnum::PICPAY, 1, 60, true)}, true, QStringLiteral("1"), false,
         false, false},
        {"NoSchemeWantsIt", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, false)}, true, QStringLiteral("1"), false, false,
         false},
        {"HostGivesNoDocument", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, true)}, true, std::nullopt, true, false, false},
        {"NoCallbacks", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, true)}, false, QStringLiteral("1"), false, false, false},
        {"PromptLeftWithItsX", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, true)}, true, QString(), true, false, true},
        {"ShorterThanACpf", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, true)}, true, QStringLiteral("1234567890"), true,
         false, true},
        {"Cnpj", {scheme(AcquirerEnum::VEVUVOZI, 1, 60, true)}, true, QStringLiteral("11222333000181"), true, true,
         false},
    };
    for (const Case &c : cases) {
        storeSchemes(c.schemes);
        // The host is shared by all the cases, so its record has to start empty for the count
        // below to hold.
        host->prompts.clear();
        host->document = c.document;
        auto data = payData();
        const QHash<QString, QString> before{{QStringLiteral("kept"), QStringLiteral("yes")}};
        data->payRequest->metadata = before;

        const auto error =
            thrown([&] { QRCodeInitTransactionHandler(c.withCallbacks ? host : nullptr, *unitOfWork).handleRequest(*data); });

        // Here 0 stands for no exception, and 13 is the code of a cancelled sale.
        EXPECT_EQ(error.has_value() ? error->first : 0, c.cancelled ? 13 : 0) << c.name;
        EXPECT_EQ(host->prompts.size(), c.prompted ? 1u : 0u) << c.name;
        EXPECT_EQ(data->payRequest->metadata != before, c.metadataReplaced) << c.name;
    }
}

TEST_F(QRStepsTest, InitFindsTheRowByItsPaddedNsu)
{
    const Entities::Transaction stored = storeRow(QStringLiteral("000000123"), QStringLiteral("ch-9"), false);
    // The request brings 123 while the table holds 000000123. The step pads the number to nine
    // digits before searching and writes the padded form back into the request for the gateway.
    auto data = cancelData(QStringLiteral("123"));

    QRCodeInitTransactionHandler(host, *unitOfWork).handleRequest(*data);

    EXPECT_EQ(data->cancelRequest->nsu, QStringLiteral("000000123"));
    EXPECT_EQ(data->cancelRequest->transactionId, QStringLiteral("ch-9"));
    ASSERT_NE(data->transactionEntity, nullptr);
    EXPECT_EQ(data->transactionEntity->getId(), stored.getId());
    EXPECT_TRUE(host->prompts.empty());
}

TEST_F(QRStepsTest, InitRefusesRowsThatCannotBeCancelled)
{
    storeRow(QStringLiteral("000000123"), QStringLiteral("ch-1"), true);
    // This row has no transaction id, so there is no charge to name at the gateway. The step
    // answers as if the row did not exist.
    storeRow(QStringLiteral("000000456"), QString(), false);
    // The code tells the reasons apart: -1950 for a row already cancelled, -1987 for none that can
    // be used, -1980 for a malformed number. A single 0 is well formed, becomes nine zeros and
    // fails only in the lookup.
    const std::tuple<QString, int, QString> cases[] = {
        {QStringLiteral("123"), -1950, QStringLiteral("Transação '000000123' já cancelada")},
        {QStringLiteral("456"), -1987, QStringLiteral("Transação '000000456' não encontrada")},
        {QStringLiteral("789"), -1987, QStringLiteral("Transação '000000789' não encontrada")},
        {QStringLiteral("0"), -1987, QStringLiteral("Transação '000000000' não encontrada")},
        // Never looked up nor padded.
        {QStringLiteral("12a"), -1980, QStringLiteral("NSU invalid")},
        {QStringLiteral("1234567890"), -1980, QStringLiteral("NSU invalid")},
    };
    for (const auto &[nsu, code, description] : cases) {
        auto data = cancelData(nsu);
        const auto error = thrown([&] { QRCodeInitTransactionHandler(host, *unitOfWork).handleRequest(*data); });
        ASSERT_TRUE(error.has_value()) << nsu.toStdString();
        EXPECT_EQ(error->first, code) << nsu.toStdString();
        EXPECT_EQ(error->second, description) << nsu.toStdString();
        // A refusal must leave no id behind in the request, which would otherwise point at a
        // charge the step has just turned down.
        EXPECT_TRUE(data->cancelRequest->transactionId.isEmpty());
    }
}

TEST_F(QRStepsTest, InitSkipsTheLookupForACarriedRow)
{
    // Already cancelled, and no row with this NSU in the database: the lookup does not happen.
    auto row = std::make_shared<Entities::Transaction>();
    row->setchargeNsu(QStringLiteral("000000555"));
    row->settransactionId(QStringLiteral("ch-carried"));
    // A lookup would refuse a cancelled row with -1950, so passing without an exception shows that
    // the carried row was taken as it is.
    row->setisCanceled(true);
    auto data = cancelData(QStringLiteral("555"), row);

    EXPECT_NO_THROW(QRCodeInitTransactionHandler(host, *unitOfWork).handleRequest(*data));

    // Compares pointers: the data must share the caller's object, not hold a copy of it.
    EXPECT_EQ(data->transactionEntity, row);
    // The carried row names the charge when the caller left its id out.
    EXPECT_EQ(data->cancelRequest->transactionId, QStringLiteral("ch-carried"));
}

// ---- Charge creation and cancellation ------------------------------------------------------------

TEST_F(QRStepsTest, CreationStoresTheRowBeforeThePublishedQrCode)
{
    // Runs at the moment the step asks the gateway for the charge, which lets the test look at the
    // state between the steps.
    gateway->onCreate([this] {
        // The customer sees nothing yet, and nothing is stored before the answer.
        EXPECT_TRUE(published.isEmpty());
        EXPECT_TRUE(rows().empty());
        return answerWith(makeCharge(ChargeStatus::PENDING, QStringLiteral("000201pix")));
    });
    auto data = payData();
    // Starts at -1 so that a callback that never ran differs from one that ran before the row was
    // stored, which would leave 0.
    int rowsWhenPublished = -1;
    // Replaces the fixture's callback to count the rows at the moment of publishing. A count taken
    // after the step could not tell which of the two came first.
    data->qrCodeCallback = [&](const QString &text) {
        published << text;
        rowsWhenPublished = int(rows().size());
    };

    QRCodePayTransactionHandler(gateway, *unitOfWork).handleRequest(*data);

    EXPECT_EQ(statuses, std::vector<TransactionStatus::CODE>({TransactionStatus::VALIDATING_ONLINE}));
    EXPECT_EQ(published, QStringList({QStringLiteral("000201pix")}));
    EXPECT_EQ(rowsWhenPublished, 1);
    const std::vector<Entities::Transaction> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].getchargeNsu(), QStringLiteral("000000123"));
    EXPECT_EQ(stored[0].gettransactionId(), QStringLiteral("ch-1"));
    EXPECT_EQ(stored[0].getchargeStatus(), int(ChargeStatus::PENDING));
    EXPECT_EQ(stored[0].getentryMode(), 6);
    EXPECT_EQ(stored[0].getoperationStatus(), -1);
    ASSERT_NE(data->transactionEntity, nullptr);
    // The row in the data has the id of the stored one, so later steps can update that row.
    EXPECT_EQ(data->transactionEntity->getId(), stored[0].getId());
    EXPECT_EQ(data->chargeId, QStringLiteral("ch-1"));
    EXPECT_EQ(gateway->created.size(), 1u);
}

TEST_F(QRStepsTest, QrCodePublishingRules)
{
    // `creation` selects the step under test, pay or cancel. In `published`, a list with one empty
    // text means one empty publication, while an empty list means none.
    struct Case
    {
        const char *name;
        bool creation;
        QString qrCode;
        QStringList published;
    };
    // The two steps differ only when the text is empty: creation still publishes, while a
    // cancellation stays silent because it has nothing to follow.
    const Case cases[] = {
        {"CreatedWithText", true, QStringLiteral("000201"), {QStringLiteral("000201")}},
        // Always published on creation, even empty.
        {"CreatedWithoutText", true, QString(), {QString()}},
        {"CancelledWithText", false, QStringLiteral("000201"), {QStringLiteral("000201")}},
        {"CancelledWithoutText", false, QString(), {}},
    };
    for (const Case &c : cases) {
        published.clear();
        statuses.clear();
        // A new gateway for each case, so the count of cancellations starts from zero.
        auto scripted = std::make_shared<ScriptedGateway>();
        const QRCodeResponse answer = answerWith(makeCharge(ChargeStatus::PENDING, c.qrCode));
        if (c.creation) {
            scripted->onCreate(answer);
            auto data = payData();
            QRCodePayTransactionHandler(scripted, *unitOfWork).handleRequest(*data);
        } else {
            scripted->onCancel(answer);
            auto data = cancelData(QStringLiteral("000000123"));
            // Set by hand because the init step, which takes the id from the row, does not run
            // here.
            data->cancelRequest->transactionId = QStringLiteral("ch-1");
            QRCodeCancelOperationTransactionHandler(scripted).handleRequest(*data);
            ASSERT_EQ(scripted->cancelled.size(), 1u);
            EXPECT_EQ(scripted->cancelled[0].transactionId, QStringLiteral("ch-1"));
            EXPECT_EQ(statuses, std::vector<TransactionStatus::CODE>({TransactionStatus::PROCESSING_ONLINE}));
        }
        EXPECT_EQ(published, c.published) << c.name;
    }
}

TEST_F(QRStepsTest, AnswerWithoutChargeKeepsTheGatewayErrorsThenFails)
{
    // The creation fails with an explanation from the gateway, the cancellation without one. Both
    // steps throw the same -1957.
    gateway->onCreate(answerWith(nullptr, {Models::Error(-1953, QStringLiteral("x"))}));
    gateway->onCancel(answerWith(nullptr));
    auto pay = payData();
    auto cancel = cancelData(QStringLiteral("000000123"));

    EXPECT_EQ(thrown([&] { QRCodePayTransactionHandler(gateway, *unitOfWork).handleRequest(*pay); })->first, -1957);
    EXPECT_EQ(thrown([&] { QRCodeCancelOperationTransactionHandler(gateway).handleRequest(*cancel); })->first, -1957);

    // The gateway's -1953 stays in the response next to the thrown code, and the step adds no
    // entry of its own.
    ASSERT_EQ(pay->response->errors.size(), 1u);
    EXPECT_EQ(pay->response->errors[0].errorCode, -1953);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(gateway->cancelled.size() == 1u); // only the cancellation step's own request
}

TEST_F(QRStepsTest, RowThatCannotBeStoredCancelsTheChargeAtOnce)
{
    // Without the table the insert after the creation must fail, leaving a live charge that no row
    // records.
    ASSERT_TRUE(unitOfWork->Transactions()->dropTable());
    gateway->onCreate(answerWith(makeCharge(ChargeStatus::PENDING)));
    gateway->onCancel(answerWith(makeCharge(ChargeStatus::CANCELED)));
    auto data = payData();
    LogCapture log;

    const auto error = thrown([&] { QRCodePayTransactionHandler(gateway, *unitOfWork).handleRequest(*data); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->first, -2001);
    // The step sends the cancellation itself, before throwing, and does not leave it to a later
    // step.
    ASSERT_EQ(gateway->cancelled.size(), 1u);
    EXPECT_EQ(gateway->cancelled[0].transactionId, QStringLiteral("ch-1"));
    // The QR code is never shown for a charge without a row.
    EXPECT_TRUE(published.isEmpty());
    // No row is left in the data, so a later step has nothing to update by mistake.
    EXPECT_EQ(data->transactionEntity, nullptr);
    ASSERT_NE(data->response->charge, nullptr);
    // The cancel answer has taken the place of the creation answer, so the caller sees the
    // charge's last known state.
    EXPECT_EQ(data->response->charge->chargeStatus, ChargeStatus::CANCELED);
    // The first critical line must already name the charge by NSU and id, since no row does.
    const QStringList critical = log.lines(QtCriticalMsg);
    ASSERT_FALSE(critical.isEmpty());
    EXPECT_TRUE(critical[0].contains(QStringLiteral("000000123")) && critical[0].contains(QStringLiteral("ch-1")))
        << critical[0].toStdString();
}

// ---- Status polling --------------------------------------------------------------------------------

TEST_F(QRStepsTest, IntervalAndDeadlineFromTheSchemeOrTheDefaults)
{
    // Vevuvozi has two schemes, 5 s with 120 s and 9 s with 900 s. The cases expect the first, so
    // the first match in stored order wins.
    storeSchemes({scheme(AcquirerEnum::PICPAY, 2, 30, false), scheme(AcquirerEnum::VEVUVOZI, 5, 120, false),
                  scheme(AcquirerEnum::VEVUVOZI, 9, 900, false)});
    struct Case
    {
        const char *name;
        // A function and not a value, because the data is held by a unique pointer and cannot be
        // copied out of a constant table.
        std::function<std::unique_ptr<QRCodeOperationTransactionData>()> data;
        bool loadTables;
        int intervalMs;
        int waitingSeconds;
    };
    auto rowWith = [](const QString &acquirerName) {
        auto row = std::make_shared<Entities::Transaction>();
        row->setacquirerName(acquirerName);
        return row;
    };
    // Scheme times are in seconds and the timer runs in milliseconds, so PicPay's 2 and 30 become
    // 2000 ms and a deadline 30 s ahead. Without a matching scheme the fallback applies: the 1000
    // ms passed to timing() below, and 60 s. A cancellation has no acquirer in its request and
    // finds it by the name in the row.
    const Case cases[] = {
        {"PayRequestAcquirer", [&] { return payData(AcquirerEnum::VEVUVOZI); }, true, 5000, 120},
        {"NoSchemeForTheAcquirer", [&] { return payData(AcquirerEnum::STONE); }, true, 1000, 60},
        {"NoTables", [&] { return payData(AcquirerEnum::VEVUVOZI); }, false, 1000, 60},
        {"StoredRowAcquirerName", [&] { return cancelData(QStringLiteral("1"), rowWith(QStringLiteral("PicPay"))); },
         true, 2000, 30},
        {"StoredRowUnknownName", [&] { return cancelData(QStringLiteral("1"), rowWith(QStringLiteral("Nope"))); },
         true, 1000, 60},
        {"NoRow", [&] { return cancelData(QStringLiteral("1")); }, true, 1000, 60},
    };
    for (const Case &c : cases) {
        auto data = c.data();
        // Loads the tables without running the rest of the init step, so no row is looked up and
        // no document is asked for. That is why no host is needed.
        if (c.loadTables)
            QRCodeInitTransactionHandler(nullptr, *unitOfWork).loadEmvTables(*data);
        QRCodeStatusOperationTransactionHandler step(gateway, host, time.timing(std::chrono::milliseconds(1000)));
        step.setIntervalStatusTimer(*data);
        EXPECT_EQ(step.interval(), c.intervalMs) << c.name;
        // The fake clock does not move between the two reads, so the deadline can be compared
        // exactly.
        EXPECT_EQ(step.deadline(), time.now.addSecs(c.waitingSeconds)) << c.name;
    }
}

// Drives the following step alone, on data that looks as the creation step leaves it. No test here
// stores schemes, so the default waiting time of 60 seconds applies.
class QRStatusPolling : public QRStepsTest
{
protected:
    // A payment whose charge was just created.
    std::unique_ptr<QRCodeOperationTransactionData> createdPayment(const QString &qrCode = QStringLiteral("000201"))
    {
        // Both parts of the state are needed: the response holds the charge and its QR text, which
        // decide whether to poll, and rememberCharge keeps the id and the last charge for when a
        // later answer has none.
        auto data = payData();
        const auto charge = makeCharge(ChargeStatus::PENDING, qrCode);
        data->response = std::make_shared<QRCodeResponse>(answerWith(charge));
        data->rememberCharge(charge);
        return data;
    }

    // Built together with the fixture, before any test body runs, so it already hears an abort
    // that comes before handleRequest.
    QRCodeStatusOperationTransactionHandler step{gateway, host, time.timing()};
};

TEST_F(QRStatusPolling, FollowsTheChargeUntilItSettles)
{
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PENDING)));
    // PRE_AUTHORIZED is not a final state: the polling goes on past it, just as it does past
    // PENDING.
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PRE_AUTHORIZED)));
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::AUTHORIZED)));
    auto data = createdPayment();

    EXPECT_NO_THROW(step.handleRequest(*data));

    EXPECT_EQ(gateway->polled, QStringList(3, QStringLiteral("ch-1")));
    EXPECT_EQ(data->pollingEnd, PollingEnd::Settled);
    EXPECT_EQ(data->response->charge->chargeStatus, ChargeStatus::AUTHORIZED);
    // The status is reported once for the whole step and not again for each poll.
    EXPECT_EQ(statuses, std::vector<TransactionStatus::CODE>({TransactionStatus::PROCESSING_ONLINE}));
}

TEST_F(QRStatusPolling, ChargeWithoutQrTextIsNotPolled)
{
    // An empty QR text means that there is nothing to wait for. NotPolled keeps this ending apart
    // from Settled, and the status is reported all the same.
    auto data = createdPayment(QString());
    EXPECT_NO_THROW(step.handleRequest(*data));
    EXPECT_TRUE(gateway->polled.isEmpty());
    EXPECT_EQ(data->pollingEnd, PollingEnd::NotPolled);
    EXPECT_EQ(statuses, std::vector<TransactionStatus::CODE>({TransactionStatus::PROCESSING_ONLINE}));
}

TEST_F(QRStatusPolling, ExpiryEndsTheStepWithTheWaitingCharge)
{
    gateway->onStatus([this] {
        // Moves the clock past the 60 second limit during the first poll, so the loop ends after
        // it without any real waiting.
        time.now = time.now.addSecs(61);
        return answerWith(makeCharge(ChargeStatus::PENDING));
    });
    auto data = createdPayment();

    // Running out of time is not thrown here. The step only notes Expired and leaves the waiting
    // charge in the response; the payment turns that into code 12 and a cancellation.
    EXPECT_NO_THROW(step.handleRequest(*data));

    EXPECT_EQ(gateway->polled.size(), 1);
    EXPECT_EQ(data->pollingEnd, PollingEnd::Expired);
    EXPECT_EQ(data->response->charge->chargeStatus, ChargeStatus::PENDING);
    EXPECT_EQ(data->getStatus(), TransactionStatus::PROCESSING_ONLINE);
}

TEST_F(QRStatusPolling, AnswerWithoutChargeEndsThePolling)
{
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PENDING)));
    // An answer without a charge ends the loop as Failed, again without an exception, and its
    // errors stay in the response for the caller.
    gateway->onStatus(answerWith(nullptr, {Models::Error(-1957, QStringLiteral("falha"))}));
    auto data = createdPayment();

    EXPECT_NO_THROW(step.handleRequest(*data));

    EXPECT_EQ(gateway->polled.size(), 2);
    EXPECT_EQ(data->pollingEnd, PollingEnd::Failed);
    EXPECT_EQ(data->response->charge, nullptr);
    EXPECT_EQ(data->response->errors.size(), 1u);
    // The last charge seen is kept for the row.
    ASSERT_NE(data->lastCharge, nullptr);
    EXPECT_EQ(data->lastCharge->chargeStatus, ChargeStatus::PENDING);
}

TEST_F(QRStatusPolling, ThrowingPollIsRaisedAfterTheLoop)
{
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PENDING)));
    // The second poll throws. The step marks the polling as Failed first and only then lets the
    // exception out with its own code.
    gateway->onStatus([]() -> QRCodeResponse {
        throw Exception(Exception::CODE(-1983), QStringLiteral("Request timed out."));
    });
    auto data = createdPayment();

    const auto error = thrown([&] { step.handleRequest(*data); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->first, -1983);
    EXPECT_EQ(gateway->polled.size(), 2);
    EXPECT_EQ(data->pollingEnd, PollingEnd::Failed);
    // The id survives the cleared answer, for a cancellation.
    EXPECT_EQ(data->chargeId, QStringLiteral("ch-1"));
}

TEST_F(QRStatusPolling, AbortFromAnotherThreadWhileARequestIsInFlight)
{
    gateway->onStatus([this] {
        // The thread is joined at once, so the abort has certainly been emitted when the request
        // goes on. Coming from another thread, it waits in the queue of the step's own thread
        // until an event loop runs there.
        std::thread([this] { emit host->aborted(); }).join();
        // The request's own local loop delivers the queued abort while it waits for the answer.
        QEventLoop request;
        // Ends the loop as soon as the events already waiting are handled. The abort was queued
        // earlier, so it is delivered before the loop quits.
        QTimer::singleShot(0, &request, &QEventLoop::quit);
        request.exec();
        return answerWith(makeCharge(ChargeStatus::PENDING));
    });
    auto data = createdPayment();

    const auto error = thrown([&] { step.handleRequest(*data); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->first, 13);
    // The abort stops the polling when the request in flight returns.
    EXPECT_EQ(gateway->polled.size(), 1);
    EXPECT_EQ(data->pollingEnd, PollingEnd::Aborted);
    // The abort adds CANCELED after the step's own status, so the host learns of it before the
    // exception arrives.
    EXPECT_EQ(statuses,
              std::vector<TransactionStatus::CODE>({TransactionStatus::PROCESSING_ONLINE, TransactionStatus::CANCELED}));
    // The answer that was in flight is kept despite the abort, so the cancellation that follows
    // starts from the latest known state.
    ASSERT_NE(data->response->charge, nullptr);
    EXPECT_EQ(data->response->charge->chargeStatus, ChargeStatus::PENDING);
}

TEST_F(QRStatusPolling, AbortBeforeTheLoopIsHonouredAfterTheFirstPoll)
{
    gateway->onStatus(answerWith(makeCharge(ChargeStatus::PENDING)));
    auto data = createdPayment();
    // Emitted in the step's own thread before it runs. The step must remember it, because the
    // signal is not sent again.
    emit host->aborted();

    EXPECT_EQ(thrown([&] { step.handleRequest(*data); })->first, 13);
    // The abort is looked at after a poll and not before the first, so the gateway is asked
    // exactly once and the charge's state is known when the step ends.
    EXPECT_EQ(gateway->polled.size(), 1);
}

} // namespace
