#pragma once

#include "TarvexServiceLoader/UpdateInstaller.h"

#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace tarvex {

// What the loader works with. The program takes them from its own folder once its application
// object exists (forThisProgram); tests give a folder of their own and short pauses.
struct LoaderSettings
{
    // The loader's name, at the head of every record of the exit log.
    QString applicationName;
    QString childProgram;
    QStringList childArguments;
    UpdateFolders folders;
    // While this file does not exist, the key service is waited for before the first start.
    QString databaseFile;
    QString serviceName = QStringLiteral("SharedTarvexService");
    // Rewritten at every exit of the child; relative names are taken from the current folder.
    QString exitLogFile = QStringLiteral("LoaderLog.txt");
    std::chrono::milliseconds restartDelay{5000};
    std::chrono::milliseconds serviceWaitLimit{30000};

    // The settings of the running loader: TefStation beside the loader's executable, started
    // with the loader's own argument list, and the folders AppSettings gives for that folder.
    static LoaderSettings forThisProgram();
};

// Keeps TefStation running: starts it, records every exit, installs a waiting update when the
// exit code asks for it, and starts it again after a pause, except when another TefStation
// already runs (102), on which the loader ends as well.
class Loader : public QObject
{
    Q_OBJECT

public:
    explicit Loader(LoaderSettings settings, QObject *parent = nullptr);
    ~Loader() override;

    // Removes a discarded backup left half-removed, puts back the files of an interrupted
    // installation, waits for the key service while the database does not exist yet, then
    // starts the child.
    void start();

    const QProcess &child() const { return m_child; }
    const LoaderSettings &settings() const { return m_settings; }

signals:
    // The child runs, with this process id.
    void childStarted(qint64 pid);
    // The child ended; the update step and the record of the exit are done.
    void childEnded(int exitCode);
    // The loader has nothing more to do and ends with this code.
    void ended(int exitCode);

private:
    void finishServiceWait();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void startChild();
    void onChildFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onChildError(QProcess::ProcessError error);
    void logChannel(QProcess::ProcessChannel channel);
    void writeExitRecord(int exitCode, QProcess::ExitStatus exitStatus);
    bool updateStep();
    void scheduleRestart();

    LoaderSettings m_settings;
    QLocalSocket m_socket;
    QProcess m_child;
    QTimer m_serviceWait;
    QTimer m_restart;
    bool m_waitingForService = false;
};

} // namespace tarvex
