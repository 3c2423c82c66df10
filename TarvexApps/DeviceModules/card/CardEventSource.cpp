/*
 * Adapts the payment facade to the narrow interface the card provider waits on. Each call goes
 * straight through on the caller's thread, and exceptions pass unchanged.
 */
#include "DeviceModules/card/CardEventSource.h"

#include "TarvexPayment/Controller/Core/PaymentFacade.h"

namespace tarvex {

namespace {

class FacadeCardEvents : public CardEventSource
{
public:
    explicit FacadeCardEvents(PaymentFacade &facade) : m_facade(facade) {}
    CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request) override
    {
        return m_facade.checkEvent(request);
    }
    void abortDeviceOperation() override { m_facade.abortDeviceOperation(); }
    void removeCard(const QString &prompt) override { m_facade.removeCard(prompt); }

private:
    // Borrowed, not owned: sharing the adapter does not keep the facade alive.
    PaymentFacade &m_facade;
};

} // namespace

std::shared_ptr<CardEventSource> CardEventSource::of(PaymentFacade &facade)
{
    return std::make_shared<FacadeCardEvents>(facade);
}

} // namespace tarvex
