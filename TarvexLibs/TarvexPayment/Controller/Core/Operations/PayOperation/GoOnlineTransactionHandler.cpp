#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnlineTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

GoOnlineTransactionHandler::GoOnlineTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

GoOnlineTransactionHandler::~GoOnlineTransactionHandler() = default;

void GoOnlineTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
