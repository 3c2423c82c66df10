#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>

namespace tarvex {

// The reply side of the network seam: a thin, overridable view of one QNetworkReply, so that a
// test can stand in for the network. It does not own the reply; the reply's manager does, and
// the wrapper notices when the manager has destroyed it.
class TARVEXNETWORK_EXPORT QNetworkReplyWrapper : public QObject
{
    Q_OBJECT

public:
    explicit QNetworkReplyWrapper(QNetworkReply *reply);
    ~QNetworkReplyWrapper() override;

    virtual QNetworkRequest request() const;
    virtual QNetworkReply::NetworkError error() const;
    virtual QString errorString();
    virtual QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const;
    virtual QVariant attribute(QNetworkRequest::Attribute code) const;
    virtual QByteArray readAll();
    // Whether the reply had already finished before anyone listened to finished(); a waiter
    // must not wait for a signal that was emitted in the past.
    virtual bool isFinished() const;

    // The wrapped reply; null once its manager has destroyed it.
    QNetworkReply *reply() const;

signals:
    void finished();

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace tarvex
