/*
 * Fills the payment's encryptedData from its card data through QuelmDataEncryption, using the key
 * held in the EMV tables, so those tables must be loaded before handleRequest runs.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/DataEncryptionTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/Common/QuelmDataEncryption.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

DataEncryptionTransactionHandler::DataEncryptionTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                                   TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_encryptionHelper(encryptionHelper)
{
}

DataEncryptionTransactionHandler::~DataEncryptionTransactionHandler() = default;

void DataEncryptionTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    const QString key = data.emvTables.cardEncryptionKey;
    // An empty key leaves encryptedData as it was; it is not cleared.
    if (key.isEmpty())
        return;
    // A key that is no RSA public key raises std::invalid_argument here, before the row is
    // stored or anything is sent.
    data.encryptedData = QuelmDataEncryption(key.toUtf8()).process(data.cardData);
}

void DataEncryptionTransactionHandler::findAndRemoveItemInEncryptedData(const QString &key, const QString &keyToRemove,
                                                                        QMap<QString, QString> &map) const
{
    // Only the presence of key counts, not its value: with A and B in the map, key A removes B,
    // while without A, B stays. Removing an absent entry does nothing.
    if (map.contains(key))
        map.remove(keyToRemove);
}

} // namespace tarvex
