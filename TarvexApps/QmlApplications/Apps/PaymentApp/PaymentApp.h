#pragma once

// PLACEHOLDER until the app is built: "$PaymentApp" as the activation pages and the main window
// call it, recording the calls only.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tarvex {

class PaymentFacadePort;
class QRCodeFacade;

class TARVEXZEVORO_EXPORT PaymentApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap payRequestProvider READ payRequestProvider NOTIFY payRequestProviderChanged)
public:
    PaymentApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade) : m_facade(facade), m_qrCodeFacade(qrCodeFacade) {}
    // True while a sale runs.
    Q_INVOKABLE bool paymentInProgress() const;
    QVariantMap payRequestProvider() const { return {{QStringLiteral("currency"), 986}}; }
    QStringList calls;
    // A request-driven sale: emits payStarted and runs the card payment on the global thread
    // pool; the request must stay alive until the future has finished.
    virtual QFuture<std::shared_ptr<Models::AbstractResponseModel>> pay(LibDataContracts::PayRequest &payRequest);

public slots:
    void testPay() { calls << QStringLiteral("testPay"); }

signals:
    void payStarted();
    void paymentFinished(const QString &errorMessage);
    void testPayFinished(bool success, const QString &transactionId);
    void payRequestProviderChanged();

private:
    PaymentFacadePort &m_facade;
    QRCodeFacade &m_qrCodeFacade;
};

} // namespace tarvex
