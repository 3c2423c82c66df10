#include "TarvexPersistence/Model/SqlDriverProvider.h"

#include <QSqlDatabase>
#include <QStringList>

namespace tarvex {

const QString SqlDriverProvider::CipherDriver = QStringLiteral("SQLITECIPHER");
const QString SqlDriverProvider::PlainDriver = QStringLiteral("QSQLITE");

SqlDriverProvider::~SqlDriverProvider() = default;

QString SqlDriverProvider::driverFor(const QString &driverName) const
{
    // Qt looks through its plug-in folders for every question; the installed drivers do not
    // change while the program runs.
    static const QStringList installed = QSqlDatabase::drivers();
    return installed.contains(driverName) ? driverName : QString();
}

} // namespace tarvex
