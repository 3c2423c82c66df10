/*
 * Supplies the version as compiled-in text, so changing it needs a rebuild.
 */
#include "TarvexCommon/Controller/Common/LibraryVersion.h"

namespace tarvex {

QString LibraryVersion::text()
{
    return QStringLiteral("1.5.10");
}

} // namespace tarvex
