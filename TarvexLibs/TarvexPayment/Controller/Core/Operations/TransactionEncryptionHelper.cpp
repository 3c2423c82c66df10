/*
 * Matches an acquirer's key slots against the keys the PIN pad reports. The PIN and data
 * selections differ only in the inventory and the flag they hand to the shared search, which
 * returns a reference, not a copy: into the caller's table, or to the default slot kept in this
 * object.
 */
#include "TarvexPayment/Controller/Core/Operations/TransactionEncryptionHelper.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexCommon/Errors/Exception.h"

#include <utility>

namespace tarvex {

TransactionEncryptionHelper::TransactionEncryptionHelper(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

TransactionEncryptionHelper::~TransactionEncryptionHelper() = default;

const TmsDataContracts::Encryption &
TransactionEncryptionHelper::selectPinEncryption(const TmsDataContracts::AcquirerEmvTable &table) const
{
    const GetTerminalInfoResponse terminalInfo = m_device->getTerminalInfo();
    return selectEncryption(table.acquirer, table.encryption, terminalInfo.pinEncryptionKeys, true);
}

const TmsDataContracts::Encryption &
TransactionEncryptionHelper::selectDataEncryption(const TmsDataContracts::AcquirerEmvTable &table) const
{
    const GetTerminalInfoResponse terminalInfo = m_device->getTerminalInfo();
    return selectEncryption(table.acquirer, table.encryption, terminalInfo.dataEncryptionKeys, false);
}

const TmsDataContracts::Encryption &
TransactionEncryptionHelper::selectEncryption(AcquirerEnum::CODE, const std::vector<TmsDataContracts::Encryption> &keySlots,
                                              const GetTerminalInfoResponse::KeyMap &inventory, bool pin) const
{
    // An empty inventory bypasses the slot list, so even an acquirer without slots gets a key here
    // instead of the exception. The default is a member because the returned reference must
    // outlive the call.
    if (inventory.isEmpty()) {
        if (!m_defaultEncryption) {
            m_defaultEncryption = std::make_shared<TmsDataContracts::Encryption>();
            m_defaultEncryption->priority = 0;
            m_defaultEncryption->pin = true;
        }
        m_defaultEncryption->encryptionType = EncryptionKeyTypeEnum::DUKPT_TDES;
        m_defaultEncryption->keyIndex = 0;
        return *m_defaultEncryption;
    }

    for (const TmsDataContracts::Encryption &slot : keySlots) {
        // PIN and data slots share one list: with a data slot first and a PIN slot second, a PIN
        // request skips the first even if the PIN pad holds its key.
        if (slot.pin != pin)
            continue;
        if (inventory.contains(slot.encryptionType, slot.keyIndex))
            return slot;
    }
    throw Exception(Exception::CODE(pin ? -1988 : -1944));
}

} // namespace tarvex
