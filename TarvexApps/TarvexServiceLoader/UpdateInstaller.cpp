#include "TarvexServiceLoader/UpdateInstaller.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tarvex {

namespace {

const QString kExtractionFolder = QStringLiteral("extraction");
const QString kBackupFolder = QStringLiteral("backup");
const QString kDiscardedBackupFolder = QStringLiteral("backup.discarded");

// A name is taken by something when a file, a folder or a link (even a dangling one) is there.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Creates the folder part of `relativeFile` below `root`.
bool makeParentFolder(const QDir &root, const QString &relativeFile)
{
    const QString parent = QFileInfo(relativeFile).path();
    return parent == QLatin1String(".") || root.mkpath(parent);
}

// Takes "backup" out of the loader's sight in one step, then removes it. Removed file by file,
// a backup cut short would be restored at the next start over the version it no longer matches.
bool discardBackup(const UpdateFolders &folders)
{
    removeDiscardedBackup(folders);
    if (!QDir().rename(folders.backup(), folders.discardedBackup())) {
        qWarning().noquote() << QStringLiteral("Error while removing folder: ") + folders.backup();
        return false;
    }
    removeDiscardedBackup(folders);
    return true;
}

} // namespace

QString UpdateFolders::extraction() const
{
    return QDir(programData).absoluteFilePath(kExtractionFolder);
}

QString UpdateFolders::backup() const
{
    return QDir(programData).absoluteFilePath(kBackupFolder);
}

QString UpdateFolders::discardedBackup() const
{
    return QDir(programData).absoluteFilePath(kDiscardedBackupFolder);
}

bool updatedAvailable(const UpdateFolders &folders)
{
    return QFileInfo(folders.extraction()).isDir();
}

bool backupAvailable(const UpdateFolders &folders)
{
    return QFileInfo(folders.backup()).isDir();
}

QStringList listFilesRecursively(const QDir &folder)
{
    const QDir root(folder.absolutePath());
    QStringList files;
    QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    // A fixed order makes an interrupted installation repeatable.
    files.sort();
    return files;
}

bool recursiveMerge(const QStringList &files, const QDir &from, const QDir &to)
{
    for (const QString &file : files) {
        const QString target = to.absoluteFilePath(file);
        if (occupied(target) && !QFile::remove(target)) {
            qWarning().noquote() << QStringLiteral("Error while deleting file: ") + file;
            return false;
        }
        if (!makeParentFolder(to, file) || !QFile::copy(from.absoluteFilePath(file), target)) {
            qWarning().noquote() << QStringLiteral("Error while copying file: ") + file;
            return false;
        }
    }
    return true;
}

bool installUpdate(const UpdateFolders &folders)
{
    const QDir install(folders.install);
    const QDir extraction(folders.extraction());
    const QDir backup(folders.backup());

    // A leftover "backup" holds the only copy of files an earlier attempt replaced; starting over
    // it would throw them away.
    if (backupAvailable(folders) && !restoreBackup(folders)) {
        qWarning().noquote() << QStringLiteral("Backup restoring failed! The update waits for the next attempt.");
        return false;
    }

    const QStringList files = listFilesRecursively(extraction);

    if (!QDir().mkpath(backup.absolutePath())) {
        qWarning().noquote() << QStringLiteral("Error creating backup folder: ") + backup.absolutePath();
        return false;
    }
    for (const QString &file : files) {
        // Only files are saved: a folder standing where a file should go cannot be replaced, and
        // the merge stops there.
        if (!QFileInfo(install.absoluteFilePath(file)).isFile())
            continue;
        if (!makeParentFolder(backup, file)
            || !QFile::copy(install.absoluteFilePath(file), backup.absoluteFilePath(file))) {
            qWarning().noquote() << QStringLiteral("Error creating backup for file: ") + file;
            return false;
        }
    }

    if (!recursiveMerge(files, extraction, install)) {
        qWarning().noquote() << QStringLiteral("Installation failed!");
        return false;
    }

    // "backup" first: once it is gone the new version counts as installed, and an "extraction"
    // left behind is only installed again, file for file the same. While it cannot be taken
    // away, the installation has not finished: the caller puts the old version back.
    if (!discardBackup(folders))
        return false;
    if (!QDir(extraction).removeRecursively())
        qWarning().noquote() << QStringLiteral("Error while removing folder: ") + extraction.absolutePath();
    return true;
}

bool restoreBackup(const UpdateFolders &folders)
{
    const QDir backup(folders.backup());
    const QStringList files = listFilesRecursively(backup);
    if (!recursiveMerge(files, backup, QDir(folders.install))) {
        qWarning().noquote() << QStringLiteral("Restoring version failed!");
        return false;
    }
    return discardBackup(folders);
}

void removeDiscardedBackup(const UpdateFolders &folders)
{
    const QFileInfo discarded(folders.discardedBackup());
    if (!discarded.exists() && !discarded.isSymLink())
        return;
    const bool removed = discarded.isDir() && !discarded.isSymLink() ? QDir(discarded.absoluteFilePath()).removeRecursively()
                                                                     : QFile::remove(discarded.absoluteFilePath());
    if (!removed)
        qWarning().noquote() << QStringLiteral("Error while removing folder: ") + discarded.absoluteFilePath();
}

} // namespace tarvex
