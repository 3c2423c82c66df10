#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tarvex {

// Updates the installed program through the platform's package tooling instead of the
// terminal-management service: on Windows the installer's maintenance tool, on Linux apt-get
// with the suite's own package source. Each tool runs as a program with fixed arguments; where
// the programs are is a setting (group "updateManager": "maintenanceTool", "maintenanceUpgradeTool",
// "aptGet"), by default beside the program or on the search path. The program itself does not
// use it: it updates through the application updater.
class DEVICEMODULES_EXPORT UpdateManager : public QObject
{
    Q_OBJECT

public:
    struct Tools
    {
        QString maintenanceTool;
        QString maintenanceUpgradeTool;
        QString aptGet;
        // A tool still running after this is ended.
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };
    static Tools configuredTools();

    static UpdateManager &instance();

    explicit UpdateManager(Tools tools = configuredTools(), std::function<void()> quit = {});
    ~UpdateManager() override;

    bool checkWindowsUpdate();
    bool upgrade();
    bool windowsApplicationUpgrade() const;
    // Checks now and then every 24 minutes, upgrading when an update exists; a second call
    // restarts the timer without a second check per tick.
    void automaticUpdateStart();
    bool checkLinuxDebUpdate();
    bool linuxApplicationUpgrade();
    QTimer &timer() { return m_timer; }

public slots:
    bool checkForUpdates();

private:
    // Runs the set program with `arguments` and answers its standard output; `ran` tells whether
    // it started and ended normally.
    QByteArray run(const QStringList &arguments, bool *ran);
    void checkAndUpgrade();

    Tools m_tools;
    std::function<void()> m_quit;
    QTimer m_timer;
    QProcess m_process;
};

} // namespace tarvex
