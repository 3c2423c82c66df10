/*
 * Drives a Loader in the test process over a fake installation and checks how it reacts to child
 * exits, waiting updates, old backups and a missing database file. A test lays out files and
 * scripts the fake child's exit codes, then calls startLoader, then waits for a number of child
 * runs before it reads files, log lines and signals. One scripted line is used per run, and "hang"
 * keeps that run alive, so the run count stands still during the checks. Settings have to be final
 * before startLoader, because the Loader is built from them there.
 */
#include "LoaderTestSupport.h"
#include "TarvexServiceLoader/Loader.h"
#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvex;
using namespace std::chrono_literals;
using tarvex::test::readAll;
using tarvex::test::writeFile;

namespace {

// The loader in this process over a fake installation, with short pauses. The child is ended by
// its pid when the loader goes (its QProcess), and whatever else the fake reported by the
// installation.
class LoaderFixture : public ::testing::Test
{
protected:
    LoaderFixture()
    {
        settings.applicationName = "TarvexServiceLoader";
        settings.childProgram = install.station();
        settings.childArguments = {"/opt/tarvex/TarvexServiceLoader", "--from-loader"};
        settings.folders.install = install.install();
        settings.folders.programData = install.programData();
        settings.databaseFile = install.databaseFile();
        // Local server names are shared between processes, so a fixed name would let two test runs
        // at the same time reach each other's server.
        settings.serviceName = "loader-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.exitLogFile = install.root() + "/LoaderLog.txt";
        // EndOnlyWhenAnotherStationRuns relies on this value: its 200 ms of quiet prove that no
        // restart comes only while the delay is far shorter than that.
        settings.restartDelay = 10ms;
        // With this file present the loader skips the service wait; the tests of that wait remove
        // it before startLoader.
        install.createDatabaseFile();
    }

    // Tests attach their signal spies after this returns. That is early enough because a child's
    // exit reaches the loader through the event loop, which turns again only when the test waits.
    // A second call would build the new Loader before the old one is destroyed, so both would
    // exist for a moment.
    Loader &startLoader()
    {
        loader = std::make_unique<Loader>(settings);
        loader->start();
        return *loader;
    }

    // Reads the file anew on each call, so the result is the record as it stands at that moment.
    QByteArray exitLog() const { return readAll(settings.exitLogFile); }

    test::FakeInstallation install;
    LoaderSettings settings;
    // Declared last so that it is destroyed first, while the installation and settings it works
    // with still exist.
    std::unique_ptr<Loader> loader;
};

TEST_F(LoaderFixture, RecordsEveryExitAloneAndStartsTheChildAgain)
{
    // Run 1 exits with 7, run 2 with 9 and run 3 stays up, so once three runs are seen there have
    // been exactly two exits.
    install.setExitCodes("7\n9\nhang\n");
    test::LogCapture log;
    startLoader();
    QSignalSpy ended(loader.get(), &Loader::childEnded);
    QByteArray logAfterFirstExit;
    // The record of exit 7 has to be copied inside the signal, since exit 9 overwrites it. This
    // also pins an order in the loader: the file is written before childEnded is emitted.
    QObject::connect(loader.get(), &Loader::childEnded, [&](int code) {
        if (code == 7)
            logAfterFirstExit = exitLog();
    });

    ASSERT_TRUE(install.waitForRuns(3));
    // An assertion that stops the test, because the next lines index both entries.
    ASSERT_EQ(ended.size(), 2);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 7);
    EXPECT_EQ(ended.at(1).at(0).toInt(), 9);

    EXPECT_TRUE(logAfterFirstExit.startsWith("TarvexServiceLoader\terror:7\tStatus:NormalExit\n")) << logAfterFirstExit.toStdString();
    const QByteArray last = exitLog();
    EXPECT_TRUE(last.startsWith("TarvexServiceLoader\terror:9\tStatus:NormalExit\n")) << last.toStdString();
    EXPECT_EQ(last.count("error:"), 1) << "the file is rewritten, not appended to";

    // The child gets the loader's own argument list, the loader's path first; its output is logged.
    EXPECT_TRUE(install.runs().at(0).endsWith("args=/opt/tarvex/TarvexServiceLoader --from-loader"));
    // The child's normal output and its error output both arrive at debug level.
    EXPECT_TRUE(log.lines(QtDebugMsg).contains("version=1.0"));
    EXPECT_TRUE(log.lines(QtDebugMsg).contains("fake station error output"));
    EXPECT_TRUE(log.contains("Error exitCode: 9"));
}

// Which exits end the loader and which start the child again. 101 and 106 now reach the loader as
// they are, since TefStation ends in order.
struct ExitCase
{
    int code;
    bool loaderEnds;
};

class LoaderExitCodes : public LoaderFixture, public ::testing::WithParamInterface<ExitCase>
{
};

// Runs once per exit code. The script always offers a second run that hangs, so a wrong restart
// after 102 would show up as a second recorded run instead of passing unseen.
TEST_P(LoaderExitCodes, EndOnlyWhenAnotherStationRuns)
{
    const ExitCase c = GetParam();
    install.setExitCodes(QByteArray::number(c.code) + "\nhang\n");
    startLoader();
    QSignalSpy ended(loader.get(), &Loader::ended);
    QSignalSpy childEnded(loader.get(), &Loader::childEnded);

    // The ending case needs a positive signal and then a quiet period, since the absence of a
    // restart can only be shown by waiting. In the other cases the second run is itself the proof
    // of the restart.
    if (c.loaderEnds) {
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(ended.at(0).at(0).toInt(), 102);
        // A restart would come 10 ms after the exit; give it many times that.
        QTest::qWait(200);
        EXPECT_EQ(install.runs().size(), 1);
    } else {
        ASSERT_TRUE(install.waitForRuns(2));
        EXPECT_TRUE(ended.isEmpty());
    }
    // One exit holds for both branches: after 102 nothing runs again, and after the other codes
    // the second run hangs.
    ASSERT_EQ(childEnded.size(), 1);
    EXPECT_EQ(childEnded.at(0).at(0).toInt(), c.code);
}

// The last argument names each case by its code, for example Exit102. Test names must be unique
// within the suite, so a code can be listed only once.
INSTANTIATE_TEST_SUITE_P(Codes, LoaderExitCodes,
                         ::testing::Values(ExitCase{102, true}, ExitCase{0, false}, ExitCase{1, false},
                                           ExitCase{101, false}, ExitCase{103, false}, ExitCase{104, false},
                                           ExitCase{106, false}),
                         [](const auto &info) { return "Exit" + std::to_string(info.param.code); });

TEST_F(LoaderFixture, ChildThatCannotStartIsLoggedAndTriedAgain)
{
    // The constructor has already set this path as the child program, so each start fails until
    // the file is copied back.
    QFile::remove(install.station());
    // A failed start runs nothing and so uses up no script line: "hang" is still waiting for the
    // first run that succeeds.
    install.setExitCodes("hang\n");
    test::LogCapture log;
    startLoader();

    // The first message comes from the initial attempt and the second from a retry, so two of them
    // show that a failed start is followed by another one just as an exit is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("Failed to start") >= 2; }, 10000));
    EXPECT_FALSE(log.lines(QtCriticalMsg).filter("Failed to start").isEmpty()) << "logged as an error";

    // Once the program is there again, the next attempt runs it.
    test::FakeInstallation::copyExecutable(QStringLiteral(FAKE_STATION_PATH), install.station());
    ASSERT_TRUE(install.waitForRuns(1));
}

// Update step after an exit: 100 and 106 install a waiting update; other codes leave it waiting.
struct UpdateCase
{
    int code;
    bool installs;
};

class LoaderUpdateAfterExit : public LoaderFixture, public ::testing::WithParamInterface<UpdateCase>
{
};

// The update is in place before the loader starts, yet run 0 still reports 1.0: installing happens
// after an exit, not at the loader's start. With code 100, run 1 reports 2.0, new.so is present
// and the extraction folder is gone. With code 101, run 1 reports 1.0, new.so is absent and the
// folder remains.
TEST_P(LoaderUpdateAfterExit, NextStartRunsTheInstalledVersion)
{
    const UpdateCase c = GetParam();
    writeFile(install.extraction() + "/VERSION", "2.0");
    writeFile(install.extraction() + "/plugins/new.so", "new");
    install.setExitCodes(QByteArray::number(c.code) + "\nhang\n");
    startLoader();

    ASSERT_TRUE(install.waitForRuns(2));
    EXPECT_EQ(install.versionOfRun(0), "1.0");
    EXPECT_EQ(install.versionOfRun(1), c.installs ? "2.0" : "1.0");
    EXPECT_EQ(QFileInfo::exists(install.inInstall("plugins/new.so")), c.installs);
    EXPECT_EQ(QFileInfo::exists(install.extraction()), !c.installs);
    // Holds in both cases: a successful installation removes its backup, and a skipped one leaves
    // none.
    EXPECT_FALSE(QFileInfo::exists(install.backup()));
}

INSTANTIATE_TEST_SUITE_P(Codes, LoaderUpdateAfterExit,
                         ::testing::Values(UpdateCase{100, true}, UpdateCase{106, true}, UpdateCase{101, false},
                                           UpdateCase{0, false}),
                         [](const auto &info) { return "Exit" + std::to_string(info.param.code); });

TEST_F(LoaderFixture, BrokenUpdateIsRolledBackAndTheOldVersionStarts)
{
    install.setExitCodes("100\nhang\n");
    writeFile(install.inInstall("lib.so"), "old");
    // Files are handled in sorted order, so VERSION and lib.so are already replaced when the
    // update fails at zz_blocked. Without the late name there would be little to roll back.
    writeFile(install.inInstall("zz_blocked/inner.txt"), "a folder where the update has a file");
    writeFile(install.extraction() + "/VERSION", "2.0");
    writeFile(install.extraction() + "/lib.so", "new");
    writeFile(install.extraction() + "/zz_blocked", "cannot go in");
    test::LogCapture log;
    startLoader();

    ASSERT_TRUE(install.waitForRuns(2));
    EXPECT_EQ(install.versionOfRun(1), "1.0");
    EXPECT_EQ(readAll(install.inInstall("lib.so")), "old");
    EXPECT_FALSE(QFileInfo::exists(install.backup()));
    EXPECT_TRUE(QFileInfo::exists(install.extraction() + "/VERSION")) << "the update waits for the next attempt";
    // Both attempts fall between run 0 and run 1, as the script has only one exit. Each logs its
    // own failure, while the critical summary checked next appears once for the two.
    EXPECT_EQ(log.count("Installation failed!"), 2) << "a second attempt follows the first";
    EXPECT_EQ(log.lines(QtCriticalMsg).count("FAILED TO INSTALL UPDATE"), 1)
        << "an installation that was rolled back still failed";
}

struct LeftoverCase
{
    const char *name;
    bool restorable;
};

class LoaderLeftoverBackup : public LoaderFixture, public ::testing::WithParamInterface<LeftoverCase>
{
};

// Starts from the state an interrupted installation leaves: a half-updated install folder and a
// backup with the old VERSION. The restore has to come before the first run, which therefore
// reports 1.0.
TEST_P(LoaderLeftoverBackup, IsPutBackBeforeTheChildStarts)
{
    const LeftoverCase c = GetParam();
    install.setVersion("2.0-half");
    install.setExitCodes("hang\n");
    writeFile(install.backup() + "/VERSION", "1.0");
    // A non-empty folder stands where the backup has a file, so the restore fails there. VERSION
    // sorts before zz_blocked and is already back by then, which is why run 0 reports 1.0 in this
    // case too.
    if (!c.restorable) {
        writeFile(install.backup() + "/zz_blocked", "old");
        writeFile(install.inInstall("zz_blocked/inner.txt"), "in the way");
    }
    test::LogCapture log;
    startLoader();

    ASSERT_TRUE(install.waitForRuns(1));
    EXPECT_EQ(install.versionOfRun(0), "1.0");
    // A failed restore keeps the backup and logs that the child is started anyway; a complete one
    // removes the backup and logs nothing of the kind.
    EXPECT_EQ(QFileInfo::exists(install.backup()), !c.restorable);
    EXPECT_EQ(log.contains("Backup restoring failed! Starting anyway..."), !c.restorable);
}

INSTANTIATE_TEST_SUITE_P(Backups, LoaderLeftoverBackup,
                         ::testing::Values(LeftoverCase{"Restorable", true}, LeftoverCase{"Blocked", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A discarded backup goes as it stands: a link (the whole backup, or an entry in it) is removed
// as a link, whether the loader finds it left over at its start or takes it there from a
// "backup" it has just put back. The folders and files of the installation it points to keep
// everything.
struct LinkedBackupCase
{
    const char *name;
    bool restoredFirst;  // "backup" (put back, then discarded), else a leftover "backup.discarded"
    bool wholeIsLink;    // the backup itself is a link to the plug-in folder, else a folder holding links
};

class LoaderLinkedBackup : public LoaderFixture, public ::testing::WithParamInterface<LinkedBackupCase>
{
};

TEST_P(LoaderLinkedBackup, IsRemovedAsALinkAndTheInstallationKeepsItsFiles)
{
    const LinkedBackupCase c = GetParam();
    install.setExitCodes("hang\n");
    writeFile(install.inInstall("plugins/p.so"), "plug-in");
    writeFile(install.inInstall("plugins/sub/q.so"), "deeper");
    writeFile(install.inInstall("keep.txt"), "kept");
    const QString backup = c.restoredFirst ? install.backup() : install.programData() + "/backup.discarded";
    if (c.wholeIsLink) {
        ASSERT_TRUE(QFile::link(install.inInstall("plugins"), backup));
    } else {
        writeFile(backup + "/VERSION", "1.0");
        // The lib folder must exist before a link can be made in it. The nested link covers
        // removal below the top level of the backup.
        QDir().mkpath(backup + "/lib");
        ASSERT_TRUE(QFile::link(install.inInstall("plugins"), backup + "/plugins"));
        ASSERT_TRUE(QFile::link(install.inInstall("plugins"), backup + "/lib/nested"));
        // A file link would be put back over the file it names: only a leftover holds one.
        if (!c.restoredFirst)
            ASSERT_TRUE(QFile::link(install.inInstall("keep.txt"), backup + "/keep.txt"));
    }
    startLoader();

    ASSERT_TRUE(install.waitForRuns(1));
    EXPECT_EQ(install.versionOfRun(0), "1.0");
    // Both paths are checked in every case, because a restored "backup" passes through
    // "backup.discarded" on its way out and could be left at either.
    for (const QString &gone : {install.backup(), install.programData() + "/backup.discarded"}) {
        const QFileInfo info(gone);
        // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is needed
        // to notice a link that stayed behind.
        EXPECT_FALSE(info.exists() || info.isSymLink()) << gone.toStdString();
    }
    EXPECT_EQ(readAll(install.inInstall("plugins/p.so")).toStdString(), "plug-in");
    EXPECT_EQ(readAll(install.inInstall("plugins/sub/q.so")).toStdString(), "deeper");
    EXPECT_EQ(readAll(install.inInstall("keep.txt")).toStdString(), "kept");
    // Putting back a backup that holds a plugins link must not replace the real folder with that
    // link.
    EXPECT_FALSE(QFileInfo(install.inInstall("plugins")).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(Links, LoaderLinkedBackup,
                         ::testing::Values(LinkedBackupCase{"LeftoverIsALink", false, true},
                                           LinkedBackupCase{"LeftoverHoldsLinks", false, false},
                                           LinkedBackupCase{"RestoredBackupIsALink", true, true},
                                           LinkedBackupCase{"RestoredBackupHoldsLinks", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The service wait: only while the database file does not exist, and never longer than the
// service takes to answer or the limit.
TEST_F(LoaderFixture, DatabasePresentMeansNoServiceWait)
{
    // This server accepts connections but sends nothing, so a loader that wrongly consulted the
    // service would both show up in the spy and be held for up to 60 seconds.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(settings.serviceName));
    QSignalSpy connections(&silent, &QLocalServer::newConnection);
    settings.serviceWaitLimit = 60s;
    test::LogCapture log;
    startLoader();

    ASSERT_TRUE(install.waitForRuns(1));
    EXPECT_TRUE(connections.isEmpty());
    EXPECT_FALSE(log.contains("Waiting create local database."));
}

TEST_F(LoaderFixture, MissingServiceIsLoggedAndTheChildStartsAtOnce)
{
    QFile::remove(install.databaseFile());
    install.setExitCodes("hang\n");
    settings.serviceWaitLimit = 60s;
    test::LogCapture log;
    startLoader();

    // The 10-second wait is far below the 60-second limit, so a loader that sat out the limit with
    // no service present would fail here.
    ASSERT_TRUE(install.waitForRuns(1, 10000));
    EXPECT_TRUE(log.lines(QtWarningMsg).contains("Waiting create local database."));
    EXPECT_TRUE(log.lines(QtCriticalMsg).filter("The host was not found.").size() == 1);
}

TEST_F(LoaderFixture, WithoutDatabaseTheChildWaitsForTheServiceToAnswer)
{
    QFile::remove(install.databaseFile());
    install.setExitCodes("hang\n");
    settings.serviceWaitLimit = 60s;
    QLocalServer service;
    ASSERT_TRUE(service.listen(settings.serviceName));
    startLoader();

    ASSERT_TRUE(service.waitForNewConnection(10000));
    QLocalSocket *client = service.nextPendingConnection();
    ASSERT_NE(client, nullptr);
    // Turns the event loop, giving a loader that does not wait the chance to start its child
    // before the checks.
    QTest::qWait(100);
    EXPECT_TRUE(install.runs().isEmpty()) << "started before the service answered";
    // An empty run list alone could mean a child that was launched but has not reported yet; the
    // process state rules that out.
    EXPECT_EQ(loader->child().state(), QProcess::NotRunning);

    // The reply releases the start long before the limit. The socket belongs to the server, so the
    // test does not delete it.
    client->write("block");
    client->flush();
    ASSERT_TRUE(install.waitForRuns(1));
}

TEST_F(LoaderFixture, ServiceThatNeverAnswersHoldsTheStartOnlyUntilTheLimit)
{
    QFile::remove(install.databaseFile());
    install.setExitCodes("hang\n");
    settings.serviceWaitLimit = 100ms;
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(settings.serviceName));
    startLoader();

    // The connection is made but never written to, so only the 100 ms limit can let the child
    // start. This differs from a missing service, where connecting itself fails.
    ASSERT_TRUE(mute.waitForNewConnection(10000));
    ASSERT_TRUE(install.waitForRuns(1));
}

} // namespace
