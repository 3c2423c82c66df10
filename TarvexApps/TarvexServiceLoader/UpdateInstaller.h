#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace tarvex {

// Where an update comes from and where it goes. The updater unpacks a new version into
// "extraction" of the program-data folder; the loader installs it into the folder of the
// executables (the one TefStation is started from) and keeps every file it replaces in "backup"
// of the program-data folder until the installation has finished.
struct UpdateFolders
{
    QString programData;
    QString install;

    QString extraction() const;
    QString backup() const;
    // "backup" once its installation has finished or been undone: renamed so in one step, then
    // removed. Never restored, so a removal cut short cannot put part of an old version back.
    QString discardedBackup() const;
};

// An update waits: "extraction" exists (whether it holds files does not matter).
bool updatedAvailable(const UpdateFolders &folders);
// An installation did not finish: "backup" exists.
bool backupAvailable(const UpdateFolders &folders);

// Every file below the folder, in all subfolders, relative to it with "/" separators, sorted.
QStringList listFilesRecursively(const QDir &folder);

// Copies the listed files from one tree into the other, replacing what is there and creating
// missing subfolders. Stops at the first file that cannot be replaced or copied (the earlier ones
// stay replaced) and returns false.
bool recursiveMerge(const QStringList &files, const QDir &from, const QDir &to);

// Installs the content of "extraction", keeping a copy of each replaced file in "backup". A
// "backup" left over from an earlier attempt is restored first, and the installation only starts
// when that worked: it is the only copy of the old files. On success "backup" is discarded and
// "extraction" removed; on failure both stay for restoreBackup.
bool installUpdate(const UpdateFolders &folders);

// Puts the files of "backup" back into the install folder and discards "backup"; on failure
// "backup" stays, so the next attempt can try again.
bool restoreBackup(const UpdateFolders &folders);

// Removes what is left of a discarded backup whose removal was cut short.
void removeDiscardedBackup(const UpdateFolders &folders);

} // namespace tarvex
