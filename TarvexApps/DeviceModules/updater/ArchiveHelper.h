#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QString>
#include <QtGlobal>

namespace tarvex {

// How much an update package may hold.
struct ArchiveLimits
{
    // A package holds fewer entries than this.
    int maxEntries = 1000;
    // Neither the declared sizes nor the written bytes may add up to more than this.
    qint64 maxBytes = 100000000;
};

// Unpacks an update package (any format and compression libarchive reads) into a folder, and
// only there: every entry name is checked and written below the destination by its absolute
// path, without touching the process's current folder. Refused, failing the whole extraction:
// absolute names, ".." components, anything but regular files and folders (links, hard links,
// devices, pipes), entries whose data fail the archive's own checks (checksum, size), and
// packages beyond the entry or size limits, counted both on the sizes the entries declare and on
// the bytes actually written. Owner, permissions beyond the plain mode,
// ACLs and file flags of the archive are not restored.
class DEVICEMODULES_EXPORT ArchiveHelper
{
public:
    using Limits = ArchiveLimits;

    explicit ArchiveHelper(Limits limits = Limits());
    virtual ~ArchiveHelper();

    // True when the whole archive was unpacked; on false the destination may hold part of it
    // (the caller removes it).
    virtual bool extractAll(const QString &archive, const QString &destination) const;

private:
    Limits m_limits;
};

} // namespace tarvex
