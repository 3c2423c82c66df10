#include "LoaderTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/types.h>

using namespace tarvex;
using tarvex::test::readAll;
using tarvex::test::writeFile;

namespace {

// The built loader program, copied beside the fake TefStation of a temporary installation (it
// starts "TefStation" from its own folder), run from another folder with a temporary folder of
// its own (its lock file and the service's socket live there). Every loader is ended by its pid.
class LoaderProgram : public ::testing::Test
{
protected:
    LoaderProgram()
    {
        test::FakeInstallation::copyExecutable(QStringLiteral(LOADER_PATH), loaderPath());
        QDir().mkpath(temporary());
        QDir().mkpath(workingFolder());
        install.createDatabaseFile();
    }

    ~LoaderProgram() override
    {
        for (const auto &loader : loaders) {
            if (loader->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(loader->processId()), SIGKILL);
                loader->waitForFinished(5000);
            }
        }
    }

    QString loaderPath() const { return install.inInstall("TarvexServiceLoader"); }
    QString temporary() const { return install.root() + "/tmp"; }
    QString workingFolder() const { return install.root() + "/cwd"; }

    QProcess &startLoader(const QStringList &arguments = {})
    {
        auto loader = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary());
        // As installed: the program's folders are those of the installation, not the test's.
        environment.remove("TARVEX_HOME");
        loader->setProcessEnvironment(environment);
        loader->setWorkingDirectory(workingFolder());
        loader->start(loaderPath(), arguments);
        EXPECT_TRUE(loader->waitForStarted(5000));
        loaders.push_back(std::move(loader));
        return *loaders.back();
    }

    static bool endsWith(QProcess &loader, int code, int timeoutMs = 10000)
    {
        return loader.waitForFinished(timeoutMs) && loader.exitStatus() == QProcess::NormalExit
               && loader.exitCode() == code;
    }

    test::FakeInstallation install;
    std::vector<std::unique_ptr<QProcess>> loaders;
};

TEST_F(LoaderProgram, SecondLoaderEndsWith102WithoutStartingAChild)
{
    install.setExitCodes("hang\n");
    startLoader();
    ASSERT_TRUE(install.waitForRuns(1));

    QProcess &second = startLoader();
    ASSERT_TRUE(endsWith(second, 102)) << second.exitCode();
    EXPECT_TRUE(second.readAllStandardError().contains("TarvexServiceLoader - already runing"));
    EXPECT_EQ(install.runs().size(), 1);
}

TEST_F(LoaderProgram, ChildReportingAnotherStationEndsTheLoaderWith102)
{
    install.setExitCodes("102\n");
    QProcess &loader = startLoader({"--mode", "pos"});

    ASSERT_TRUE(endsWith(loader, 102)) << loader.readAllStandardError().toStdString();
    EXPECT_EQ(install.runs().size(), 1);
    EXPECT_TRUE(install.runs().at(0).endsWith("args=" + loaderPath() + " --mode pos")) << install.runs().at(0).toStdString();
    // The record lands in the folder the loader was started from.
    EXPECT_TRUE(readAll(workingFolder() + "/LoaderLog.txt").startsWith("TarvexServiceLoader\terror:102\tStatus:NormalExit\n"));
}

TEST_F(LoaderProgram, TerminationEndsTheLoaderWithItsNumberAndLeavesTheChildRunning)
{
    install.setExitCodes("hang\n");
    QProcess &loader = startLoader();
    ASSERT_TRUE(install.waitForRuns(1));
    const qint64 child = install.pids().at(0);

    ASSERT_EQ(::kill(static_cast<pid_t>(loader.processId()), SIGTERM), 0);
    ASSERT_TRUE(endsWith(loader, SIGTERM));
    EXPECT_TRUE(loader.readAllStandardError().contains("Interrupt signal (15) received.\n"));
    EXPECT_TRUE(test::processRuns(child));

    // Its lock file stays behind; the next loader takes it over, its owner being gone.
    startLoader();
    ASSERT_TRUE(install.waitForRuns(2));
}

// The one test that waits out the real 5-second pause. It also shows that the folders come from
// the loader's own folder, not from the folder it was started in: the update waiting in the
// installation's data folder goes into the folder TefStation is started from.
TEST_F(LoaderProgram, UpdateAfterExit100RunsTheNewVersionAfterThePause)
{
    install.setExitCodes("100\nhang\n");
    writeFile(install.extraction() + "/VERSION", "2.0");
    startLoader();

    ASSERT_TRUE(install.waitForRuns(2, 30000));
    EXPECT_EQ(install.versionOfRun(0), "1.0");
    EXPECT_EQ(install.versionOfRun(1), "2.0");
    EXPECT_FALSE(QFileInfo::exists(install.extraction()));
    EXPECT_FALSE(QFileInfo::exists(install.backup()));
    EXPECT_FALSE(QFileInfo::exists(workingFolder() + "/AppData"));
    EXPECT_TRUE(readAll(workingFolder() + "/LoaderLog.txt").startsWith("TarvexServiceLoader\terror:100\t"));
}

} // namespace
