#include "TarvexPayment/Controller/Core/Operations/PayOperation/ChangeEmvParametersTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

ChangeEmvParametersTransactionHandler::ChangeEmvParametersTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

ChangeEmvParametersTransactionHandler::~ChangeEmvParametersTransactionHandler() = default;

void ChangeEmvParametersTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
