#pragma once

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentCallbacks;
class IPaymentDevice;
class ITms;
class UnitOfWork;

// The collaborators a host hands to the payment facade. Any of them may be left empty: the
// facade and its operation factory then each make their own default (no device until the PIN
// pad is connected).
struct FacadeParameters
{
    std::shared_ptr<IPaymentDevice> device;
    std::shared_ptr<IPaymentCallbacks> callbacks;
    std::shared_ptr<IGateway> gateway;
    std::shared_ptr<ITms> tms;
    std::shared_ptr<UnitOfWork> unitOfWork;
};

} // namespace tarvex
