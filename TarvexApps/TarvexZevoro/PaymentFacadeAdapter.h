/*
 * Declares the pass-through that lets code written against the port work with the real facade.
 * Callers hold it as a PaymentFacadePort, their virtual calls end in the facade of the same name,
 * and the facade's signals reach them as the port's signals. The class adds no state beyond its
 * reference to the facade.
 */
#pragma once

#include "TarvexZevoro/PaymentFacadePort.h"

namespace tarvex {

// Declared only, which is enough for a reference; the .cpp includes the full type for the calls
// and connections.
class PaymentFacade;

// The payment library's facade behind the user interface's port. Its signals are passed on on
// the thread that emits them, as the facade's own.
class TARVEXZEVORO_EXPORT PaymentFacadeAdapter : public PaymentFacadePort
{
    Q_OBJECT

public:
    explicit PaymentFacadeAdapter(PaymentFacade &facade);
    ~PaymentFacadeAdapter() override;

    // Leads past the port to the facade itself. It returns a non-const reference even from a const
    // adapter.
    PaymentFacade &facade() const { return m_facade; }

    // The overrides below, except beginOperation, fill in pure virtual methods. A pure method
    // added to the port needs an override here too, or the adapter becomes abstract and can no
    // longer be created.
    std::shared_ptr<UnitOfWork> getUnitOfWork() const override;
    std::shared_ptr<ITms> getTms() const override;
    std::shared_ptr<IGateway> getGateway() const override;
    std::shared_ptr<IPaymentDevice> getDevice() const override;
    std::shared_ptr<InitOperationResponse> getInitOperationResponse() const override;
    std::shared_ptr<LibDataContracts::InitResponse> getInitResponse() const override;
    bool isInitialized() const override;
    bool isDeviceConnected() const override;
    bool paymentInProgress() const override;
    // The port has a body for this one, so without the override the adapter would still compile
    // but hand out tickets of the port's gate instead of the facade's.
    OperationGate::TicketPtr beginOperation() override;

    LibDataContracts::InitResponse init(const LibDataContracts::InitRequest &request) override;
    void connectDevice(const LibDataContracts::InitRequest &request) override;
    CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request) override;
    void display(const QString &text) const override;
    void removeCard(const QString &prompt) const override;
    QString getClearData(GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                         std::optional<quint8> maxLength) const override;
    int getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const override;

    LibDataContracts::PayResponse pay(const LibDataContracts::PayRequest &request) override;
    LibDataContracts::CancelResponse cancel(const LibDataContracts::CancelRequest &request) override;
    LibDataContracts::ConfirmResponse confirm(const QString &nsu) override;
    bool abortPay() const override;
    void abortDeviceOperation() const override;

    std::optional<Entities::Transaction> getChargeByNsu(const QString &nsu) const override;
    LibDataContracts::ReportResponse getChargesPaginated(unsigned page, unsigned pageSize,
                                                         std::optional<ChargeStatus::CODE> chargeStatus,
                                                         std::optional<OperationStatus::CODE> operationStatus) const override;
    LibDataContracts::ReportResponse getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                                              const QSet<ChargeStatus::CODE> &chargeStates) const override;
    LibDataContracts::ReportResponse closing() override;
    void setMerchantData(LibDataContracts::ReportResponse &report) const override;
    void updateEmvTables() override;

private:
    // Not owned: the facade must outlive the adapter.
    PaymentFacade &m_facade;
};

} // namespace tarvex
