/*
 * Exercises the update functions directly on real files in a temporary folder, with no loader or
 * child process. The tests fill the install, extraction and backup folders, call installUpdate or
 * restoreBackup, and compare what is left in all three. An installation first puts back any
 * leftover backup, then saves each file it replaces, and clears both the extraction and the backup
 * when it succeeds. When it fails, both stay, and undoing the half-done work is left to a separate
 * restoreBackup call.
 */
#include "LoaderTestSupport.h"
#include "TarvexServiceLoader/UpdateInstaller.h"
#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvex;
using tarvex::test::readAll;
using tarvex::test::writeFile;

namespace {

// An install folder with its program-data folder inside, as the loader finds them.
class UpdateTree : public ::testing::Test
{
protected:
    UpdateTree()
    {
        folders.install = dir.filePath("install");
        folders.programData = dir.filePath("install/AppData");
        // Creates the install folder as well, since the data folder lies inside it.
        QDir().mkpath(folders.programData);
    }

    // This helper and the two after it take paths relative to their folder and may name subfolders
    // that do not exist yet.
    void installed(const QString &file, const QByteArray &content) { writeFile(folders.install + "/" + file, content); }
    void extracted(const QString &file, const QByteArray &content) { writeFile(folders.extraction() + "/" + file, content); }
    void backedUp(const QString &file, const QByteArray &content) { writeFile(folders.backup() + "/" + file, content); }
    QByteArray inInstall(const QString &file) const { return readAll(folders.install + "/" + file); }
    bool existsInInstall(const QString &file) const { return QFileInfo::exists(folders.install + "/" + file); }
    // A non-empty folder where a file of the update should go: even root cannot replace it by a
    // file, so the installation fails at that file.
    void blockWithFolder(const QString &file) { installed(file + "/inner.txt", "in the way"); }

    // Deletes the whole tree when the fixture goes. Each test gets a fixture of its own, so no
    // files carry over between tests.
    QTemporaryDir dir;
    UpdateFolders folders;
};

TEST_F(UpdateTree, ListsFilesOnlyRelativeAndSorted)
{
    extracted("b.txt", "");
    extracted(".hidden", "");
    extracted("sub/deeper/a.so", "");
    QDir().mkpath(folders.extraction() + "/empty-folder");

    // The empty folder is absent because only files are listed. Files in subfolders keep their
    // relative path, and hidden files are included.
    EXPECT_EQ(listFilesRecursively(QDir(folders.extraction())),
              (QStringList{".hidden", "b.txt", "sub/deeper/a.so"}));
    // A missing folder gives the same empty list as an empty one, so a caller that needs to tell
    // them apart has to check for existence itself.
    EXPECT_TRUE(listFilesRecursively(QDir(dir.filePath("missing"))).isEmpty());
}

// Covers the three kinds of file: VERSION replaces an existing one, new.txt and p.so have no
// counterpart, and keep.txt is not part of the update and must survive. The folders plugins/sub
// are created on the way.
TEST_F(UpdateTree, InstallsNewFilesAndFoldersIntoTheInstallFolderAndCleansUp)
{
    installed("VERSION", "1.0");
    installed("keep.txt", "untouched");
    extracted("VERSION", "2.0");
    extracted("new.txt", "no counterpart");
    extracted("plugins/sub/p.so", "new folder");
    ASSERT_TRUE(updatedAvailable(folders));
    ASSERT_FALSE(backupAvailable(folders));

    ASSERT_TRUE(installUpdate(folders));

    EXPECT_EQ(inInstall("VERSION"), "2.0");
    EXPECT_EQ(inInstall("new.txt"), "no counterpart");
    EXPECT_EQ(inInstall("plugins/sub/p.so"), "new folder");
    EXPECT_EQ(inInstall("keep.txt"), "untouched");
    EXPECT_FALSE(QFileInfo::exists(folders.programData + "/VERSION")) << "nothing is installed into the data folder";
    EXPECT_FALSE(updatedAvailable(folders));
    EXPECT_FALSE(backupAvailable(folders));
}

TEST_F(UpdateTree, EmptyExtractionInstallsNothingAndSucceeds)
{
    installed("VERSION", "1.0");
    // The folder alone counts as a waiting update. Installing it succeeds and removes it, so it is
    // not found again at the next attempt.
    QDir().mkpath(folders.extraction());

    EXPECT_TRUE(installUpdate(folders));
    EXPECT_EQ(inInstall("VERSION"), "1.0");
    EXPECT_FALSE(updatedAvailable(folders));
    EXPECT_FALSE(backupAvailable(folders));
}

TEST_F(UpdateTree, FailureInTheMiddleIsUndoneByTheBackup)
{
    installed("VERSION", "1.0");
    installed("lib.so", "old");
    // The update is worked through as VERSION, lib.so, new.txt, zz_blocked, so the failure comes
    // after three files are in place.
    blockWithFolder("zz_blocked");
    extracted("VERSION", "2.0");
    extracted("lib.so", "new");
    extracted("new.txt", "no counterpart");
    extracted("zz_blocked", "cannot go in");

    test::LogCapture log;
    ASSERT_FALSE(installUpdate(folders));
    EXPECT_TRUE(log.contains("Error while deleting file: zz_blocked"));
    EXPECT_TRUE(log.contains("Installation failed!"));
    // The files before the blocked one are already replaced; only replaced files were saved.
    EXPECT_EQ(inInstall("VERSION"), "2.0");
    // new.txt is missing from the backup because there was no old file to save, and that is also
    // why the restore below cannot take it away again.
    EXPECT_EQ(listFilesRecursively(QDir(folders.backup())), (QStringList{"VERSION", "lib.so"}));
    EXPECT_TRUE(updatedAvailable(folders)) << "the update stays for a later attempt";

    // installUpdate has returned with the new files still in place; this call is what brings
    // VERSION from 2.0 back to 1.0 and lib.so back to "old".
    ASSERT_TRUE(restoreBackup(folders));
    EXPECT_EQ(inInstall("VERSION"), "1.0");
    EXPECT_EQ(inInstall("lib.so"), "old");
    EXPECT_EQ(inInstall("zz_blocked/inner.txt"), "in the way");
    EXPECT_TRUE(existsInInstall("new.txt")) << "a file without counterpart is not removed by the restore";
    EXPECT_FALSE(backupAvailable(folders));
}

TEST_F(UpdateTree, RestoreOfAnEmptyBackupSucceedsAndRemovesIt)
{
    QDir().mkpath(folders.backup());
    EXPECT_TRUE(restoreBackup(folders));
    EXPECT_FALSE(backupAvailable(folders));
}

TEST_F(UpdateTree, FailedRestoreKeepsTheBackupForTheNextAttempt)
{
    backedUp("VERSION", "1.0");
    backedUp("zz_blocked", "old file");
    blockWithFolder("zz_blocked");

    test::LogCapture log;
    EXPECT_FALSE(restoreBackup(folders));
    EXPECT_TRUE(log.contains("Restoring version failed!"));
    // VERSION sorts before the blocked file and is still in the backup after the failure, so a
    // restore does not use up the backup as it goes and can be repeated from the start.
    EXPECT_EQ(readAll(folders.backup() + "/VERSION"), "1.0");
    EXPECT_EQ(readAll(folders.backup() + "/zz_blocked"), "old file");
}

// A "backup" left over from an interrupted installation holds the only copy of the files that
// attempt replaced: it goes back before anything new is installed, and nothing is installed
// while it cannot.
TEST_F(UpdateTree, LeftoverBackupIsRestoredBeforeANewInstallation)
{
    installed("VERSION", "2.0-half");
    installed("lib.so", "half-written");
    backedUp("VERSION", "1.0");
    backedUp("lib.so", "old");
    // The update brings only VERSION, so the old lib.so can come from nowhere but the leftover
    // backup. VERSION goes from 2.0-half to 1.0 by the restore and then to 3.0 by the
    // installation.
    extracted("VERSION", "3.0");

    ASSERT_TRUE(installUpdate(folders));
    EXPECT_EQ(inInstall("VERSION"), "3.0");
    EXPECT_EQ(inInstall("lib.so"), "old") << "the leftover backup was thrown away instead of restored";
    EXPECT_FALSE(backupAvailable(folders));
    EXPECT_FALSE(updatedAvailable(folders));
}

TEST_F(UpdateTree, NothingIsInstalledWhileALeftoverBackupCannotBeRestored)
{
    installed("VERSION", "2.0-half");
    blockWithFolder("zz_blocked");
    backedUp("zz_blocked", "old file");
    extracted("VERSION", "3.0");

    test::LogCapture log;
    EXPECT_FALSE(installUpdate(folders));
    EXPECT_TRUE(log.contains("Backup restoring failed!"));
    // The unchanged value shows that the installation stopped before its first file. Going on
    // would have risked the backup, the only copy of the old files.
    EXPECT_EQ(inInstall("VERSION"), "2.0-half");
    EXPECT_EQ(readAll(folders.backup() + "/zz_blocked"), "old file");
    EXPECT_EQ(readAll(folders.extraction() + "/VERSION"), "3.0") << "the update waits for the next attempt";
}

} // namespace
