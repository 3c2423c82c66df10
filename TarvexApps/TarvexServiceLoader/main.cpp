/*
 * Lets one loader per executable name run at a time, then hands control to the event loop until
 * the loader ends.
 */
#include "TarvexCommon/Controller/Common/ExitCodes.h"
#include "TarvexServiceLoader/Loader.h"
#include "TarvexServiceLoader/LoaderSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

int main(int argc, char *argv[])
{
    tarvex::installLoaderSignalHandlers();
    QCoreApplication app(argc, argv);

    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    // Same-named executables in different folders share this lock, which is held until main
    // returns.
    QLockFile lock(QDir(QDir::tempPath()).absoluteFilePath(name + QStringLiteral(".lock")));
    // The loader runs for months: its lock only goes stale when its process is gone, never by age.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(100)) {
        qDebug().noquote() << name + QStringLiteral(" - already runing");
        return tarvex::exitcodes::AlreadyRunning;
    }

    tarvex::Loader loader(tarvex::LoaderSettings::forThisProgram());
    // Queued, because exit() does nothing before exec() runs: an end signalled during start()
    // still stops the loop.
    QObject::connect(&loader, &tarvex::Loader::ended, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    loader.start();
    return app.exec();
}
