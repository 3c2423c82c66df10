#include "TarvexZevoro/OperationAbort.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include <QDebug>
#include <QObject>

#include <memory>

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
    std::shared_ptr<const void> promptsHeld;
    const auto endPrompts = [this, &promptsHeld] {
        if (m_prompts && !promptsHeld)
            promptsHeld = m_prompts->cancelPrompts();
    };

    // A QR-code sale: its prompt (the customer's document) ends once the abort is kept, then its
    // own abort tells whether its charge is withdrawn.
    if (m_paymentApp) {
        if (const std::optional<bool> qrCode = m_paymentApp->abortQrCodeSale(endPrompts)) {
            qInfo() << "QR-code sale aborted; its charge" << (*qrCode ? "is withdrawn" : "can no longer be withdrawn");
            return *qrCode;
        }
    }
    if (!m_facade.paymentInProgress()) {
        endPrompts();
        return true;
    }
    // The prompts end only once the card payment has taken the abort: the card library's abort
    // waits for the payment in a local event loop on this thread, which runs this queued call. A
    // prompt answered before could let the payment go on (an optional value skipped) and close
    // its abort window first.
    QObject context;
    QMetaObject::invokeMethod(&context, endPrompts, Qt::QueuedConnection);
    const bool stopped = m_facade.abortPay();
    // The sale app may have opened its sale between the look above and the mark the card library
    // left on the gate's ticket: that sale takes the abort here, a QR-code payment included.
    if (m_paymentApp) {
        if (const std::optional<bool> qrCode = m_paymentApp->abortSaleMarkedOnItsTicket(endPrompts)) {
            qInfo() << "QR-code sale aborted; its charge" << (*qrCode ? "is withdrawn" : "can no longer be withdrawn");
            return *qrCode;
        }
    }
    endPrompts();
    return stopped || released;
}

} // namespace tarvex
