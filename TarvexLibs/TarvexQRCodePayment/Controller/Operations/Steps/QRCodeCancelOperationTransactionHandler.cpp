#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelOperationTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

QRCodeCancelOperationTransactionHandler::QRCodeCancelOperationTransactionHandler(std::shared_ptr<IQRCodeGateway> gateway)
    : m_gateway(std::move(gateway))
{
}

QRCodeCancelOperationTransactionHandler::~QRCodeCancelOperationTransactionHandler() = default;

void QRCodeCancelOperationTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Cancelation QRCode Transaction";
    data.setStatus(TransactionStatus::PROCESSING_ONLINE);

    data.response =
        std::make_shared<QRCodeDataContracts::QRCodeResponse>(m_gateway->chargeCancel(*data.cancelRequest));
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = data.response->charge;
    if (!charge)
        throw Exception(Exception::CODE(-1957));

    data.rememberCharge(charge);
    if (!charge->transaction.qrCode.isEmpty())
        data.setQRCodeData(charge->transaction.qrCode);
}

} // namespace tarvex
