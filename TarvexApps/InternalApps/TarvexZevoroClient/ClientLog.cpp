/*
 * Appends Qt log messages to a text file that is opened and closed again for each message. One
 * mutex guards both the folder resolver and the write, so a resolver cannot change mid-message and
 * lines from different threads do not mix. A per-thread flag ends the recursion when the folder
 * lookup logs something itself.
 */
#include "ClientLog.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <mutex>

namespace tarvex {

namespace {

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<QString()> &folderResolver()
{
    static std::function<QString()> resolver;
    return resolver;
}

// Set while this thread runs the handler: the folder lookup logs too.
thread_local bool t_inHandler = false;

} // namespace

QString logFileName()
{
    return QStringLiteral("ZuvirirevezUdirorUvozev.log");
}

void setLogFolderResolver(std::function<QString()> resolver)
{
    std::lock_guard lock(logMutex());
    folderResolver() = std::move(resolver);
}

void logToFile(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Checked before the lock is taken: the mutex is not recursive, so a nested message on this
    // thread would deadlock on it.
    if (t_inHandler)
        return;
    t_inHandler = true;
    {
        std::lock_guard lock(logMutex());
        const QString folder = folderResolver() ? folderResolver()() : AppSettings::getLogDirPath();
        QFile file(QDir(folder).filePath(logFileName()));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&file);
            out.setEncoding(QStringConverter::Utf8);
            const QString category = context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
            out << QDateTime::currentDateTime().toString(Qt::TextDate) << '|' << category << '|' << message << '\n';
        }
    }
    t_inHandler = false;
}

} // namespace tarvex
