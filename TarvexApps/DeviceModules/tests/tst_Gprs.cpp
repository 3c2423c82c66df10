// The GPRS operator catalogue, the GPRS worker over a scripted modem, and its provider.

#include "DeviceModules/network/gprs/GprsProvider.h"
#include "DeviceModules/network/gprs/GprsSettings.h"
#include "DeviceModules/network/gprs/GprsWorker.h"
#include "DeviceModules/network/gprs/IGprsModule.h"

#include "TestSupport/LogCapture.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>

using namespace tarvex;
using namespace std::chrono_literals;

namespace {

// The tests read a JSON operator catalogue into settings, then run GprsWorker over a fake modem
// whose connection results are queued beforehand. Most of them call runPass() directly, so a pass
// happens on the test's own thread and its effects can be read as soon as it returns. What
// happened is seen in the modem's recorded attempts and counters, the worker's status and
// QSettings. The last connected access point outlives a worker in QSettings, so the fixture clears
// it around each test. The last test puts a provider on top and checks that it follows the
// worker's status.
GprsSettings parse(const char *text)
{
    // Syntax errors and failed conversions both surface as nlohmann::json::exception, which lets
    // the refusal test expect one base type for all its inputs.
    return nlohmann::json::parse(text).get<GprsSettings>();
}

TEST(GprsSettingsFile, ReadsTheCatalogueByItsRules)
{
    // A null element is dropped, not kept as an empty one: the list of access points has three
    // elements but gives 2, hostMapping gives 1, and [72406, null, 72410] gives two numbers. The
    // unmatched key "unknown" is ignored.
    const GprsSettings settings = parse(R"({
      "apns": [
        {"name": "Vivo", "apn": "zap.vivo.com.br", "username": "", "password": null, "unknown": 1,
         "endpoints": {"gateway": "https://gw.apn", "tms": null, "artifactory": "10.0.0.1:8081"},
         "hostMapping": [{"origin": "a.com", "destination": "b.com"}, null],
         "operators": [{"operator": "VIVO", "username": "vivo", "password": "vivo", "imsi": [72406, null, 72410]},
                       {"operator": "Sem credenciais", "imsi": null}]},
        null,
        {"name": "Claro", "apn": "claro.com.br", "operators": []}
      ]})");
    // ASSERT rather than EXPECT, because the indexing below would run past a list that came out
    // too short.
    ASSERT_EQ(settings.apns.size(), 2);
    const Apn &vivo = settings.apns[0];
    EXPECT_EQ(vivo.username, std::optional<QString>(QString()));  // "" is set: it overrides
    EXPECT_FALSE(vivo.password.has_value());                       // null is not set
    ASSERT_TRUE(vivo.endpoints.has_value());
    EXPECT_EQ(vivo.endpoints->gateway, QStringLiteral("https://gw.apn"));
    // A null endpoint becomes an empty string, so here null and "" look the same, unlike the
    // access point's own username and password, which stay optional.
    EXPECT_TRUE(vivo.endpoints->tms.isEmpty());
    EXPECT_EQ(vivo.hostMapping.size(), 1);
    ASSERT_EQ(vivo.operators.size(), 2);
    EXPECT_EQ(vivo.operators[0].imsi, (QList<quint32>{72406, 72410}));
    // The second operator has no username key and a null imsi; both are accepted and read as
    // empty.
    EXPECT_TRUE(vivo.operators[1].username.isEmpty());
    EXPECT_TRUE(vivo.operators[1].imsi.isEmpty());
    // "Claro" leaves both keys out: missing endpoints stay unset, while missing mappings become an
    // empty list.
    EXPECT_FALSE(settings.apns[1].endpoints.has_value());
    EXPECT_TRUE(settings.apns[1].hostMapping.isEmpty());
    EXPECT_TRUE(parse(R"({"apns": []})").apns.isEmpty());
    // A null list counts as an empty one, but leaving the key out altogether is refused, as the
    // first broken input below shows.
    EXPECT_TRUE(parse(R"({"apns": null})").apns.isEmpty());
}

TEST(GprsSettingsFile, RefusesAFileThatBreaksARule)
{
    // One broken rule per entry, in order: no apns, no name, no operators, a name that is a
    // number, an IMSI given as text, a negative IMSI, a mapping without destination, endpoints
    // without artifactory, and an access point that is neither object nor null. An endpoint may be
    // null, as in the test above, but its key has to be there.
    const char *broken[] = {
        R"({})",
        R"({"apns": [{"apn": "x", "operators": []}]})",
        R"({"apns": [{"name": "x", "apn": "x"}]})",
        R"({"apns": [{"name": 1, "apn": "x", "operators": []}]})",
        R"({"apns": [{"name": "x", "apn": "x", "operators": [{"operator": "o", "imsi": ["72410"]}]}]})",
        R"({"apns": [{"name": "x", "apn": "x", "operators": [{"operator": "o", "imsi": [-1]}]}]})",
        R"({"apns": [{"name": "x", "apn": "x", "operators": [], "hostMapping": [{"origin": "a"}]}]})",
        R"({"apns": [{"name": "x", "apn": "x", "operators": [], "endpoints": {"gateway": "g", "tms": "t"}}]})",
        R"({"apns": ["x"]})",
    };
    for (const char *text : broken)
        EXPECT_THROW(parse(text), nlohmann::json::exception) << text;
}

// A modem whose answers the test scripts; records every connection attempt.
class ScriptedModem : public IGprsModule
{
public:
    Result init() const override { return initResult; }
    QString getImei() const override { return QStringLiteral("359000"); }
    QByteArray sendATCommand(const QByteArray &) const override { return {}; }
    // Takes one queued result per call. An empty queue answers NOT_CONNECTED, so a test that
    // queues nothing gets a modem that refuses every attempt.
    Result connectGprs(const QString &apn, const QString &username, const QString &password) const override
    {
        std::lock_guard lock(mutex);
        // An empty user name shows up as two bars in a row, as in "zap.vivo.com.br||vivopw".
        attempts << QStringLiteral("%1|%2|%3").arg(apn, username, password);
        if (connectResults.empty())
            return NOT_CONNECTED;
        const Result result = connectResults.front();
        connectResults.pop_front();
        // Only a successful attempt moves the status; a failed one leaves it as it was.
        if (result == OK)
            status = GprsStatusEnum::CONNECTED;
        return result;
    }
    Result disconnectGprs() const override
    {
        ++disconnects;
        status = GprsStatusEnum::DISCONNECTED;
        return OK;
    }
    GprsStatusEnum::CODE getStatus() const override { return status; }
    int getSignalStrength() const override { return 3; }
    quint32 getIMSI() const override { return imsi; }
    QString getCcid() const override { return {}; }
    void switchGprs(bool on) const override { switchedOn = on; }

    Result initResult = OK;
    // Guards the attempts and the queued results while a connection is made. The other values
    // changed by const methods are atomic, since after init() the worker may call the modem from
    // its own thread.
    mutable std::mutex mutex;
    mutable QStringList attempts;
    mutable std::deque<Result> connectResults;
    mutable std::atomic<GprsStatusEnum::CODE> status{GprsStatusEnum::DISCONNECTED};
    mutable std::atomic<int> disconnects{0};
    mutable std::atomic<bool> switchedOn{false};
    // Matches the operators of "Vivo" and "Vivo B" in the catalogue below, but not "Outro", which
    // lists 11111.
    quint32 imsi = 72410;
};

// "Outro" stands first and does not match the modem's IMSI, so simply taking the first entry would
// be noticed. "Vivo" has two matching operators, to show that the first one is used, and sets only
// a user name; "Vivo B" sets only a password.
const char *const kCatalogue = R"({"apns": [
  {"name": "Outro", "apn": "other.apn", "operators": [{"operator": "OUTRO", "imsi": [11111]}]},
  {"name": "Vivo", "apn": "zap.vivo.com.br", "username": "",
   "operators": [{"operator": "VIVO", "username": "vivo", "password": "vivopw", "imsi": [72410]},
                 {"operator": "VIVO 2", "username": "v2", "password": "v2pw", "imsi": [72410]}]},
  {"name": "Vivo B", "apn": "b.vivo.com.br", "password": "apnpw",
   "operators": [{"operator": "VIVO", "username": "vivo", "password": "vivopw", "imsi": [72410]}]}
]})";

class GprsWorkerLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A remembered access point from an earlier test would otherwise be picked up by the next
        // worker.
        QSettings().clear();
        write(kCatalogue);
    }
    void TearDown() override { QSettings().clear(); }
    void write(const QByteArray &content)
    {
        // The file is closed when this method returns, so a worker built afterwards reads the
        // complete content.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QTemporaryDir folder;
    // Initialised from folder, which therefore has to be declared before it.
    QString path = folder.filePath(QStringLiteral("gprsSettings.json"));
    ScriptedModem modem;
};

TEST_F(GprsWorkerLoop, TriesTheOperatorsApnsInFileOrderWithTheRightCredentials)
{
    GprsWorker worker(modem, path);
    tarvex::test::LogCapture log;
    QSignalSpy status(&worker, &GprsWorker::statusChanged);
    // The first matching access point is refused and the second accepted, so a single pass has to
    // go through both.
    modem.connectResults = {IGprsModule::NOT_CONNECTED, IGprsModule::OK};
    EXPECT_EQ(worker.runPass(), GprsWorker::Pass::Continue);
    // Once per APN, with its first matching operator; an APN's own user name (even "") and
    // password win over the operator's.
    EXPECT_EQ(modem.attempts, (QStringList{QStringLiteral("zap.vivo.com.br||vivopw"),
                                           QStringLiteral("b.vivo.com.br|vivo|apnpw")}));
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::CONNECTED);
    EXPECT_EQ(worker.currentApn().name, QStringLiteral("Vivo B"));
    EXPECT_EQ(worker.getOperator(), QStringLiteral("VIVO"));
    // The stored value is the access point string, not the display name "Vivo B".
    EXPECT_EQ(QSettings().value(QStringLiteral("gprs/lastConnectedApn")).toString(), QStringLiteral("b.vivo.com.br"));
    EXPECT_FALSE(log.contains(QStringLiteral("apnpw")));
    EXPECT_FALSE(log.contains(QStringLiteral("vivopw")));

    // Connected by itself: no attempt, no repeated signal.
    const qsizetype before = status.size();
    EXPECT_EQ(worker.runPass(), GprsWorker::Pass::Continue);
    EXPECT_EQ(modem.attempts.size(), 2);
    EXPECT_EQ(status.size(), before);

    // The next start remembers the access point.
    GprsWorker next(modem, path);
    EXPECT_EQ(next.currentApn().apn, QStringLiteral("b.vivo.com.br"));
}

TEST_F(GprsWorkerLoop, GivesUpAfterFourFailedPassesOrAHardRefusal)
{
    GprsWorker worker(modem, path);
    // Nothing is queued, so each pass fails. Passes 1 to 3 raise the counter and go on; the fourth
    // ends the loop.
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_EQ(worker.runPass(), GprsWorker::Pass::Continue) << pass;
        EXPECT_EQ(worker.failedPasses(), pass);
    }
    EXPECT_EQ(worker.runPass(), GprsWorker::Pass::End);
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::INIT_FAILED);

    GprsWorker refused(modem, path);
    // This result ends the loop in the first pass, without using up the four that ordinary
    // refusals are allowed.
    modem.connectResults = {IGprsModule::_DEV_NOT_OPEN};
    EXPECT_EQ(refused.runPass(), GprsWorker::Pass::End);
    EXPECT_EQ(refused.getStatus(), GprsStatusEnum::INIT_FAILED);
}

TEST_F(GprsWorkerLoop, SleepAndSwitchOffIdleTheLoop)
{
    GprsWorker worker(modem, path);
    QSignalSpy status(&worker, &GprsWorker::statusChanged);
    // The status changes at once, before any pass runs; the pass that follows leaves the modem
    // alone.
    worker.setSleeping(true);
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::DISCONNECTING);
    EXPECT_EQ(worker.runPass(), GprsWorker::Pass::Continue);
    EXPECT_TRUE(modem.attempts.isEmpty());
    worker.setSleeping(false);
    // Set directly, as if the modem had connected by itself: the pass adopts the status without an
    // attempt.
    modem.status = GprsStatusEnum::CONNECTED;
    worker.runPass();
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::CONNECTED);

    worker.switchGprs(false);
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::DISCONNECTED);
    // The count covers the whole test, so going to sleep earlier did not disconnect the modem;
    // switching off did.
    EXPECT_EQ(modem.disconnects, 1);
    EXPECT_FALSE(worker.isEnabled());
    worker.runPass();
    EXPECT_TRUE(modem.attempts.isEmpty());
    EXPECT_EQ(status.size(), 4);  // DISCONNECTING, CONNECTED, DISCONNECTING, DISCONNECTED
}

TEST_F(GprsWorkerLoop, AMissingBlankOrUnreadableFileCountsAsNone)
{
    struct Case
    {
        // Blank content means no settings and is not logged, while bad syntax and a wrong type
        // each leave one critical line.
        const char *tag;
        QByteArray content;
        bool logged;
    } cases[] = {{"blank", " \n\t ", false}, {"not json", "{apns", true}, {"wrong type", R"({"apns": 1})", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        write(c.content);
        // Capturing starts before the worker is built, because the constructor already reads the
        // file.
        tarvex::test::LogCapture log;
        GprsWorker worker(modem, path);
        EXPECT_FALSE(worker.hasSettings());
        EXPECT_EQ(log.lines(QtCriticalMsg).size(), c.logged ? 1 : 0);
        // Starts as true so that the false below proves that init() switched the modem off.
        modem.switchedOn = true;
        worker.init();
        EXPECT_FALSE(modem.switchedOn);
        EXPECT_FALSE(worker.isRunning());
        EXPECT_EQ(worker.getStatus(), GprsStatusEnum::DISCONNECTED);
    }
}

TEST_F(GprsWorkerLoop, AFailedModemInitialisationIsReported)
{
    modem.initResult = IGprsModule::_WL_NOT_RESPOND;
    GprsWorker worker(modem, path);
    worker.init();
    // The modem is switched on before its initialisation is tried, and stays on after the failure;
    // the connection is dropped once and no thread starts.
    EXPECT_TRUE(modem.switchedOn);
    EXPECT_EQ(worker.getStatus(), GprsStatusEnum::INIT_FAILED);
    EXPECT_EQ(modem.disconnects, 1);
    EXPECT_FALSE(worker.isRunning());
}

TEST_F(GprsWorkerLoop, TheThreadEndsPromptlyWithTheWorker)
{
    modem.status = GprsStatusEnum::CONNECTED;
    // The third argument is the pause between passes. The worker is held by pointer so that the
    // test chooses when it is destroyed, while the modem it refers to still exists.
    auto worker = std::make_unique<GprsWorker>(modem, path, 1h);
    worker->init();
    EXPECT_TRUE(worker->isRunning());
    // Destruction wakes the hour-long pause instead of waiting it out.
    worker.reset();
}

TEST_F(GprsWorkerLoop, TheProviderFollowsTheWorker)
{
    GprsWorker worker(modem, path);
    GprsProvider provider(worker);
    QSignalSpy status(&provider, &GprsProvider::statusChanged);
    modem.connectResults = {IGprsModule::OK};
    worker.runPass();
    EXPECT_EQ(provider.status(), GprsStatusEnum::CONNECTED);
    // The pass changes the status twice on its way to CONNECTED, and the provider forwards both
    // changes.
    EXPECT_EQ(status.size(), 2);
    EXPECT_EQ(provider.property("chipApn").toString(), QStringLiteral("Vivo"));
    EXPECT_EQ(provider.property("chipOperator").toString(), QStringLiteral("VIVO"));
    EXPECT_EQ(provider.property("imei").toString(), QStringLiteral("359000"));

    QSignalSpy error(&provider, &GprsProvider::errorStringChanged);
    provider.handleError(IGprsModule::_WL_POWER_OFF);
    provider.handleError(IGprsModule::_WL_POWER_OFF);
    // Neither the repeated code nor the unknown 42 signals again, and 42 leaves the earlier text
    // in place.
    provider.handleError(42);
    EXPECT_EQ(provider.errorString(), QStringLiteral("Módulo GPRS desligado"));
    EXPECT_EQ(error.size(), 1);

    QSignalSpy enabled(&provider, &GprsProvider::enabledChanged);
    // The switch returns a future; waiting for it makes sure the work is done before the signals
    // are counted.
    provider.switchGprs(false).waitForFinished();
    EXPECT_EQ(enabled.size(), 1);
    EXPECT_FALSE(provider.enabled());
}

} // namespace
