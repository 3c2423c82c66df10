#include "TarvexLog/Controller/LogEnvironment.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDir>

namespace tarvex {

LogPaths LogPaths::fromAppSettings()
{
    LogPaths paths;
    paths.logDir = AppSettings::getLogDirPath();
    paths.emergencyFile = QDir(AppSettings::getAppDataDirPath()).filePath(QStringLiteral("EmergencyLogFile.txt"));
    paths.fatalErrorFile = QDir(AppSettings::getHomePath()).filePath(QStringLiteral("exitFatalError.txt"));
    return paths;
}

LogPaths LogPaths::inFolder(const QString &folder)
{
    const QDir dir(folder);
    LogPaths paths;
    paths.logDir = dir.absolutePath();
    paths.emergencyFile = dir.filePath(QStringLiteral("EmergencyLogFile.txt"));
    paths.fatalErrorFile = dir.filePath(QStringLiteral("exitFatalError.txt"));
    return paths;
}

LogConfig LogConfig::database()
{
    // A unit of work per access, as every component does: it is cheap once the tables exist,
    // and the calling thread gets its own connection.
    LogConfig config;
    config.value = [](const QString &key, const QString &defaultValue) {
        const UnitOfWork unitOfWork;
        return unitOfWork.configRepository()->value(key, defaultValue);
    };
    config.setValue = [](const QString &key, const QString &value) {
        const UnitOfWork unitOfWork;
        return unitOfWork.configRepository()->setValue(key, value);
    };
    return config;
}

} // namespace tarvex
