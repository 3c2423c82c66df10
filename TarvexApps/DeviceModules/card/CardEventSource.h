#pragma once

#include "DeviceModules/devicemodules_export.h"

#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"

#include <QString>

#include <memory>

namespace tarvex {

class PaymentFacade;

// What the card provider uses of the payment facade: the card wait, its abort and the
// remove-card prompt. The program passes the facade itself; tests script the PIN pad's side.
class DEVICEMODULES_EXPORT CardEventSource
{
public:
    virtual ~CardEventSource() = default;
    virtual CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request) = 0;
    virtual void abortDeviceOperation() = 0;
    virtual void removeCard(const QString &prompt) = 0;

    // The facade's own operations; the facade must outlive the source.
    static std::shared_ptr<CardEventSource> of(PaymentFacade &facade);
};

} // namespace tarvex
