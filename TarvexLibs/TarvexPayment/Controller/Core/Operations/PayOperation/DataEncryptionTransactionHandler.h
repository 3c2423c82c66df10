#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QMap>
#include <QString>

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;
class TransactionEncryptionHelper;

// Encrypts the card's sensitive fields for the gateway under the card-encryption key that came
// with the EMV tables. Without a key nothing is encrypted and the fields travel in clear over the
// gateway client's verified TLS.
class TARVEXPAYMENT_EXPORT DataEncryptionTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    DataEncryptionTransactionHandler(std::shared_ptr<IPaymentDevice> device, TransactionEncryptionHelper &encryptionHelper);
    ~DataEncryptionTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // When `map` holds `key`, drops `keyToRemove` from it.
    void findAndRemoveItemInEncryptedData(const QString &key, const QString &keyToRemove,
                                          QMap<QString, QString> &map) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    TransactionEncryptionHelper &m_encryptionHelper;
};

} // namespace tarvex
