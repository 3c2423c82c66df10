/*
 * Runs a cancellation as a chain of five steps that share one data object: initialise, get the
 * card, typed card, go online, finalise. The first step to throw ends the walk; its error is put
 * in the data and the finalisation then runs by itself on the same data. Steps report progress
 * through a callback into setStatus, which keeps the status and its text under a mutex for readers
 * on other threads.
 */
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/FinalizeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GetCardCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/GoOnlineCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/InitializeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperation/TypedCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

CancelOperation::CancelOperation(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IPaymentCallbacks> callbacks,
                                 std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork,
                                 const TmsDataContracts::EmvTablesResponse &emvTables,
                                 const TmsDataContracts::Merchant &merchant, StatusCallback statusCallback)
    : m_device(std::move(device)),
      m_callbacks(std::move(callbacks)),
      m_gateway(std::move(gateway)),
      m_unitOfWork(unitOfWork),
      m_emvTables(emvTables),
      m_merchant(merchant),
      m_statusCallback(std::move(statusCallback))
{
}

CancelOperation::~CancelOperation() = default;

bool CancelOperation::validateOperation(const LibDataContracts::CancelRequest &) const
{
    return true;
}

LibDataContracts::CancelResponse CancelOperation::processOperation(const LibDataContracts::CancelRequest &request)
{
    // The steps live on this stack frame and are built before the try block, so an exception from
    // a constructor goes straight to the caller without any finalisation.
    InitializeCancelationHandler initialize(m_device, m_gateway, m_unitOfWork);
    GetCardCancelationHandler getCard(m_device);
    TypedCancelationHandler typed(m_device);
    GoOnlineCancelationHandler goOnline(m_device, m_gateway, &m_unitOfWork);
    FinalizeCancelationHandler finalize(m_device, m_callbacks, m_unitOfWork);
    // setNext returns the step it was given, so this line links the steps in running order.
    initialize.setNext(&getCard)->setNext(&typed)->setNext(&goOnline)->setNext(&finalize);

    CancelOperationTransactionData data(request, m_emvTables, m_merchant,
                                        [this](CancelationStatus::CODE status) { setStatus(status); });

    // Every failure, the finalisation's own included, is recorded and the finalisation then
    // runs alone, so the row held is written and the outcome shown.
    try {
        // A normal return means that the finalisation has already run as the last link, hence the
        // direct return.
        initialize.handle(data);
        return data.toResult();
    } catch (const AbecsResult &e) {
        qCritical() << "ERROR:" << e;
        data.errors.emplace_back(e.code, e.displayMessage());
    } catch (const Exception &e) {
        qCritical() << "ERROR:" << e;
        data.errors.emplace_back(e);
    } catch (...) {
        const Exception e(Exception::CODE(-2000));
        qCritical() << "ERROR:" << e;
        data.errors.emplace_back(e);
    }
    // With an error recorded, this run builds no response and prints no receipts, but still stores
    // the row, releases the sale and shows the first error's text and code. It stands outside the
    // try, so what it throws reaches the caller.
    finalize.handleRequest(data);
    return data.toResult();
}

CancelationStatus::CODE CancelOperation::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

QString CancelOperation::getOperatorMessage() const
{
    // The text is copied under the lock because the operation's thread may be replacing it.
    std::lock_guard lock(m_mutex);
    return m_operatorMessage;
}

void CancelOperation::setStatus(CancelationStatus::CODE status)
{
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        switch (status) {
        case CancelationStatus::VALIDATING_NSU:
            m_operatorMessage = QStringLiteral("VALIDANDO NSU");
            break;
        case CancelationStatus::WAITING_CARD_EVENT:
            m_operatorMessage = QStringLiteral("AGUARDANDO CARTÃO");
            break;
        case CancelationStatus::STARTING:
            m_operatorMessage = QStringLiteral("INICIANDO CANCELAMENTO");
            break;
        // Statuses without a text of their own share this one: WAITING_REMOVE_CARD, for example,
        // reads as PROCESSANDO...
        default:
            m_operatorMessage = QStringLiteral("PROCESSANDO...");
            break;
        }
    }
    // The lock is released by now, so the callback may call status() or getOperatorMessage(); the
    // mutex is not recursive, and holding it here would deadlock them.
    if (m_statusCallback)
        m_statusCallback(status);
}

} // namespace tarvex
