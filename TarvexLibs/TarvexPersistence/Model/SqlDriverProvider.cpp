#include "TarvexPersistence/Model/SqlDriverProvider.h"

#include <QSqlDatabase>

namespace tarvex {

const QString SqlDriverProvider::CipherDriver = QStringLiteral("SQLITECIPHER");
const QString SqlDriverProvider::PlainDriver = QStringLiteral("QSQLITE");

SqlDriverProvider::~SqlDriverProvider() = default;

QString SqlDriverProvider::driverFor(const QString &driverName) const
{
    return QSqlDatabase::isDriverAvailable(driverName) ? driverName : QString();
}

} // namespace tarvex
