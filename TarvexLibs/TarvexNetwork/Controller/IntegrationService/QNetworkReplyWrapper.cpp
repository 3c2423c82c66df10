/*
 * Forwards calls to a network reply that may vanish at any time. Each accessor tests the guarded
 * pointer first and answers with a fixed fallback once the reply is gone.
 */
#include "TarvexNetwork/Controller/IntegrationService/QNetworkReplyWrapper.h"

namespace tarvex {

QNetworkReplyWrapper::QNetworkReplyWrapper(QNetworkReply *reply)
    : m_reply(reply)
{
    // Relays the reply's signal as the wrapper's own, so waiters need only the wrapper.
    if (m_reply)
        connect(m_reply, &QNetworkReply::finished, this, &QNetworkReplyWrapper::finished);
}

QNetworkReplyWrapper::~QNetworkReplyWrapper() = default;

QNetworkRequest QNetworkReplyWrapper::request() const
{
    return m_reply ? m_reply->request() : QNetworkRequest();
}

QNetworkReply::NetworkError QNetworkReplyWrapper::error() const
{
    return m_reply ? m_reply->error() : QNetworkReply::UnknownNetworkError;
}

QString QNetworkReplyWrapper::errorString()
{
    return m_reply ? m_reply->errorString() : QString();
}

QList<QPair<QByteArray, QByteArray>> QNetworkReplyWrapper::rawHeaderPairs() const
{
    return m_reply ? m_reply->rawHeaderPairs() : QList<QPair<QByteArray, QByteArray>>();
}

QVariant QNetworkReplyWrapper::attribute(QNetworkRequest::Attribute code) const
{
    return m_reply ? m_reply->attribute(code) : QVariant();
}

QByteArray QNetworkReplyWrapper::readAll()
{
    // Reading consumes the data: a second call returns only what has arrived since.
    return m_reply && m_reply->isOpen() ? m_reply->readAll() : QByteArray();
}

bool QNetworkReplyWrapper::isFinished() const
{
    // A missing reply counts as finished, since its signal can no longer come and a waiter would
    // hang.
    return !m_reply || m_reply->isFinished();
}

QNetworkReply *QNetworkReplyWrapper::reply() const
{
    return m_reply.data();
}

} // namespace tarvex
