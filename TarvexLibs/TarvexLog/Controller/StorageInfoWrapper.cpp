#include "TarvexLog/Controller/StorageInfoWrapper.h"

namespace tarvex {

StorageInfoWrapper::StorageInfoWrapper(const QString &rootPath, qint64 threshold)
    : m_rootPath(rootPath.isEmpty() ? QStorageInfo::root().rootPath() : rootPath)
    , m_threshold(threshold)
{
}

StorageInfoWrapper::~StorageInfoWrapper() = default;

bool StorageInfoWrapper::hasSpaceAvailable() const
{
    // A fresh query every time: the free space changes while the program runs.
    return QStorageInfo(m_rootPath).bytesAvailable() >= m_threshold;
}

} // namespace tarvex
