/*
 * Provides the file operations behind database recovery and the safety copy: moving a damaged file
 * out of the way, copying or renaming one file over another, and flushing to disk. Failures come
 * back as an empty string or false, with a message through the optional error pointer where there
 * is one. The functions that change a directory entry finish by syncing its folder on Unix, since
 * a rename may otherwise be lost in a power failure. No lock is taken here; DatabaseAccessManager
 * holds its recovery mutex exclusively around its calls.
 */
#include "TarvexPersistence/Model/DatabaseFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvex::DatabaseFiles {

namespace {

// SQLite finds these companions by appending the suffix to the database's full file name, so they
// must be renamed in step with it.
const char *const JournalSuffixes[] = {"-journal", "-wal", "-shm"};

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

bool exists(const QString &path)
{
    // QFileInfo::exists follows links and reports false for a dangling one; the second test still
    // counts that name as taken.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void syncDirectoryOf(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

bool renameNoReplace(const QString &from, const QString &to, QString *error)
{
    // The rename below would silently replace an existing file on POSIX systems, so an occupied
    // target is refused first.
    if (exists(to)) {
        if (error)
            *error = QStringLiteral("target exists: ") + to;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && error)
        *error = QString::fromStdString(ec.message());
    return !ec;
}

} // namespace

QString moveAside(const QString &path, QString *error)
{
    const QString base = path + QStringLiteral("_damaged_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString target = base;
    // A name is free only if its journal names are free too; otherwise a companion could not
    // follow. If base is taken, base_1 is tried, then base_2.
    for (int n = 1;; ++n) {
        bool taken = exists(target);
        for (const char *suffix : JournalSuffixes)
            taken = taken || exists(target + QLatin1String(suffix));
        if (!taken)
            break;
        target = base + QLatin1Char('_') + QString::number(n);
    }
    if (!renameNoReplace(path, target, error))
        return {};
    // A journal left beside the damaged file belongs to it: a new database under the old name
    // must not roll it back into itself.
    for (const char *suffix : JournalSuffixes) {
        const QString companion = path + QLatin1String(suffix);
        if (exists(companion))
            renameNoReplace(companion, target + QLatin1String(suffix), nullptr);
    }
    syncDirectoryOf(path);
    return target;
}

bool copyAtomically(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        if (error)
            *error = target.errorString();
        return false;
    }
    // Returning without commit() discards the temporary file; `to` is never touched.
    QByteArray chunk;
    // An empty chunk means end of file or a read error, so source.error() must be checked before
    // committing. A 2.5 MiB file arrives as 1, 1 and 0.5 MiB, then empty.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size()) {
            if (error)
                *error = target.errorString();
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError) {
        if (error)
            *error = source.errorString();
        return false;
    }
    // QSaveFile flushes the temporary file to disk before renaming it over the target.
    if (!target.commit()) {
        if (error)
            *error = target.errorString();
        return false;
    }
    syncDirectoryOf(to);
    return true;
}

// Unlike moveAside, this overwrites the target. Contents are not flushed here, so
// refreshSafetyCopy calls syncFile on the source first.
bool replaceFile(const QString &from, const QString &to, QString *error)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec) {
        if (error)
            *error = QString::fromStdString(ec.message());
        return false;
    }
    syncDirectoryOf(to);
    return true;
}

bool syncFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.flush();
#endif
}

bool ensureParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    // Only a newly created folder is restricted to its owner; an existing one returned earlier
    // with its permissions unchanged.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

} // namespace tarvex::DatabaseFiles
