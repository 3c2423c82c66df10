#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QList>

#include <memory>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;
class TransactionEncryptionHelper;

namespace TmsDataContracts {
struct UserInputRequest;
}

// Asks the cardholder one or more typed answers that the PIN pad returns encrypted like a PIN
// (positive-confirmation questions, a gateway's referral questions) and keeps them as the
// payment's referral block. The answers never reach a log or the host in clear.
class TARVEXPAYMENT_EXPORT ReferralHelper
{
public:
    ReferralHelper(std::shared_ptr<IPaymentDevice> device, TransactionEncryptionHelper &encryptionHelper);
    virtual ~ReferralHelper();

    // The PIN pad's result; on 0 the payment's referral block holds the answers, on any other
    // code it is left as it was. Nothing is thrown for a refusal of the PIN pad.
    virtual AbecsResult requestReferral(PayOperationTransactionData &data,
                                        const QList<TmsDataContracts::UserInputRequest> &inputs);

private:
    std::shared_ptr<IPaymentDevice> m_device;
    TransactionEncryptionHelper &m_encryptionHelper;
};

} // namespace tarvex
