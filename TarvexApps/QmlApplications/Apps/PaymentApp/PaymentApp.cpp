#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include "TarvexZevoro/PaymentFacadePort.h"

namespace tarvex {

bool PaymentApp::paymentInProgress() const
{
    return m_facade.paymentInProgress();
}

} // namespace tarvex
