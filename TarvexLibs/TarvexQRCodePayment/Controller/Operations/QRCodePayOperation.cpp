#include "TarvexQRCodePayment/Controller/Operations/QRCodePayOperation.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Operations/LiveCharge.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeFinalizeTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeInitTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodePayTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeStatusOperationTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

#include <optional>

namespace tarvex {

using QRCodeDataContracts::QRCodePayRequest;
using QRCodeDataContracts::QRCodeResponse;
using PollingEnd = QRCodeOperationTransactionData::PollingEnd;

namespace {

// An answer's error entry: the code, with the PIN-pad text as message and description.
Models::Error errorEntry(const BaseMessage &error)
{
    return Models::Error(error.code, error.displayMessage());
}

} // namespace

QRCodePayOperation::QRCodePayOperation(std::shared_ptr<IQRCodeGateway> gateway,
                                       std::shared_ptr<IPaymentCallbacks> callbacks,
                                       std::shared_ptr<IPaymentDevice> device, UnitOfWork &unitOfWork,
                                       StatusCallback statusCallback, QRCodeCallback qrCodeCallback, QRCodeTiming timing)
    : m_gateway(std::move(gateway))
    , m_callbacks(std::move(callbacks))
    , m_device(std::move(device))
    , m_unitOfWork(unitOfWork)
    , m_statusCallback(std::move(statusCallback))
    , m_qrCodeCallback(std::move(qrCodeCallback))
    , m_timing(std::move(timing))
{
}

QRCodePayOperation::~QRCodePayOperation() = default;

bool QRCodePayOperation::validateOperation(const std::shared_ptr<QRCodePayRequest> &request) const
{
    return request != nullptr;
}

void QRCodePayOperation::setStatus(TransactionStatus::CODE status)
{
    QString text;
    switch (status) {
    case TransactionStatus::STARTING_TRANSACTION:
        text = QStringLiteral("INICIANDO TRANSAÇÃO");
        break;
    case TransactionStatus::PROCESSING_ONLINE:
        text = QStringLiteral("PROCESSANDO TRANSAÇÃO");
        break;
    case TransactionStatus::FINISHED:
        text = QStringLiteral("TRANSAÇÃO FINALIZADA");
        break;
    default:
        text = QStringLiteral("PROCESSANDO...");
        break;
    }
    if (m_statusCallback)
        m_statusCallback(status, text);
}

void QRCodePayOperation::setAbort(std::shared_ptr<QRCodePayAbort> abort)
{
    m_abort = std::move(abort);
}

QRCodeResponse QRCodePayOperation::processOperation(const std::shared_ptr<QRCodePayRequest> &request)
{
    if (!m_abort)
        m_abort = std::make_shared<QRCodePayAbort>();
    m_abort->start();
    if (!m_device || !request) {
        // The device names the payment's source; without one nothing is created at the gateway.
        qCritical() << "QRCode payment refused:" << (request ? "no payment device" : "no request");
        m_abort->settle(true);
        QRCodeResponse refused;
        refused.errors.push_back(errorEntry(Exception(Exception::CODE(request ? -1999 : -1968))));
        return refused;
    }
    if (!m_data) {
        m_data = std::make_unique<QRCodeOperationTransactionData>(
            request, [this](TransactionStatus::CODE status) { setStatus(status); }, m_qrCodeCallback);
    }
    QRCodeOperationTransactionData &data = *m_data;
    data.abort = m_abort;
    QRCodeFinalizeTransactionHandler finalize(m_gateway, m_callbacks, m_unitOfWork, m_timing);

    std::optional<Models::Error> failure;
    try {
        // An abort kept before the start: nothing is asked, nothing is created.
        m_abort->endIfRequested();
        request->source = m_device->deviceType();

        QRCodeInitTransactionHandler init(m_callbacks, m_unitOfWork);
        QRCodePayTransactionHandler pay(m_gateway, m_unitOfWork);
        QRCodeStatusOperationTransactionHandler status(m_gateway, m_callbacks, m_timing);
        // The finalize step is not linked: it runs after the chain, or alone after a failure.
        init.setNext(&pay)->setNext(&status);
        init.handle(data);

        if (data.pollingEnd == PollingEnd::Expired)
            throw AbecsResult(AbecsResult::ST_TIMEOUT);
        // A poll answered without a charge: its errors are the payment's, and there is always one.
        if (data.pollingEnd == PollingEnd::Failed && data.response->errors.empty())
            failure = errorEntry(Exception(Exception::CODE(-1957)));
    } catch (const BaseMessage &e) {
        failure = errorEntry(e);
    } catch (...) {
        failure = Models::Error(-2000, QStringLiteral("Unknow Exception"));
    }
    if (failure)
        data.response->errors.push_back(*failure);
    // The last answer's own flag may say success; an answer with errors is never a success.
    if (!data.response->errors.empty())
        data.response->success = false;
    cancelWaitingCharge(data);
    // Written before anybody learns how the charge ended: a paid charge whose row is not written
    // is refunded there, and neither the abort nor the answer takes it as paid.
    finalize.recordOutcome(data);
    m_abort->settle(chargeWithdrawn(data));

    const QRCodeResponse result = *data.response;
    finalize.showOutcome(data);
    return result;
}

bool QRCodePayOperation::chargeWithdrawn(const QRCodeOperationTransactionData &data)
{
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> last = data.lastCharge;
    if (!last)
        return data.chargeId.isEmpty();
    return last->chargeStatus == ChargeStatus::CANCELED || last->chargeStatus == ChargeStatus::NOT_AUTHORIZED;
}

void QRCodePayOperation::cancelWaitingCharge(QRCodeOperationTransactionData &data) const
{
    if (data.pollingEnd != PollingEnd::Expired && data.pollingEnd != PollingEnd::Aborted &&
        data.pollingEnd != PollingEnd::Failed)
        return;
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> last = data.lastCharge;
    if (!last || (last->chargeStatus != ChargeStatus::PENDING && last->chargeStatus != ChargeStatus::PRE_AUTHORIZED))
        return;

    // The customer could still pay a charge nobody waits for any more.
    const QString chargeId = data.chargeId.isEmpty() ? last->id : data.chargeId;
    std::shared_ptr<QRCodeGatewayDataContracts::Charge> known = QRCodePayment::cancelLiveCharge(*m_gateway, chargeId, last->nsu);
    if (!known)
        known = last;
    data.lastCharge = known;
    data.response->charge = known;
}

} // namespace tarvex
