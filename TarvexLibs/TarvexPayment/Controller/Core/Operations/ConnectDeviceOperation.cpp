/*
 * Asks the shared factory for a PIN pad over a single transport per call, handing it the stored
 * callbacks, and turns a null result into an exception that tells which transport failed.
 */
#include "TarvexPayment/Controller/Core/Operations/ConnectDeviceOperation.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceFactory.h"

#include "TarvexCommon/Errors/Exception.h"

namespace tarvex {

ConnectDeviceOperation::ConnectDeviceOperation(std::shared_ptr<IPaymentCallbacks> callbacks,
                                               std::shared_ptr<PaymentDeviceFactory> factory)
    : m_callbacks(std::move(callbacks))
    , m_factory(std::move(factory))
{
}

ConnectDeviceOperation::~ConnectDeviceOperation() = default;

bool ConnectDeviceOperation::validateOperation(const LibDataContracts::InitRequest &) const
{
    return true;
}

std::shared_ptr<IPaymentDevice> ConnectDeviceOperation::processOperation(const LibDataContracts::InitRequest &request)
{
    // Bluetooth wins over wired: with two addresses and a port name in the request, only the first
    // address is tried.
    if (!request.pinpadBluetoothAddress.isEmpty()) {
        std::shared_ptr<IPaymentDevice> device = m_factory->createPaymentDevice(
            PinpadConnectionType::BLUETOOTH, m_callbacks, request.pinpadBluetoothAddress.first());
        // Throwing here ends the call, so a failed Bluetooth attempt never falls through to the
        // wired port.
        if (!device)
            throw Exception(Exception::CODE(-1998));
        return device;
    }

    // The emptiness check must come first, since first() needs a non-empty list.
    const QString portName = request.pinpadPortName.isEmpty() ? QString() : request.pinpadPortName.first();
    std::shared_ptr<IPaymentDevice> device =
        m_factory->createPaymentDevice(PinpadConnectionType::WIRED, m_callbacks, portName);
    if (!device)
        throw Exception(Exception::CODE(-1999));
    return device;
}

} // namespace tarvex
