#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include "TarvexZevoro/PaymentFacadePort.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

bool PaymentApp::paymentInProgress() const
{
    return m_facade.paymentInProgress();
}

QFuture<std::shared_ptr<Models::AbstractResponseModel>> PaymentApp::pay(LibDataContracts::PayRequest &payRequest)
{
    emit payStarted();
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, &payRequest]() -> std::shared_ptr<Models::AbstractResponseModel> {
        return std::make_shared<LibDataContracts::PayResponse>(m_facade.pay(payRequest));
    });
}

} // namespace tarvex
