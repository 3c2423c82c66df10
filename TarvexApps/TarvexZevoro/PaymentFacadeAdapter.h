#pragma once

#include "TarvexZevoro/PaymentFacadePort.h"

namespace tarvex {

class PaymentFacade;

// The payment library's facade behind the user interface's port. Its signals are passed on on
// the thread that emits them, as the facade's own.
class TARVEXZEVORO_EXPORT PaymentFacadeAdapter : public PaymentFacadePort
{
    Q_OBJECT

public:
    explicit PaymentFacadeAdapter(PaymentFacade &facade);
    ~PaymentFacadeAdapter() override;

    PaymentFacade &facade() const { return m_facade; }

    std::shared_ptr<UnitOfWork> getUnitOfWork() const override;
    std::shared_ptr<ITms> getTms() const override;
    std::shared_ptr<IPaymentDevice> getDevice() const override;
    std::shared_ptr<InitOperationResponse> getInitOperationResponse() const override;
    bool isDeviceConnected() const override;
    bool paymentInProgress() const override;
    LibDataContracts::InitResponse init(const LibDataContracts::InitRequest &request) override;
    void connectDevice(const LibDataContracts::InitRequest &request) override;
    std::shared_ptr<IGateway> getGateway() const override;

private:
    PaymentFacade &m_facade;
};

} // namespace tarvex
