/*
 * Issues each HTTP verb on a manager created for that call and hands the reply back in a new
 * wrapper. All verbs go through renewManager, so starting a request ends the previous one made on
 * the same object, finished or not. Nothing locks the held manager, so two threads must not share
 * one object.
 */
#include "TarvexNetwork/Controller/IntegrationService/QNetworkAccessManagerWrapper.h"

#include "TarvexNetwork/Controller/IntegrationService/QNetworkReplyWrapper.h"

#include <QNetworkAccessManager>

namespace tarvex {

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper() = default;

QNetworkAccessManagerWrapper::~QNetworkAccessManagerWrapper() = default;

QNetworkAccessManager *QNetworkAccessManagerWrapper::renewManager()
{
    // Assigning drops the only reference held here to the old manager, which deletes its replies
    // with it. Wrappers still around from the previous call then see a null reply.
    m_manager = std::make_shared<QNetworkAccessManager>();
    return m_manager.get();
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::head(const QNetworkRequest &request)
{
    // The raw pointer stays valid after this statement because m_manager keeps the manager, and so
    // the running request, alive.
    return new QNetworkReplyWrapper(renewManager()->head(request));
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::get(const QNetworkRequest &request)
{
    return new QNetworkReplyWrapper(renewManager()->get(request));
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, const QByteArray &data)
{
    return new QNetworkReplyWrapper(renewManager()->post(request, data));
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, const QByteArray &data)
{
    return new QNetworkReplyWrapper(renewManager()->put(request, data));
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::deleteResource(const QNetworkRequest &request)
{
    return new QNetworkReplyWrapper(renewManager()->deleteResource(request));
}

QNetworkReplyWrapper *QNetworkAccessManagerWrapper::sendCustomRequest(const QNetworkRequest &request,
                                                                      const QByteArray &verb,
                                                                      const QByteArray &data)
{
    return new QNetworkReplyWrapper(renewManager()->sendCustomRequest(request, verb, data));
}

} // namespace tarvex
