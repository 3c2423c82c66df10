// The activation app's back end: activation over the payment library and the simulators, how
// errors become flags and messages, the SMS code, the PIN-pad connection, deactivation with its
// retries, and the wipe that keeps the transactions whose money is still owed.

#include "ZevoroTestSupport.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"

#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexTms/TmsSimulator.h"

#include "TestSupport/LogCapture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <deque>
#include <thread>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;

namespace {

// The simulator with a script for the deactivation: each entry is an answer, or empty to throw.
class ScriptedTms : public TmsSimulator
{
public:
    // Counts each call, also one that ends in a throw, so a test can compare the number of tries
    // with its script. A scripted answer takes precedence over the simulator's own.
    Models::AbstractResponseModel deactivateTerminal() const override
    {
        ++calls;
        // With no script left, the simulator answers for itself. The test that deactivates over
        // the simulators relies on this: it sets no script and expects one accepted call.
        if (script.empty())
            return TmsSimulator::deactivateTerminal();
        auto next = script.front();
        // The entry is taken off before the throw below, so the next try sees the next entry and
        // not the same failure again.
        script.pop_front();
        if (!next)
            throw Exception(Exception::CODE(-1957), QStringLiteral("no route to the service"));
        return *next;
    }
    // Looks at the throw first, then at the canned answer, then falls back to the simulator. With
    // both set, the answer is therefore ignored, which lets a case table fill in an answer on
    // every row.
    TmsDataContracts::CreateCheckoutActivationMfaResponse
    createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &request) override
    {
        if (mfaThrows)
            throw std::runtime_error("connection reset");
        if (mfaAnswer)
            return *mfaAnswer;
        return TmsSimulator::createCheckoutActivationMfa(request);
    }

    // Mutable, as is the counter, because the overridden deactivateTerminal() is const and still
    // has to consume the script.
    mutable std::deque<std::optional<Models::AbstractResponseModel>> script;
    mutable int calls = 0;
    bool mfaThrows = false;
    std::optional<TmsDataContracts::CreateCheckoutActivationMfaResponse> mfaAnswer;
};

// Builds a service answer from the two parts the retry rules look at. answer(false) is a refusal
// that gives no reason, which the deactivation tries again, while answer(false, {error}) ends it
// at once.
Models::AbstractResponseModel answer(bool success, std::vector<Models::Error> errors = {})
{
    Models::AbstractResponseModel model;
    model.success = success;
    model.errors = std::move(errors);
    return model;
}

// Adds a transaction in the given state, with the other columns left at their defaults. A failed
// insert marks the test as failed but leaves only this helper, so the caller goes on.
void insertTransaction(OperationStatus::CODE state)
{
    Entities::Transaction row;
    row.setoperationStatus(state);
    row.setcreationDateTime(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    ASSERT_TRUE(UnitOfWork().Transactions()->insert(row));
}

// Reads the states in the order of the ids, so tests can compare the result with a plain list in
// the order they inserted the rows.
QList<int> transactionStates()
{
    QList<int> states;
    for (const auto &row : UnitOfWork().Transactions()->getAll({QStringLiteral("ORDER BY id"), {}}))
        states << row.getoperationStatus();
    return states;
}

// Gives each test a prepared database, a scripted service and a fake facade, but no app.
// Constructing ActivationApp already reads the stored activation and may wipe the data, so a test
// first stores its starting state and then calls useFake() or useSimulators().
class ActivationAppTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The macro returns from here if the base set-up failed fatally, so nothing below runs on
        // a database that is not there.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        storePartnerIdentity();
        tms = std::make_shared<ScriptedTms>();
        fake = std::make_unique<FakeFacade>();
        // The fake shares the fixture's service object, so a script set through tms reaches an app
        // built over the fake.
        fake->tms = tms;
    }
    void TearDown() override
    {
        // Users go before what they use: the app was built on the adapter or the fake, and the
        // adapter on the facade. The database is closed last, after everything that may still read
        // it.
        app.reset();
        adapter.reset();
        facade.reset();
        fake.reset();
        DatabaseTest::TearDown();
    }

    // The payment library's facade over the PIN-pad, gateway and service simulators.
    void useSimulators()
    {
        // One callbacks object serves both the facade and the simulated PIN pad.
        auto callbacks = std::make_shared<CallbacksDummy>();
        FacadeParameters parameters;
        parameters.callbacks = callbacks;
        parameters.device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
        parameters.gateway = std::make_shared<GatewaySimulator>();
        // The same service object is passed on every call, so its script and its call counter
        // carry over when a test rebuilds the library to play a restart.
        parameters.tms = tms;
        parameters.unitOfWork = std::make_shared<UnitOfWork>();
        facade = std::make_unique<PaymentFacade>(parameters, nullptr);
        adapter = std::make_unique<PaymentFacadeAdapter>(*facade);
        // On a database without an activation this constructor wipes the settings, the partner
        // identity from SetUp() included. Tests that go on to activate call storePartnerIdentity()
        // again after this method.
        app = std::make_unique<ActivationApp>(*adapter);
    }

    // Stores the partner application's token, name and version in the settings. The init test
    // finds the token and the name again in the request that the app sends.
    void storePartnerIdentity()
    {
        store(QStringLiteral("partnerapptoken"), QStringLiteral("app-token"));
        store(QStringLiteral("partnerappname"), QStringLiteral("TarvexTests"));
        store(QStringLiteral("partnerappversion"), QStringLiteral("1.0.0"));
    }

    // Builds the app over the fake facade. When called again, the new app is constructed before
    // the assignment destroys the old one, so both exist for a moment.
    void useFake() { app = std::make_unique<ActivationApp>(*fake); }

    // Declared in order of dependence: members are destroyed in reverse, so the app would go first
    // even without the explicit resets in TearDown().
    std::shared_ptr<ScriptedTms> tms;
    std::unique_ptr<FakeFacade> fake;
    std::unique_ptr<PaymentFacade> facade;
    std::unique_ptr<PaymentFacadeAdapter> adapter;
    std::unique_ptr<ActivationApp> app;
};

// With no merchantData stored, the constructor takes the terminal as not activated and wipes it.
// Of the five transactions, PROCESSED and UNDEFINED go and the other three stay.
TEST_F(ActivationAppTest, FirstStartWipesTheMerchantButKeepsOwedTransactions)
{
    for (const auto state : {OperationStatus::PENDING, OperationStatus::PROCESSED, OperationStatus::PENDING_CONFIRMATION,
                             OperationStatus::UNDEFINED, OperationStatus::PENDING_REVERSAL})
        insertTransaction(state);
    store(QStringLiteral("terminalInfo"), QStringLiteral("{}"));
    // The wipe has to reach two stores: the settings in the database and the Merchant group of
    // QSettings. One value is planted in each.
    QSettings().setValue(QStringLiteral("Merchant/customization"), QStringLiteral("x"));

    // The capture has to start before the app is built, because the wipe and its log line happen
    // inside the constructor.
    tarvex::test::LogCapture log;
    useFake();
    EXPECT_FALSE(app->isActivated());
    EXPECT_FALSE(app->isInitialized());
    EXPECT_EQ(transactionStates(), (QList<int>{OperationStatus::PENDING, OperationStatus::PENDING_CONFIRMATION,
                                               OperationStatus::PENDING_REVERSAL}));
    EXPECT_TRUE(stored(QStringLiteral("terminalInfo")).isEmpty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Merchant/customization")));
    // The number is the count of rows kept, 3 of the 5 inserted, and the line is expected at the
    // critical level.
    EXPECT_TRUE(log.lines(QtCriticalMsg).join(u'\n').contains(QStringLiteral("kept 3 unsettled transactions")));
}

// The counterpart of the first start: merchantData alone makes the difference. Its presence
// counts, not its content, since an empty JSON object is enough to be activated and to keep
// terminalInfo.
TEST_F(ActivationAppTest, ActivatedTerminalIsNotWiped)
{
    store(QStringLiteral("merchantData"), QStringLiteral("{}"));
    store(QStringLiteral("terminalInfo"), QStringLiteral(R"({"serialNumber":"1"})"));
    useFake();
    EXPECT_TRUE(app->isActivated());
    EXPECT_EQ(stored(QStringLiteral("terminalInfo")), QStringLiteral(R"({"serialNumber":"1"})"));
}

TEST_F(ActivationAppTest, ActivationWithTheSimulatorsCodeThroughThePaymentLibrary)
{
    useSimulators();
    // The first start wiped the settings; the partner application's identity is stored again.
    storePartnerIdentity();
    // activationFinished carries the error text, and an empty text means success. Both results are
    // read from this one spy.
    QSignalSpy finished(app.get(), &ActivationApp::activationFinished);
    tarvex::test::LogCapture log;

    app->activate(QStringLiteral("123456789")).waitForFinished();
    ASSERT_EQ(finished.count(), 1);
    // takeFirst() also removes the entry, so the next check for a count of 1 speaks of the next
    // call alone.
    EXPECT_FALSE(finished.takeFirst().at(0).toString().isEmpty());
    // A refused code must leave both flags down, so that the accepted code below is what raises
    // them.
    EXPECT_FALSE(app->isActivated());
    EXPECT_FALSE(app->isInitialized());

    app->activate(QStringLiteral("777777777")).waitForFinished();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.takeFirst().at(0).toString(), QString());
    EXPECT_TRUE(app->isActivated());
    EXPECT_TRUE(app->isInitialized());
    EXPECT_TRUE(facade->isInitialized());
    EXPECT_FALSE(stored(QStringLiteral("merchantData")).isEmpty());
    // The capture began before both activations, so this covers the whole way of the accepted
    // code: it must not appear in the log at any level.
    EXPECT_FALSE(log.all().contains(QStringLiteral("777777777")));

    // The next start takes the stored activation.
    app->init().waitForFinished();
    // init() reports through the same signal as activate(), here with the empty text of success.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.takeFirst().at(0).toString(), QString());
}

// The local API takes its activation on a thread of its own, while the screens read the app's
// flags on theirs (the activation app's entry reads both to choose its page): the flags change
// on the screens' thread, between their reads and not in the middle of one, and the screens hear
// of the activation there, the flags already set.
TEST_F(ActivationAppTest, AnActivationThroughTheApiIsTakenOnTheScreensThread)
{
    useFake();
    ASSERT_FALSE(app->isActivated());
    ASSERT_FALSE(app->isInitialized());
    QThread *heardOn = nullptr;
    bool activatedWhenHeard = false;
    bool initializedWhenHeard = false;
    // A direct connection runs the handler on whichever thread emits the signal. With a queued one
    // it would run on the app's own thread in any case, and the check on heardOn would prove
    // nothing.
    QObject::connect(app.get(), &ActivationApp::activatedThroughTheApi, app.get(), [&] {
        heardOn = QThread::currentThread();
        activatedWhenHeard = app->isActivated();
        initializedWhenHeard = app->isInitialized();
    }, Qt::DirectConnection);

    std::thread api([&] { app->takeActivationThroughTheApi(); });
    // Joining first makes sure the call has returned completely. This thread ran no event loop
    // meanwhile, so a change seen by the checks below could only have been made from the other
    // thread.
    api.join();
    // The screens' thread has not come back to its loop: nothing changed under it.
    EXPECT_FALSE(app->isActivated());
    EXPECT_FALSE(app->isInitialized());
    EXPECT_EQ(heardOn, nullptr);

    // qWaitFor() processes events while it waits, which lets the queued change run on this thread.
    // Ten seconds is the upper limit, not the usual duration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardOn != nullptr; }, 10000));
    EXPECT_EQ(heardOn, QThread::currentThread());
    // These were copied inside the handler, so they show the flags at the moment of the signal and
    // not merely some time after it.
    EXPECT_TRUE(activatedWhenHeard);
    EXPECT_TRUE(initializedWhenHeard);
    EXPECT_TRUE(app->isActivated());
    EXPECT_TRUE(app->isInitialized());
}

// Runs init() against a facade that answers with errors, and checks which signal comes, with what
// text, and what becomes of the two flags.
TEST_F(ActivationAppTest, InitErrorsBecomeFlagsAndMessages)
{
    // One answer of the library with the expected outcome. The field signal names the one signal
    // that may come, and activated is the flag after the call.
    struct Case
    {
        const char *what;
        std::vector<Models::Error> errors;
        bool activated;
        const char *signal;
        QString message;
    };
    // Expected texts are trimmed, with each run of spaces and line breaks reduced to one space:
    // "FALHA NA\nCOMUNICACAO" becomes "FALHA NA COMUNICACAO". With two errors the first one
    // speaks, and a text left blank gives way to a fixed message. The rows share one app that
    // starts activated, so those that expect it to stay so come first.
    const Case cases[] = {
        {"PIN pad unplugged", {Models::Error(-1999, QStringLiteral("  PINPAD NAO\n   ENCONTRADO "))}, true,
         "activationFinished", QStringLiteral("PINPAD NAO ENCONTRADO")},
        {"Bluetooth link down", {Models::Error(-1998, QStringLiteral("SEM BLUETOOTH"))}, true, "activationFinished",
         QStringLiteral("SEM BLUETOOTH")},
        {"network", {Models::Error(-1957, QStringLiteral("FALHA NA\nCOMUNICACAO")), Models::Error(-1, QStringLiteral("x"))},
         false, "activationFinished", QStringLiteral("FALHA NA COMUNICACAO")},
        {"blank message", {Models::Error(-1968, QStringLiteral("  \n "))}, false, "activationFinished",
         QStringLiteral("FALHA NA ATIVAÇÃO")},
        {"deactivated at the service", {Models::Error(-2003, QStringLiteral("TERMINAL  DESATIVADO"))}, false,
         "deactivated", QStringLiteral("TERMINAL DESATIVADO")},
    };
    // merchantData has to be there before the app is built. Without it the constructor would wipe
    // the settings, and with them the activation code stored next.
    store(QStringLiteral("merchantData"), QStringLiteral("{}"));
    store(QStringLiteral("activationCode"), QStringLiteral("A7K3Q9Z2X"));
    useFake();
    for (const Case &c : cases) {
        // The handler refers to the current row, so it is replaced on every round before init() is
        // called.
        fake->onInit = [&](const LibDataContracts::InitRequest &) {
            LibDataContracts::InitResponse response;
            response.errors = c.errors;
            return response;
        };
        // Raised by hand, so that the check at the end of the round would notice an error that
        // lowers it.
        app->setInitialized(true);
        QSignalSpy finished(app.get(), &ActivationApp::activationFinished);
        QSignalSpy deactivated(app.get(), &ActivationApp::deactivated);
        app->init().waitForFinished();
        QSignalSpy &emitted = QByteArray(c.signal) == "deactivated" ? deactivated : finished;
        ASSERT_EQ(emitted.count(), 1) << c.what;
        // The sum over both spies is 1, so the signal that was not expected stayed silent.
        EXPECT_EQ(finished.count() + deactivated.count(), 1) << c.what;
        EXPECT_EQ(emitted.first().at(0).toString(), c.message) << c.what;
        EXPECT_EQ(app->isActivated(), c.activated) << c.what;
        EXPECT_TRUE(app->isInitialized()) << "an error leaves the flag: " << c.what;
    }
    // The stored code and the partner application's identity went into the request.
    ASSERT_FALSE(fake->initRequests.empty());
    EXPECT_EQ(fake->initRequests.back().activationCode, QStringLiteral("A7K3Q9Z2X"));
    EXPECT_EQ(fake->initRequests.back().applicationToken, QStringLiteral("app-token"));
    EXPECT_EQ(fake->initRequests.back().applicationName, QStringLiteral("TarvexTests"));
    // No SMS code was asked for in this test, so the request carries no token for one.
    EXPECT_TRUE(fake->initRequests.back().mfaToken.isEmpty());
}

// A throw or an answer without a reason is tried again, up to three calls in all. An answer with
// errors ends the attempt at once, even if its success flag is set.
TEST_F(ActivationAppTest, DeactivationRetriesUpToThreeTimes)
{
    using Script = std::deque<std::optional<Models::AbstractResponseModel>>;
    struct Case
    {
        const char *what;
        // An empty entry makes the service throw. The entries after the expected end are there to
        // prove that they are not reached.
        Script script;
        int calls;
        bool success;
        // The answers the service gave without accepting, each logged.
        int answersLogged;
    };
    const Models::Error refusal(-1, QStringLiteral("recusado"));
    // In "three failures" the tries go throw, empty answer, throw. That makes 3 calls, the
    // accepting fourth entry stays unused, and one line is logged as not accepted, because a throw
    // is no answer.
    const Case cases[] = {
        {"two failures then success", {std::nullopt, std::nullopt, answer(true)}, 3, true, 0},
        {"empty answer then success", {answer(false), answer(true)}, 2, true, 1},
        {"refused at once", {answer(false, {refusal}), answer(true)}, 1, false, 1},
        {"success flag with errors", {answer(true, {refusal})}, 1, false, 1},
        {"three failures", {std::nullopt, answer(false), std::nullopt, answer(true)}, 3, false, 1},
        {"three empty answers", {answer(false), answer(false), answer(false), answer(true)}, 3, false, 3},
    };
    for (const Case &c : cases) {
        // Needed on every round: a round that succeeded has wiped the merchant data, and without
        // them the next app would start unactivated.
        store(QStringLiteral("merchantData"), QStringLiteral("{}"));
        // Each round adds a row and none is removed, so the check below asks whether the state is
        // contained and does not compare the whole list.
        insertTransaction(OperationStatus::PENDING_REVERSAL);
        useFake();
        tms->script = c.script;
        // The service object is shared by all rounds, so its counter has to start again.
        tms->calls = 0;
        QSignalSpy finished(app.get(), &ActivationApp::deactivationFinished);
        tarvex::test::LogCapture log;
        app->deactivate().waitForFinished();
        ASSERT_EQ(finished.count(), 1) << c.what;
        EXPECT_EQ(tms->calls, c.calls) << c.what;
        const QString error = finished.first().at(0).toString();
        EXPECT_EQ(error.isEmpty(), c.success) << c.what;
        // The user sees the same message whatever the cause. The service's own text, such as
        // "recusado", goes to the log only.
        if (!c.success)
            EXPECT_EQ(error, Exception(Exception::CODE(-1957)).displayMessage()) << c.what;
        // Every answer that did not deactivate is in the log with what it said, and so is the
        // outcome.
        const QStringList critical = log.lines(QtCriticalMsg);
        const QStringList notAccepted = critical.filter(QStringLiteral("Deactivation not accepted"));
        EXPECT_EQ(notAccepted.size(), c.answersLogged) << c.what << "\n" << qPrintable(critical.join('\n'));
        // The service consumed its own copy of the script, so the first entry can still be read
        // here. It is tested before it is dereferenced, because it is empty in "three failures",
        // where the logged answer gave no error.
        if (!notAccepted.isEmpty() && !c.success)
            EXPECT_TRUE(notAccepted.back().contains(c.script.front() && !c.script.front()->errors.empty()
                                                        ? QStringLiteral("error -1 recusado")
                                                        : QStringLiteral("no error given")))
                << c.what << ": " << qPrintable(notAccepted.back());
        EXPECT_EQ(critical.filter(QStringLiteral("Deactivation failed: the terminal stays activated")).size(),
                  c.success ? 0 : 1)
            << c.what;
        // Wiped only on success; the owed reversal stays either way.
        EXPECT_EQ(stored(QStringLiteral("merchantData")).isEmpty(), c.success) << c.what;
        EXPECT_TRUE(transactionStates().contains(OperationStatus::PENDING_REVERSAL)) << c.what;
        EXPECT_TRUE(app->isActivated()) << "the flags stay until the restart: " << c.what;
    }
}

// The merchant's way over the simulated service: activated, deactivated (the merchant data go,
// the owed reversal stays), and after the restart that follows the terminal starts unactivated
// and the simulator's code activates it again.
TEST_F(ActivationAppTest, DeactivationOverTheSimulatorsAndActivationAgain)
{
    useSimulators();
    // Building the app on the empty database wiped the identity that SetUp() had stored.
    storePartnerIdentity();
    QSignalSpy activated(app.get(), &ActivationApp::activationFinished);
    app->activate(QStringLiteral("777777777")).waitForFinished();
    ASSERT_EQ(activated.count(), 1);
    ASSERT_EQ(activated.takeFirst().at(0).toString(), QString());
    ASSERT_FALSE(stored(QStringLiteral("merchantData")).isEmpty());
    insertTransaction(OperationStatus::PENDING_REVERSAL);

    QSignalSpy deactivated(app.get(), &ActivationApp::deactivationFinished);
    tarvex::test::LogCapture log;
    // No script is set, so the simulator itself answers and accepts the first call.
    app->deactivate().waitForFinished();
    ASSERT_EQ(deactivated.count(), 1);
    EXPECT_EQ(deactivated.first().at(0).toString(), QString()) << qPrintable(log.all());
    EXPECT_EQ(tms->calls, 1);
    EXPECT_TRUE(stored(QStringLiteral("merchantData")).isEmpty());
    EXPECT_EQ(transactionStates(), QList<int>{OperationStatus::PENDING_REVERSAL});
    // No critical line may speak of a failed deactivation. The filter is case-sensitive, so
    // "Terminal deactivated", the line of the success, would not match it.
    EXPECT_TRUE(log.lines(QtCriticalMsg).filter(QStringLiteral("Deactivation")).isEmpty()) << qPrintable(log.all());
    EXPECT_TRUE(log.contains(QStringLiteral("Terminal deactivated at the terminal-management service")));
    EXPECT_TRUE(log.contains(QStringLiteral("kept 1 unsettled transactions")));

    // The restart: a new library and app over the same database and service.
    app.reset();
    adapter.reset();
    facade.reset();
    useSimulators();
    // The new app finds no merchantData, so it starts as on a first start, and once more the
    // identity has to be stored after it.
    EXPECT_FALSE(app->isActivated());
    storePartnerIdentity();
    QSignalSpy activatedAgain(app.get(), &ActivationApp::activationFinished);
    app->activate(QStringLiteral("777777777")).waitForFinished();
    ASSERT_EQ(activatedAgain.count(), 1);
    EXPECT_EQ(activatedAgain.first().at(0).toString(), QString());
    EXPECT_TRUE(app->isActivated());
    EXPECT_FALSE(stored(QStringLiteral("merchantData")).isEmpty());
}

// Asks for the SMS code once with success and then with three failures. The signal carries the
// error text, the token and the time of expiry, in this order.
TEST_F(ActivationAppTest, SmsCodeRequest)
{
    useFake();
    TmsDataContracts::CreateCheckoutActivationMfaResponse ok;
    ok.success = true;
    ok.mfaToken = QStringLiteral("mfa-1");
    // Given in UTC on purpose, because the app is expected to hand the time on in local time.
    ok.mfaExpirationUtc = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    tms->mfaAnswer = ok;
    QSignalSpy finished(app.get(), &ActivationApp::createMfaFinished);
    app->createMfa(QStringLiteral("12345678000195"), QStringLiteral("11999990000")).waitForFinished();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).toString(), QString());
    EXPECT_EQ(finished.first().at(1).toString(), QStringLiteral("mfa-1"));
    // QDateTime compares the moment and not the time specification, so this holds for UTC and
    // local time alike. The next check is the one that proves the conversion.
    EXPECT_EQ(finished.first().at(2).toDateTime(), ok.mfaExpirationUtc);
    EXPECT_EQ(finished.first().at(2).toDateTime().timeSpec(), Qt::LocalTime);

    struct Case { const char *what; bool throws; std::vector<Models::Error> errors; QString message; };
    const Case failures[] = {
        {"refused with a message", false, {Models::Error(-1, QStringLiteral(" CNPJ   inválido "))}, QStringLiteral("CNPJ inválido")},
        {"refused without one", false, {}, QStringLiteral("Falha ao enviar SMS")},
        {"no answer", true, {}, QStringLiteral("Falha ao enviar SMS")},
    };
    for (const Case &c : failures) {
        TmsDataContracts::CreateCheckoutActivationMfaResponse refused;
        refused.errors = c.errors;
        tms->mfaAnswer = refused;
        // A throw takes precedence over the answer set just above, so the last row never gets to
        // see that answer.
        tms->mfaThrows = c.throws;
        // Raised first so that its fall can be seen: a failed request for the code lowers this
        // flag, whereas an error of init() leaves it up.
        app->setInitialized(true);
        finished.clear();
        tarvex::test::LogCapture log;
        app->createMfa(QStringLiteral("1"), QStringLiteral("2")).waitForFinished();
        ASSERT_EQ(finished.count(), 1) << c.what;
        EXPECT_EQ(finished.first().at(0).toString(), c.message) << c.what;
        EXPECT_TRUE(finished.first().at(1).toString().isEmpty()) << c.what;
        EXPECT_FALSE(finished.first().at(2).toDateTime().isValid()) << c.what;
        EXPECT_FALSE(app->isInitialized()) << c.what;
        // The list is searched for an entry equal to the whole text. Only the throw is logged this
        // way; a refusal by the service is not.
        EXPECT_EQ(log.lines(QtCriticalMsg).contains(QStringLiteral("Create MFA failed!")), c.throws) << c.what;
    }
}

TEST_F(ActivationAppTest, PinpadConnection)
{
    useFake();
    QSignalSpy finished(app.get(), &ActivationApp::connectDeviceFinished);
    app->connectDevice().waitForFinished();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.takeFirst().at(0).toString(), QString());

    // With no handler the fake let the connection succeed above. Now it throws, and the user must
    // get the fixed message and not the text of the exception.
    fake->onConnectDevice = [](const LibDataContracts::InitRequest &) {
        throw Exception(Exception::CODE(-1999), QStringLiteral("no PIN pad"));
    };
    app->connectDevice().waitForFinished();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.takeFirst().at(0).toString(), QStringLiteral("Falha ao conectar com pinpad"));
}

// The request is kept as the text "true" in the settings and not in the app's memory, so it is
// there for a later init() to find.
TEST_F(ActivationAppTest, TableReloadIsForcedForTheNextInit)
{
    useFake();
    app->clearLastTableLoadDatetime();
    EXPECT_EQ(stored(QStringLiteral("forceTableLoad")), QStringLiteral("true"));
}

} // namespace
