/*
 * Supplies defaults for two optional operations: a reconnection procedure is ignored, and the
 * transport is a null pointer.
 */
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"

namespace tarvex {

IPaymentDevice::~IPaymentDevice() = default;

void IPaymentDevice::setReconnectionProcedure(const std::function<void(IPaymentDevice &)> &)
{
}

std::shared_ptr<IPinpadDevice> IPaymentDevice::getPinpadDevice()
{
    return {};
}

} // namespace tarvex
