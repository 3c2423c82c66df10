/*
 * Checks for and starts updates by running external package tools and reading their standard
 * output. The tool runs that need an answer share one process object: a check sets the program,
 * then run() starts it, waits and returns the output. The Windows upgrade is started detached
 * instead, because it has to outlive this program. A successful upgrade ends in the quit function.
 * The Linux upgrade reuses the program set by the Linux check, so that check has to come first.
 * The timer repeats the check through the Windows route.
 */
#include "DeviceModules/updater/UpdateManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>

namespace tarvex {

namespace {
// The -o option replaces apt's main source list for this one command and changes no configuration
// file.
const QStringList kSourceRefresh{QStringLiteral("update"), QStringLiteral("-o"),
                                 QStringLiteral("Dir::Etc::sourcelist=/etc/apt/sources.list.d/tarvex_tarvex-payment-sdk.list")};
// A simulated upgrade changes nothing but prints the summary a real one would. "1 upgraded, 0
// newly installed" means an update is waiting, "0 upgraded" means none. --only-upgrade keeps apt
// from installing the package where it is absent.
const QStringList kCheck{QStringLiteral("install"), QStringLiteral("--only-upgrade"), QStringLiteral("--simulate"),
                         QStringLiteral("tarvex-payment-sdk")};
const QStringList kUpgrade{QStringLiteral("install"), QStringLiteral("--only-upgrade"),
                           QStringLiteral("tarvex-payment-sdk")};
} // namespace

// The time-out is not read from the settings and stays at its 30 s default. The default paths need
// an existing QCoreApplication.
UpdateManager::Tools UpdateManager::configuredTools()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QSettings settings;
    settings.beginGroup(QStringLiteral("updateManager"));
    Tools tools;
    tools.maintenanceTool = settings.value(QStringLiteral("maintenanceTool"),
                                           QDir(folder).filePath(QStringLiteral("MaintenanceTool.exe"))).toString();
    tools.maintenanceUpgradeTool =
        settings.value(QStringLiteral("maintenanceUpgradeTool"), QDir(folder).filePath(QStringLiteral("maintenancetool.exe")))
            .toString();
    tools.aptGet = settings.value(QStringLiteral("aptGet"), QStringLiteral("apt-get")).toString();
    return tools;
}

// Built on the first call, so settings changed after that do not reach this instance.
UpdateManager &UpdateManager::instance()
{
    static UpdateManager manager;
    return manager;
}

UpdateManager::UpdateManager(Tools tools, std::function<void()> quit)
    : QObject(nullptr), m_tools(std::move(tools)), m_quit(std::move(quit))
{
    // Calling an empty std::function throws, so a default is put in here and later calls need no
    // test.
    if (!m_quit)
        m_quit = [] { QCoreApplication::quit(); };
}

UpdateManager::~UpdateManager()
{
    // run() already waits for its tool, so one is still alive here only if it had not ended within
    // a second of being killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

// The caller must have set the program. Blocks for up to the time-out, plus one second after a
// kill. Output is returned whatever `ran` says.
QByteArray UpdateManager::run(const QStringList &arguments, bool *ran)
{
    m_process.setArguments(arguments);
    m_process.start(QIODevice::ReadWrite);
    bool finished = m_process.waitForFinished(static_cast<int>(m_tools.timeout.count()));
    // waitForFinished() also answers false when the tool never started; the state tells that case
    // from a time-out, and only the latter needs a kill.
    if (!finished && m_process.state() != QProcess::NotRunning) {
        // Not left running: the next tool run uses the same process object.
        m_process.kill();
        m_process.waitForFinished(1000);
    }
    *ran = finished && m_process.exitStatus() == QProcess::NormalExit && m_process.error() == QProcess::UnknownError;
    return m_process.readAllStandardOutput();
}

bool UpdateManager::checkForUpdates()
{
    return checkWindowsUpdate();
}

bool UpdateManager::checkWindowsUpdate()
{
    m_process.setProgram(m_tools.maintenanceTool);
    bool ran = false;
    const QByteArray output = run({QStringLiteral("--checkupdates")}, &ran);
    if (!ran) {
        qCritical() << "Error checking for updates";
        qCritical().noquote() << m_process.errorString();
    }
    // Any output at all counts as an update; a tool that could not start prints nothing and so
    // gives false.
    return !output.isEmpty();
}

bool UpdateManager::upgrade()
{
    qDebug() << "Upgrade";
    return windowsApplicationUpgrade();
}

bool UpdateManager::windowsApplicationUpgrade() const
{
    // Quits only once the tool has started; otherwise the program goes on running.
    if (!QProcess::startDetached(m_tools.maintenanceUpgradeTool, {QStringLiteral("--silentUpdate")}))
        return false;
    qInfo() << "Closing to start update...";
    m_quit();
    return true;
}

void UpdateManager::checkAndUpgrade()
{
    if (checkForUpdates()) {
        qDebug() << "automaticUpdateStart upgrade";
        upgrade();
    }
}

void UpdateManager::automaticUpdateStart()
{
    // 1440000 ms are 1440 s, or 24 minutes, counted from before the first check, which may block.
    m_timer.start(1440000);
    checkAndUpgrade();
    // UniqueConnection recognises a repeated member function pointer; a lambda in its place would
    // be connected again on each call.
    connect(&m_timer, &QTimer::timeout, this, &UpdateManager::checkAndUpgrade,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

bool UpdateManager::checkLinuxDebUpdate()
{
    m_process.setProgram(m_tools.aptGet);
    qDebug() << "Start update repositories";
    bool ran = false;
    run(kSourceRefresh, &ran);
    if (!ran) {
        qWarning().noquote() << m_process.errorString();
        // Sets a missing program apart from one that timed out or crashed.
        if (m_process.error() == QProcess::FailedToStart)
            qWarning().noquote() << QStringLiteral("Could not find '%1'").arg(m_process.program());
        return false;
    }
    qDebug() << "Checking for updates...";
    const QByteArray output = run(kCheck, &ran);
    if (output.contains("1 upgraded")) {
        qDebug() << "Update available";
        return true;
    }
    qDebug() << "No updates available";
    return false;
}

bool UpdateManager::linuxApplicationUpgrade()
{
    qInfo() << "Start update service";
    bool ran = false;
    // The program is empty until a check has set it; then nothing runs and the answer is false.
    const QByteArray output = m_process.program().isEmpty() ? QByteArray() : run(kUpgrade, &ran);
    if (output.contains("1 upgraded")) {
        qInfo() << "Update finished";
        qInfo() << "Exiting application...";
        m_quit();
        return true;
    }
    qInfo() << "Already the newest version.";
    return false;
}

} // namespace tarvex
