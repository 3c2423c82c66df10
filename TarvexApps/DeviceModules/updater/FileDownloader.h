#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarvex {

// Downloads the update package into a folder, blocking the calling thread (a pool thread) in a
// local event loop with a network access manager of its own. The file always gets the same
// name, whatever the URL says; redirects are not followed; HTTPS is verified with the system's
// network security settings; a transfer that receives nothing for the stall time-out is ended
// as a failure.
class DEVICEMODULES_EXPORT FileDownloader : public QObject
{
    Q_OBJECT

public:
    // The name of the downloaded package in its folder.
    static QString packageFileName() { return QStringLiteral("update.package"); }

    explicit FileDownloader(std::chrono::milliseconds stallTimeout = std::chrono::seconds(60));

    // The full path of the downloaded file, or an empty text when the transfer failed (no file
    // is left then).
    virtual QString download(const QUrl &url, const QString &folder);
    // A small body (the package's signature) in memory; nothing on failure or when the body is
    // larger than `maxSize`.
    virtual std::optional<QByteArray> fetch(const QUrl &url, qint64 maxSize);

signals:
    void downloadFinished(const QString &filePath = QString());

private:
    std::chrono::milliseconds m_stallTimeout;
};

} // namespace tarvex
