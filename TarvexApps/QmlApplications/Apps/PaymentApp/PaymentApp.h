#pragma once

// PLACEHOLDER until the app is built: "$PaymentApp" as the activation pages and the main window
// call it, recording the calls only.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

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
