#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeTiming.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentDevice;
class IQRCodeGateway;
class QRCodePayAbort;
class UnitOfWork;

namespace Entities {
class Transaction;
}

// What a QR-code facade is built from; every member may be empty.
struct TARVEXQRCODEPAYMENT_EXPORT QRCodeFacadeParameters
{
    std::shared_ptr<IQRCodeGateway> gateway;
    std::shared_ptr<IPaymentCallbacks> callbacks;
    std::shared_ptr<IPaymentDevice> device;
    std::shared_ptr<UnitOfWork> unitOfWork;
};

// The entry to QR-code payments. Each call builds a fresh operation, runs it on the caller's
// thread until it has finished (the status polling included) and returns its answer; only the
// collaborators survive from one call to the next. No lock is taken. A payment is aborted through
// the QRCodePayAbort it runs under.
class TARVEXQRCODEPAYMENT_EXPORT QRCodeFacade : public QObject
{
    Q_OBJECT

public:
    // A missing unit of work becomes one of the facade's own, a missing gateway a QRCodeGateway
    // over a new token manager on that unit of work. Callbacks and device may stay empty.
    explicit QRCodeFacade(const QRCodeFacadeParameters &parameters);
    ~QRCodeFacade() override;

    virtual void setGateway(std::shared_ptr<IQRCodeGateway> gateway);
    virtual std::shared_ptr<IQRCodeGateway> getGateway() const;
    virtual void setDevice(std::shared_ptr<IPaymentDevice> device);
    // Never throws for a failure of the payment: the answer's errors tell it.
    QRCodeDataContracts::QRCodeResponse pay(const QRCodeDataContracts::QRCodePayRequest &request);
    // The same under `abort`, which the caller made before and through which it may abort the
    // payment from another thread (null: the payment makes its own).
    virtual QRCodeDataContracts::QRCodeResponse pay(const QRCodeDataContracts::QRCodePayRequest &request,
                                                    std::shared_ptr<QRCodePayAbort> abort);
    // Throws Exception -1980 "NSU invalid" for an NSU that is not 1 to 9 digits, before any
    // step runs; every other failure is in the answer.
    virtual QRCodeDataContracts::QRCodeResponse cancel(const QRCodeDataContracts::QRCodeCancelRequest &request);

    // What a settlement pass runs for a QR-code row whose cancellation waits for its outcome:
    // QRCodePayment::settleCancelation over the gateway the facade holds now.
    std::function<bool(const Entities::Transaction &row, UnitOfWork &unitOfWork)> cancelationSettlement() const;
    // Run after every cancellation (nothing by default): a cancellation whose outcome was not
    // stored (its answer lost, its refund still waiting) is left to the settlement passes, which
    // this is to start.
    void setAfterCancelation(std::function<void()> afterCancelation);

    // The pauses and clock of the operations (tests make them instant).
    void setTiming(const QRCodeTiming &timing);

signals:
    void qrCodeGenerated(QString data);
    void statusChanged(int status, QString message);

private:
    std::shared_ptr<IQRCodeGateway> m_gateway;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<UnitOfWork> m_unitOfWork;
    QRCodeTiming m_timing;
    std::function<void()> m_afterCancelation;
};

} // namespace tarvex
