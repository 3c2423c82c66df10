#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

FinishChipTransactionHandler::FinishChipTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                           std::shared_ptr<IGateway> gateway, UnitOfWork *unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

FinishChipTransactionHandler::~FinishChipTransactionHandler() = default;

void FinishChipTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
