/*
 * Sends one cancel request for a charge and turns every way it can fail into a critical log entry
 * and a null result. There is no second try.
 */
#include "TarvexQRCodePayment/Controller/Operations/LiveCharge.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"

#include "TarvexCommon/Errors/BaseMessage.h"

#include <QDebug>

namespace tarvex::QRCodePayment {

std::shared_ptr<QRCodeGatewayDataContracts::Charge> cancelLiveCharge(IQRCodeGateway &gateway, const QString &chargeId,
                                                                     const QString &nsu)
{
    const QString which = QStringLiteral("NSU [%1], charge id [%2]").arg(nsu, chargeId);
    QRCodeDataContracts::QRCodeCancelRequest request;
    request.nsu = nsu;
    request.transactionId = chargeId;
    QString failure;
    try {
        qInfo().noquote() << "Cancelling the live QR charge:" << which;
        const QRCodeDataContracts::QRCodeResponse answer = gateway.chargeCancel(request);
        // A refusal that carries a charge comes back here too, so a non-null result does not prove
        // the cancellation: the caller has to look at the charge's status.
        if (answer.charge)
            return answer.charge;
        // Collects the status and all error codes in one text: HTTP status 404 with one error of
        // code 404 gives "the answer has no charge (HTTP status 404, error 404)".
        failure = QStringLiteral("the answer has no charge (HTTP status %1").arg(answer.statusCode);
        for (const Models::Error &error : answer.errors)
            failure += QStringLiteral(", error %1").arg(error.errorCode);
        failure += QLatin1Char(')');
    } catch (const BaseMessage &e) {
        failure = QStringLiteral("error %1: %2").arg(e.code).arg(e.description());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    qCritical().noquote() << "QR charge cancel failed, the charge may still be live at the gateway:" << which << "-"
                          << failure;
    return nullptr;
}

} // namespace tarvex::QRCodePayment
