#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <QDateTime>
#include <QEventLoop>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <exception>
#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IQRCodeGateway;

// Waits for the customer: polls the charge at the gateway on a single-shot timer in a nested
// event loop on the operation's thread, until the charge leaves PENDING and PRE_AUTHORIZED, the
// waiting time passes, a poll fails or the operator aborts (the host's `aborted` signal or the
// payment's own abort, either of which may come from any thread). How the polling ended is left
// in the data's `pollingEnd`; an abort that comes after a poll found the charge settled is too
// late and changes nothing.
//
// Throws AbecsResult 13 after an abort (status 9 first), and the exception of a status request
// that threw, once the loop has ended; nothing is thrown across the event loop.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeStatusOperationTransactionHandler : public QObject,
                                                                          public BaseHandler<QRCodeOperationTransactionData>
{
    Q_OBJECT

public:
    QRCodeStatusOperationTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway,
                                            std::shared_ptr<IPaymentCallbacks> callbacks, QRCodeTiming timing = {});
    ~QRCodeStatusOperationTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

    // The poll interval and the deadline from the QR scheme of the acquirer (the pay request's,
    // else the stored row's), else 1 s and 60 s.
    void setIntervalStatusTimer(const QRCodeOperationTransactionData &data);
    // One poll; restarts the timer while the charge still waits, otherwise ends the loop.
    void checkStatusTransaction(QRCodeOperationTransactionData &data);

    int interval() const { return m_timer.interval(); }
    QDateTime deadline() const { return m_deadline; }

public slots:
    void onAborted();

private:
    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    QRCodeTiming m_timing;
    bool m_abortRequested = false;
    // Guards the abort flag, the timer's start and stop and the loop's end.
    QMutex m_mutex;
    QTimer m_timer;
    QEventLoop m_loop;
    QDateTime m_deadline;
    // What a status request threw; raised once the loop has ended.
    std::exception_ptr m_pollFailure;
};

} // namespace tarvex
