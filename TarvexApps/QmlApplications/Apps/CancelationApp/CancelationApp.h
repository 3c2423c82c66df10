#pragma once

// PLACEHOLDER until the app is built: "$CancelationApp" as the activation pages and the main window
// call it, recording the calls only.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarvex {

class PaymentFacadePort;
class QRCodeFacade;

class TARVEXZEVORO_EXPORT CancelationApp : public QObject
{
    Q_OBJECT

public:
    CancelationApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade) : m_facade(facade), m_qrCodeFacade(qrCodeFacade) {}
    QStringList calls;
    // Cancels the charge of the NSU on the global thread pool (the app asks for it when empty).
    Q_INVOKABLE virtual QFuture<LibDataContracts::CancelResponse> cancel(const QString &transactionNsu);

public slots:
    void testCancel(const QString &transactionId) { calls << QStringLiteral("testCancel:") + transactionId; }

signals:
    void testCancelFinished(bool success);

private:
    PaymentFacadePort &m_facade;
    QRCodeFacade &m_qrCodeFacade;
};

} // namespace tarvex
