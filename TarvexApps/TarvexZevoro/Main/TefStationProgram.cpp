#include "TarvexZevoro/Main/TefStationProgram.h"

#include "TarvexZevoro/Main/StationUserInterface.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"
#include "TarvexZevoro/HttpService/WebService.h"
#include "TarvexZevoro/OperationAbort.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/ProgramExit.h"

#include "common/InitAppCommon.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/TerminationSignals.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace tarvex {

namespace {

const QString kTitle = QStringLiteral("TefStation");
const QString kLibraryVersion = QStringLiteral("1.5.10");
// Threads of the shared pool at the least, whatever the number of CPUs.
constexpr int kSharedPoolThreads = 8;

bool environmentFlag(const char *name)
{
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("false")
           && value != QLatin1String("no") && value != QLatin1String("off");
}

// An info line that reaches the log even while its filter keeps info lines out.
void logAlways(const QString &text)
{
    Logger &log = Logger::instance();
    if (log.isStarted() && !QLoggingCategory::defaultCategory()->isInfoEnabled())
        log.formatLog(QtInfoMsg, QMessageLogContext(), text);
    else
        qInfo().noquote() << text;
}

// Test only, and only over the simulators: TARVEX_TEST_SETTLEMENT_MS (milliseconds) cuts the
// settlement worker's pause between passes and the age under which it keeps a row the gateway
// does not know, so that a test sees the passes of minutes without waiting them out.
void cutSettlementTimesForTests(PaymentFacade &facade)
{
    bool isNumber = false;
    const int milliseconds = qEnvironmentVariable("TARVEX_TEST_SETTLEMENT_MS").toInt(&isNumber);
    if (!isNumber || milliseconds < 1)
        return;
    PaymentFacade::Timings timings = facade.timings();
    timings.settlementPauseMs = static_cast<unsigned long>(milliseconds);
    timings.settlementRequestTimeoutMs = milliseconds;
    facade.setTimings(timings);
}

// Test only, and only over the simulators: TARVEX_TEST_START_HOLD ("stage:file") holds the
// start-up at that stage ("lock", "screens", "api") until the test removes the file the hold
// makes, so that a test sends a stop signal at a known instant of the start-up. Bounded.
void holdStartUpForTests(bool simulated, QLatin1String stage)
{
    const QString hold = qEnvironmentVariable("TARVEX_TEST_START_HOLD");
    if (!simulated || hold.section(QLatin1Char(':'), 0, 0) != stage)
        return;
    const QString path = hold.section(QLatin1Char(':'), 1);
    QFile marker(path);
    if (path.isEmpty() || !marker.open(QIODevice::WriteOnly))
        return;
    marker.close();
    const QDeadlineTimer bound(std::chrono::seconds(30));
    while (QFileInfo::exists(path) && !bound.hasExpired())
        QThread::msleep(10);
}

void logStopSignalDuringTheEnd(int askedCode)
{
    qWarning().noquote() << QStringLiteral("Sinal de parada recebido durante o fim: o programa termina com 0, não com %1")
                                .arg(askedCode);
}

// A stop signal ends the program with 0 at any moment of its end, also when its shut-down hangs and
// the watchdog ends it: the signal is known then even if the blocked main thread never read it.
class StopSignalAwareTerminator : public ProcessTerminator
{
public:
    explicit StopSignalAwareTerminator(std::shared_ptr<ProcessTerminator> terminator)
        : m_terminator(std::move(terminator))
    {
    }
    void terminate(int exitCode) override
    {
        if (exitCode != exitcodes::Stopped && TerminationSignals::anyReceived()) {
            logStopSignalDuringTheEnd(exitCode);
            exitCode = exitcodes::Stopped;
        }
        m_terminator->terminate(exitCode);
    }

private:
    std::shared_ptr<ProcessTerminator> m_terminator;
};

// Test only, and only over the simulators: TARVEX_TEST_DAILY_RESTART names a file whose coming
// brings the daily restart's time: it comes then, as at 23:59:59, so that a test meets it at a
// known instant of a sale. The file goes once the restart has been asked for.
void bringDailyRestartNearForTests(bool simulated, QTimer &dailyRestart)
{
    const QString path = qEnvironmentVariable("TARVEX_TEST_DAILY_RESTART");
    if (!simulated || path.isEmpty())
        return;
    auto *look = new QTimer(&dailyRestart);
    look->setInterval(50);
    QObject::connect(look, &QTimer::timeout, &dailyRestart, [look, path, &dailyRestart] {
        if (!QFileInfo::exists(path))
            return;
        look->stop();
        dailyRestart.start(0);
    });
    // After the restart's own handler, connected before.
    QObject::connect(&dailyRestart, &QTimer::timeout, look, [path] { QFile::remove(path); }, Qt::DirectConnection);
    look->start();
}

QPair<QString, quint16> hostOf(const QUrl &url)
{
    return {url.host(QUrl::FullyDecoded), quint16(url.port(443))};
}

} // namespace

TefStationProgram::Settings TefStationProgram::Settings::fromEnvironment()
{
    Settings settings;
    settings.simulated = environmentFlag("TARVEX_SIMULATED");
    const auto gateway = hostOf(AppSettings::getGatewayUrl());
    settings.tlsProbeHost = gateway.first;
    settings.tlsProbePort = gateway.second;
    const QString probe = qEnvironmentVariable("TARVEX_TLS_PROBE_HOST").trimmed();
    if (!probe.isEmpty() && !parseProbeHost(probe, &settings.tlsProbeHost, &settings.tlsProbePort))
        qWarning().noquote() << "TARVEX_TLS_PROBE_HOST is not \"host\" or \"host:port\"; the gateway's host is probed";
    const QString token = qEnvironmentVariable("TARVEX_PARTNER_APP_TOKEN");
    if (!token.isEmpty())
        settings.partnerAppToken = token;
    bool isNumber = false;
    const int delay = qEnvironmentVariable("TARVEX_RETRY_DELAY_MS").toInt(&isNumber);
    if (isNumber && delay >= 0)
        settings.retryDelay = std::chrono::milliseconds(delay);
    return settings;
}

bool TefStationProgram::Settings::parseProbeHost(const QString &text, QString *host, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = text;
        *port = 443;
        return !text.isEmpty();
    }
    const auto parsed = StartupOptions::parsePort(text.mid(colon + 1));
    if (colon == 0 || !parsed)
        return false;
    *host = text.left(colon);
    *port = *parsed;
    return true;
}

TefStationProgram::TefStationProgram(const StartupOptions &options, const Settings &settings, StartupReporter &reporter,
                                     std::shared_ptr<ProcessTerminator> terminator)
    : m_options(options), m_settings(settings), m_reporter(reporter)
{
    // The shared pool runs the work of every front end that may wait for the PIN pad, a server or
    // a person (the local API's sales, cancellations and relayed requests, the file exchange's
    // commands, the screens' apps). Sized by the CPUs it has one thread on a one-CPU machine, and
    // an accepted sale would wait there for the end of other work; with or without screens.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(kSharedPoolThreads, QThread::idealThreadCount()));

    // Without a payment facade ("no-gui" before the HTTP service, or "no-http") no payment can
    // be running. An operation of the local API (a payment or cancellation whose result is not
    // collected yet, a handler at work) counts as running too, and so does a point-of-sale file
    // command until its answer is in place.
    m_programExit = std::make_unique<ProgramExit>([this] { return operationUnderWay(); },
                                                  std::make_shared<StopSignalAwareTerminator>(std::move(terminator)));
    // An end asked for at once while it waits (the tray's "Reiniciar" chosen again) ends the
    // operation under way as a stop signal does, rather than leave its task to the shut-down.
    m_programExit->setOperationEnd([this](std::function<void()> aborted) { return endOperationUnderWay(std::move(aborted)); },
                                   [this] { return operationAtWork(); });
    m_signalAbort.setMaxThreadCount(1);
}

TefStationProgram::~TefStationProgram()
{
    m_signalAbort.waitForDone();
    m_webService.reset();
    m_apiFacadePort.reset();
    m_apiFacade.reset();
    m_userInterface.reset();
}

QStringList TefStationProgram::programFolders()
{
    const QString home = AppSettings::getHomePath();
    return {AppSettings::getAppDataDirPath(), AppSettings::getGenericDataDirPath(), AppSettings::getDbDirPath(),
            AppSettings::getLogDirPath(),     temporaryFolder(),
            home,
            QDir(home).filePath(QStringLiteral("req")),
            QDir(home).filePath(QStringLiteral("resp"))};
}

QString TefStationProgram::temporaryFolder()
{
    // Qt names no temporary folder at all while TMPDIR names one that does not exist (a relative
    // one counts from the current folder, as Qt reads it once it exists).
    const QString system = QDir::tempPath();
    const QString configured = qEnvironmentVariable("TMPDIR");
    if (!system.isEmpty() || configured.isEmpty())
        return system;
    return QDir::cleanPath(QDir(configured).absolutePath());
}

QList<QPair<QString, quint16>> TefStationProgram::paymentHosts()
{
    return {hostOf(AppSettings::getGatewayUrl()), hostOf(AppSettings::getTmsUrl())};
}

std::optional<int> TefStationProgram::startUp()
{
    HttpRequestHelper::HttpRequestBuilder::setHeaderPartnerAppToken(m_settings.partnerAppToken);
    HttpRequestHelper::HttpRequestBuilder::setHeaderPartnerAppVersion(QCoreApplication::applicationVersion());
    HttpRequestHelper::HttpRequestBuilder::setHeaderPartnerAppName(QCoreApplication::applicationName());

    // Watched before the lock is taken: from then on a stop signal ends the program in order,
    // its lock removed, at whatever instant of the start-up it comes.
    watchStopSignals();
    // The locks before anything else: a second start on a home in use ends without writing in it,
    // not even the probe files of the folder check below, which a point of sale watching its
    // request and answer folders would see come and go.
    if (const auto refused = takeLocks())
        return refused;

    m_folders = programFolders();
    m_hosts = paymentHosts();
    // Before the log starts: these lines go nowhere but to the operator, who needs the folder
    // that failed.
    for (const QString &folder : std::as_const(m_folders)) {
        if (AppSettings::checkAndSetPermissions({folder}))
            continue;
        reportUnwritable(folder);
        m_homeLock.reset();
        m_lock.reset();
        return ExitCodeEnum::kFoldersNotWritable;
    }
    // The files the screens carry for the program-data folder, replacing those of an earlier
    // run: only once this run holds the home.
    if (!m_options.noGui)
        InitAppCommon::writeExtraFiles();
    holdStartUpForTests(m_settings.simulated, QLatin1String("lock"));

    Logger::init();
    m_exitCode = 0;
    if (const auto stopped = endIfStoppedDuringStartUp())
        return stopped;

    if (m_settings.simulated) {
        qInfo() << "Simulated PIN pad and servers (TARVEX_SIMULATED): the TLS check and the reachability test are skipped";
    } else {
        const bool tls = checkTls();
        if (const auto stopped = endIfStoppedDuringStartUp())
            return stopped;
        if (!tls)
            return ExitCodeEnum::SSL_TLS_1_2_NOT_SUPORTED;
        waitForPaymentHosts();
        if (const auto stopped = endIfStoppedDuringStartUp())
            return stopped;
    }

    AppSettings::getConfigFile();

    if (!m_options.noGui)
        QQuickStyle::setStyle(QStringLiteral("Velmora"));

    m_unitOfWork = std::make_shared<UnitOfWork>();

    if (!m_options.noGui) {
        m_userInterface = std::make_unique<StationUserInterface>(m_settings.simulated, m_unitOfWork, *m_programExit);
        m_paymentFacade = &m_userInterface->paymentFacade();
        if (m_settings.simulated)
            cutSettlementTimesForTests(*m_paymentFacade);
        holdStartUpForTests(m_settings.simulated, QLatin1String("screens"));
        if (const auto stopped = endIfStoppedDuringStartUp())
            return stopped;
    }

    if (!startHttpService())
        return 1;
    holdStartUpForTests(m_settings.simulated, QLatin1String("api"));

    qInfo().noquote() << QStringLiteral("TLS suportado: %1 - %2 - %3")
                             .arg(QSslSocket::supportsSsl() ? QStringLiteral("true") : QStringLiteral("false"),
                                  QSslSocket::sslLibraryBuildVersionString(), QSslSocket::sslLibraryVersionString());
    QStringList hosts;
    for (const auto &host : m_hosts)
        hosts << host.first;
    qInfo().noquote() << QStringLiteral("Pastas do Applicativo: ") + m_folders.join(QStringLiteral(", "))
                             + QStringLiteral("\nURLs em Uso: ") + hosts.join(QStringLiteral(", "))
                             + QStringLiteral("\nVersao ativa: ") + kLibraryVersion
                             + QStringLiteral("\nAmbiente: ") + AppsContainer::systemInfo().join(QLatin1Char('\n'));

    // The last look before the event loop, which reports a later signal itself.
    if (const auto stopped = endIfStoppedDuringStartUp())
        return stopped;
    armDailyRestart();
    m_reporter.notice(QStringLiteral("TefStation em execução (pasta de dados: %1).").arg(AppSettings::getAppDataDirPath()));
    return std::nullopt;
}

std::optional<int> TefStationProgram::takeLocks()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName() + QStringLiteral(".lock");
    QDir().mkpath(temporaryFolder());
    if (const auto refused = takeLock(m_lock, temporaryFolder(), name))
        return refused;
    // One terminal per home as well: a start under another TMPDIR (a service with a temporary
    // folder of its own, then the program opened from the desktop) does not meet the lock above,
    // and would write into the running terminal's log and empty its request and answer folders,
    // losing an answer its point of sale has not read. A home that is the temporary folder, under
    // whatever name (a symbolic link on the way), has its lock already. A lock whose process is
    // gone (killed) is stale and taken over, as the one above.
    const QString home = AppSettings::homeFolder();
    QDir().mkpath(home);
    if (QFileInfo(home).canonicalFilePath() != QFileInfo(temporaryFolder()).canonicalFilePath()) {
        if (const auto refused = takeLock(m_homeLock, home, name)) {
            m_lock.reset();
            return refused;
        }
    }
    return std::nullopt;
}

std::optional<int> TefStationProgram::takeLock(std::unique_ptr<QLockFile> &lock, const QString &folder,
                                               const QString &name)
{
    lock = std::make_unique<QLockFile>(QDir(folder).filePath(name));
    // Held for the whole run: stale only when its program is gone (or its process number is now
    // another program's), never for its age, so that a start beside a terminal that has run for
    // a while does not try to take the lock over (Qt writes a lock of its own beside it for that).
    lock->setStaleLockTime(0);
    bool taken = lock->tryLock(100);
    // Not held by another program, but the lock could not be written: the folder is checked and
    // repaired as the program's folders are, and named when it cannot be.
    if (!taken && lock->error() != QLockFile::LockFailedError) {
        taken = AppSettings::checkAndSetPermissions({folder}) && lock->tryLock(100);
        if (!taken && lock->error() != QLockFile::LockFailedError) {
            lock.reset();
            reportUnwritable(folder);
            return ExitCodeEnum::kFoldersNotWritable;
        }
    }
    if (taken)
        return std::nullopt;
    lock.reset();
    m_reporter.warning(kTitle, QStringLiteral("TefStation já está sendo executado."));
    return ExitCodeEnum::ALREADY_RUNNING;
}

void TefStationProgram::reportUnwritable(const QString &folder)
{
    m_reporter.critical(QStringLiteral("Erro de Permissao"),
                        QStringLiteral("A aplicacao nao pode prosseguir devido a falta de permissao nas pastas: ")
                            + QDir::toNativeSeparators(folder));
}

bool TefStationProgram::checkTls()
{
    if (!QSslSocket::supportsSsl()) {
        qWarning() << "SSL not suported";
        m_reporter.warning(kTitle, QStringLiteral("SSL não suportado."));
        return false;
    }
    QSslSocket socket;
    QSslConfiguration configuration = NetworkSecuritySettings::sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(m_settings.tlsProbeHost, m_settings.tlsProbePort, QIODevice::ReadWrite,
                                  QAbstractSocket::AnyIPProtocol);
    if (!socket.waitForEncrypted(int(m_settings.tlsTimeout.count()))) {
        qWarning().noquote() << socket.errorString();
        socket.close();
        m_reporter.warning(kTitle, QStringLiteral("Não foi possível se conectar com TLS 1.2 ou superior."));
        return false;
    }
    socket.close();
    return true;
}

void TefStationProgram::waitForPaymentHosts()
{
    for (;;) {
        QString failure;
        for (const auto &host : m_hosts) {
            failure = AppsContainer::checkConnectivityWithUrls({host.first}, host.second, m_settings.reachabilityTimeout);
            if (!failure.isEmpty())
                break;
        }
        if (failure.isEmpty() || stopSignalledDuringStartUp())
            return;
        m_reporter.waitBeforeRetry(kTitle, QStringLiteral("Não foi possível se conectar - %1").arg(failure),
                                   m_settings.retryDelay);
        if (stopSignalledDuringStartUp())
            return;
    }
}

bool TefStationProgram::startHttpService()
{
    m_httpCallbacks = std::make_shared<HttpServiceCallbacks>();
    if (m_options.noHttp)
        return true;
    PaymentFacadePort *facade = nullptr;
    std::shared_ptr<AppsContainer> apps;
    if (m_options.noGui) {
        // Nobody sits at a screen: the PIN pad's prompts go to the HTTP client. The facade makes
        // its own server clients (the simulators' over TARVEX_SIMULATED) and works on the
        // program's unit of work, the one the simulated gateway looks its stored NSUs up in.
        const FacadeParameters parameters =
            StationUserInterface::paymentParameters(m_settings.simulated, m_httpCallbacks, m_unitOfWork);
        m_apiFacade = std::make_unique<PaymentFacade>(parameters);
        if (m_settings.simulated)
            cutSettlementTimesForTests(*m_apiFacade);
        m_apiFacadePort = std::make_unique<PaymentFacadeAdapter>(*m_apiFacade);
        m_paymentFacade = m_apiFacade.get();
        facade = m_apiFacadePort.get();
    } else {
        facade = &m_userInterface->paymentFacadePort();
        apps = m_userInterface->container();
    }
    m_webService = std::make_unique<WebService>(*facade, *m_httpCallbacks, apps, m_options.httpPort);
    if (m_userInterface) {
        // While the start on the screens waits for the operator the request files are answered at
        // once with what the operator has to do; the local API answers the same.
        StationUserInterface *screens = m_userInterface.get();
        m_webService->setNotReadyReason([screens] { return screens->startNotDoneReason(); });
    }
    if (!m_webService->startServer()) {
        qCritical("%s - %i\n", "TarvexPaymentServer already running on port ", int(m_options.httpPort));
        m_reporter.warning(kTitle, QStringLiteral("A porta %1 da API local está em uso.").arg(m_options.httpPort));
        m_webService.reset();
        return false;
    }
    return true;
}

void TefStationProgram::armDailyRestart()
{
    if (!m_dailyRestart) {
        m_dailyRestart = std::make_unique<QTimer>();
        m_dailyRestart->setSingleShot(true);
        QObject::connect(m_dailyRestart.get(), &QTimer::timeout, m_dailyRestart.get(),
                         DailyRestartHandler{m_exitCode, *m_programExit}, Qt::DirectConnection);
    }
    const QDateTime now = QDateTime::currentDateTime();
    m_dailyRestart->start(std::chrono::milliseconds(now.msecsTo(StartupOptions::nextDailyRestart(now))));
    bringDailyRestartNearForTests(m_settings.simulated, *m_dailyRestart);
}

bool TefStationProgram::operationUnderWay() const
{
    return (m_paymentFacade && m_paymentFacade->paymentInProgress())
           || (m_webService && m_webService->operationInFlight())
           || (m_userInterface && m_userInterface->fileCommandInProgress());
}

bool TefStationProgram::operationAtWork() const
{
    return (m_paymentFacade && m_paymentFacade->paymentInProgress())
           || (m_webService && m_webService->operationAtWork())
           || (m_userInterface && m_userInterface->fileCommandInProgress());
}

void TefStationProgram::watchStopSignals()
{
    if (m_stopSignals)
        return;
    m_stopSignals = std::make_unique<TerminationSignals>();
    // The program's end decides its exit code: a signal that comes after the closing line (a
    // second Ctrl+C, a service manager's stop sent again) must not turn it into an end by the
    // signal while the process goes.
    m_stopSignals->ignoreOnceGone();
    QObject::connect(m_stopSignals.get(), &TerminationSignals::received, m_stopSignals.get(), [this](int signalNumber) {
        if (m_loopRunning) {
            stopOnSignal(signalNumber);
            return;
        }
        // Before the event loop nothing could end it: the start-up ends at its next look, and a
        // wait before the payment hosts are tried again ends now. After the loop the shut-down
        // reads it before its closing line.
        if (!m_signalDuringStartUp)
            m_signalDuringStartUp = signalNumber;
        m_reporter.endWait();
    });
}

bool TefStationProgram::stopSignalledDuringStartUp()
{
    if (m_stopSignals)
        m_stopSignals->reportPending();
    return m_signalDuringStartUp.has_value();
}

std::optional<int> TefStationProgram::endIfStoppedDuringStartUp()
{
    if (!stopSignalledDuringStartUp())
        return std::nullopt;
    qWarning().noquote() << QStringLiteral("Sinal %1 recebido: o programa termina em ordem").arg(*m_signalDuringStartUp);
    // Nothing has run yet: the file exchange takes no request, and what the start-up made is
    // released as at any end. The local API may already listen: it starts nothing meanwhile.
    if (m_webService)
        m_webService->stopStartingOperations();
    if (m_userInterface)
        m_userInterface->endFileExchangeWaits();
    m_exitCode = exitcodes::Stopped;
    shutDown();
    return m_exitCode;
}

int TefStationProgram::exec()
{
    watchStopSignals();
    if (m_userInterface) {
        // Also when the tray's restart finds another end (the daily restart, an update) waiting.
        for (const auto waits : {&ProgramExit::waitStarted, &ProgramExit::waitJoined})
            QObject::connect(m_programExit.get(), waits, m_programExit.get(),
                             [this](int code) { tellWhyTheRestartWaits(code); });
    }
    m_loopRunning = true;
    // One that came after the start-up's last look is handled as soon as the loop runs.
    if (m_signalDuringStartUp)
        QMetaObject::invokeMethod(m_stopSignals.get(), [this, signal = *m_signalDuringStartUp] { stopOnSignal(signal); },
                                  Qt::QueuedConnection);
    m_exitCode = QCoreApplication::exec();
    // From here a signal is read by the shut-down (see shutDown).
    m_loopRunning = false;
    shutDown();
    return m_exitCode;
}

void TefStationProgram::tellWhyTheRestartWaits(int code)
{
    if (code != ExitCodeEnum::RESTART_REQUESTED || !m_userInterface)
        return;
    // An API sale approved and not collected holds the restart until its point of sale asks for
    // its end, which may never come; the end is answered from its row after a restart as well.
    const std::optional<QString> standing = m_webService ? m_webService->handlers().standingSaleNsu() : std::nullopt;
    m_userInterface->showNotice(
        standing ? QStringLiteral("A venda NSU %1 foi aprovada e o ponto de venda ainda não recebeu o seu resultado. "
                                  "O programa reinicia quando ele o receber; escolha Reiniciar de novo para "
                                  "reiniciar já.")
                       .arg(*standing)
                 : QStringLiteral("Há uma operação em andamento. O programa reinicia quando ela terminar."));
}

void TefStationProgram::stopOnSignal(int signalNumber)
{
    if (m_stopSignalsReceived++ > 0) {
        qWarning().noquote() << QStringLiteral("Sinal %1 recebido de novo: o programa termina já").arg(signalNumber);
        m_programExit->requestNow(exitcodes::Stopped);
        return;
    }
    qWarning().noquote() << QStringLiteral("Sinal %1 recebido: o programa termina em ordem").arg(signalNumber);
    endOperationUnderWay({});
    m_programExit->request(exitcodes::Stopped);
}

bool TefStationProgram::endOperationUnderWay(std::function<void()> aborted)
{
    // Once per run: a signal after the tray's "Reiniciar" chosen again (or the other way round)
    // finds the abort already under way.
    if (m_operationEnding)
        return false;
    m_operationEnding = true;
    // A terminal told to stop charges no new sale: a point of sale that kept selling would keep it
    // alive, each new sale another wait of the end.
    if (m_webService)
        m_webService->stopStartingOperations();
    // The file exchange's waits for the operator end as the abort ends a sale's: an open menu
    // would hold the end until someone closed it.
    if (m_userInterface)
        m_userInterface->endFileExchangeWaits();
    abortOperationUnderWay(std::move(aborted));
    return true;
}

void TefStationProgram::abortOperationUnderWay(std::function<void()> aborted)
{
    // An API sale approved and undone since (reversed or cancelled) before its point of sale
    // collected its end: nothing of it is charged, and the end does not wait for it.
    if (const std::optional<QString> undone = m_webService ? m_webService->handlers().undoneSaleNsu() : std::nullopt)
        qWarning().noquote() << QStringLiteral("Interrupção: a venda NSU %1 foi aprovada e depois desfeita no terminal "
                                               "(estornada ou cancelada): nada fica cobrado, e o fim não espera o "
                                               "ponto de venda")
                                    .arg(*undone);
    if (!operationUnderWay()) {
        if (aborted)
            aborted();
        return;
    }
    // What the local API's abort ends: with screens the program's one abort (the operator's
    // waits, the prompt pages, a QR-code or card sale), without them the card payment, a payment
    // parked on a relayed prompt being released first. It waits for the payment to end.
    std::shared_ptr<OperationAbort> screensAbort;
    if (m_userInterface && m_userInterface->container())
        screensAbort = m_userInterface->container()->operationAbort;
    PaymentFacade *facade = m_paymentFacade;
    const std::shared_ptr<HttpServiceCallbacks> relay = m_webService ? m_httpCallbacks : nullptr;
    PaymentSdkServerV1 *api = m_webService ? &m_webService->handlers() : nullptr;
    m_signalAbort.start([screensAbort, facade, relay, api, aborted = std::move(aborted)] {
        // An API sale that was approved, its end not collected yet, is charged: the abort has
        // nothing of it to stop, and the log must not say otherwise.
        const std::optional<QString> standing = api ? api->standingSaleNsu() : std::nullopt;
        if (relay && relay->getResponse())
            relay->setMetadata(QString());
        bool stopped = true;
        if (screensAbort)
            stopped = screensAbort->abort();
        else if (facade)
            stopped = facade->abortPay();
        if (standing)
            qWarning().noquote() << QStringLiteral("Interrupção: a venda NSU %1 foi aprovada e fica de pé (cobrada, "
                                                   "à espera da confirmação); o ponto de venda recebe o seu fim")
                                        .arg(*standing);
        else
            qWarning().noquote() << (stopped ? QStringLiteral("Interrupção feita: nenhuma cobrança segue")
                                             : QStringLiteral("A cobrança já não pode ser retirada: a operação termina "
                                                              "como o servidor responder"));
        if (aborted)
            aborted();
    });
}

void TefStationProgram::shutDown()
{
    if (m_dailyRestart)
        m_dailyRestart->stop();
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::closeAllWindows();
    QCoreApplication::processEvents();
    if (m_shutDownHook)
        m_shutDownHook();
    // A release that hangs still ends the process, with the same code.
    m_programExit->watchdog().arm(m_exitCode, std::chrono::seconds(10));
    // The abort a stop signal started uses the facades.
    m_signalAbort.waitForDone();
    // Work still on the shared pool uses what is released next: the screens' sale confirms its
    // charge after it has let the PIN pad go, and the task of an operation of the local API or of
    // the screens goes on a moment after the answer its front end waited for. A task that never
    // ends leaves the end to the watchdog.
    QThreadPool::globalInstance()->waitForDone();
    // The local API first: its handlers use the facades.
    m_webService.reset();
    m_paymentFacade = nullptr;
    m_apiFacadePort.reset();
    m_apiFacade.reset();
    m_userInterface.reset();
    m_unitOfWork.reset();
    m_dailyRestart.reset();
    m_programExit->watchdog().cancel();
    m_homeLock.reset();
    m_lock.reset();
    // A stop signal ends the program with 0 whatever was asked before it, also one that came once
    // the loop had been asked to end (the shut-down above reads none) or while the end it asked
    // for could not change the loop's code any more.
    if (m_stopSignals)
        m_stopSignals->reportPending();
    if ((m_stopSignalsReceived > 0 || m_signalDuringStartUp) && m_exitCode != exitcodes::Stopped) {
        logStopSignalDuringTheEnd(m_exitCode);
        m_exitCode = exitcodes::Stopped;
    }
    // The log's closing line, after everything else the end writes, whatever the log's filter
    // lets through: the log tells how each run ended.
    logAlways(QStringLiteral("Aplicacao encerrada: ") + QString::number(m_exitCode));
}

} // namespace tarvex
