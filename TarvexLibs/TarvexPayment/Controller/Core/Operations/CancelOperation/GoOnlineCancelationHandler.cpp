#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GoOnlineCancelationHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/CancelCardFields.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"

#include <QDebug>

namespace tarvex {

GoOnlineCancelationHandler::GoOnlineCancelationHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway)
    : m_device(std::move(device)), m_gateway(std::move(gateway))
{
}

GoOnlineCancelationHandler::~GoOnlineCancelationHandler() = default;

void GoOnlineCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == GoOnlineCancelationHandler";
    GatewayDataContracts::CancelRequest request;
    // An empty charge id names the charge by its (empty) merchant transaction id instead.
    if (data.transaction)
        request.chargeId = data.transaction->gettransactionId();

    GatewayDataContracts::CancelRequestContract &body = request.contract;
    body.reversionReason = ReversionReason::CODE(data.cancelRequest.reversionReason);
    const GetTerminalInfoResponse terminalInfo = m_device->getTerminalInfo();
    body.device = terminalInfo;
    body.device.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));
    body.source = terminalInfo.deviceType;

    if (data.cardRequired() && data.cardData)
        putCancelCardFields(body, *data.cardData, data.emvTables.cardEncryptionKey);

    data.setStatus(CancelationStatus::PROCESSING_ONLINE);
    m_device->display(QStringLiteral("CANCELANDO..."), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);

    data.gatewayResponse = std::make_unique<GatewayDataContracts::CancelResponse>(
        data.cancelRequest.isReversal ? m_gateway->chargeReversal(request) : m_gateway->chargeCancel(request));
}

} // namespace tarvex
