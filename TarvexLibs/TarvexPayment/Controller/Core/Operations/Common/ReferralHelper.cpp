/*
 * Turns a list of questions into one PIN-style request, sends it to the PIN pad and stores the
 * encrypted answer with the payment. The key is the one the encryption helper selects for the
 * payment's current acquirer table. The helper is held by reference, so it must outlive this
 * object, while the device is shared.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include <QDebug>

namespace tarvex {

namespace {

constexpr quint8 kFirstEntryMinimum = 4;
constexpr quint8 kEntryMaximum = 14;

} // namespace

ReferralHelper::ReferralHelper(std::shared_ptr<IPaymentDevice> device, TransactionEncryptionHelper &encryptionHelper)
    : m_device(std::move(device))
    , m_encryptionHelper(encryptionHelper)
{
}

ReferralHelper::~ReferralHelper() = default;

AbecsResult ReferralHelper::requestReferral(PayOperationTransactionData &data,
                                            const QList<TmsDataContracts::UserInputRequest> &inputs)
{
    const TmsDataContracts::Encryption &key = m_encryptionHelper.selectPinEncryption(data.currentAcquirerEmvTable());

    GetPinRequest request;
    request.keyIndex = key.keyIndex;
    request.workingKey = key.workingKey;
    request.pan = data.cardData.pan;
    request.showAmount = false;

    // Filled in step with request.entries, so the prompt at a given position describes the entry
    // at the same position.
    QList<GatewayDataContracts::ReferralPrompts> prompts;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const TmsDataContracts::UserInputRequest &input = inputs.at(i);
        GetPinRequest::Entry entry;
        // Only the first question gets a non-zero default minimum. With no limits set, the first
        // asks for 4 to 14 characters and the later ones for 0 to 14, so the request lets those
        // stay empty.
        entry.minLength = input.minSize.value_or(i == 0 ? kFirstEntryMinimum : 0);
        entry.maxLength = input.maxSize.value_or(kEntryMaximum);
        entry.message = input.label;
        request.entries.append(entry);
        prompts.append({input.key, entry.maxLength});
    }

    qDebug() << "== ReferralHelper::requestReferral," << inputs.size() << "questions";
    const GetPinResponse answer = m_device->getPin(request);
    if (answer.result.code == AbecsResult::ST_OK) {
        auto referral = std::make_unique<GatewayDataContracts::Referral>();
        referral->prompts = prompts;
        referral->encryptedData = answer.pinBlock;
        referral->ksn = answer.ksn;
        // A later successful request replaces the block kept from an earlier one.
        data.referral = std::move(referral);
    }
    return answer.result;
}

} // namespace tarvex
