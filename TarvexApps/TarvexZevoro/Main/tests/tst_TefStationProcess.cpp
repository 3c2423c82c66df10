// TefStation started as a child process, each start with a home of its own; every child is
// ended by its process id.

#include "StationProcess.h"
#include "StationTestSupport.h"

#include "TestSupport/HttpsTestServer.h"
#include "TestSupport/TestCertificates.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace stationtest;

namespace {

const QString kProgram = QStringLiteral(TEFSTATION_PROGRAM);

struct Child
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray errors;

    void start(const QProcessEnvironment &env, const QStringList &arguments)
    {
        process->setProcessEnvironment(env);
        process->start(kProgram, arguments);
        ASSERT_TRUE(process->waitForStarted(10000));
    }
    // Waits for the end; the exit code, or -1 when it did not end in time.
    int finish(int timeoutMs = 60000)
    {
        if (!process->waitForFinished(timeoutMs))
            return -1;
        errors += process->readAllStandardError();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    }
    bool waitForError(const QByteArray &text, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] {
            errors += process->readAllStandardError();
            return errors.contains(text) || process->state() == QProcess::NotRunning;
        }, timeoutMs) && errors.contains(text);
    }
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill(); // by its pid
            process->waitForFinished(10000);
        }
    }
};

// Completes TLS handshakes with the test certificate; nothing more.
class TlsListener : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        const auto &certificates = tarvex::test::TestCertificates::shared();
        socket->setLocalCertificateChain({certificates.serverCertificate, certificates.caCertificate});
        socket->setPrivateKey(certificates.serverKey);
        socket->setSocketDescriptor(descriptor);
        socket->startServerEncryption();
    }
};

QString writeCaBundle(const StationHome &home)
{
    const QString path = home.root.filePath(QStringLiteral("ca.pem"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tarvex::test::TestCertificates::shared().caCertificate.toPem());
    return path;
}

// Every entry under `folder`, the folder too, with its modification time.
std::map<std::string, qint64> entriesWithTimes(const QString &folder)
{
    std::map<std::string, qint64> entries;
    entries[folder.toStdString()] = QFileInfo(folder).lastModified().toMSecsSinceEpoch();
    QDirIterator found(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        entries[path.toStdString()] = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    }
    return entries;
}

// Sets the modification time of every entry under `folder`, the folder too, a day back: a file
// written, or made and removed again, in any of them shows as a time of today.
void backdate(const QString &folder)
{
    const timespec dayBack{::time(nullptr) - 86400, 0};
    const timespec times[2] = {dayBack, dayBack};
    for (const auto &[path, time] : entriesWithTimes(folder))
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// A second start on a home in use ends with 102 and touches nothing of it: no log line, no probe
// file made and removed in its request, answer or data folders (a point of sale watching them
// would see it come and go), no file the screens carry. It meets the running terminal's lock in
// the temporary folder, or, under a temporary folder of its own, the one in the home.
TEST(TefStationProcess, SecondInstanceEndsWith102WithoutTouchingTheHome)
{
    const struct
    {
        const char *name;
        bool sameTemporaryFolder;
        QStringList options;
    } cases[] = {
        {"the same temporary folder, without screens", true, {QStringLiteral("--no-gui")}},
        {"the same temporary folder, with screens", true, {}},
        {"a temporary folder of its own, without screens", false, {QStringLiteral("--no-gui")}},
        {"a temporary folder of its own, with screens", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StationHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        // The home as a run leaves it, its folders made.
        Child earlier;
        earlier.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
        ASSERT_TRUE(earlier.waitForError("TefStation em execução")) << earlier.errors.constData();
        earlier.process->terminate();
        ASSERT_EQ(earlier.finish(), 0) << earlier.errors.constData();
        ASSERT_TRUE(QFileInfo::exists(home.home() + QStringLiteral("/req")));
        // The terminal in use holds its locks.
        QLockFile held(c.sameTemporaryFolder ? home.lockFile() : home.home() + QStringLiteral("/TefStation.lock"));
        ASSERT_TRUE(held.tryLock(0));
        if (!c.sameTemporaryFolder)
            env.insert(QStringLiteral("TMPDIR"), home.root.filePath(QStringLiteral("tmp-of-its-own")));
        ASSERT_NO_FATAL_FAILURE(backdate(home.home()));
        const auto before = entriesWithTimes(home.home());

        Child second;
        second.start(env, c.options);
        EXPECT_EQ(second.finish(), 102) << second.errors.constData();
        EXPECT_TRUE(second.errors.contains("TefStation já está sendo executado.")) << second.errors.constData();
        // Its log too: a line written would show.
        EXPECT_EQ(entriesWithTimes(home.home()), before);
    }
}

TEST(TefStationProcess, UnwritableProgramDataFolderEndsWith104)
{
    StationHome home;
    // A regular file where the folder belongs cannot be repaired, even by root.
    QFile blocker(home.home() + QStringLiteral("/AppData"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    Child child;
    child.start(env, {QStringLiteral("--no-gui")});
    EXPECT_EQ(child.finish(), 104);
    EXPECT_TRUE(child.errors.contains("A aplicacao nao pode prosseguir devido a falta de permissao nas pastas: "))
        << child.errors.constData();
    // The lock was never taken.
    QLockFile lock(home.lockFile());
    EXPECT_TRUE(lock.tryLock(0));
}

// A TMPDIR that names a folder not made yet, relative to the folder the program is started in or
// absolute: the program makes it as it makes its other folders and keeps its lock there, so a
// second start with the same TMPDIR finds the first one; SIGTERM ends it in order, the lock gone.
TEST(TefStationProcess, TemporaryFolderNotMadeYetHoldsTheLock)
{
    StationHome home;
    const struct
    {
        const char *name;
        QString tmpdir;
        QString folder;
    } cases[] = {
        {"relative", QStringLiteral("later/tmp"), home.root.filePath(QStringLiteral("later/tmp"))},
        {"absolute", home.root.filePath(QStringLiteral("absolute/tmp")), home.root.filePath(QStringLiteral("absolute/tmp"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), c.tmpdir);
        const QString lock = c.folder + QStringLiteral("/TefStation.lock");

        Child first;
        first.process->setWorkingDirectory(home.root.path());
        first.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
        ASSERT_TRUE(first.waitForError("TefStation em execução")) << first.errors.constData();
        EXPECT_TRUE(QFile::exists(lock)) << first.errors.constData();

        Child second;
        second.process->setWorkingDirectory(home.root.path());
        second.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
        EXPECT_EQ(second.finish(), 102) << second.errors.constData();

        first.process->terminate();
        EXPECT_EQ(first.finish(), 0) << first.errors.constData();
        EXPECT_FALSE(QFile::exists(lock));
    }
}

// A temporary folder that is the home itself: its one lock there stands for both, the program
// serves, and a start under another temporary folder meets it and ends with 102. Also when the
// two name it differently, through a symbolic link on the way to either (Qt gives the temporary
// folder in its canonical form).
TEST(TefStationProcess, TheHomeAsTheTemporaryFolderHoldsOneLock)
{
    StationHome home;
    // A link to the home, and one to the folder above it.
    ASSERT_TRUE(QFile::link(home.home(), home.root.filePath(QStringLiteral("home-link"))));
    ASSERT_TRUE(QFile::link(home.root.path(), home.root.filePath(QStringLiteral("root-link"))));
    const QString throughLink = home.root.filePath(QStringLiteral("home-link"));
    const QString throughLinkAbove = home.root.filePath(QStringLiteral("root-link/home"));
    const struct
    {
        const char *name;
        QString tmpdir;
        QString tarvexHome;
    } cases[] = {
        {"both name the home as it is", home.home(), home.home()},
        {"both through a link to the home", throughLink, throughLink},
        {"the home through a link to the folder above it", home.home(), throughLinkAbove},
        {"the temporary folder through a link to the home", throughLink, home.home()},
    };
    const QString lock = home.home() + QStringLiteral("/TefStation.lock");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), c.tmpdir);
        env.insert(QStringLiteral("TARVEX_HOME"), c.tarvexHome);

        Child first;
        first.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
        ASSERT_TRUE(first.waitForError("TefStation em execução")) << first.errors.constData();
        EXPECT_TRUE(QFile::exists(lock));

        Child second;
        env.insert(QStringLiteral("TMPDIR"), home.temp());
        second.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
        EXPECT_EQ(second.finish(), 102) << second.errors.constData();
        EXPECT_FALSE(QFile::exists(home.lockFile()));

        first.process->terminate();
        EXPECT_EQ(first.finish(), 0) << first.errors.constData();
        EXPECT_FALSE(QFile::exists(lock));
    }
}

// A folder the program cannot make is named in the message that ends the start.
TEST(TefStationProcess, TemporaryFolderThatCannotBeMadeIsNamed)
{
    StationHome home;
    // Nothing, not even root, makes a folder under a regular file.
    QFile blocker(home.root.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = home.root.filePath(QStringLiteral("blocker/tmp"));
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), folder);
    Child child;
    child.start(env, {QStringLiteral("--no-gui")});
    EXPECT_EQ(child.finish(), 104);
    EXPECT_TRUE(child.errors.contains(
        "A aplicacao nao pode prosseguir devido a falta de permissao nas pastas: " + folder.toUtf8()))
        << child.errors.constData();
}

TEST(TefStationProcess, PortThatIsNoPortStopsTheStartUp)
{
    for (const QString &value : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("70000")}) {
        StationHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
        Child child;
        child.start(env, {QStringLiteral("--no-gui"), QStringLiteral("-p"), value});
        EXPECT_EQ(child.finish(), 1) << qPrintable(value);
        EXPECT_TRUE(child.errors.contains("--http-port")) << child.errors.constData();
        EXPECT_FALSE(QFile::exists(home.lockFile()));
    }
}

TEST(TefStationProcess, NoTlsHandshakeWithTheProbeHostEndsWith103)
{
    StationHome home;
    HeldPort closed;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_TLS_PROBE_HOST"), QStringLiteral("127.0.0.1:%1").arg(closed.port()));
    Child child;
    child.start(env, {QStringLiteral("--no-gui")});
    EXPECT_EQ(child.finish(), 103);
    EXPECT_TRUE(child.errors.contains("Não foi possível se conectar com TLS 1.2 ou superior."))
        << child.errors.constData();
    // The lock is released with the early end.
    QLockFile lock(home.lockFile());
    EXPECT_TRUE(lock.tryLock(0));
}

namespace {

// A real start (not simulated): the TLS check passes against `live`, the TMS is `live`, and the
// gateway is the port `gatewayPort` holds, tried again after `retryDelayMs`.
QProcessEnvironment withGatewayAt(const StationHome &home, const tarvex::test::HttpsTestServer &live,
                                  const HeldPort &gatewayPort, const QString &retryDelayMs)
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_CA_BUNDLE"), writeCaBundle(home));
    env.insert(QStringLiteral("TARVEX_TLS_PROBE_HOST"), QStringLiteral("127.0.0.1:%1").arg(live.port()));
    env.insert(QStringLiteral("GPRS_API_GATEWAY_URL"), QStringLiteral("https://127.0.0.1:%1").arg(gatewayPort.port()));
    env.insert(QStringLiteral("GPRS_API_TMS_URL"), live.url().toString());
    env.insert(QStringLiteral("TARVEX_RETRY_DELAY_MS"), retryDelayMs);
    return env;
}

} // namespace

TEST(TefStationProcess, StaysInStartUpUntilTheGatewayAnswers)
{
    StationHome home;
    tarvex::test::HttpsTestServer live;
    // Refuses the gateway's connections until the test lets it answer; no other program can take
    // the port meanwhile.
    HeldPort gatewayPort;
    const QProcessEnvironment env = withGatewayAt(home, live, gatewayPort, QStringLiteral("100"));
    Child child;
    // Its local API on a port of its own: on the default one, any other TefStation of the
    // machine (another run of this very test among them) would end its start-up.
    quint16 apiPort = freeLocalPort();
    ASSERT_TRUE(startStation(*child.process, env, apiPort, {QStringLiteral("--no-gui")}));

    // The TLS check passed; the gateway is tried again and again.
    ASSERT_TRUE(child.waitForError(QByteArray("Não foi possível se conectar - URL: 127.0.0.1")))
        << child.errors.constData();
    ASSERT_EQ(child.process->state(), QProcess::Running);
    EXPECT_FALSE(child.errors.contains("TefStation em execução"));

    TlsListener gateway;
    ASSERT_TRUE(gatewayPort.listenWith(gateway));
    EXPECT_TRUE(waitUntilServing(*child.process, child.errors, apiPort)) << child.errors.constData();
    EXPECT_EQ(child.process->state(), QProcess::Running);
}

namespace {

// A display someone could look at, of the test's own: an X server (Xvfb) on a display number it
// picks itself, reached only through its local socket, its screen black until a window is drawn.
// Its screen's pixels lie in a file, which the test reads as a person looks at the screen. Ended
// by its process id.
class VirtualDisplay
{
public:
    explicit VirtualDisplay(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        // The display's number is written to its standard output once it takes clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("800x600x24"), QStringLiteral("-br"),
                                               QStringLiteral("-fbdir"), folder});
        const bool told = QTest::qWaitFor([&] {
            m_number += m_server.readAllStandardOutput();
            return m_number.endsWith('\n') || m_server.state() == QProcess::NotRunning;
        }, 30000);
        m_number = told ? m_number.trimmed() : QByteArray();
    }
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate(); // by its pid
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
    }

    bool ready() const { return !m_number.isEmpty() && m_server.state() == QProcess::Running; }
    // What a child is given to draw on this display.
    void addTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(m_number));
    }
    // Something other than the black of the empty screen is drawn on it.
    bool showsSomething() const
    {
        QFile screen(m_folder + QStringLiteral("/Xvfb_screen0"));
        if (!screen.open(QIODevice::ReadOnly))
            return false;
        // An X window dump: its header's size, the screen's height and the bytes of a line are
        // its 1st, 6th and 13th big-endian words; the pixels end the file.
        const QByteArray dump = screen.readAll();
        const auto word = [&dump](int index) {
            return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(dump.constData()) + 4 * index);
        };
        if (dump.size() < 100)
            return false;
        const qint64 pixels = qint64(word(5)) * word(12);
        if (pixels <= 0 || pixels > dump.size() - qint64(word(0)))
            return false;
        const QByteArrayView screenPixels = QByteArrayView(dump).last(pixels);
        return std::any_of(screenPixels.begin(), screenPixels.end(), [](char byte) { return byte != 0; });
    }

private:
    QString m_folder;
    QProcess m_server;
    QByteArray m_number;
};

} // namespace

// A stop signal while the start-up waits to try the gateway again ends that wait at once: the
// program ends in order with code 0, its lock removed and its log closed. Without screens the wait
// is a line on the console; with them, on a display the operator sees, it is a box that counts the
// wait down, and the signal closes it.
TEST(TefStationProcess, AStopSignalEndsTheWaitForTheGatewayInOrder)
{
    for (const bool withScreens : {false, true}) {
        SCOPED_TRACE(withScreens ? "with screens, a box on a display" : "without screens");
        StationHome home;
        tarvex::test::HttpsTestServer live;
        HeldPort gatewayPort;
        // The retry delay far longer than the test waits for the end.
        QProcessEnvironment env = withGatewayAt(home, live, gatewayPort, QStringLiteral("600000"));
        std::optional<VirtualDisplay> display;
        if (withScreens) {
            display.emplace(home.root.filePath(QStringLiteral("display")));
            ASSERT_TRUE(display->ready()) << "Xvfb did not start";
            display->addTo(env);
        }
        Child child;
        ASSERT_TRUE(startStation(*child.process, env, freeLocalPort(),
                                 withScreens ? QStringList() : QStringList{QStringLiteral("--no-gui")}));
        if (withScreens) {
            // Before the payment hosts answer nothing but the wait's box is drawn.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return display->showsSomething() || child.process->state() == QProcess::NotRunning;
            }, 60000) && display->showsSomething()) << child.finish(0) << child.errors.constData();
        } else {
            ASSERT_TRUE(child.waitForError(QByteArray("Não foi possível se conectar - URL: 127.0.0.1")))
                << child.errors.constData();
        }
        ASSERT_TRUE(QFile::exists(home.lockFile()));

        ASSERT_EQ(::kill(static_cast<pid_t>(child.process->processId()), SIGTERM), 0);
        EXPECT_EQ(child.finish(20000), 0) << child.errors.constData();
        EXPECT_FALSE(QFile::exists(home.lockFile()));
        QStringList log;
        const QDir logs(home.home() + QStringLiteral("/AppData/logs"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                log += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        EXPECT_TRUE(!log.isEmpty() && log.last().endsWith(QLatin1String("Aplicacao encerrada: 0")))
            << qPrintable(log.join(QLatin1Char('\n')));
    }
}

TEST(TefStationProcess, SimulatedStartUpSkipsTheServersAndRunsWithoutScreens)
{
    StationHome home;
    HeldPort closed;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TARVEX_SIMULATED"), QStringLiteral("1"));
    // Nothing answers on the probe host: the simulated terminal never asks it.
    env.insert(QStringLiteral("TARVEX_TLS_PROBE_HOST"), QStringLiteral("127.0.0.1:%1").arg(closed.port()));
    Child child;
    child.start(env, {QStringLiteral("--no-gui"), QStringLiteral("--no-http")});
    EXPECT_TRUE(child.waitForError(QByteArray("TefStation em execução"))) << child.errors.constData();
    EXPECT_EQ(child.process->state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo(home.home() + QStringLiteral("/AppData/db")).isDir());
    EXPECT_TRUE(QFileInfo(home.home() + QStringLiteral("/req")).isDir());
}
