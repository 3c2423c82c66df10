/*
 * Passes what the PIN pad asks of the host on to the callbacks object held by the base class. Each
 * request takes the same path: copy the shared pointer, return an empty optional if it is null,
 * otherwise call the host and return its answer. The methods block for as long as the host takes,
 * and keep no state of their own.
 */
#include "TarvexPayment/Controller/Communication/BasePosProtocol.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

namespace tarvex {

BasePosProtocol::BasePosProtocol(std::shared_ptr<IPaymentCallbacks> callbacks)
    : IPaymentProtocol(std::move(callbacks))
{
}

BasePosProtocol::~BasePosProtocol() = default;

// Each forwarder holds its own reference to the callbacks object for the length of the call.

std::optional<QString> BasePosProtocol::getClearDataViaCallback(const GetClearDataRequest &request)
{
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    // An empty optional says there was no host to ask, which a caller can tell from an empty text.
    if (!callbacks)
        return std::nullopt;
    return callbacks->getClearData(request);
}

std::optional<int> BasePosProtocol::getMenuSelectionViaCallback(const GetMenuSelectionRequest &request)
{
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    if (!callbacks)
        return std::nullopt;
    return callbacks->getMenuSelection(request);
}

// AbecsPosProtocol turns a missing answer into 0 before handing it to the library.
std::optional<int> BasePosProtocol::notifyViaCallback(const QString &text, TransactionStatus::CODE status,
                                                      AbecsCommandsEnum::CODE command)
{
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    if (!callbacks)
        return std::nullopt;
    return callbacks->notify(text, status, command);
}

std::optional<int> BasePosProtocol::changePinDataViaCallback(const QString &text, int value)
{
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    if (!callbacks)
        return std::nullopt;
    return callbacks->pinData(text, value);
}

std::optional<int> BasePosProtocol::blinkLedsViaCallback(int value)
{
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    if (!callbacks)
        return std::nullopt;
    return callbacks->blinkLeds(value);
}

} // namespace tarvex
