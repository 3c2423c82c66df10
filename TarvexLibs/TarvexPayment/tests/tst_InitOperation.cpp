// The initialisation over a recording terminal-management double and the simulated PIN pad:
// what each stored state of the terminal leads to (service calls, stored keys, error, rows left),
// the request checks, the forms of the activation code, the activation body, the finishing and
// its failures, the reconnection procedure and the deactivation.

#include "OperationTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>

using namespace tarvex;
using namespace optest;
using tarvex::test::LogCapture;

namespace {

// Keys of the stored settings. They must match the ones the operation writes, or stored() finds
// nothing and the checks for an empty value pass for the wrong reason.
const QString kCode = QStringLiteral("activationCode");
const QString kMerchant = QStringLiteral("merchantData");
const QString kCheckout = QStringLiteral("checkoutId");

// A request that passes the field checks: the four fields tested for emptiness are all filled.
// Tests alter a copy for the case they need.
LibDataContracts::InitRequest initRequest(const QString &activationCode)
{
    LibDataContracts::InitRequest request;
    request.applicationName = QStringLiteral("PDV");
    request.applicationVersion = QStringLiteral("3.1");
    request.applicationToken = QStringLiteral("partner-token");
    request.activationCode = activationCode;
    return request;
}

// An initialisation whose computer identifier the test chooses.
class InitWithMachineId : public InitOperation
{
public:
    // The doubles are passed on unchanged to the real operation, so everything but the identifier
    // runs as in production code.
    InitWithMachineId(ITms &tms, UnitOfWork &unitOfWork, std::shared_ptr<IPaymentDevice> device, QString machineId)
        : InitOperation(tms, unitOfWork, std::move(device))
        , m_machineId(std::move(machineId))
    {
    }

protected:
    // An empty identifier is a valid choice here: it makes the operation fall back to the PIN
    // pad's serial number.
    QString machineUniqueId() const override { return m_machineId; }

private:
    QString m_machineId;
};

// Holds the doubles that a test prepares before init() and inspects afterwards. Tests that loop
// over cases replace both doubles and the database for each case, because recorded calls and
// stored rows would otherwise add up.
class InitOperationTest : public OperationTest
{
protected:
    // Runs the initialisation; the code of the Exception it threw, 0 on success.
    int init(const LibDataContracts::InitRequest &request, InitOperationResponse *response = nullptr)
    {
        // A new unit of work and operation for each call, so a second init() in one test sees what
        // the first one stored, as after a restart, and nothing the first operation held in
        // memory.
        UnitOfWork unitOfWork;
        InitOperation operation(tms, unitOfWork, device);
        return thrownCode([&] {
            // The answer is copied out only when process() returns. After an exception the
            // caller's response keeps its earlier content.
            InitOperationResponse result = operation.process(request);
            if (response)
                *response = result;
        }, &lastDescription);
    }

    // What an earlier activation for `code` left behind: code, merchant answer, tables.
    void storeActivation(const QString &code, bool withMerchant = true, bool withTables = true)
    {
        // The code is stored exactly as given, padded or short, and the merchant answer repeats
        // it. Leaving out the merchant or the tables gives the incomplete states some rows need.
        store(kCode, code);
        if (withMerchant)
            store(kMerchant, jsonText(nlohmann::json(merchantAnswer(QStringLiteral("LOJA ANTIGA"), code))));
        if (withTables)
            store(QStringLiteral("emvTables"), jsonText(nlohmann::json(cannedTables())));
    }

    // The operation takes this by reference, so a test can reset it by assignment. The device is
    // shared instead, and a fresh one is made by replacing the pointer.
    RecordingTms tms;
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    QString lastDescription;
};

} // namespace

// Codes are compared in their nine-character form, so 123 and 000000123 are the same activation
// and only refresh the merchant. A different code wipes the old activation first, unless a charge
// is unsettled. The stored code ends up as the one in the merchant's answer, or as the one typed
// when the answer has none.
TEST_F(InitOperationTest, StoredStateDecidesWhatTheServiceIsAskedAndWhatIsKept)
{
    // AnswersWithoutMerchant is a service that is reached but names no merchant, which must end in
    // another error (-1991) than one that is not reached (-1953).
    enum Tms { Answers, Unreachable, AnswersWithoutMerchant };
    const struct Row
    {
        const char *name;
        // Stored state.
        QString storedCode;
        // Stands for the stored tables too: the set-up passes this flag for both.
        bool storedMerchant;
        // With an id stored, the checkout's status is asked before anything else, which is why
        // "checkActivation" leads the calls in those rows. The refused switch is the exception,
        // since it stops before any call.
        QString storedCheckout;
        bool unsettledRow; // besides one processed row
        // The service.
        Tms service;
        // Only a deactivation by request ends the activation, with -2003 and the stored code gone.
        // One by time goes on to refresh the merchant and the tables as usual.
        CheckoutStatusEnum::CODE checkout;
        // When this is set and no id is stored, the terminal has lost its checkout id, and the
        // operation activates once more with the code from the merchant answer, 000000789, not
        // with the typed one.
        QString merchantCheckout; // checkout id in the merchant answer
        // The request.
        QString code;
        // Expected.
        QStringList calls;
        QString sentCode; // of the last activation request; "-" for none
        int error;
        QString codeAfter;
        // States in the order the rows were stored: 2 is the processed row, 1 the one pending
        // confirmation. {2, 1} means nothing was wiped, {1} that only the unsettled row outlived
        // the wipe, {} that the processed row went with it.
        QList<int> rowsAfter;
    } rows[] = {
        {"no code: first activation, unpadded code kept", {}, false, {}, false, Answers, {}, {}, "123",
         {"activateTerminal", "getTables"}, "000000123", 0, "123", {2}},
        {"same code, stored padded", "000000123", true, {}, false, Answers, {}, {}, "123",
         {"getMerchant", "getTables"}, "-", 0, "000000123", {2}},
        {"same code, stored short", "123", true, {}, false, Answers, {}, {}, "123",
         {"getMerchant", "getTables"}, "-", 0, "000000123", {2}},
        {"same code, request padded", "123", true, {}, false, Answers, {}, {}, "000000123",
         {"getMerchant", "getTables"}, "-", 0, "000000123", {2}},
        {"other code: wipe, then first activation", "000000456", true, "co-1", false, Answers, CheckoutStatusEnum::ACTIVE,
         {}, "123", {"checkActivation", "activateTerminal", "getTables"}, "000000123", 0, "123", {}},
        {"other code with unsettled rows: refused", "000000456", true, "co-1", true, Answers, CheckoutStatusEnum::ACTIVE,
         {}, "123", {}, "-", -1968, "000000456", {2, 1}},
        {"deactivated by request", "000000123", true, "co-1", true, Answers, CheckoutStatusEnum::DEACTIVATED_BY_REQUEST,
         {}, "123", {"checkActivation"}, "-", -2003, "", {1}},
        {"deactivated by time", "000000123", true, "co-1", false, Answers, CheckoutStatusEnum::DEACTIVATED_BY_TIME, {},
         "123", {"checkActivation", "getMerchant", "getTables"}, "-", 0, "000000123", {2}},
        {"unreachable, merchant stored", "000000123", true, {}, false, Unreachable, {}, {}, "123",
         {"getMerchant", "getTables"}, "-", 0, "000000123", {2}},
        {"unreachable, nothing stored", {}, false, {}, false, Unreachable, {}, {}, "123", {"activateTerminal"},
         "000000123", -1953, "", {2}},
        {"unreachable, code but no merchant stored", "000000123", false, {}, false, Unreachable, {}, {}, "123",
         {"getMerchant"}, "-", -1953, "000000123", {2}},
        {"answer without merchant", {}, false, {}, false, AnswersWithoutMerchant, {}, {}, "123", {"activateTerminal"},
         "000000123", -1991, "", {2}},
        {"lost checkout id: activated again with the merchant's code", "000000123", true, {}, false, Answers, {},
         "co-2", "123", {"getMerchant", "activateTerminal", "getTables"}, "000000789", 0, "000000789", {2}},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty database and new doubles, so calls, requests and closes
        // are counted for this row alone.
        useFreshDatabase();
        tms = RecordingTms();
        device = std::make_shared<RecordingDevice>();
        if (!row.storedCode.isEmpty())
            storeActivation(row.storedCode, row.storedMerchant, row.storedMerchant);
        if (!row.storedCheckout.isEmpty())
            store(kCheckout, row.storedCheckout);
        // Present in every row, since a settled charge is what a wipe removes: whether it survives
        // tells if the wipe took place.
        storeTransaction(OperationStatus::PROCESSED);
        if (row.unsettledRow)
            storeTransaction(OperationStatus::PENDING_CONFIRMATION);

        tms.unreachable = row.service == Unreachable;
        tms.checkoutStatus = row.checkout;
        // The empty code in this answer leaves the operation with the typed one, hence "123" as
        // the stored code after a first activation.
        tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA NOVA"), QString());
        if (row.service == AnswersWithoutMerchant) {
            // The answer itself remains and only the merchant in it is taken out, so the operation
            // sees a reply rather than a failed call.
            tms.activationAnswer->merchant.reset();
            tms.activationAnswer->success = false;
        }
        tms.merchantAnswer = merchantAnswer(QStringLiteral("LOJA"), QStringLiteral("000000123"), row.merchantCheckout);
        // For the lost checkout id, the second activation must return the same checkout id and
        // code as the merchant answer, so this replaces the general answer set above.
        if (!row.merchantCheckout.isEmpty())
            tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QStringLiteral("000000789"), row.merchantCheckout);
        // This row is found by its name: rename it and the merchant answer keeps 000000123, so the
        // request would no longer carry 000000789.
        if (QString(row.name).startsWith("lost"))
            tms.merchantAnswer->merchant->activationCode = QStringLiteral("000000789");

        // The code of the exception, or 0 when the initialisation succeeded, so one column of the
        // table covers both outcomes.
        const int error = init(initRequest(row.code));

        EXPECT_EQ(error, row.error) << lastDescription.toStdString();
        EXPECT_EQ(tms.calls, row.calls);
        // back() on an empty vector is undefined, so "-" stands for no request. It also differs
        // from an empty code, which would mean that a request was sent without one.
        EXPECT_EQ(tms.activationRequests.empty() ? QStringLiteral("-") : tms.activationRequests.back().code, row.sentCode);
        EXPECT_EQ(stored(kCode), row.codeAfter);
        EXPECT_EQ(transactionStates(), row.rowsAfter);
        // The merchant answer is stored whenever the service gave one, and only then.
        if (row.error == 0 && row.service == Answers)
            EXPECT_FALSE(stored(kMerchant).isEmpty());
        // Checked for every row, the refused and failed ones included: whichever way process()
        // ends, the PIN pad is closed exactly once.
        EXPECT_EQ(device->closes, 1) << "the PIN pad goes back to its idle screen";
    }
}

// A first activation by code that brings no merchant: the service's own answer that it takes no
// merchant from the code says so in the words the operator sees (the PIN pad's text, which the
// answer of the initialisation carries), whatever form that answer takes; no answer at all stays a
// communication failure, and a failure of the service itself says only that the activation failed.
TEST_F(InitOperationTest, AnActivationCodeTheServiceDoesNotKnowIsToldApartFromNoAnswer)
{
    // Builds a reply that has a status and errors but no merchant. It comes wrapped in an optional
    // because an empty optional in the table leaves the answer to the simulator.
    const auto answer = [](int status, QList<int> errors = {}) {
        TmsDataContracts::ActivationResponse a;
        a.statusCode = status;
        for (const int code : errors)
            a.errors.emplace_back(code, QStringLiteral("from the service"));
        return std::optional(a);
    };
    const QString unknown = QStringLiteral("CÓDIGO ATIVAÇÃO DESCONHECIDO");
    const QString failed = QStringLiteral("ATIVAÇÃO FALHOU");
    const QString network = QStringLiteral("FALHA DE COMUNICAÇÃO");
    // Code and text are decided separately. Error -1957 with status 0 means nothing came back and
    // gives -1953; the same error with 200 or 404 gives -1991, but with the general text. The
    // unknown-code text needs a 200, 400 or 404 whose errors are not of the program's own making,
    // such as 404 with 4041.
    const struct
    {
        const char *name;
        std::optional<TmsDataContracts::ActivationResponse> service; // none: the simulator's own
        bool unreachable;
        int error;
        QString shown;
    } cases[] = {
        {"the simulator does not know the code", std::nullopt, false, -1991, unknown},
        {"the service answers 404 with its error", answer(404, {4041}), false, -1991, unknown},
        {"the service answers 400 without a body that reads as an error", answer(400), false, -1991, unknown},
        {"the service answers 200 without a merchant", answer(200), false, -1991, unknown},
        {"the request timed out", std::nullopt, true, -1953, network},
        {"no body came back (connection refused, TLS failed)", answer(0, {-1957}), false, -1953, network},
        // A proxy may answer with a status and nothing else: that is no word of the service on the code.
        {"an empty 200 came back", answer(200, {-1957}), false, -1991, failed},
        {"an empty 404 came back", answer(404, {-1957}), false, -1991, failed},
        {"the service failed itself", answer(503), false, -1991, failed},
        {"the signature was refused", answer(401), false, -1991, failed},
        {"an answer that does not read", answer(404, {-1953}), false, -1991, failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshDatabase();
        tms = RecordingTms();
        tms.unreachable = c.unreachable;
        tms.activationAnswer = c.service;
        device = std::make_shared<RecordingDevice>();
        // Built here rather than through init(), because the text for the operator is taken from
        // the exception itself, and init() hands back only its code and description.
        UnitOfWork unitOfWork;
        InitOperation operation(tms, unitOfWork, device);
        // Zero and an empty text are what remains if process() does not throw, and no row expects
        // them, so a missing exception fails both comparisons.
        int code = 0;
        std::string shown;
        try {
            operation.process(initRequest(QStringLiteral("123")));
        } catch (const Exception &error) {
            code = error.code;
            // The PIN pad text may be laid out with padding or line breaks. simplified() reduces
            // every run of white space to one blank, so only the words are compared.
            shown = error.displayMessage().simplified().toStdString();
        }
        EXPECT_EQ(code, c.error);
        EXPECT_EQ(shown, c.shown.toStdString());
        // The tables are not asked for once the activation has failed, and the activation is not
        // tried again.
        EXPECT_EQ(tms.calls, QStringList{QStringLiteral("activateTerminal")});
        EXPECT_TRUE(stored(kCode).isEmpty()) << "nothing of the refused code is kept";
    }
}

TEST_F(InitOperationTest, RefusedSwitchSaysHowManyChargesMustBeSettledAndWipesNothing)
{
    storeActivation(QStringLiteral("000000456"));
    store(kCheckout, QStringLiteral("co-1"));
    // Two different unsettled states, so that the count in the message has to cover both: the
    // refusal must speak of 2.
    storeTransaction(OperationStatus::PENDING);
    storeTransaction(OperationStatus::PENDING_REVERSAL);
    const QString merchantBefore = stored(kMerchant);

    EXPECT_EQ(init(initRequest(QStringLiteral("123"))), -1968);
    EXPECT_TRUE(lastDescription.contains(QStringLiteral("2 pending transaction(s)"))) << lastDescription.toStdString();
    // The refusal comes before the checkout's status is asked, although an id is stored: the
    // decision rests on local data alone.
    EXPECT_TRUE(tms.calls.isEmpty());
    EXPECT_EQ(stored(kMerchant), merchantBefore);
    EXPECT_EQ(stored(kCheckout), QStringLiteral("co-1"));

    // With the old code the same terminal starts normally (and its charges get settled).
    EXPECT_EQ(init(initRequest(QStringLiteral("456"))), 0) << lastDescription.toStdString();
}

TEST_F(InitOperationTest, MerchantSwitchLogNamesNeitherCode)
{
    // Codes of letters no hexadecimal record text can hold.
    storeActivation(QStringLiteral("000000KQZ"));
    tms.activationAnswer = merchantAnswer(QStringLiteral("NOVA"), QString());
    LogCapture log;
    EXPECT_EQ(init(initRequest(QStringLiteral("XYW"))), 0) << lastDescription.toStdString();
    // Proves that the switch was logged at all. Without it, the two checks below would also pass
    // on an empty log.
    EXPECT_TRUE(log.contains(QStringLiteral("Deactivate previous merchant")));
    // The three letters are searched for without the padding, so the record is caught whether it
    // holds the short or the nine-character form.
    EXPECT_FALSE(log.all().contains(QStringLiteral("KQZ"))) << log.all().toStdString();
    EXPECT_FALSE(log.all().contains(QStringLiteral("XYW"))) << log.all().toStdString();
}

TEST_F(InitOperationTest, UnreadableStoredMerchantIsLoggedWithoutItsText)
{
    store(kCode, QStringLiteral("000000123"));
    // Cut off after the last colon, so parsing fails at the end of the text, after the secret has
    // already been read.
    store(kMerchant, QStringLiteral("{\"accessToken\":\"stored-secret\",\"merchant\":"));
    // With the service out of reach, the stored merchant is the only source left. As it cannot be
    // read either, the outcome is -1953, the same as with no merchant stored.
    tms.unreachable = true;
    LogCapture log;
    EXPECT_EQ(init(initRequest(QStringLiteral("123"))), -1953);
    const QStringList critical = log.lines(QtCriticalMsg).filter(QStringLiteral("json exception"));
    ASSERT_EQ(critical.size(), 1);
    // 101 is the JSON library's number for a parse error. The id is enough to find the cause,
    // whereas the library's full message can quote part of the text it read.
    EXPECT_TRUE(critical.front().contains(QStringLiteral("error id 101"))) << critical.front().toStdString();
    EXPECT_FALSE(log.all().contains(QStringLiteral("stored-secret")));
}

// The fields are checked in a fixed order, name, version, token, code, and the first empty one is
// reported. Hence all four empty gives the name, and token and code together give the token.
TEST_F(InitOperationTest, RequestIsCheckedFieldByFieldBeforeAnythingElse)
{
    const struct
    {
        const char *name;
        std::function<void(LibDataContracts::InitRequest &)> change;
        const char *description;
    } cases[] = {
        {"all four empty",
         [](auto &r) { r.applicationName = r.applicationVersion = r.applicationToken = r.activationCode = QString(); },
         "Invalid request: applicationName can't be empty"},
        {"version", [](auto &r) { r.applicationVersion.clear(); }, "Invalid request: applicationVersion can't be empty"},
        {"token and code", [](auto &r) { r.applicationToken.clear(), r.activationCode.clear(); },
         "Invalid request: applicationToken can't be empty"},
        {"code", [](auto &r) { r.activationCode.clear(); }, "Invalid request: activationCode can't be empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LibDataContracts::InitRequest request = initRequest(QStringLiteral("123"));
        c.change(request);
        // The same code for each field, so only the description tells which check refused the
        // request.
        EXPECT_EQ(init(request), -1968);
        EXPECT_EQ(lastDescription, QString::fromLatin1(c.description));
    }
    // Tested once after the loop: the doubles are not reset between the cases, so a call or a PIN
    // pad text from any of them would still be recorded here.
    EXPECT_TRUE(tms.calls.isEmpty());
    EXPECT_TRUE(device->shown.isEmpty());
}

// A code shorter than nine characters is padded with zeros for activateTerminal, but goes as typed
// on the SMS path, where the token is sent as the id. Ten characters are refused before any call,
// except when the stored code is equal: then no activation is needed and the length does not
// matter.
TEST_F(InitOperationTest, ActivationCodeForms)
{
    const struct
    {
        const char *name;
        QString storedCode;
        QString code;
        QString mfaToken;
        QStringList calls;
        QString sentCode;
        QString sentId;
        int error;
    } cases[] = {
        {"short code, activation", {}, "123", {}, {"activateTerminal", "getTables"}, "000000123", {}, 0},
        {"short code, SMS path", {}, "123", "mfa-token", {"validateCheckoutActivationMfa", "getTables"}, "123",
         "mfa-token", 0},
        {"nine digits", {}, "123456789", {}, {"activateTerminal", "getTables"}, "123456789", {}, 0},
        {"too long: refused before any call", {}, "1234567890", {}, {}, "-", {}, -1968},
        {"too long but equal to the stored one", "1234567890", "1234567890", {}, {"getMerchant", "getTables"}, "-", {},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshDatabase();
        tms = RecordingTms();
        tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QString());
        // The merchant answer repeats the stored code, so refreshing the merchant does not change
        // the activation under test.
        tms.merchantAnswer = merchantAnswer(QStringLiteral("LOJA"), c.storedCode);
        if (!c.storedCode.isEmpty())
            storeActivation(c.storedCode);
        LibDataContracts::InitRequest request = initRequest(c.code);
        request.mfaToken = c.mfaToken;

        EXPECT_EQ(init(request), c.error) << lastDescription.toStdString();
        EXPECT_EQ(tms.calls, c.calls);
        EXPECT_EQ(tms.activationRequests.empty() ? QStringLiteral("-") : tms.activationRequests.back().code, c.sentCode);
        // The id can be compared only if a request went out. In the rows without one, the "-"
        // above has already covered it.
        if (!tms.activationRequests.empty())
            EXPECT_EQ(tms.activationRequests.back().id, c.sentId);
    }
}

TEST_F(InitOperationTest, ActivationCarriesThePinPadsKeysKernelsAndIdentity)
{
    // A reference into the double, so the changes below are what the operation reads, and the
    // later comparisons see the same values.
    GetTerminalInfoResponse &info = device->terminalInfo();
    // The keys the double brings along are removed first, so the expected list depends on the five
    // inserted here alone.
    info.pinEncryptionKeys.clear();
    info.pinEncryptionKeys.insert(EncryptionKeyTypeEnum::MKWK_TDES, 16);
    info.pinEncryptionKeys.insert(EncryptionKeyTypeEnum::MKWK_TDES, 5);
    info.pinEncryptionKeys.insert(EncryptionKeyTypeEnum::DUKPT_TDES, 20);
    info.pinEncryptionKeys.insert(EncryptionKeyTypeEnum::DUKPT_DES, 7);
    info.pinEncryptionKeys.insert(EncryptionKeyTypeEnum::MKWK_DES, 19);
    tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QString());

    UnitOfWork unitOfWork;
    InitWithMachineId operation(tms, unitOfWork, device, QStringLiteral("machine-1"));
    operation.process(initRequest(QStringLiteral("55")));

    ASSERT_EQ(tms.activationRequests.size(), 1u);
    const TmsDataContracts::ActivationRequest &sent = tms.activationRequests.front();
    using Info = TmsDataContracts::EncryptionKeyInfo;
    // One entry for each key type, in the order of the types and not of insertion: MKWK_DES was
    // inserted last and comes first. The two MKWK_TDES numbers, 16 and 5, share an entry with a
    // single acquirer, and DUKPT_DES with number 7 is still listed, with no acquirer.
    const std::vector<Info> keys{{EncryptionKeyTypeEnum::MKWK_DES, {AcquirerEnum::PAGSEGURO}},
                                 {EncryptionKeyTypeEnum::MKWK_TDES, {AcquirerEnum::STONE}},
                                 {EncryptionKeyTypeEnum::DUKPT_DES, {}},
                                 {EncryptionKeyTypeEnum::DUKPT_TDES, {AcquirerEnum::VEVUVOZI}}};
    EXPECT_EQ(sent.body.encryptionKeys, keys);
    EXPECT_EQ(sent.body.kernelVersions.emvKernelVersion, info.kernelVersion);
    EXPECT_EQ(sent.body.kernelVersions.pureContactlessEmvKernelVersion, info.pureContactlessVersion);
    EXPECT_EQ(sent.body.kernelVersions.visaContactlessEmvKernelVersion, info.visaContactlessVersion);
    EXPECT_EQ(sent.body.deviceId, QStringLiteral("machine-1"));
    EXPECT_EQ(sent.body.os, QSysInfo::kernelType());
    EXPECT_EQ(sent.body.osVersion, QSysInfo::kernelVersion());
    EXPECT_EQ(sent.terminalSerialNumber, info.serialNumber);
    EXPECT_EQ(sent.terminalModel, info.model);
    EXPECT_EQ(sent.terminalManufacturer, info.manufacturerName);
    EXPECT_EQ(sent.source, DeviceType::Simulated);
    EXPECT_EQ(sent.partnerAppToken, QStringLiteral("partner-token"));
    EXPECT_EQ(sent.partnerAppName, QStringLiteral("PDV"));
    EXPECT_EQ(sent.partnerAppVersion, QStringLiteral("3.1"));

    // The body is what the token manager activates with later.
    TmsDataContracts::ActivationRequestBodyContract storedBody;
    // The stored text is read back and compared as a whole with the body sent, so a field lost in
    // writing or reading shows up here.
    from_json(nlohmann::json::parse(stored(QStringLiteral("activationRequest")).toStdString()), storedBody);
    EXPECT_EQ(storedBody, sent.body);

    // Without an identifier of the computer the PIN pad's serial number stands in.
    useFreshDatabase();
    // Resetting the double empties its request list, so the size is 1 again. The device is kept,
    // because info refers into it and would dangle if it were replaced.
    tms = RecordingTms();
    tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QString());
    UnitOfWork other;
    InitWithMachineId noMachineId(tms, other, device, QString());
    noMachineId.process(initRequest(QStringLiteral("55")));
    ASSERT_EQ(tms.activationRequests.size(), 1u);
    EXPECT_EQ(tms.activationRequests.front().body.deviceId, info.serialNumber);
}

TEST_F(InitOperationTest, SuccessfulInitAnswersAndStoresWhatTheHostNeeds)
{
    TmsDataContracts::ActivationResponse answer = merchantAnswer(QStringLiteral("LOJA DA ESQUINA"), QString());
    // The administrator's password is to reach the caller but not the database: the answer is
    // checked for it below, and the stored merchant must lack the key.
    answer.newAdminPassword = QStringLiteral("new-adm");
    answer.resetAdminPassword = true;
    tms.activationAnswer = answer;
    LibDataContracts::InitRequest request = initRequest(QStringLiteral("123"));
    // The only PIN pad text given in the request. The main message is left empty, so the idle text
    // has to come from the merchant's name.
    request.processingMessage = QStringLiteral("AGUARDE");

    InitOperationResponse response;
    ASSERT_EQ(init(request, &response), 0) << lastDescription.toStdString();

    EXPECT_TRUE(response.activationResponse.success);
    EXPECT_EQ(response.activationResponse.newAdminPassword, QStringLiteral("new-adm"));
    EXPECT_TRUE(response.activationResponse.resetAdminPassword);
    EXPECT_EQ(response.emvTablesResponse.emvTables.size(), 1u);
    EXPECT_EQ(response.terminalInfo.serialNumber, device->terminalInfo().serialNumber);
    // The load went into the PIN pad with the records noted in the returned AIDs.
    ASSERT_EQ(device->loads.size(), 1u);
    EXPECT_FALSE(response.emvTablesResponse.emvTables.front().aids.front().tableRecords.empty());

    const nlohmann::json merchantData = nlohmann::json::parse(stored(kMerchant).toStdString());
    EXPECT_EQ(merchantData["merchant"]["fantasyName"], "LOJA DA ESQUINA");
    EXPECT_FALSE(merchantData.contains("newAdminPassword"));
    const nlohmann::json terminalInfo = nlohmann::json::parse(stored(QStringLiteral("terminalInfo")).toStdString());
    EXPECT_EQ(terminalInfo["serialNumber"], device->terminalInfo().serialNumber.toStdString());
    EXPECT_FALSE(stored(QStringLiteral("lastTableLoadDatetime")).isEmpty());
    // The PIN pad's texts: the merchant's name laid out as the idle text, the request's own.
    EXPECT_EQ(DisplayMessageSettings::mainMessage(), QStringLiteral("LOJA DA ESQUINA "));
    EXPECT_EQ(DisplayMessageSettings::processingMessage(), QStringLiteral("AGUARDE"));
    // The first text shown is the initialising one, before any text that depends on the service's
    // answer.
    EXPECT_EQ(device->shown.front(), DisplayMessageSettings::initializingMessage());
}

TEST_F(InitOperationTest, FailedFinishingFailsTheInitAndUndoesOnlyAFirstActivation)
{
    const struct
    {
        const char *name;
        bool activated;
        // Applied after the doubles are reset and the answers set, just before the run, so each
        // case differs from a working initialisation in one point only.
        std::function<void(RecordingTms &, RecordingDevice &)> breakIt;
        int error;
    } cases[] = {
        {"no tables, first activation", false, [](RecordingTms &t, RecordingDevice &) { t.tablesUnreachable = true; },
         -1989},
        {"no tables, activated terminal", true, [](RecordingTms &t, RecordingDevice &) { t.tablesUnreachable = true; },
         -1989},
        {"PIN pad refuses the load, first activation", false, [](RecordingTms &, RecordingDevice &d) { d.loadStatus = 21; },
         -1989},
        {"PIN pad refuses the load, activated terminal", true,
         [](RecordingTms &, RecordingDevice &d) { d.loadStatus = 21; }, -1989},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshDatabase();
        tms = RecordingTms();
        device = std::make_shared<RecordingDevice>();
        tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QString());
        tms.merchantAnswer = merchantAnswer(QStringLiteral("LOJA"), QStringLiteral("000000123"));
        // Stored without tables, so the activated terminal has none of its own to fall back on,
        // and the failure of the service or of the load must surface.
        if (c.activated)
            storeActivation(QStringLiteral("000000123"), true, false);
        // One unsettled and one settled charge: undoing a first activation removes the second
        // only, and an activated terminal keeps both.
        storeTransaction(OperationStatus::PENDING_CONFIRMATION);
        storeTransaction(OperationStatus::PROCESSED);
        c.breakIt(tms, *device);

        InitOperationResponse response;
        EXPECT_EQ(init(initRequest(QStringLiteral("123")), &response), c.error);

        if (c.activated) {
            // The activation stays; nothing is wiped.
            EXPECT_EQ(stored(kCode), QStringLiteral("000000123"));
            EXPECT_FALSE(stored(kMerchant).isEmpty());
            // A terminal that was already in use must not lose its activation over a failed table
            // load: the next start can try again with the same code.
            EXPECT_EQ(transactionStates(), (QList<int>{OperationStatus::PENDING_CONFIRMATION, OperationStatus::PROCESSED}));
        } else {
            // Undone, but the charge still to be confirmed is kept.
            EXPECT_TRUE(stored(kCode).isEmpty());
            EXPECT_TRUE(stored(kMerchant).isEmpty());
            EXPECT_EQ(transactionStates(), QList<int>{OperationStatus::PENDING_CONFIRMATION});
        }
        EXPECT_EQ(device->closes, 1);
    }
}

TEST_F(InitOperationTest, ReconnectionLoadsTheStoredTablesOnlyIntoAnotherPinPad)
{
    tms.activationAnswer = merchantAnswer(QStringLiteral("LOJA"), QString());
    ASSERT_EQ(init(initRequest(QStringLiteral("123"))), 0) << lastDescription.toStdString();
    // The initialisation leaves this procedure with the device. An assertion, because the test
    // calls it next and cannot go on without it.
    ASSERT_TRUE(device->reconnectionProcedure);
    const std::size_t loadsAtInit = device->loads.size();

    // The same PIN pad came back: nothing to do.
    device->reconnectionProcedure(*device);
    EXPECT_EQ(device->loads.size(), loadsAtInit);

    // Another PIN pad: the stored tables go into it, without asking the service.
    RecordingDevice other;
    // The serial number is what makes this another PIN pad. It is the only thing changed on the
    // new double.
    other.terminalInfo().serialNumber = QStringLiteral("OTHER-SERIAL");
    // Drops the calls made by the initialisation, so that an empty list afterwards speaks for the
    // procedure alone.
    tms.calls.clear();
    device->reconnectionProcedure(other);
    EXPECT_TRUE(tms.calls.isEmpty());
    ASSERT_EQ(other.loads.size(), 1u);
    // Loading something is not enough: the version shows that the tables are those kept from the
    // initialisation.
    EXPECT_EQ(other.loads.front().tableVersion, cannedTables().getTableVersion());
}

TEST_F(InitOperationTest, DeactivateKeepsChargesToSettleAndRemovesOnlyTheProgramDataFolder)
{
    storeActivation(QStringLiteral("000000123"));
    // The processed charge stands between two unsettled ones, so the expected rows also show that
    // the others keep their order when it is removed.
    storeTransaction(OperationStatus::PENDING);
    storeTransaction(OperationStatus::PROCESSED);
    storeTransaction(OperationStatus::PENDING_REVERSAL);
    // Gives the settings something to lose; the last check demands that no key at all is left.
    QSettings().setValue(QStringLiteral("DisplayMessage/mainMessage"), QStringLiteral("LOJA"));

    const QDir customization = DisplayMediaSettings::customizationDir();
    QFile image(customization.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.close();

    // A folder of the same name in the current folder is none of the program's business.
    QTemporaryDir elsewhere;
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the temporary folder is deleted at the end of the test.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("assets/customization")));
    QFile foreign(QStringLiteral("assets/customization/keep.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    UnitOfWork unitOfWork;
    // Static: it needs only the unit of work, neither the service nor a PIN pad, so a terminal can
    // be deactivated with both out of reach.
    InitOperation::deactivate(unitOfWork);
    // Looked up while the current folder is still the temporary one, as the path is relative.
    // After the switch back it would name another place.
    const bool foreignKept = QFile::exists(QStringLiteral("assets/customization/keep.txt"));
    ASSERT_TRUE(QDir::setCurrent(previous));

    EXPECT_TRUE(foreignKept);
    EXPECT_FALSE(QFile::exists(customization.filePath(QStringLiteral("logo.png"))));
    EXPECT_TRUE(stored(kCode).isEmpty());
    EXPECT_TRUE(stored(kMerchant).isEmpty());
    EXPECT_TRUE(stored(QStringLiteral("emvTables")).isEmpty());
    EXPECT_EQ(transactionStates(), (QList<int>{OperationStatus::PENDING, OperationStatus::PENDING_REVERSAL}));
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}
