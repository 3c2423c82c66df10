#pragma once

#include "TarvexLog/tarvexlog_export.h"

#include <QString>

#include <functional>

namespace tarvex {

// How the logging library reads and writes its configuration keys ("executionCounter",
// "logging", "terminalInfo", "merchantData"). The program uses the database; tests and
// tools hand in their own store.
struct TARVEXLOG_EXPORT LogConfig
{
    std::function<QString(const QString &key, const QString &defaultValue)> value;
    std::function<bool(const QString &key, const QString &value)> setValue;

    // Table "Config" of the process database, through a fresh unit of work per access.
    static LogConfig database();
};

// Where the log writer puts its files.
struct TARVEXLOG_EXPORT LogPaths
{
    QString logDir;          // the rotating log files
    QString emergencyFile;   // "EmergencyLogFile.txt": lines that the log file could not take
    QString fatalErrorFile;  // "exitFatalError.txt": why the logging library ended the process

    // The program's folders: logs, program data and home.
    static LogPaths fromAppSettings();
    // All three inside one folder, for tools and tests.
    static LogPaths inFolder(const QString &folder);
};

} // namespace tarvex
