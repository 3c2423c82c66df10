#pragma once

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"

namespace tarvex {

// A link whose PIN pad asks the host directly (a terminal's own PIN-pad library): typed
// data, menus, notifications, PIN-entry feedback and LEDs all go to the host callbacks.
// Without a callbacks object every forwarder answers nothing.
class TARVEXPAYMENT_EXPORT BasePosProtocol : public IPaymentProtocol
{
public:
    explicit BasePosProtocol(std::shared_ptr<IPaymentCallbacks> callbacks);
    ~BasePosProtocol() override;

    std::optional<QString> getClearDataViaCallback(const GetClearDataRequest &request) override;
    std::optional<int> getMenuSelectionViaCallback(const GetMenuSelectionRequest &request) override;
    std::optional<int> notifyViaCallback(const QString &text, TransactionStatus::CODE status,
                                         AbecsCommandsEnum::CODE command) override;
    virtual std::optional<int> changePinDataViaCallback(const QString &text, int value);
    virtual std::optional<int> blinkLedsViaCallback(int value);
};

} // namespace tarvex
