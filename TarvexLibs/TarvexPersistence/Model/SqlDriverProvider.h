#pragma once

#include "TarvexPersistence/tarvexpersistence_export.h"

#include <QString>

namespace tarvex {

// Tells which installed Qt SQL driver serves a driver the database layer asks for. The
// encryption-capable driver is a plug-in that is not installed everywhere: where it is missing,
// the database manager opens the file with the plain driver without trying it.
class TARVEXPERSISTENCE_EXPORT SqlDriverProvider
{
public:
    static const QString CipherDriver; // "SQLITECIPHER"
    static const QString PlainDriver;  // "QSQLITE"

    virtual ~SqlDriverProvider();

    // The name to register the connection with, or an empty text when nothing serves `driverName`.
    // The default answers with the name itself when Qt has that driver, empty otherwise; Qt's
    // list of drivers is read once per process.
    virtual QString driverFor(const QString &driverName) const;
};

} // namespace tarvex
