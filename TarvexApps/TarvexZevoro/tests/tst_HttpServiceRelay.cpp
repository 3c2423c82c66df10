// The local API's records (error answers, the exception-safe handler call, the cross-origin
// headers) and the prompt relay that parks a payment thread until the HTTP client answers.

#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"

#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include "TestSupport/LogCapture.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

using namespace tarvex;
using nlohmann::json;

namespace {

// Parsing throws on a body that is not valid JSON, so a malformed answer fails the test that reads
// it.
json bodyOf(const HttpServiceResponse &response)
{
    return json::parse(response.body.toStdString());
}

TEST(HttpServiceRecords, HandlerFailuresBecomeErrorAnswers)
{
    struct Case
    {
        const char *name;
        std::function<void()> fail;
        int code;
        std::string message;
        std::string description;
    };
    const std::string fixed1968 = Exception(Exception::CODE(-1968)).displayMessage().toStdString();
    // The message is the fixed text of the code, and the thrown text goes into the description.
    // Where an exception has both a description and a display text, the display text wins: "desc"
    // is dropped for "Título vazio".
    const std::vector<Case> cases = {
        {"own display text", [] { throw Exception(Exception::CODE(-1968), "desc", "Título vazio"); }, -1968, fixed1968,
         "Título vazio"},
        {"description only", [] { throw Exception(Exception::CODE(-1968), "Title or option list cannot be empty!"); },
         -1968, fixed1968, "Title or option list cannot be empty!"},
        {"code without a text", [] { throw Exception(Exception::CODE(-1500), "odd"); }, -1500,
         Exception(Exception::CODE(-1500)).displayMessage().toStdString(), "odd"},
        {"other exception", [] { throw std::runtime_error("boom"); }, -2000,
         Exception(Exception::CODE(-2000)).displayMessage().toStdString(), "boom"},
        {"json key", [] { (void)json::object().at("menu"); }, -2000,
         Exception(Exception::CODE(-2000)).displayMessage().toStdString(),
         "[json.exception.out_of_range.403] key 'menu' not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // handleNoexcept has to turn whatever the handler throws into an answer. The empty return
        // is not reached in these cases; it only satisfies the return type.
        const HttpServiceResponse response = handleNoexcept({}, [&](const HttpServiceRequest &) -> HttpServiceResponse {
            c.fail();
            return {};
        });
        EXPECT_EQ(response.status, QHttpServerResponder::StatusCode::BadRequest);
        EXPECT_EQ(response.mimeType, "application/json");
        const json body = bodyOf(response);
        EXPECT_EQ(body["success"], false);
        // Stops the test if the list is not exactly one error long, since the checks below read
        // its first entry.
        ASSERT_EQ(body["errors"].size(), 1u);
        EXPECT_EQ(body["errors"][0]["errorCode"], c.code);
        EXPECT_EQ(body["errors"][0]["message"], c.message);
        EXPECT_EQ(body["errors"][0]["description"], c.description);
    }
}

TEST(HttpServiceRecords, ParseErrorsNeverQuoteTheBody)
{
    HttpServiceRequest request;
    // The body breaks off after the comma at 33 bytes: 1 brace, 12 for the quoted key, 1 colon, 18
    // for the quoted number and 1 comma. The parser then meets the end of the input at byte 34,
    // the position expected below.
    request.body = R"({"cardNumber":"4111111111111111",)";
    const HttpServiceResponse response = handleNoexcept(request, [](const HttpServiceRequest &r) {
        (void)json::parse(r.body.toStdString());
        return HttpServiceResponse{};
    });
    EXPECT_EQ(response.status, QHttpServerResponder::StatusCode::BadRequest);
    EXPECT_FALSE(response.body.contains("4111")) << response.body.toStdString();
    // The library's own text goes on to describe what was last read, which could repeat the card
    // number. The description therefore ends at the position.
    EXPECT_EQ(bodyOf(response)["errors"][0]["description"], "[json.exception.parse_error.101] parse error at byte 34");
}

TEST(HttpServiceRecords, EveryConvertedAnswerCarriesTheCrossOriginHeaders)
{
    // Covers an error answer, a success answer and a default one, since a browser page of another
    // origin cannot read an answer that lacks these headers.
    for (const HttpServiceResponse &source :
         {createErrorResponse(-1000, "Not initialized.", QHttpServerResponder::StatusCode::BadRequest),
          jsonResponse(R"({"errors":[],"success":true})"), HttpServiceResponse{}}) {
        const QHttpServerResponse response = source.toResponse();
        EXPECT_EQ(response.statusCode(), source.status);
        EXPECT_TRUE(response.hasHeader("Access-Control-Allow-Origin", "*"));
        EXPECT_TRUE(response.hasHeader("Access-Control-Request-Headers", httpServiceAllowedHeaders()));
        EXPECT_TRUE(response.hasHeader("Access-Control-Request-Method", "GET,POST,OPTION"));
    }
    HttpServiceRequest request;
    request.headers.insert("authorization", "abc");
    // Header names are compared without regard to case, as HTTP requires, and an absent header
    // reads as an empty value.
    EXPECT_EQ(request.header("Authorization"), "abc");
    EXPECT_EQ(request.header("verazerivaduroro"), "");
}

TEST(HttpServiceRecords, QrCodeSaleIsAnsweredAsAPayAnswer)
{
    auto qrCode = std::make_shared<QRCodeDataContracts::QRCodeResponse>();
    qrCode->success = true;
    qrCode->charge = std::make_shared<QRCodeGatewayDataContracts::Charge>();
    qrCode->charge->nsu = QStringLiteral("000000321");
    qrCode->charge->merchantChargeId = QStringLiteral("pdv-9");
    qrCode->charge->transaction.amount = 2500;
    qrCode->charge->transaction.isApproved = true;
    qrCode->charge->transaction.paymentType = PaymentType::PIX;
    qrCode->charge->transaction.merchantReceipt = {QStringLiteral("VIA LOJA")};
    // The QR-code charge keeps amount, approval and receipt in its nested transaction, while the
    // pay answer has them flat. A field added to the one has to be copied here before an API
    // client sees it.
    const LibDataContracts::PayResponse pay = PaymentSdkServerV1::payResponseOf(qrCode);
    EXPECT_TRUE(pay.success);
    EXPECT_EQ(pay.status, TransactionStatus::FINISHED);
    // The charge and the approval are both pointers and are dereferenced next, so the test must
    // stop if either is null.
    ASSERT_TRUE(pay.charge && pay.isApproved);
    EXPECT_TRUE(*pay.isApproved);
    EXPECT_EQ(pay.charge->nsu, "000000321");
    EXPECT_EQ(pay.charge->merchantChargeId, "pdv-9");
    EXPECT_EQ(pay.charge->amount, 2500u);
    EXPECT_EQ(pay.charge->paymentType, PaymentType::PIX);
    EXPECT_EQ(pay.charge->merchantReceipt, QStringList{"VIA LOJA"});

    auto refused = std::make_shared<QRCodeDataContracts::QRCodeResponse>();
    refused->errors.push_back(Models::Error(-1990, QStringLiteral("expirado")));
    const LibDataContracts::PayResponse failed = PaymentSdkServerV1::payResponseOf(refused);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.errors.size(), 1u);
    // A sale refused before its charge existed has no charge in the answer, not an empty one.
    EXPECT_FALSE(failed.charge);

    // A card answer is already of the right type, and its operator message comes through
    // unchanged.
    auto card = std::make_shared<LibDataContracts::PayResponse>();
    card->operatorMessage = QStringLiteral("APROVADA");
    EXPECT_EQ(PaymentSdkServerV1::payResponseOf(card).operatorMessage, "APROVADA");
}

// However a sale ended (a QR-code sale aborted before its charge existed, a card answer the sale
// app made without the library, no answer of a known kind), its answer is final and says it was
// not approved.
TEST(HttpServiceRecords, EveryEndedSaleIsAnsweredFinishedAndNotApprovedUnlessSaid)
{
    auto qrCodeWithoutCharge = std::make_shared<QRCodeDataContracts::QRCodeResponse>();
    qrCodeWithoutCharge->errors.push_back(Models::Error(13, QStringLiteral("OPERAÇÃO CANCELADA")));
    auto cardWithoutStatus = std::make_shared<LibDataContracts::PayResponse>();
    cardWithoutStatus->errors.push_back(Models::Error(13, QStringLiteral("OPERAÇÃO CANCELADA")));
    auto cardApproved = std::make_shared<LibDataContracts::PayResponse>();
    cardApproved->success = true;
    // The approval is a pointer, so an answer can leave it unset; the unset ones in the table must
    // come out as false.
    cardApproved->isApproved = std::make_shared<bool>(true);
    const struct
    {
        const char *name;
        std::shared_ptr<Models::AbstractResponseModel> result;
        std::string isApproved;
        std::size_t errors;
    } cases[] = {
        {"QR code without its charge", qrCodeWithoutCharge, "false", 1},
        {"card answer without a status", cardWithoutStatus, "false", 1},
        {"card answer approved", cardApproved, "true", 0},
        {"no answer of a known kind", std::make_shared<Models::AbstractResponseModel>(), "false", 0},
        {"no answer at all", nullptr, "false", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The assignment converts the answer to JSON, so the checks look at what a client would
        // receive and not at the C++ fields.
        const json answer = PaymentSdkServerV1::payResponseOf(c.result);
        EXPECT_EQ(answer["status"], "FINISHED");
        // dump gives the literal true or false, so a null for an unset approval would fail here
        // instead of passing as not approved.
        EXPECT_EQ(answer["isApproved"].dump(), c.isApproved);
        EXPECT_EQ(answer["errors"].size(), c.errors);
        if (c.errors)
            EXPECT_EQ(answer["errors"][0]["errorCode"], 13);
    }
}

// The relay under test, with the payment thread of a test.
class RelayTest : public ::testing::Test
{
protected:
    // A relay starts disabled and then answers prompts with nullopt, so it has to be switched on
    // before a test can see one.
    void SetUp() override { relay.setEnabled(true); }

    // Waits (bounded) until a prompt is published and returns its JSON.
    json awaitPrompt()
    {
        // 2000 rounds with a sleep of 1 ms give the other thread at least two seconds to publish
        // its prompt.
        for (int i = 0; i < 2000; ++i) {
            if (auto prompt = relay.getResponse())
                return json::parse(prompt->body.toStdString());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no prompt published";
        // Returns a JSON null after recording the failure; ADD_FAILURE does not end the test.
        return {};
    }

    HttpServiceCallbacks relay;
};

TEST_F(RelayTest, TypedValuePromptsByKind)
{
    struct Case
    {
        GetClearDataMessageIndex::CODE index;
        bool letters;
        const char *type;
    };
    // A document prompt is of type "Document" whether letters are allowed or not; for the
    // telephone number the letters flag decides between "Text" and "Number".
    for (const Case &c : {Case{GetClearDataMessageIndex::CPF_OR_CNPJ, false, "Document"},
                          Case{GetClearDataMessageIndex::CPF, true, "Document"},
                          Case{GetClearDataMessageIndex::DDD_AND_PHONE, true, "Text"},
                          Case{GetClearDataMessageIndex::DDD_AND_PHONE, false, "Number"}}) {
        SCOPED_TRACE(c.type);
        GetClearDataRequest request;
        request.code = c.index;
        request.alphaNumEnabled = c.letters;
        request.title = QStringLiteral("Documento");
        request.minSize = 4;
        request.maxSize = 14;
        request.timeout = 30;
        // Taken before the call, so the deadline is at least the full 30 seconds away from it. The
        // two extra seconds in the upper bound allow for a slow start of the thread.
        const QDateTime before = QDateTime::currentDateTime();
        // getClearData blocks until it is answered, so it runs on its own thread while this one
        // plays the client. The request is captured by reference and must outlive the call, which
        // answer.get() below ensures.
        auto answer = std::async(std::launch::async, [&] { return relay.getClearData(request); });
        const json prompt = awaitPrompt();
        EXPECT_EQ(prompt["success"], true);
        EXPECT_EQ(prompt["errors"], json::array());
        const json &input = prompt["userInput"];
        EXPECT_EQ(input["type"], c.type);
        EXPECT_EQ(input["label"], "Documento");
        // Fields without a value are left out of the JSON instead of being sent as null.
        EXPECT_FALSE(input.contains("description"));
        EXPECT_FALSE(input.contains("options"));
        EXPECT_EQ(input["min"], 4);
        EXPECT_EQ(input["max"], 14);
        EXPECT_EQ(input["messageIndex"], static_cast<int>(c.index));
        const QDateTime expire = QDateTime::fromString(QString::fromStdString(input["expire"]), Qt::ISODateWithMs);
        EXPECT_GE(before.msecsTo(expire), 30000);
        EXPECT_LT(before.msecsTo(expire), 32000);
        // Hands over the client's answer and releases the parked thread.
        relay.setMetadata(QStringLiteral("12345678909"));
        EXPECT_EQ(answer.get(), QStringLiteral("12345678909"));
        EXPECT_FALSE(relay.getResponse()) << "the prompt ends with its answer";
    }
}

TEST_F(RelayTest, MenuPromptAndItsAnswers)
{
    GetMenuSelectionRequest request;
    request.title = QStringLiteral("Parcelas");
    request.options = {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")};
    // The answer is the position counted from 1, so "3" picks "3x". An empty text or one that is
    // not a number gives 0, which stands for no choice.
    for (const auto &[typed, chosen] : std::vector<std::pair<QString, int>>{{"3", 3}, {"", 0}, {"três", 0}}) {
        SCOPED_TRACE(typed.toStdString());
        const QDateTime before = QDateTime::currentDateTime();
        auto answer = std::async(std::launch::async, [&] { return relay.getMenuSelection(request); });
        const json input = awaitPrompt()["userInput"];
        EXPECT_EQ(input["type"], "Options");
        EXPECT_EQ(input["options"], json::array({"1x", "2x", "3x"}));
        EXPECT_EQ(input["messageIndex"], 0);
        EXPECT_FALSE(input.contains("description"));
        EXPECT_FALSE(input.contains("max"));
        // Without a time-out of its own the prompt waits 255 seconds.
        const QDateTime expire = QDateTime::fromString(QString::fromStdString(input["expire"]), Qt::ISODateWithMs);
        EXPECT_NEAR(before.msecsTo(expire), 255000, 2000);
        relay.setMetadata(typed);
        EXPECT_EQ(answer.get(), chosen);
    }
}

TEST_F(RelayTest, CardDataAndDisabledRelayAreNeverPublished)
{
    // The spy counts published prompts, so a prompt shown and withdrawn again would still be
    // noticed.
    QSignalSpy published(&relay, &HttpServiceCallbacks::newResponseAvailable);
    for (auto index : {GetClearDataMessageIndex::CARD_NUMBER, GetClearDataMessageIndex::CVV,
                       GetClearDataMessageIndex::MONTH, GetClearDataMessageIndex::YEAR}) {
        GetClearDataRequest request;
        request.code = index;
        // Called on the test's own thread: if the relay published the prompt, this would park
        // until the time-out. nullopt differs from an empty answer and tells the caller that the
        // relay did not take the prompt.
        EXPECT_EQ(relay.getClearData(request), std::nullopt);
    }
    HttpServiceCallbacks off;
    GetClearDataRequest typed;
    // A CPF prompt is of a kind the relay does publish, so this refusal comes from the relay being
    // disabled.
    typed.code = GetClearDataMessageIndex::CPF;
    EXPECT_EQ(off.getClearData(typed), std::nullopt);
    EXPECT_EQ(off.getMenuSelection(GetMenuSelectionRequest{}), std::nullopt);
    EXPECT_EQ(published.count(), 0);
    EXPECT_FALSE(relay.getResponse());
}

TEST_F(RelayTest, DeadlineSecondPromptAndStaleAnswers)
{
    // An answer with no prompt waiting is dropped: it cannot answer the next prompt.
    relay.setMetadata(QStringLiteral("stale"));
    // If the earlier answer had been kept, this would return "stale" at once instead of running
    // into its 50 ms deadline.
    const QString timedOut = relay.sendResponseAndWait(QDateTime::currentDateTime().addMSecs(50), "{}");
    EXPECT_EQ(timedOut, QString());
    EXPECT_FALSE(relay.getResponse()) << "the prompt disappears with its deadline";

    // A second prompt while one is pending gets an empty answer at once and is not shown.
    auto first = std::async(std::launch::async, [&] {
        return relay.sendResponseAndWait(QDateTime::currentDateTime().addSecs(30), R"({"first":1})");
    });
    // Waits until the first prompt is really pending; without this the second could get in before
    // it and be the one that parks.
    awaitPrompt();
    EXPECT_EQ(relay.sendResponseAndWait(QDateTime::currentDateTime().addSecs(30), R"({"second":2})"), QString());
    // The refused second prompt must not replace the one a client may be answering.
    EXPECT_EQ(relay.getResponse()->body, R"({"first":1})");
    // The abort route's empty answer ends the parked prompt at once.
    relay.setMetadata(QString());
    EXPECT_EQ(first.get(), QString());
}

TEST_F(RelayTest, ManyPromptAndAnswerRoundsNeverStick)
{
    // A payment thread asking one prompt after another and a client answering each as soon as
    // it sees it, with the wake-up signal taken on the payment thread as the server does.
    std::atomic<int> wakeUps{0};
    // Without a receiver object the lambda runs directly on the thread that emits. The relay must
    // therefore not hold a non-recursive lock while it emits, or getResponse would block on it.
    QObject::connect(&relay, &HttpServiceCallbacks::newResponseAvailable, [&] {
        (void)relay.getResponse(); // the server reads the prompt from inside the signal
        ++wakeUps;
    });
    constexpr int rounds = 200;
    auto payment = std::async(std::launch::async, [&] {
        int sum = 0;
        GetMenuSelectionRequest request;
        request.title = QStringLiteral("t");
        request.options = {QStringLiteral("a"), QStringLiteral("b")};
        request.timeout = 20;
        // A refused prompt counts as -100 and an empty answer as 0, so a single bad round spoils
        // the sum: 199 rounds of 2 and one refusal give 298 instead of 400.
        for (int i = 0; i < rounds; ++i)
            sum += relay.getMenuSelection(request).value_or(-100);
        return sum;
    });
    // The client answers whatever prompt it sees; an answer that falls between two prompts is
    // dropped, and a prompt answered twice keeps the first answer's value.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait of 100 microseconds also paces the polling, which makes answers land close to the
    // moment one prompt ends and the next begins.
    while (payment.wait_for(std::chrono::microseconds(100)) != std::future_status::ready
           && std::chrono::steady_clock::now() < giveUp) {
        if (relay.getResponse())
            relay.setMetadata(QStringLiteral("2"));
    }
    ASSERT_EQ(payment.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(payment.get(), 2 * rounds);
    // One signal for each round shows that neither an answer nor the end of a prompt is announced
    // as a new prompt.
    EXPECT_EQ(wakeUps.load(), rounds);
}

} // namespace
