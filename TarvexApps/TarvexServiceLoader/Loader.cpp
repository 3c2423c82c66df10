#include "TarvexServiceLoader/Loader.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/ExitCodes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

namespace tarvex {

namespace {

#ifdef Q_OS_WIN
const QString kChildProgram = QStringLiteral("TefStation.exe");
#else
const QString kChildProgram = QStringLiteral("TefStation");
#endif
const QString kDatabaseFile = QStringLiteral("tarvex.db");

} // namespace

LoaderSettings LoaderSettings::forThisProgram()
{
    // Asked only now that the application object exists: before it, the folders would follow
    // whatever folder the loader was started in, not the installation.
    LoaderSettings settings;
    settings.applicationName = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    settings.folders.install = QCoreApplication::applicationDirPath();
    settings.folders.programData = AppSettings::getGenericDataDirPath();
    settings.childProgram = QDir(settings.folders.install).absoluteFilePath(kChildProgram);
    settings.childArguments = QCoreApplication::arguments();
    settings.databaseFile = QDir(AppSettings::getDbDirPath()).absoluteFilePath(kDatabaseFile);
    return settings;
}

Loader::Loader(LoaderSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_serviceWait.setSingleShot(true);
    m_restart.setSingleShot(true);
    connect(&m_serviceWait, &QTimer::timeout, this, &Loader::finishServiceWait);
    connect(&m_restart, &QTimer::timeout, this, &Loader::startChild);

    // The service's block only says that it answers; it is never read.
    connect(&m_socket, &QLocalSocket::readyRead, this, &Loader::finishServiceWait, Qt::QueuedConnection);
    connect(&m_socket, &QLocalSocket::disconnected, this, &Loader::finishServiceWait, Qt::QueuedConnection);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &Loader::onSocketError);

    m_child.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_child, &QProcess::started, this, [this] { emit childStarted(m_child.processId()); });
    connect(&m_child, &QProcess::finished, this, &Loader::onChildFinished);
    connect(&m_child, &QProcess::errorOccurred, this, &Loader::onChildError);
    connect(&m_child, &QProcess::readyReadStandardOutput, this,
            [this] { logChannel(QProcess::StandardOutput); });
    connect(&m_child, &QProcess::readyReadStandardError, this,
            [this] { logChannel(QProcess::StandardError); });
}

Loader::~Loader()
{
    // No handler of a loader being destroyed may run for the child's end; a child still running
    // (only in tests: the program ends through 102 or a signal) is ended by its pid.
    m_child.disconnect(this);
    m_socket.disconnect(this);
    if (m_child.state() != QProcess::NotRunning) {
        m_child.kill();
        m_child.waitForFinished(5000);
    }
}

void Loader::start()
{
    removeDiscardedBackup(m_settings.folders);
    if (backupAvailable(m_settings.folders) && !restoreBackup(m_settings.folders))
        qWarning().noquote() << QStringLiteral("Backup restoring failed! Starting anyway...");

    if (QFileInfo::exists(m_settings.databaseFile)) {
        startChild();
        return;
    }

    // A first start: the key service is given time to come up. The wait ends as soon as it
    // answers or cannot be reached, and at the latest after the limit.
    qWarning().noquote() << QStringLiteral("Waiting create local database.");
    m_waitingForService = true;
    m_serviceWait.start(m_settings.serviceWaitLimit);
    m_socket.abort();
    m_socket.connectToServer(m_settings.serviceName, QIODevice::ReadWrite);
}

void Loader::finishServiceWait()
{
    if (!m_waitingForService)
        return;
    m_waitingForService = false;
    m_serviceWait.stop();
    m_socket.abort();
    startChild();
}

void Loader::onSocketError(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::ConnectionRefusedError:
        qCritical().noquote() << QStringLiteral(
            "The connection was refused by the peer. Make sure the fortune server is running, and check that the "
            "server name is correct.");
        break;
    case QLocalSocket::ServerNotFoundError:
        qCritical().noquote() << QStringLiteral(
            "The host was not found. Please make sure that the server is running and that the server name is "
            "correct.");
        break;
    case QLocalSocket::PeerClosedError:
        break;
    default:
        qCritical().noquote() << QStringLiteral("The following error occurred: %1.").arg(m_socket.errorString());
    }
    // The error may be raised inside connectToServer; the wait ends once that has returned.
    QMetaObject::invokeMethod(this, &Loader::finishServiceWait, Qt::QueuedConnection);
}

void Loader::startChild()
{
    if (m_child.state() != QProcess::NotRunning)
        return;
    qInfo().noquote() << QStringLiteral("START APP!");
    // A program path and an argument list: nothing is read by a shell.
    m_child.start(m_settings.childProgram, m_settings.childArguments, QIODevice::ReadWrite);
}

void Loader::onChildError(QProcess::ProcessError error)
{
    // Exits and crashes arrive through finished; a child that never ran must not leave the
    // terminal without TefStation for good, so it is tried again after the usual pause.
    if (error != QProcess::FailedToStart)
        return;
    qCritical().noquote() << QStringLiteral("Failed to start %1: %2").arg(m_settings.childProgram, m_child.errorString());
    scheduleRestart();
}

void Loader::logChannel(QProcess::ProcessChannel channel)
{
    QByteArray data = channel == QProcess::StandardOutput ? m_child.readAllStandardOutput()
                                                          : m_child.readAllStandardError();
    if (data.endsWith('\n'))
        data.chop(1);
    qDebug().noquote() << QString::fromLocal8Bit(data);
}

void Loader::writeExitRecord(int exitCode, QProcess::ExitStatus exitStatus)
{
    QFile file(m_settings.exitLogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    const char *status = QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(exitStatus);
    const QString line = QStringLiteral("%1\terror:%2\tStatus:%3\n")
                             .arg(m_settings.applicationName)
                             .arg(exitCode)
                             .arg(QString::fromLatin1(status ? status : ""));
    file.write(line.toUtf8());
    file.write(m_child.readAllStandardError());
}

bool Loader::updateStep()
{
    if (!updatedAvailable(m_settings.folders))
        return true;
    if (installUpdate(m_settings.folders))
        return true;
    // Rolled back or not, the update did not go in: the step has failed.
    restoreBackup(m_settings.folders);
    return false;
}

void Loader::onChildFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qInfo().noquote() << QStringLiteral("RESTART APP!");
    writeExitRecord(exitCode, exitStatus);
    qCritical() << "Error exitCode:" << exitCode;
    qCritical() << "Error exitStatus:" << exitStatus;

    switch (exitCode) {
    case exitcodes::AlreadyRunning:
        emit childEnded(exitCode);
        emit ended(exitcodes::AlreadyRunning);
        return;
    case exitcodes::TimeoutMidnight:
        updateStep();
        break;
    case exitcodes::UpdateRequested:
        if (!updateStep())
            qCritical().noquote() << QStringLiteral("FAILED TO INSTALL UPDATE");
        updateStep();
        break;
    default:
        break;
    }
    emit childEnded(exitCode);
    scheduleRestart();
}

void Loader::scheduleRestart()
{
    // A timer rather than a sleep: the loader keeps reading what it is sent meanwhile.
    m_restart.start(m_settings.restartDelay);
}

} // namespace tarvex
