/*
 * Tests a simulated ITms that answers activation, table and statistics calls from answers it
 * holds. Most tests build their own TmsSimulator, set it up through its setters and check what the
 * ITms calls then give back, so no state passes between them. The last fixture hands the simulator
 * to an HttpTokenManager and checks the whole way from a 401 through reactivation to the repeated
 * request and the stored tokens.
 */
#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexTms/TmsSimulator.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TestSupport/QtPrinters.h"

#include <QElapsedTimer>

#include <functional>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::TmsDataContracts;

namespace {

// The simulator compares the whole code exactly: a digit more, a digit less or a leading space is
// refused, as the first test shows.
const QString kSimulatorCode = QStringLiteral("777777777");

// Leaves the rest of the request at its defaults, so the code alone decides whether an activation
// succeeds.
ActivationRequest withCode(const QString &code)
{
    ActivationRequest request;
    request.code = code;
    return request;
}

// Checks that an answer carries nothing beyond its success flag. The name goes into each message
// because a failure is reported at these lines, not at the caller's.
void expectDefaultEnvelope(const Models::AbstractResponseModel &answer, bool success, const char *name)
{
    EXPECT_EQ(answer.success, success) << name;
    EXPECT_TRUE(answer.errors.empty()) << name;
    EXPECT_TRUE(answer.traceKey.isEmpty()) << name;
    EXPECT_EQ(answer.statusCode, 0) << name;
}

TEST(TmsSimulator, ActivatesOnlyWithItsOwnCode)
{
    // This second instance is never activated. The end of the test compares its held answer with
    // that of the activated one.
    TmsSimulator simulator;
    std::shared_ptr<ITms> tms = std::make_shared<TmsSimulator>();

    const ActivationResponse activated = tms->activateTerminal(withCode(kSimulatorCode));
    EXPECT_TRUE(activated.success);
    ASSERT_TRUE(activated.merchant);
    // An activation answers the held merchant with the document replaced by fourteen ones; the
    // merchant query further down still shows the sample's own document.
    EXPECT_EQ(activated.merchant->cnpj, QString(14, QLatin1Char('1')));
    EXPECT_TRUE(activated.merchant->isActive);
    ASSERT_EQ(activated.merchant->acquirerSettings.size(), 1u);
    EXPECT_EQ(activated.merchant->acquirerSettings[0].acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_TRUE(activated.merchant->taxPlans.empty());
    EXPECT_EQ(activated.accessToken, "placeholderAuthA");
    EXPECT_EQ(activated.refreshToken, "placeholderRenewB");
    EXPECT_TRUE(activated.checkoutId.isEmpty());

    // Near misses of the nine sevens: empty, eight digits, last digit off by one, a leading space
    // that must not be trimmed, and ten digits.
    for (const QString &code : {QString(), QStringLiteral("77777777"), QStringLiteral("777777778"),
                                QStringLiteral(" 777777777"), QStringLiteral("7777777777")}) {
        const ActivationResponse refused = tms->activateTerminal(withCode(code));
        EXPECT_FALSE(refused.success) << code.toStdString();
        EXPECT_FALSE(refused.merchant) << code.toStdString();
        EXPECT_TRUE(refused.accessToken.isEmpty()) << code.toStdString();
    }

    // The merchant query gives the held answer itself: the sample document and no tokens.
    const ActivationResponse merchant = tms->getMerchant();
    // Asked after a successful activation on the same object, so the missing tokens and the
    // differing document show that activating does not write into the held answer.
    EXPECT_TRUE(merchant.success);
    ASSERT_TRUE(merchant.merchant);
    EXPECT_NE(merchant.merchant->cnpj, QString(14, QLatin1Char('1')));
    EXPECT_FALSE(merchant.merchant->fantasyName.isEmpty());
    EXPECT_TRUE(merchant.accessToken.isEmpty());
    EXPECT_FALSE(merchant.traceKey.isEmpty());
    // Both instances start from the same canned merchant, and activating one of them has not
    // changed its id.
    EXPECT_EQ(simulator.getActivationResponse().merchant->id, merchant.merchant->id);
}

TEST(TmsSimulator, CannedTablesReadAsOneSimulatorTableAndFourSchemes)
{
    TmsSimulator simulator;
    const EmvTablesResponse tables = simulator.getTables({});

    EXPECT_TRUE(tables.success);
    EXPECT_TRUE(tables.errors.empty());
    // Must be an ASSERT, since the next line takes element 0.
    ASSERT_EQ(tables.emvTables.size(), 1u);
    const AcquirerEmvTable &table = tables.emvTables[0];
    EXPECT_EQ(table.acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_EQ(table.products.size(), 7u);
    EXPECT_FALSE(table.aids.empty());
    EXPECT_FALSE(table.capks.isEmpty());
    EXPECT_FALSE(table.encryption.empty());
    EXPECT_FALSE(table.currencies.empty());
    ASSERT_EQ(tables.qrCodes.size(), 4u);
    // Counting by acquirer leaves the order of the schemes free. The expected 3 and 1 add up to
    // the 4 entries asserted above, so no other acquirer can be among them.
    int vevuvozi = 0;
    int picpay = 0;
    for (const QRCode &scheme : tables.qrCodes) {
        vevuvozi += scheme.acquirer == AcquirerEnum::VEVUVOZI ? 1 : 0;
        picpay += scheme.acquirer == AcquirerEnum::PICPAY ? 1 : 0;
    }
    EXPECT_EQ(vevuvozi, 3);
    EXPECT_EQ(picpay, 1);

    // A failed answer has to come back empty, not as the canned tables with the flag turned off.
    simulator.setGetTablesShouldSucceed(false);
    const EmvTablesResponse failed = simulator.getTables({});
    expectDefaultEnvelope(failed, false, "getTables");
    EXPECT_TRUE(failed.emvTables.empty());
    EXPECT_TRUE(failed.qrCodes.empty());
    EXPECT_TRUE(failed.cardEncryptionKey.isEmpty());
}

TEST(TmsSimulator, FixedAnswersOfTheOtherOperations)
{
    TmsSimulator simulator;
    ITms &tms = simulator;
    expectDefaultEnvelope(tms.createCheckoutActivationMfa({}), false, "createCheckoutActivationMfa");
    EXPECT_FALSE(tms.createCheckoutActivationMfa({}).mfaExpirationUtc.isValid());
    // Even the code that activates the terminal is refused here, so the failure does not depend on
    // the code.
    expectDefaultEnvelope(tms.validateCheckoutActivationMfa(withCode(kSimulatorCode)), false,
                          "validateCheckoutActivationMfa");
    EXPECT_FALSE(tms.validateCheckoutActivationMfa(withCode(kSimulatorCode)).merchant);
    expectDefaultEnvelope(tms.checkForUpdate({}), true, "checkForUpdate");
    expectDefaultEnvelope(tms.downloadAssets({}), true, "downloadAssets");
    EXPECT_TRUE(tms.downloadAssets({}).assets.isEmpty());
    expectDefaultEnvelope(tms.sendMetadata({}), true, "sendMetadata");
    // The answer is the same with and without an id: a success whose status stays UNDEFINED.
    for (const QString &id : {QString(), QStringLiteral("co-1")}) {
        const CheckoutResponse checkout = tms.checkActivation(id);
        expectDefaultEnvelope(checkout, true, "checkActivation");
        EXPECT_EQ(checkout.status, CheckoutStatusEnum::UNDEFINED);
    }
}

// The terminal deactivated from its screens is taken off the account as the service takes it
// off, and the simulator's code activates it again, as often as the merchant goes round.
TEST(TmsSimulator, DeactivationSucceedsAndTheCodeActivatesTheTerminalAgain)
{
    TmsSimulator simulator;
    // Calling through a const reference makes the test compile only while deactivateTerminal is
    // const in ITms.
    const ITms &constTms = simulator;
    // The second round opens with a terminal that the first one left activated, so activating
    // twice without a deactivation in between is covered too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(simulator.activateTerminal(withCode(kSimulatorCode)).success);
        expectDefaultEnvelope(constTms.deactivateTerminal(), true, "deactivateTerminal");
        const ActivationResponse again = simulator.activateTerminal(withCode(kSimulatorCode));
        EXPECT_TRUE(again.success);
        ASSERT_TRUE(again.merchant);
        EXPECT_FALSE(again.accessToken.isEmpty());
        // A wrong code is refused even right after a good activation, and the next round shows
        // that the refusal blocks nothing.
        EXPECT_FALSE(simulator.activateTerminal(withCode(QStringLiteral("123456789"))).success);
    }
}

TEST(TmsSimulator, StatisticsAnswersComeInTheOrderQueued)
{
    TmsSimulator simulator;
    StatisticsResponse first;
    first.success = true;
    first.needEmvTableUpdate = true;
    first.traceKey = QStringLiteral("first");
    StatisticsResponse second;
    second.success = false;
    second.traceKey = QStringLiteral("second");
    simulator.addPushStatisticsResponse(first);
    simulator.addPushStatisticsResponse(second);

    // Each call takes one answer from the front of the queue, and a queued failure is handed out
    // just like a success.
    EXPECT_EQ(simulator.pushStatistics({}).traceKey, "first");
    EXPECT_EQ(simulator.pushStatistics({}).traceKey, "second");
    // With the queue empty the default success comes back. Asking twice shows that it is not used
    // up, and the table-update flag of the first queued answer must not stick.
    for (int i = 0; i < 2; ++i) {
        const StatisticsResponse fallback = simulator.pushStatistics({});
        expectDefaultEnvelope(fallback, true, "pushStatistics");
        EXPECT_FALSE(fallback.needEmvTableUpdate);
    }
}

TEST(TmsSimulator, DelayHoldsOnlyTheSlowOperations)
{
    TmsSimulator simulator;
    simulator.setDelayMs(60);
    // The activation uses a code that is refused, so the delay is shown to hold for refusals too.
    // The lambdas capture the simulator by reference and run within its lifetime.
    const std::pair<const char *, std::function<void()>> delayed[] = {
        {"getMerchant", [&] { simulator.getMerchant(); }},
        {"getTables", [&] { simulator.getTables({}); }},
        {"activateTerminal", [&] { simulator.activateTerminal(withCode(QStringLiteral("other"))); }},
    };
    for (const auto &[name, call] : delayed) {
        QElapsedTimer timer;
        timer.start();
        call();
        // 60 * 1000 * 1000 ns is the 60 ms set above. Nanoseconds avoid the rounding to whole
        // milliseconds, and with a lower bound only, a slow machine cannot fail the test.
        EXPECT_GE(timer.nsecsElapsed(), 60 * 1000 * 1000) << name;
    }
    // The failing path of getTables has to wait as long as the successful one.
    simulator.setGetTablesShouldSucceed(false);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(simulator.getTables({}).success);
    EXPECT_GE(timer.nsecsElapsed(), 60 * 1000 * 1000);
}

TEST(TmsSimulator, HeldAnswersCanBeReplaced)
{
    TmsSimulator simulator;
    ActivationResponse answer;
    answer.success = true;
    answer.traceKey = QStringLiteral("trace");
    answer.newAdminPassword = QStringLiteral("1234");
    answer.resetAdminPassword = true;
    answer.checkoutId = QStringLiteral("co-9");
    answer.merchant = std::make_shared<Merchant>();
    answer.merchant->id = QStringLiteral("m-9");
    answer.merchant->cnpj = QStringLiteral("98765432000110");
    answer.merchant->fantasyName = QStringLiteral("OUTRA LOJA");
    simulator.setActivationResponse(answer);

    // Held as JSON: the trace key and the administrator-password fields do not survive.
    for (const ActivationResponse &held : {simulator.getActivationResponse(), simulator.getMerchant()}) {
        ASSERT_TRUE(held.merchant);
        EXPECT_EQ(held.merchant->id, "m-9");
        EXPECT_EQ(held.merchant->cnpj, "98765432000110");
        EXPECT_EQ(held.checkoutId, "co-9");
        EXPECT_TRUE(held.traceKey.isEmpty());
        EXPECT_TRUE(held.newAdminPassword.isEmpty());
        EXPECT_FALSE(held.resetAdminPassword);
    }
    // The replaced answer supplies the id, while the fixed document and tokens are still laid over
    // it.
    const ActivationResponse activated = simulator.activateTerminal(withCode(kSimulatorCode));
    EXPECT_EQ(activated.merchant->id, "m-9");
    EXPECT_EQ(activated.merchant->cnpj, QString(14, QLatin1Char('1')));
    EXPECT_EQ(activated.accessToken, "placeholderAuthA");
    // Replacing the document of the answer leaves the held one alone.
    EXPECT_EQ(simulator.getActivationResponse().merchant->cnpj, "98765432000110");

    EmvTablesResponse tables;
    tables.success = true;
    tables.cardEncryptionKey = QStringLiteral("key");
    simulator.setEmvTablesResponse(tables);
    EXPECT_EQ(simulator.getTables({}).cardEncryptionKey, "key");

    simulator.setEmvTablesResponse(QByteArray(R"({"success":true,"emvTables":[],"traceKey":"from-text"})"));
    EXPECT_EQ(simulator.getTables({}).traceKey, "from-text");
    // The first text is no JSON at all; the second is valid JSON without the keys that the
    // accepted text has. Both throw, and the tables held before must survive, as the last check
    // shows.
    EXPECT_THROW(simulator.setEmvTablesResponse(QByteArray("{not json")), nlohmann::json::exception);
    EXPECT_THROW(simulator.setEmvTablesResponse(QByteArray(R"({"success":true})")), nlohmann::json::exception);
    EXPECT_EQ(simulator.getTables({}).traceKey, "from-text");
}

// The card key handed to the simulator at run time is the one its tables answer, over the canned
// tables and over tables set later; a failed answer carries none, and an empty key gives the
// tables' own back.
TEST(TmsSimulator, AnswersTheCardKeyItIsHanded)
{
    TmsSimulator simulator;
    const QString handed = QStringLiteral("-----BEGIN PUBLIC KEY-----\nhanded\n-----END PUBLIC KEY-----\n");
    simulator.setCardEncryptionKey(handed);
    EXPECT_EQ(simulator.getTables({}).cardEncryptionKey, handed);
    EXPECT_EQ(simulator.getTables({}).emvTables.size(), 1u) << "the tables stay as they were";

    // Setting new tables after the key must not drop the key.
    EmvTablesResponse tables;
    tables.success = true;
    tables.cardEncryptionKey = QStringLiteral("tables' own");
    simulator.setEmvTablesResponse(tables);
    EXPECT_EQ(simulator.getTables({}).cardEncryptionKey, handed);
    simulator.setGetTablesShouldSucceed(false);
    EXPECT_TRUE(simulator.getTables({}).cardEncryptionKey.isEmpty());
    simulator.setGetTablesShouldSucceed(true);
    // The tables' own key comes back although they were not set again, so the handed key is
    // applied to the answer and never written into the held tables.
    simulator.setCardEncryptionKey({});
    EXPECT_EQ(simulator.getTables({}).cardEncryptionKey, "tables' own");
}

// The simulator stands in for the service when the token manager must activate the terminal
// again: there is no terminal-management server at all here, only the server of the request.
class SimulatorReactivationTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only leaves that function; without this wrapper
        // the lines below would run on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(DatabaseNetworkTest::SetUp());
        // The server lives only in the inner scope, so the address kept from it has nobody
        // listening any more. A renewal that went over the network instead of through the
        // simulator would fail.
        QUrl closed;
        {
            HttpsTestServer gone;
            closed = gone.url();
        }
        pointTmsAt(closed);
    }
};

TEST_F(SimulatorReactivationTest, TokenManagerReactivatesThroughTheSimulator)
{
    const auto config = unitOfWork->configRepository();
    // The request is stored as JSON text without the wanted code, which sits under its own key and
    // is changed below.
    config->setValue(QStringLiteral("activationRequest"),
                     QString::fromStdString(nlohmann::json(ActivationRequestBodyContract()).dump()));
    auto manager = std::make_shared<HttpTokenManager>(*unitOfWork);
    manager->setTokens(QStringLiteral("expired"), QStringLiteral("expired-too"));
    auto simulator = std::make_shared<TmsSimulator>();
    manager->setTms(simulator);

    // A wrong stored code: the simulator refuses and the renewal ends in -2003.
    config->setValue(QStringLiteral("activationCode"), QStringLiteral("123"));
    const auto refused = thrownException([&] { manager->refreshTokens(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, -2003);

    // The same manager now succeeds, so the stored code is read afresh at each renewal.
    config->setValue(QStringLiteral("activationCode"), kSimulatorCode);
    const QString route = QStringLiteral("/v1/charge/abc");
    // The queued 401 is used up by the first request; the standing 200 then answers the repeat.
    server.queueAnswer(route, ScriptedAnswer::json(401, "{}"));
    server.setAnswer(route, ScriptedAnswer::json(200, R"({"success":true})"));
    HttpRequestHelper::HttpRequestBuilder builder(server.url(route), HttpMethod::GET);

    const auto answer = manager->processRequest<Models::AbstractResponseModel>(builder);

    EXPECT_TRUE(answer.success);
    // The refused request and its repeat. The reactivation adds none, because it runs inside the
    // simulator.
    EXPECT_EQ(server.requestCount(), 2);
    // The repeat must carry the new token, not the expired one set at the start.
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer placeholderAuthA");
    EXPECT_EQ(config->value(QStringLiteral("accessToken")), "placeholderAuthA");
    EXPECT_EQ(config->value(QStringLiteral("refreshToken")), "placeholderRenewB");
}

} // namespace
