/*
 * Holds what links share: the host callbacks, the session key and defaults for links without a
 * device of their own. A non-empty key alone marks the channel as encrypted.
 */
#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"

#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

namespace tarvex {

IPaymentProtocol::IPaymentProtocol(std::shared_ptr<IPaymentCallbacks> callbacks)
    : m_callbacks(std::move(callbacks))
{
}

IPaymentProtocol::~IPaymentProtocol()
{
    // The key never outlives the link in memory.
    m_sessionKey.fill('\0');
}

bool IPaymentProtocol::reconnect() const
{
    return true;
}

void IPaymentProtocol::setEncryptionKey(const QByteArray &key)
{
    m_sessionKey.fill('\0');
    m_sessionKey = key;
}

bool IPaymentProtocol::isSecureCommunicationActive() const
{
    return !m_sessionKey.isEmpty();
}

// Null unless a link overrides it, so callers must check the result.
std::shared_ptr<IPinpadDevice> IPaymentProtocol::getPinpadDevice()
{
    return {};
}

} // namespace tarvex
