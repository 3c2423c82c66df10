#pragma once

#include <QString>

// File operations on the database and its copies. None of them ever deletes the database or its
// safety copy: a file that must make room is renamed aside, and new content appears under its
// final name only once it is complete and on disk.
namespace tarvex::DatabaseFiles {

// Renames `path`, and its SQLite journal files when present, to a free time-stamped name beside
// it ("<path>_damaged_yyyyMMdd_HHmmss_zzz"). Returns the new name, or an empty text on failure.
QString moveAside(const QString &path, QString *error);

// Copies `from` to `to` through a temporary file that is flushed to disk and then renamed over
// `to`, so `to` is never seen half-written.
bool copyAtomically(const QString &from, const QString &to, QString *error);

// Renames `from` over `to` (replacing it) and makes the rename durable.
bool replaceFile(const QString &from, const QString &to, QString *error);

// Flushes a file's content to disk.
bool syncFile(const QString &path);

// Creates the folder of `path` when it is missing, readable by its owner only.
bool ensureParentFolder(const QString &path);

} // namespace tarvex::DatabaseFiles
