// The package-manager update manager over fake tools (shell scripts made by the test).

#include "DeviceModules/updater/UpdateManager.h"

#include "TestSupport/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Gives each test a temporary folder for its fake tools, removed with the fixture, and a counter
// that the managers' quit callbacks increase.
class PackageTools : public ::testing::Test
{
protected:
    QString tool(const QString &name, const QByteArray &script)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        // Closing writes the script out in full. Linux also refuses to execute a file that is
        // still open for writing.
        file.close();
        // A newly created file is not executable, so the owner's execute right has to be set.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Tools that a test does not supply point to files that do not exist, so an installed
    // maintenance tool is never started by accident.
    UpdateManager::Tools tools(const QString &aptGet, const QString &maintenance = QString())
    {
        UpdateManager::Tools t;
        t.aptGet = aptGet;
        t.maintenanceTool = maintenance.isEmpty() ? folder.filePath(QStringLiteral("missing")) : maintenance;
        t.maintenanceUpgradeTool = folder.filePath(QStringLiteral("missing-upgrade"));
        t.timeout = std::chrono::seconds(20);
        return t;
    }
    QTemporaryDir folder;
    int quits = 0;
};

TEST_F(PackageTools, ALinuxCheckAnswersWhetherTheSimulatedInstallUpgradesOnePackage)
{
    // Records its arguments; the simulated install prints the upgrade line only when told to.
    const QString log = folder.filePath(QStringLiteral("calls.txt"));
    // Every call appends its arguments as one line to the log. Only the call containing "install"
    // prints the upgrade line, so the answer has to come from the simulated install and not from
    // the update.
    const QString upgrading = tool(QStringLiteral("apt-upgrading"),
                                   "echo \"$*\" >> '" + log.toUtf8() + "'\n"
                                   "case \"$*\" in *install*) echo '1 upgraded, 0 newly installed, 0 to remove';; esac\n");
    UpdateManager manager(tools(upgrading), [this] { ++quits; });
    EXPECT_TRUE(manager.checkLinuxDebUpdate());
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // Exactly two calls in this order: refresh the one source list, then simulate the install. The
    // log is read before the upgrade below, whose own calls are not compared.
    EXPECT_EQ(calls.readAll(),
              "update -o Dir::Etc::sourcelist=/etc/apt/sources.list.d/tarvex_tarvex-payment-sdk.list\n"
              "install --only-upgrade --simulate tarvex-payment-sdk\n");
    EXPECT_TRUE(manager.linuxApplicationUpgrade());
    // A successful upgrade asks the program to quit, once.
    EXPECT_EQ(quits, 1);

    // This tool prints "0 upgraded" for every call. The check is false, the upgrade is refused and
    // the quit count stays at 1.
    const QString current = tool(QStringLiteral("apt-current"), "echo '0 upgraded, 0 newly installed'\n");
    UpdateManager upToDate(tools(current), [this] { ++quits; });
    EXPECT_FALSE(upToDate.checkLinuxDebUpdate());
    EXPECT_FALSE(upToDate.linuxApplicationUpgrade());
    EXPECT_EQ(quits, 1);
}

TEST_F(PackageTools, AMissingToolAnswersFalseWithTheReasonLogged)
{
    tarvex::test::LogCapture log;
    UpdateManager manager(tools(folder.filePath(QStringLiteral("no-apt-get"))), [this] { ++quits; });
    EXPECT_FALSE(manager.checkLinuxDebUpdate());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not find")));
    // The Windows side uses the default path from `tools`, which does not exist either.
    EXPECT_FALSE(manager.checkWindowsUpdate());
    EXPECT_TRUE(log.contains(QStringLiteral("Error checking for updates")));
    EXPECT_FALSE(manager.windowsApplicationUpgrade());
    EXPECT_EQ(quits, 0);

    // An upgrade before any check has no program to run.
    UpdateManager fresh(tools(QString()), [this] { ++quits; });
    EXPECT_FALSE(fresh.linuxApplicationUpgrade());
}

TEST_F(PackageTools, AWindowsCheckIsTrueOnlyWhenTheToolPrintsSomething)
{
    tarvex::test::LogCapture log;
    const QString quiet = tool(QStringLiteral("maintenance-quiet"), "exit 0\n");
    UpdateManager none(tools(QString(), quiet), [this] { ++quits; });
    EXPECT_FALSE(none.checkForUpdates());
    // Silence with a successful exit means there is no update. It must not be logged as a failed
    // check.
    EXPECT_FALSE(log.contains(QStringLiteral("Error checking for updates")));
    const QString talking = tool(QStringLiteral("maintenance-talking"), "echo '<updates><update name=\"x\"/></updates>'\n");
    UpdateManager some(tools(QString(), talking), [this] { ++quits; });
    EXPECT_TRUE(some.checkForUpdates());
}

} // namespace
