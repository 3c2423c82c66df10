#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentDevice;
class PaymentDeviceFactory;

// Turns the PIN-pad address of the host's init request into a connected payment device: the
// first Bluetooth address when there is one, else the first port name (an empty name lets the
// factory scan every known port).
class TARVEXPAYMENT_EXPORT ConnectDeviceOperation
    : public BaseOperation<LibDataContracts::InitRequest, std::shared_ptr<IPaymentDevice>>
{
public:
    ConnectDeviceOperation(std::shared_ptr<IPaymentCallbacks> callbacks, std::shared_ptr<PaymentDeviceFactory> factory);
    ~ConnectDeviceOperation() override;

    // Never null: throws Exception -1998 (Bluetooth) or -1999 (wired) when no device is made;
    // what the factory throws passes through.
    std::shared_ptr<IPaymentDevice> processOperation(const LibDataContracts::InitRequest &request) override;
    // The request's own checks belong to the init operation: every request is accepted here.
    bool validateOperation(const LibDataContracts::InitRequest &request) const override;

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<PaymentDeviceFactory> m_factory;
};

} // namespace tarvex
