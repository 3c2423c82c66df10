/*
 * Runs a cancellation as a chain of four handlers that share one data object, which carries the
 * request, the callbacks and finally the response. validateOperation is a separate check that
 * processOperation does not make itself, so it belongs before it. Whatever the chain throws
 * becomes an answer with a single error.
 */
#include "TarvexQRCodePayment/Controller/Operations/QRCodeCancelOperation.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelFinalizeOperationTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeCancelOperationTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeInitTransactionHandler.h"
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeStatusOperationTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexCommon/Errors/Exception.h"

namespace tarvex {

using QRCodeDataContracts::QRCodeCancelRequest;
using QRCodeDataContracts::QRCodeResponse;

// The unit of work is held by reference and must outlive this object; the gateway and the payment
// callbacks are shared.
QRCodeCancelOperation::QRCodeCancelOperation(std::shared_ptr<IQRCodeGateway> gateway,
                                             std::shared_ptr<IPaymentCallbacks> callbacks, UnitOfWork &unitOfWork,
                                             StatusCallback statusCallback, QRCodeCallback qrCodeCallback,
                                             QRCodeTiming timing)
    : m_gateway(std::move(gateway))
    , m_callbacks(std::move(callbacks))
    , m_unitOfWork(unitOfWork)
    , m_statusCallback(std::move(statusCallback))
    , m_qrCodeCallback(std::move(qrCodeCallback))
    , m_timing(std::move(timing))
{
}

QRCodeCancelOperation::~QRCodeCancelOperation() = default;

// The result is true or an exception, never false.
bool QRCodeCancelOperation::validateOperation(const QRCodeCancelRequest &request) const
{
    // Only digits reach the lookup and the answer; anything else is refused before any step.
    if (!QRCodeCancelRequest::paddedNsu(request.nsu))
        throw Exception(Exception::CODE(-1980), QStringLiteral("NSU invalid"));
    return true;
}

// Statuses other than the first and the last share one "processing" text, so a new status needs no
// change here unless it is to show its own. An empty callback is allowed and drops the report.
void QRCodeCancelOperation::setStatus(TransactionStatus::CODE status)
{
    QString text;
    switch (status) {
    case TransactionStatus::STARTING_TRANSACTION:
        text = QStringLiteral("INICIANDO TRANSAÇÃO");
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

QRCodeResponse QRCodeCancelOperation::processOperation(const QRCodeCancelRequest &request)
{
    // The handlers work on a copy, so the caller's request keeps the NSU as it was given. An NSU
    // that paddedNsu rejects stays unchanged in the copy.
    auto copy = std::make_shared<QRCodeCancelRequest>(request);
    if (const std::optional<QString> nsu = QRCodeCancelRequest::paddedNsu(copy->nsu))
        copy->nsu = *nsu;

    try {
        QRCodeOperationTransactionData data(
            copy, [this](TransactionStatus::CODE status) { setStatus(status); }, m_qrCodeCallback);
        // The handlers are linked by plain pointers to these locals, so the chain is only valid
        // inside this block. The order matters: the row must be found before the gateway is asked,
        // and the outcome known before the row is finalized.
        QRCodeInitTransactionHandler init(m_callbacks, m_unitOfWork);
        QRCodeCancelOperationTransactionHandler cancel(m_gateway, &m_unitOfWork);
        QRCodeStatusOperationTransactionHandler status(m_gateway, m_callbacks, m_timing);
        QRCodeCancelFinalizeOperationTransactionHandler finalize(m_callbacks, m_unitOfWork, m_timing);
        init.setNext(&cancel)->setNext(&status)->setNext(&finalize);
        init.handle(data);
        // A chain that returns without throwing must have set data.response, which is dereferenced
        // here.
        return *data.response;
    } catch (const BaseMessage &e) {
        // Built anew instead of taken from data, so nothing half-filled by an earlier step gets
        // into the answer.
        QRCodeResponse failed;
        failed.errors.emplace_back(e.code, e.displayMessage());
        return failed;
    } catch (...) {
        QRCodeResponse failed;
        // Any exception other than a BaseMessage ends here, and its own text is not passed on.
        failed.errors.emplace_back(-2000, QStringLiteral("Unknow Exception"));
        return failed;
    }
}

} // namespace tarvex
