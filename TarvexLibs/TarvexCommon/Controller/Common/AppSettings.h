#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

namespace tarvex {

// Where every program of the suite keeps its folders, which server base URLs it talks to, and
// the start-up repair of folder permissions. Nothing is cached: every call works the paths out
// again, so callers that need a path often keep it themselves.
class TARVEXCOMMON_EXPORT AppSettings
{
public:
    // Selects the internal-network-router variant of the base URLs. Written once by
    // getConfigFile while the program starts, read by every URL call afterwards.
    static std::atomic<bool> InternalNetworkRouter;

    // Grants the current user full access to a folder that the program cannot write. Receives
    // the folder in native form (with one trailing separator) and the user name; returns the
    // tool's exit code (0 = success).
    using FolderAccessRepair = std::function<int(const QString &nativeFolder, const QString &userName)>;

    // The folder named by TARVEX_HOME when set, else the executable's folder.
    static QString getHomePath();
    // The same folder, neither made nor written (getHomePath proves it writable with a probe).
    static QString homeFolder();
    static QString getProgramDataPath();
    static QString getAppDataDirPath();
    static QString getGenericDataDirPath();
    static QString getDbDirPath();
    static QString getLogDirPath();

    // Creates the folder when missing and proves it writable with a probe file that is removed
    // again.
    static bool canWriteToDirectory(const QString &folder);

    // Makes every folder of the list writable, stopping at the first one that cannot be repaired.
    static bool checkAndSetPermissions(const QStringList &folders);
    // The same with the repair step supplied by the caller.
    static bool checkAndSetPermissions(const QStringList &folders, const FolderAccessRepair &repair);
    // The repair step of this platform: "icacls" on Windows; elsewhere the owner-only mode set
    // by checkAndSetPermissions is the whole repair.
    static int platformFolderAccessRepair(const QString &nativeFolder, const QString &userName);

    // Reads "config.json" of the program-data folder and sets InternalNetworkRouter.
    static void getConfigFile();
    // The same for a configuration file at the given path.
    static void readConfigFile(const QString &configFilePath);

    static QUrl getGatewayUrl();
    static QUrl getTmsUrl();

    // The folder used when no other can be found or created.
    static QString fallbackHomePath();
};

} // namespace tarvex
