/*
 * Holds the PIN-pad device for the issuer-specific classes and passes their prompts on to the
 * shared prompt functions. A derived class calls the helpers from its process method and need not
 * know those functions or their request type.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/BaseGetAutomobileData.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"

namespace tarvex {

// The device is shared, so it lives at least as long as this object. It must not be null, because
// the prompt helpers dereference it without a check.
BaseGetAutomobileData::BaseGetAutomobileData(std::shared_ptr<IPaymentDevice> device) : m_device(std::move(device)) {}

BaseGetAutomobileData::~BaseGetAutomobileData() = default;

std::shared_ptr<IPaymentDevice> BaseGetAutomobileData::getDevice() const
{
    return m_device;
}

QString BaseGetAutomobileData::getTextualClearData(GetClearDataMessageIndex::CODE index, std::optional<quint8> minSize,
                                                   std::optional<quint8> maxSize, std::optional<quint8> timeout,
                                                   std::optional<bool> alphaNumEnabled, const QString &description,
                                                   const QString &title) const
{
    // The limits and the timeout have the same type, so a mix-up would still compile; they are
    // assigned by name here.
    SharedOperationFunctions::getTextualClearDataRequest request;
    request.messageIndex = index;
    request.minSize = minSize;
    request.maxSize = maxSize;
    request.timeout = timeout;
    request.alphaNumEnabled = alphaNumEnabled;
    request.description = description;
    request.title = title;
    return SharedOperationFunctions::getTextualClearData(*m_device, request);
}

std::optional<quint64> BaseGetAutomobileData::getNaturalClearData(GetClearDataMessageIndex::CODE index,
                                                                  std::optional<quint8> minSize,
                                                                  std::optional<quint8> maxSize,
                                                                  std::optional<quint8> timeout,
                                                                  const QString &description, const QString &title) const
{
    // An empty optional from the shared prompt is handed back as it is, and the caller decides
    // what it means.
    return SharedOperationFunctions::getNaturalClearData(*m_device, index, minSize, maxSize, timeout, description,
                                                         title);
}

int BaseGetAutomobileData::getMenuSelection(const QString &title, const QStringList &options,
                                            std::optional<quint8> timeout, bool forceCallback) const
{
    // The number comes back unchanged; AleloGetAutomobileData counts it from 1, so shifting it
    // here would select the wrong entry there.
    return SharedOperationFunctions::getMenuSelection(*m_device, title, options, timeout, forceCallback);
}

} // namespace tarvex
