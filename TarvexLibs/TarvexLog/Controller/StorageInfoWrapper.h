#pragma once

#include "TarvexLog/tarvexlog_export.h"

#include <QStorageInfo>
#include <QString>

namespace tarvex {

// Answers whether the watched volume still has room for logs. A seam: tests replace it.
class TARVEXLOG_EXPORT StorageInfoWrapper : public QStorageInfo
{
public:
    static constexpr qint64 DefaultThreshold = 209715200;  // 200 MiB

    // Watches the volume that holds rootPath; an empty path means the system volume.
    explicit StorageInfoWrapper(const QString &rootPath = QString(), qint64 threshold = DefaultThreshold);
    virtual ~StorageInfoWrapper();

    virtual bool hasSpaceAvailable() const;

    QString rootPath() const { return m_rootPath; }
    qint64 threshold() const { return m_threshold; }

private:
    QString m_rootPath;
    qint64 m_threshold;
};

} // namespace tarvex
