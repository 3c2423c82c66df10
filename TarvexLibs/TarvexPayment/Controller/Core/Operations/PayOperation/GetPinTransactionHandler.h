#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;
class TransactionEncryptionHelper;

// Records the PIN encryption of the payment and, for a swiped card whose product and service
// code call for it, asks the cardholder's PIN on the PIN pad (GPN). Chip cards get their PIN
// during the chip processing; typed cards never get one.
class TARVEXPAYMENT_EXPORT GetPinTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    GetPinTransactionHandler(std::shared_ptr<IPaymentDevice> device, TransactionEncryptionHelper &encryptionHelper);
    ~GetPinTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    void getPin(PayOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    TransactionEncryptionHelper &m_encryptionHelper;
};

} // namespace tarvex
