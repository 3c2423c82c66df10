#pragma once

#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace tarvex {

// The whole content of a file, empty when it cannot be read.
TARVEXPERSISTENCE_EXPORT QByteArray readAllQFile(const QString &path);

// The statements of a script: comments removed, split at every ";" that is not inside a quoted
// text; statements of nothing but white space are dropped.
TARVEXPERSISTENCE_EXPORT QStringList splitScriptStatements(const QString &script);

// Applies the schema scripts of `folder` named in `scripts`, in queue order, to the database at
// `databasePath`. Each script runs in one transaction together with storing its version under
// "libraryVersion", so a script either applies whole and is recorded, or leaves the file as it
// was. Columns a script adds that the table already has are skipped, and a NOT NULL column
// without a default gets the default its entity declares. The first failing script stops the
// run, so later scripts never build on a missing step. Returns the count of scripts applied.
TARVEXPERSISTENCE_EXPORT int runUpdateScripts(const QString &databasePath, const QString &folder,
                                              QQueue<QString> scripts);

} // namespace tarvex
