#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinalizeTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

FinalizeTransactionHandler::FinalizeTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IPaymentCallbacks> callbacks,
                                                       std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device))
    , m_callbacks(std::move(callbacks))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

FinalizeTransactionHandler::~FinalizeTransactionHandler() = default;

void FinalizeTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
