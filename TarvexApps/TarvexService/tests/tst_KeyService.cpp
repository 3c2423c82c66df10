/*
 * Checks the key service both as an object inside the test process and as the real program run
 * through QProcess. fetch collects the whole answer of one connection, and keyOf turns it back
 * into the key. The KeyService fixture supplies the key through the environment and a socket path
 * in a temporary folder, both in place before start needs them. KeyServiceProgram repeats the
 * exchange with a separate process and ends it with a signal.
 */
#include "TarvexService/VirurarivevIvadadAvedazo.h"
#include "TestSupport/LogCapture.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>

using namespace tarvex;

namespace {

// A key of the same shape as the built-in one, so the block has its usual size of 264 bytes.
const QByteArray kTestKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F00123456789ABCDEFFEDCBA9876543210";

// Connects to the server and collects what it sends until it closes the connection. The server
// may live in this thread, so the wait runs the event loop.
struct Fetch
{
    bool connected = false;
    QLocalSocket::LocalSocketError error = QLocalSocket::UnknownSocketError;
    QByteArray block;
};

Fetch fetch(const QString &serverName, const QByteArray &send = {})
{
    Fetch result;
    QLocalSocket client;
    QObject::connect(&client, &QLocalSocket::connected, [&] {
        result.connected = true;
        // Handed to the system at once, so that it is there before the service answers.
        if (!send.isEmpty()) {
            client.write(send);
            client.flush();
        }
    });
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { result.block += client.readAll(); });
    QObject::connect(&client, &QLocalSocket::errorOccurred, [&](QLocalSocket::LocalSocketError e) { result.error = e; });
    client.connectToServer(serverName);
    // The wait also ends at once when the connection fails, as the socket is then unconnected
    // again. After 10 seconds the connection is dropped, so a silent server cannot hang the test.
    if (!QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 10000))
        client.abort();
    // Picks up bytes that arrived with the close and were not read by the handler.
    result.block += client.readAll();
    return result;
}

// The key as the block carries it: the characters' count, then the hexadecimal text.
QString keyOf(const QByteArray &block)
{
    QDataStream in(block);
    qint32 characters = 0;
    QString text;
    in >> characters >> text;
    // Bytes left over or a count that differs from the text's length make the block malformed. The
    // marker returned can never equal the test key, so the comparison fails visibly.
    if (in.status() != QDataStream::Ok || !in.atEnd() || characters != text.size())
        return QStringLiteral("<malformed>");
    return QString::fromLatin1(QByteArray::fromHex(text.toLatin1()));
}

class KeyService : public ::testing::Test
{
protected:
    // The variable is set before a test can call start, which reads the password, and is removed
    // again so that it does not reach later tests.
    KeyService() { qputenv("TARVEX_DB_PASSWORD", kTestKey); }
    ~KeyService() override { qunsetenv("TARVEX_DB_PASSWORD"); }

    // Must stay declared before name, whose initial value is a path inside this folder.
    QTemporaryDir dir;
    // A private name: a path of its own instead of a name in the shared temporary folder.
    const QString name = dir.filePath("key-service");
};

TEST_F(KeyService, ClientsReceiveIdenticalBlocksCarryingTheConfiguredKey)
{
    VirurarivevIvadadAvedazo service(name);
    test::LogCapture log;
    service.start();
    ASSERT_TRUE(service.server()->isListening());

    const Fetch first = fetch(name);
    const Fetch second = fetch(name, "whatever a client sends is ignored");

    ASSERT_TRUE(first.connected);
    // The 64 letters of the key become 128 hexadecimal characters: 4 bytes of count, 4 of length
    // and 256 of UTF-16 text.
    EXPECT_EQ(first.block.size(), 264);
    // 0x80 is the count of 128 characters, 0x100 the text's length of 256 bytes; both are
    // big-endian.
    EXPECT_EQ(first.block.left(8), QByteArray::fromHex("0000008000000100"));
    EXPECT_EQ(keyOf(first.block), QString::fromLatin1(kTestKey));
    EXPECT_EQ(second.block, first.block);
    EXPECT_EQ(first.block, VirurarivevIvadadAvedazo::keyBlock(QString::fromLatin1(kTestKey)));

    service.stop();
    EXPECT_TRUE(log.contains("Started service."));
    EXPECT_TRUE(log.contains("Stoped service."));
    // The key must not be logged, neither as it is nor in the hexadecimal form that the block
    // carries.
    EXPECT_FALSE(log.contains(QString::fromLatin1(kTestKey)));
    EXPECT_FALSE(log.contains(QString::fromLatin1(kTestKey.toHex())));
}

TEST_F(KeyService, SocketIsOwnerOnly)
{
    VirurarivevIvadadAvedazo service(name);
    service.start();
    ASSERT_TRUE(service.server()->isListening());

    const QFileInfo socket(service.server()->fullServerName());
    ASSERT_TRUE(socket.exists());
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    // Masking leaves out the owner's permissions; no bit for the group or for others may remain.
    EXPECT_EQ(socket.permissions() & others, QFile::Permissions());
    service.stop();
}

TEST_F(KeyService, AfterStopNothingConnectsAndStartListensAgain)
{
    VirurarivevIvadadAvedazo service(name);
    service.start();
    ASSERT_FALSE(fetch(name).block.isEmpty());

    service.stop();
    const Fetch refused = fetch(name);
    EXPECT_FALSE(refused.connected);
    EXPECT_TRUE(refused.block.isEmpty());

    // The same object is started a second time, so this also covers the replacement of its server.
    service.start();
    EXPECT_EQ(keyOf(fetch(name).block), QString::fromLatin1(kTestKey));
    service.stop();
}

TEST_F(KeyService, StaleSocketFileIsReplaced)
{
    {
        // An ordinary file stands in for a leftover socket. The inner block closes it before the
        // service starts.
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    VirurarivevIvadadAvedazo service(name);
    service.start();
    ASSERT_TRUE(service.server()->isListening()) << service.server()->errorString().toStdString();
    EXPECT_EQ(keyOf(fetch(name).block), QString::fromLatin1(kTestKey));
    service.stop();
}

TEST_F(KeyService, ListenFailureIsLoggedAndTheServiceKeepsRunning)
{
    // The parent folder does not exist, so the socket cannot be created and listen fails.
    VirurarivevIvadadAvedazo service(dir.filePath("missing-folder/key-service"));
    test::LogCapture log;
    service.start();

    EXPECT_FALSE(service.server()->isListening());
    EXPECT_FALSE(log.lines(QtCriticalMsg).filter("Unable to start the server:").isEmpty());
    // Stopping must also work when listening never began.
    service.stop();
}

// The program in the foreground, as a service manager runs it: a stop signal sent to its pid
// ends it in order, through stop.
class KeyServiceProgram : public ::testing::TestWithParam<int>
{
};

TEST_P(KeyServiceProgram, AnswersUnderItsNameAndStopsOnSignal)
{
    QTemporaryDir temporary;
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A server name without a path is placed in the temporary folder, so a private one keeps the
    // test apart from a service already running on the machine.
    environment.insert("TMPDIR", temporary.path());
    environment.insert("TARVEX_DB_PASSWORD", QString::fromLatin1(kTestKey));
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(SERVICE_PATH), {});
    ASSERT_TRUE(service.waitForStarted(5000));

    const QString socket = temporary.filePath("SharedTarvexService");
    QByteArray output;
    const bool listening = QTest::qWaitFor(
        [&] {
            output += service.readAllStandardError();
            // Both conditions are needed: the message is logged before the server listens, so only
            // the socket's presence shows that clients can connect.
            return output.contains("Started service.") && QFileInfo::exists(socket);
        },
        10000);
    // The process is ended before the assertion leaves the test, so it is not left running.
    if (!listening)
        service.kill();
    ASSERT_TRUE(listening) << output.toStdString();

    EXPECT_EQ(keyOf(fetch(socket).block), QString::fromLatin1(kTestKey));

    ASSERT_EQ(::kill(static_cast<pid_t>(service.processId()), GetParam()), 0);
    const bool ended = service.waitForFinished(10000);
    if (!ended) {
        ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
        service.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    // A process killed by the signal itself would count as crashed; a normal exit with code 0
    // shows that the signal was handled and the loop ended in order.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    output += service.readAllStandardError();
    EXPECT_TRUE(output.contains("Stoped service.")) << output.toStdString();
    EXPECT_FALSE(output.contains(kTestKey));
    // Closing the server removes its socket file, which a killed process would leave behind.
    EXPECT_FALSE(QFileInfo::exists(socket));
}

// Runs the test once for each signal, under the names Term and Interrupt.
INSTANTIATE_TEST_SUITE_P(Signals, KeyServiceProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto &info) { return info.param == SIGTERM ? "Term" : "Interrupt"; });

} // namespace
