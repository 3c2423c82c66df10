#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QString>

class QFileDevice;

namespace tarvex::zevoro {

// The two steps by which a written exchange file becomes durable and then visible to the
// point-of-sale program: the content is synced to the disk, then the temporary file is renamed
// onto its name. A power cut after the rename must not leave an empty or partial answer behind
// a name the point-of-sale program trusts. Replaceable so that a test can see the steps' order.
class TARVEXZEVORO_EXPORT ZevoroDisk
{
public:
    virtual ~ZevoroDisk();

    // Pushes what the open file holds to the disk (fsync); true when that succeeded.
    virtual bool sync(QFileDevice &file);
    // Renames without replacing: false when `to` exists already.
    virtual bool rename(const QString &from, const QString &to);
};

} // namespace tarvex::zevoro
