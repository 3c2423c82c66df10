#include "TarvexZevoro/OperationAbort.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include <QDebug>

namespace tarvex {

OperationAbort::OperationAbort(PaymentFacadePort &facade, PaymentApp *paymentApp, CancelationApp *cancelationApp,
                               PPCompCallbacks *prompts)
    : m_facade(facade), m_paymentApp(paymentApp), m_cancelationApp(cancelationApp), m_prompts(prompts)
{
}

bool OperationAbort::abort() const
{
    qInfo() << "Abort requested";
    // A sale released from the operator's wait ends there, before any charge is sent: the abort
    // has worked even when the card library, already seeing the sale end, no longer takes it.
    const bool released = m_paymentApp && m_paymentApp->releaseOperatorWaits();
    if (m_cancelationApp)
        m_cancelationApp->releaseConfirmation();
    // Held until the operation has answered: a prompt it asks meanwhile is not shown.
    const std::shared_ptr<const void> prompts = m_prompts ? m_prompts->cancelPrompts() : nullptr;

    if (m_paymentApp) {
        if (const std::optional<bool> qrCode = m_paymentApp->abortQrCodeSale()) {
            qInfo() << "QR-code sale aborted; its charge" << (*qrCode ? "is withdrawn" : "can no longer be withdrawn");
            return *qrCode;
        }
    }
    if (!m_facade.paymentInProgress())
        return true;
    return m_facade.abortPay() || released;
}

} // namespace tarvex
