#pragma once

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <optional>

namespace tarvex::test {

// The PIN pad's link to the host, as the PIN pad without the secure channel uses it: typed data
// and menus go to the host's prompts, through the callbacks it was given, and wait there for the
// answer. It sends nothing to a PIN pad.
class HostPromptLink : public IPaymentProtocol
{
public:
    using IPaymentProtocol::IPaymentProtocol;
    QByteArray send(const QByteArray &) override { return {}; }
    void requestAbort() override {}
    DeviceType::CODE deviceType() const override { return DeviceType::Pinpad; }
    std::optional<QString> getClearDataViaCallback(const GetClearDataRequest &request) override
    {
        return m_callbacks->getClearData(request);
    }
    std::optional<int> getMenuSelectionViaCallback(const GetMenuSelectionRequest &request) override
    {
        return m_callbacks->getMenuSelection(request);
    }
    std::optional<int> notifyViaCallback(const QString &, TransactionStatus::CODE, AbecsCommandsEnum::CODE) override
    {
        return std::nullopt;
    }
};

} // namespace tarvex::test
