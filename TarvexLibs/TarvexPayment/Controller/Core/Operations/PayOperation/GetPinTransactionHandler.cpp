#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPinTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

GetPinTransactionHandler::GetPinTransactionHandler(std::shared_ptr<IPaymentDevice> device, TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_encryptionHelper(encryptionHelper)
{
}

GetPinTransactionHandler::~GetPinTransactionHandler() = default;

void GetPinTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
