#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <memory>
#include <vector>

namespace tarvex {

class IPaymentDevice;

// Chooses the PIN-pad key that encrypts a payment's PIN and the one that encrypts its card data:
// the first slot of the acquirer's list (in priority order) that the PIN pad actually holds.
// One per pay processing, shared by reference by the steps that need a key; every selection
// asks the PIN pad for its key inventory anew, so it must not overlap another PIN-pad command.
class TARVEXPAYMENT_EXPORT TransactionEncryptionHelper
{
public:
    explicit TransactionEncryptionHelper(std::shared_ptr<IPaymentDevice> device);
    virtual ~TransactionEncryptionHelper();

    TransactionEncryptionHelper(const TransactionEncryptionHelper &) = delete;
    TransactionEncryptionHelper &operator=(const TransactionEncryptionHelper &) = delete;

    // The slot for the PIN; Exception -1988 when the PIN pad holds none of the acquirer's.
    virtual const TmsDataContracts::Encryption &selectPinEncryption(const TmsDataContracts::AcquirerEmvTable &table) const;
    // The slot for the card data; Exception -1944 when the PIN pad holds none of the acquirer's.
    virtual const TmsDataContracts::Encryption &selectDataEncryption(const TmsDataContracts::AcquirerEmvTable &table) const;
    // A PIN pad that reports no key at all gets this object's default slot (DUKPT 3DES, index
    // 0). The result stays valid while the slot list or this object lives. The acquirer does
    // not take part in the choice.
    virtual const TmsDataContracts::Encryption &selectEncryption(AcquirerEnum::CODE acquirer,
                                                                 const std::vector<TmsDataContracts::Encryption> &keySlots,
                                                                 const GetTerminalInfoResponse::KeyMap &inventory,
                                                                 bool pin) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
    mutable std::shared_ptr<TmsDataContracts::Encryption> m_defaultEncryption;
};

} // namespace tarvex
