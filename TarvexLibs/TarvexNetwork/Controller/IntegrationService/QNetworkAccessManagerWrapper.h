#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <memory>

class QNetworkAccessManager;

namespace tarvex {

class QNetworkReplyWrapper;

// The request side of the network seam. Each call makes a fresh QNetworkAccessManager on the
// calling thread, so the replies report to the event loop of the thread that sends; the
// manager of the previous call (with its replies) goes away. Every returned wrapper belongs to
// the caller and is usable until the next call on the same seam or the seam's end.
class TARVEXNETWORK_EXPORT QNetworkAccessManagerWrapper
{
public:
    QNetworkAccessManagerWrapper();
    virtual ~QNetworkAccessManagerWrapper();

    QNetworkAccessManagerWrapper(const QNetworkAccessManagerWrapper &) = delete;
    QNetworkAccessManagerWrapper &operator=(const QNetworkAccessManagerWrapper &) = delete;

    virtual QNetworkReplyWrapper *head(const QNetworkRequest &request);
    virtual QNetworkReplyWrapper *get(const QNetworkRequest &request);
    virtual QNetworkReplyWrapper *post(const QNetworkRequest &request, const QByteArray &data);
    virtual QNetworkReplyWrapper *put(const QNetworkRequest &request, const QByteArray &data);
    virtual QNetworkReplyWrapper *deleteResource(const QNetworkRequest &request);
    virtual QNetworkReplyWrapper *sendCustomRequest(const QNetworkRequest &request, const QByteArray &verb,
                                                    const QByteArray &data);

protected:
    // Replaces the held manager with a new one and returns it.
    QNetworkAccessManager *renewManager();

private:
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

} // namespace tarvex
