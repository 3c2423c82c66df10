/*
 * Syncs open files through POSIX fsync and renames them through Qt.
 */
#include "TarvexZevoro/Zevoro/ZevoroDisk.h"

#include <QFile>

#include <unistd.h>

namespace tarvex::zevoro {

ZevoroDisk::~ZevoroDisk() = default;

bool ZevoroDisk::sync(QFileDevice &file)
{
    // Qt's own buffer must be flushed first; an unopened file has handle -1 and gives false.
    return file.handle() >= 0 && ::fsync(file.handle()) == 0;
}

bool ZevoroDisk::rename(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

} // namespace tarvex::zevoro
