/*
 * Turns the payment library's request into a QR-code one and writes it as a charge creation body.
 */
#include "TarvexQRCodePayment/Model/DataContracts/QRCodePayRequest.h"

#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

namespace tarvex::QRCodeDataContracts {

QRCodePayRequest QRCodePayRequest::fromPayRequest(const LibDataContracts::PayRequest &request)
{
    QRCodePayRequest qrRequest;
    qrRequest.merchantChargeId = request.merchantChargeId;
    // Version first: "1.4.2" and "Till" give "1.4.2;Till".
    qrRequest.sourceSoftwareVersion =
        QCoreApplication::applicationVersion() + QLatin1Char(';') + QCoreApplication::applicationName();
    qrRequest.origin = request.origin;
    qrRequest.paymentType = request.paymentType;
    qrRequest.amount = request.amount;
    qrRequest.installmentNumber = request.installmentNumber;
    qrRequest.installmentType = request.installmentType;
    return qrRequest;
}

void to_json(nlohmann::json &json, const QRCodePayRequest &request)
{
    json = nlohmann::json::object();
    // The cast selects ChargeRequest's own conversion; assigning the request itself would call
    // this function again without end.
    json["charge"] = static_cast<const ChargeRequest &>(request);
}

} // namespace tarvex::QRCodeDataContracts
