// A sale killed (SIGKILL) at the three moments when money is in flight: its row stored but the
// charge not yet sent, the charge at the gateway without an answer, and a reversal due but not
// yet sent. Each time the reopened database still names the sale among the unsettled rows, so the
// pending-transactions worker can settle it.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Rows in a status outside this set are not returned by unsettled(), so a test that finds its row
// there has already shown that the sale was not recorded as finished.
const QSet<OperationStatus::CODE> kUnsettled{OperationStatus::PENDING, OperationStatus::PENDING_CONFIRMATION,
                                              OperationStatus::PENDING_REVERSAL};

// The sale runs in a child process, because SIGKILL cannot be caught and would end the test
// program too. The gateway server stays in the parent; the child gets the database path and mode
// as arguments and the server's address and certificate file through its environment. Each test
// starts the child, waits for its moment, kills it, then reads the database.
class PayCrashSafetyTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetworkTest::SetUp());
        ASSERT_TRUE(dir.isValid());
        databasePath = dir.filePath(QStringLiteral("tarvex.db"));
        QFile ca(dir.filePath(QStringLiteral("ca.pem")));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(server.caCertificate().toPem());
        ca.close();
        // setProcessEnvironment replaces the whole environment, so the parent's variables are
        // copied first and the test's values added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("GPRS_API_GATEWAY_URL"), server.url().toString());
        environment.insert(QStringLiteral("TARVEX_CA_BUNDLE"), ca.fileName());
        child.setProcessEnvironment(environment);
        // Standard error stays apart from the output that marker() searches, and can be printed
        // when an assertion fails.
        child.setProcessChannelMode(QProcess::SeparateChannels);
    }

    void TearDown() override
    {
        // A failed assertion can leave the test before killChild(), so a child still running is
        // stopped here.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
        // unsettled() pointed process-wide objects at this test's file. They are released before
        // the temporary directory is deleted with the fixture.
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
        NetworkTest::TearDown();
    }

    void start(const char *mode)
    {
        child.start(QStringLiteral(PAY_CRASH_CHILD_PATH), {databasePath, QString::fromLatin1(mode)});
        ASSERT_TRUE(child.waitForStarted(10000));
    }

    // Waits for the child's marker line.
    bool marker(const QByteArray &expected)
    {
        QByteArray out;
        // Output is accumulated because a marker may arrive in pieces, such as "STO" and then
        // "RED". The 20 seconds apply to each wait, not to the whole loop; silence or the child's
        // exit returns false.
        while (!out.contains(expected)) {
            if (!child.waitForReadyRead(20000))
                return false;
            out += child.readAllStandardOutput();
        }
        return true;
    }

    void killChild()
    {
        child.kill(); // SIGKILL
        // The child must be gone before the parent opens the same database file. CrashExit then
        // shows that the kill ended it, not a normal exit beforehand.
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }

    // The unsettled rows, read by a fresh process-side unit of work after the crash.
    std::vector<Entities::Transaction> unsettled()
    {
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(databasePath);
        ConfigRepository::clearCache();
        UnitOfWork reopened;
        return reopened.Transactions()->getByOperationStatus(kUnsettled);
    }

    QTemporaryDir dir;
    QString databasePath;
    QProcess child;
};

TEST_F(PayCrashSafetyTest, KilledAfterTheRowWasStoredBeforeTheChargeLeft)
{
    start("stored");
    ASSERT_TRUE(marker("STORED")) << child.readAllStandardError().toStdString();
    killChild();

    const std::vector<Entities::Transaction> rows = unsettled();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().getoperationStatus(), OperationStatus::PENDING);
    EXPECT_EQ(rows.front().getamount(), 4321u);
    EXPECT_EQ(rows.front().getmaskedPan(), QStringLiteral("411111******1111"));
    // The merchant transaction id must already be stored, since no gateway charge id exists yet.
    EXPECT_FALSE(rows.front().getmerchantTransactionId().isEmpty());
}

TEST_F(PayCrashSafetyTest, KilledWhileTheChargeWasAtTheGateway)
{
    const QString path = QStringLiteral("/v1/charge/authorization");
    // The server never answers, so the recorded request itself marks the moment to kill and no
    // marker line is needed.
    server.setAnswer(path, ScriptedAnswer::hang(), "POST");
    start("sent");
    ASSERT_TRUE(server.waitForRequestCount(1, 20000)) << child.readAllStandardError().toStdString();
    const QList<RecordedRequest> sent = requestsTo(path);
    ASSERT_EQ(sent.size(), 1);
    killChild();

    const std::string recorded =
        bodyOf(sent.front()).at("charge").at("transactions").at(0).at("merchantTransactionId").get<std::string>();
    const std::vector<Entities::Transaction> rows = unsettled();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().getoperationStatus(), OperationStatus::PENDING);
    // The stored id equals the one in the request body, so a lookup by the row's id names the
    // charge that was sent.
    EXPECT_EQ(rows.front().getmerchantTransactionId(), QString::fromStdString(recorded));
}

TEST_F(PayCrashSafetyTest, KilledWhenTheReversalWasDueBeforeItWasSent)
{
    start("reversal");
    ASSERT_TRUE(marker("REVERSAL")) << child.readAllStandardError().toStdString();
    killChild();

    const std::vector<Entities::Transaction> rows = unsettled();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().getoperationStatus(), OperationStatus::PENDING_REVERSAL);
    // The charge id has to survive with the status, because the reversal is addressed by it.
    EXPECT_EQ(rows.front().gettransactionId(), QStringLiteral("c0ffee00-0000-4a8b-b6f0-2c5e8d9a1f30"));
}

} // namespace
