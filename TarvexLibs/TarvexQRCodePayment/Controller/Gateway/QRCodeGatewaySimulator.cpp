/*
 * Answers each charge call with a default-built response and ignores the request, so nothing is
 * remembered between calls and the caller has to cope with a null charge.
 */
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"

namespace tarvex {

using QRCodeDataContracts::QRCodeResponse;

QRCodeGatewaySimulator::QRCodeGatewaySimulator() = default;

QRCodeGatewaySimulator::~QRCodeGatewaySimulator() = default;

QRCodeResponse QRCodeGatewaySimulator::chargeCreate(const QRCodeDataContracts::QRCodePayRequest &)
{
    return {};
}

QRCodeResponse QRCodeGatewaySimulator::chargeStatus(const QString &)
{
    return {};
}

QRCodeResponse QRCodeGatewaySimulator::chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &)
{
    return {};
}

} // namespace tarvex
