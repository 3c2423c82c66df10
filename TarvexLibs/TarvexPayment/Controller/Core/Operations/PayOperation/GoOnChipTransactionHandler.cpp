#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnChipTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

GoOnChipTransactionHandler::GoOnChipTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway,
                                                       TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_encryptionHelper(encryptionHelper)
{
}

GoOnChipTransactionHandler::~GoOnChipTransactionHandler() = default;

void GoOnChipTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
