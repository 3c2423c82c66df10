/*
 * Unpacks an archive by streaming it from a libarchive reader to a libarchive disk writer, one
 * entry at a time. Each entry passes the count, name, type and declared size checks before its
 * path is rewritten below the destination and its header goes to the writer; the data blocks
 * follow, counted against the same byte limit. The first failure logs a warning and ends the run,
 * leaving earlier entries on disk. The smart pointers free both handles on every return.
 */
#include "DeviceModules/updater/ArchiveHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace tarvex {

namespace {

struct ReaderDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};

QString errorText(archive *a)
{
    // libarchive returns null when no error text was set, and QString needs a fallback then.
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// Why an entry name cannot be unpacked, or an empty text.
QString refusedName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute name");
    // Compares whole components: "a/../b" is refused, while "a..b" is an ordinary name.
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QStringLiteral("\"..\" in the name");
    }
    return {};
}

} // namespace

ArchiveHelper::ArchiveHelper(Limits limits) : m_limits(limits)
{
}

ArchiveHelper::~ArchiveHelper() = default;

bool ArchiveHelper::extractAll(const QString &archivePath, const QString &destination) const
{
    if (!QDir().mkpath(destination)) {
        qWarning().noquote() << "ArchiveHelper: cannot create" << destination;
        return false;
    }
    // The real path, so that the symlink check of the writer has no link of ours to trip on.
    const QString root = QFileInfo(destination).canonicalFilePath();
    // canonicalFilePath() is empty when the path cannot be resolved; going on would turn entry
    // names into paths from the filesystem root.
    if (root.isEmpty())
        return false;

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    // ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS cannot be added here, since each entry gets an
    // absolute path below. Without ARCHIVE_EXTRACT_PERM the process's umask still applies to the
    // modes.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 10240) != ARCHIVE_OK) {
        qWarning().noquote() << "ArchiveHelper: archive_read_open_filename:" << errorText(reader.get());
        return false;
    }

    int entries = 0;
    qint64 declared = 0;
    qint64 written = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        // libarchive's failures are negative and graver ones lower, so a mere warning passes here
        // and only worse results stop the run.
        if (header < ARCHIVE_WARN) {
            qWarning().noquote() << "ArchiveHelper: bad entry header:" << errorText(reader.get());
            return false;
        }
        // Counts before comparing, with the limit itself excluded: at maxEntries 1000 the 999th
        // entry passes and the 1000th is refused, hence the minus one in the message.
        if (++entries >= m_limits.maxEntries) {
            qWarning() << "ArchiveHelper: too many entries, the limit is" << m_limits.maxEntries - 1;
            return false;
        }
        const char *rawName = archive_entry_pathname(entry);
        // A missing name becomes an empty one, which refusedName() turns down.
        const QString name = rawName ? QFile::decodeName(rawName) : QString();
        if (const QString why = refusedName(name); !why.isEmpty()) {
            qWarning().noquote() << "ArchiveHelper: entry refused," << why << ":" << name;
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        // The hard link needs its own test because such an entry can carry the type of a regular
        // file.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry)) {
            qWarning().noquote() << "ArchiveHelper: entry refused, not a plain file or folder:" << name;
            return false;
        }
        const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        // A negative size counts as zero so it cannot lower the sum. With a limit of 100000000,
        // entries of 60000000 and 50000000 bytes stop at the second, before any of it is written.
        declared += qMax<qint64>(size, 0);
        if (declared > m_limits.maxBytes) {
            qWarning() << "ArchiveHelper: the entries declare more than" << m_limits.maxBytes << "bytes";
            return false;
        }

        // Has to come after the name check and before the header is written, as the writer creates
        // the file at the path the entry holds then.
        archive_entry_copy_pathname(entry, QFile::encodeName(root + QLatin1Char('/') + name).constData());
        // Plain read/write/execute bits only, never writable by others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            qWarning().noquote() << "ArchiveHelper: cannot write" << name << ":" << errorText(writer.get());
            return false;
        }
        // Folders carry no data to copy.
        if (type == AE_IFREG) {
            for (;;) {
                const void *block = nullptr;
                size_t length = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                // A warning here is a failed check of the entry's data (its checksum, its size),
                // reported with the last block already handed over.
                if (read != ARCHIVE_OK) {
                    qWarning().noquote() << "ArchiveHelper: read error in" << name << ":" << errorText(reader.get());
                    return false;
                }
                // Added before the write, so the block that would cross the limit never reaches
                // the disk. This also covers entries that declare no size.
                written += static_cast<qint64>(length);
                if (written > m_limits.maxBytes) {
                    qWarning() << "ArchiveHelper: more than" << m_limits.maxBytes << "bytes unpacked";
                    return false;
                }
                if (archive_write_data_block(writer.get(), block, length, offset) < ARCHIVE_WARN) {
                    qWarning().noquote() << "ArchiveHelper: write error in" << name << ":" << errorText(writer.get());
                    return false;
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            qWarning().noquote() << "ArchiveHelper: cannot finish" << name << ":" << errorText(writer.get());
            return false;
        }
    }
    // libarchive holds back some folder attributes, such as times, until closing, because writing
    // files into a folder would change them again.
    archive_write_close(writer.get());
    return true;
}

} // namespace tarvex
