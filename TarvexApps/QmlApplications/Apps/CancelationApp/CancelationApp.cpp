#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"

#include "TarvexZevoro/PaymentFacadePort.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

QFuture<LibDataContracts::CancelResponse> CancelationApp::cancel(const QString &transactionNsu)
{
    calls << QStringLiteral("cancel:") + transactionNsu;
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, transactionNsu] {
        LibDataContracts::CancelRequest request;
        request.nsu = transactionNsu;
        return m_facade.cancel(request);
    });
}

} // namespace tarvex
