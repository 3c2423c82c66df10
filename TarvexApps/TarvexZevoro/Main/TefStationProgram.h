#pragma once

#include "TarvexZevoro/Main/StartupOptions.h"
#include "TarvexZevoro/Main/StartupReporter.h"

#include <QLockFile>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class HttpServiceCallbacks;
class PaymentFacade;
class PaymentFacadeAdapter;
class ProcessTerminator;
class ProgramExit;
class StationUserInterface;
class TerminationSignals;
class UnitOfWork;
class WebService;

// The main program from its start-up to its end, once its application object exists: the shared
// thread pool's size, partner identity, single instance, folder check, log, TLS check,
// reachability of the payment hosts, the facades with the user interface, the daily restart, the
// event loop and an orderly end whose code tells the loader how the program ended. From the
// moment the lock is taken, SIGTERM and SIGINT end the program in order too (see stopOnSignal).
class TefStationProgram
{
public:
    // What the program reads from its environment.
    struct Settings
    {
        // TARVEX_SIMULATED: simulated PIN pad and servers, no TLS check, no reachability loop.
        bool simulated = false;
        // TARVEX_TLS_PROBE_HOST: "host" or "host:port"; the gateway's host and port by default.
        QString tlsProbeHost;
        quint16 tlsProbePort = 443;
        // TARVEX_PARTNER_APP_TOKEN.
        QString partnerAppToken = QStringLiteral("ROVUZI");
        // TARVEX_RETRY_DELAY_MS: the wait between two rounds of the reachability test.
        std::chrono::milliseconds retryDelay{10000};
        std::chrono::milliseconds tlsTimeout{30000};
        std::chrono::milliseconds reachabilityTimeout{30000};

        static Settings fromEnvironment();
        // Reads "host" or "host:port"; false when the port is no port.
        static bool parseProbeHost(const QString &text, QString *host, quint16 *port);
    };

    TefStationProgram(const StartupOptions &options, const Settings &settings, StartupReporter &reporter,
                      std::shared_ptr<ProcessTerminator> terminator);
    ~TefStationProgram();

    // The folders the program must write, in the order they are checked.
    static QStringList programFolders();
    // The temporary folder, where the single-instance lock lies: the system's, or the absolute
    // form of a TMPDIR that names a folder not made yet (made with the other program folders).
    static QString temporaryFolder();
    // Host and port of each payment host (the gateway's, the TMS's), as the base URLs stand.
    static QList<QPair<QString, quint16>> paymentHosts();

    // Everything up to the event loop. An exit code when the program must end before it:
    // 104 (folders), 102 (another instance on the temporary folder or the home), 103 (no TLS 1.2),
    // 1 (the local API's port is taken), 0 (a stop signal, the end in order done).
    std::optional<int> startUp();
    // Runs the event loop, with SIGTERM and SIGINT watched, then ends in order; the code to return
    // from main.
    int exec();

    ProgramExit &programExit() { return *m_programExit; }
    StationUserInterface *userInterface() const { return m_userInterface.get(); }
    WebService *webService() const { return m_webService.get(); }
    HttpServiceCallbacks *httpServiceCallbacks() const { return m_httpCallbacks.get(); }
    const QTimer *dailyRestartTimer() const { return m_dailyRestart.get(); }
    // Test only: called by the shut-down once it has served the events left after the loop, before
    // it waits for the work still running and releases anything (a stop signal raised there has
    // nothing left but the shut-down's own look to read it).
    void setShutDownHook(std::function<void()> hook) { m_shutDownHook = std::move(hook); }

private:
    // The lock in the temporary folder and the one in the home, before anything is written in
    // either (each folder is made when missing): 102 when another program holds one, 104 when a
    // folder cannot hold it.
    std::optional<int> takeLocks();
    std::optional<int> takeLock(std::unique_ptr<QLockFile> &lock, const QString &folder, const QString &name);
    void reportUnwritable(const QString &folder);
    bool checkTls();
    void waitForPaymentHosts();
    // False when the local API cannot listen.
    bool startHttpService();
    void armDailyRestart();
    // A payment, an operation of the local API or a point-of-sale file command is under way.
    bool operationUnderWay() const;
    // The same, but for an API operation that has ended and whose end its point of sale has not
    // collected yet: what still works.
    bool operationAtWork() const;
    // The first stop signal ends the file exchange's waits for the operator (an open
    // administrative menu of a request), aborts the operation under way as the local API's abort
    // does and asks for the end with code 0, which waits for that operation as every end does; a further one
    // ends the loop without waiting any longer (the shut-down's watchdog bounds the rest).
    void stopOnSignal(int signalNumber);
    // SIGTERM and SIGINT watched from the start-up on; until the event loop runs a signal is
    // kept, and the start-up ends in order at its next look.
    void watchStopSignals();
    bool stopSignalledDuringStartUp();
    // The end in order with code 0 when a stop signal came during the start-up.
    std::optional<int> endIfStoppedDuringStartUp();
    // What the first stop signal and the tray's "Reiniciar" chosen again do, once a run: the local
    // API starts nothing new, the file exchange's waits for the operator end, and the operation
    // under way is aborted (`aborted` is called, off the main thread, once the abort has
    // returned). False when it was done already.
    bool endOperationUnderWay(std::function<void()> aborted);
    void abortOperationUnderWay(std::function<void()> aborted);
    // With screens, the tray's restart that waits for an operation tells the operator what it
    // waits for.
    void tellWhyTheRestartWaits(int code);
    void shutDown();

    StartupOptions m_options;
    Settings m_settings;
    StartupReporter &m_reporter;
    std::unique_ptr<ProgramExit> m_programExit;
    std::unique_ptr<QLockFile> m_lock;
    // The same lock in the home, so that one home has one terminal whatever the temporary folder.
    std::unique_ptr<QLockFile> m_homeLock;
    QStringList m_folders;
    QList<QPair<QString, quint16>> m_hosts;
    std::shared_ptr<UnitOfWork> m_unitOfWork;
    std::unique_ptr<StationUserInterface> m_userInterface;
    // The facade whose running payment delays a restart; none when the program has no facade.
    PaymentFacade *m_paymentFacade = nullptr;
    // The local API: its prompt relay (always), and without screens the facade it drives.
    std::shared_ptr<HttpServiceCallbacks> m_httpCallbacks;
    std::unique_ptr<PaymentFacade> m_apiFacade;
    std::unique_ptr<PaymentFacadeAdapter> m_apiFacadePort;
    std::unique_ptr<WebService> m_webService;
    std::unique_ptr<QTimer> m_dailyRestart;
    std::unique_ptr<TerminationSignals> m_stopSignals;
    int m_stopSignalsReceived = 0;
    bool m_operationEnding = false;
    bool m_loopRunning = false;
    std::optional<int> m_signalDuringStartUp;
    // The abort a stop signal starts: it waits for the operation to end, off the main thread,
    // which goes on serving the operation's prompts and its client's follow-ups.
    QThreadPool m_signalAbort;
    int m_exitCode = 0;
    std::function<void()> m_shutDownHook;
};

} // namespace tarvex
