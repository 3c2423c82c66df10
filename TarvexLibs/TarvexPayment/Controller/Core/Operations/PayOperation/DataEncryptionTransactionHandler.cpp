#include "TarvexPayment/Controller/Core/Operations/PayOperation/DataEncryptionTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

DataEncryptionTransactionHandler::DataEncryptionTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                                   TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_encryptionHelper(encryptionHelper)
{
}

DataEncryptionTransactionHandler::~DataEncryptionTransactionHandler() = default;

void DataEncryptionTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
