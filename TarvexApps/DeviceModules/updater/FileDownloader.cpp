/*
 * Fetches an HTTP body with a blocking call, either into a file or into memory. Both public
 * methods hand a sink to one shared transfer function, which feeds it chunks as they arrive and
 * ends early when the sink answers false. A failed file download leaves nothing behind, since the
 * partial file is deleted before the empty result goes out. The file route also emits the finished
 * signal once per call, while the memory route only returns its result.
 */
#include "DeviceModules/updater/FileDownloader.h"

#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>
#include <memory>

namespace tarvex {

namespace {

// Sends a GET and runs a local event loop until the reply ends; `onData` receives the body as it
// arrives and answers false to give up. Ends the transfer when nothing arrives for `stall`.
// True when the reply was a complete 200.
bool transfer(const QUrl &url, std::chrono::milliseconds stall, const std::function<bool(const QByteArray &)> &onData)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(NetworkSecuritySettings::sslConfiguration());
    // Declared after the manager, so it is destroyed first; the manager is the reply's parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    QEventLoop loop;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(stall);
    bool stalled = false;
    bool refused = false;
    // The time-out limits the gap between arrivals, not the whole transfer: with 60 s, a
    // ten-minute download passes as long as data keeps coming. abort() makes the reply finish,
    // which also quits the loop.
    QObject::connect(&stallTimer, &QTimer::timeout, reply.get(), [&] {
        stalled = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        stallTimer.start();
        if (!refused && !onData(reply->readAll())) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stallTimer.start();
    // If the reply had already finished, its signal would be gone and the loop would never quit.
    if (!reply->isFinished())
        loop.exec();
    stallTimer.stop();

    // Without any HTTP answer the attribute is empty and the status reads 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (stalled) {
        qWarning().noquote() << "FileDownloader: no data for" << stall.count() << "ms, download ended";
        return false;
    }
    if (refused)
        return false;
    // An unfollowed redirect is no network error, so a 302 is turned down only by the status test.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qWarning().noquote() << "FileDownloader: download failed, HTTP status" << status << ":" << reply->errorString();
        return false;
    }
    // Hands over what arrived after the last readyRead; the sink can still refuse here.
    return onData(reply->readAll());
}

} // namespace

FileDownloader::FileDownloader(std::chrono::milliseconds stallTimeout) : QObject(nullptr), m_stallTimeout(stallTimeout)
{
}

QString FileDownloader::download(const QUrl &url, const QString &folder)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(packageFileName());
    QFile::remove(target);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "FileDownloader: cannot write" << target;
        emit downloadFinished();
        return {};
    }
    const bool ok = transfer(url, m_stallTimeout, [&file](const QByteArray &data) {
        return data.isEmpty() || file.write(data) == data.size();
    });
    file.close();
    if (!ok) {
        file.remove();
        emit downloadFinished();
        return {};
    }
    emit downloadFinished(target);
    return target;
}

std::optional<QByteArray> FileDownloader::fetch(const QUrl &url, qint64 maxSize)
{
    QByteArray body;
    // A body of exactly `maxSize` bytes passes; one byte more ends the transfer, so memory use
    // stays near the limit.
    const bool ok = transfer(url, m_stallTimeout, [&body, maxSize](const QByteArray &data) {
        body += data;
        return body.size() <= maxSize;
    });
    if (!ok)
        return std::nullopt;
    return body;
}

} // namespace tarvex
