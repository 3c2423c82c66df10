#pragma once

#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperationResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/CheckEventEventCode.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class ITms;
class UnitOfWork;

// What the user interface uses of the payment library's facade: its collaborators, the stored
// result of the last initialisation, the transactions, the PIN-pad services, the reports and the
// signals the screens follow. The user-interface objects (screens, file exchange, local API) hold
// this port instead of the facade itself, so that the program hands them the facade through
// `PaymentFacadeAdapter` and the tests hand them a fake whose answers, threads and timings they
// control.
//
// The signals keep the facade's meaning: emitted on the thread that ran the operation.
class TARVEXZEVORO_EXPORT PaymentFacadePort : public QObject
{
    Q_OBJECT

public:
    explicit PaymentFacadePort(QObject *parent = nullptr);
    ~PaymentFacadePort() override;

    // ---- Collaborators and state (never throw) ----
    virtual std::shared_ptr<UnitOfWork> getUnitOfWork() const = 0;
    virtual std::shared_ptr<ITms> getTms() const = 0;
    virtual std::shared_ptr<IGateway> getGateway() const = 0;
    // Empty before the PIN pad is connected.
    virtual std::shared_ptr<IPaymentDevice> getDevice() const = 0;
    // Empty before the first successful initialisation.
    virtual std::shared_ptr<InitOperationResponse> getInitOperationResponse() const = 0;
    virtual std::shared_ptr<LibDataContracts::InitResponse> getInitResponse() const = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isDeviceConnected() const = 0;
    // True while a payment, a cancellation or a PIN-pad service runs, or a front end holds the
    // gate for one it has accepted (from any thread).
    virtual bool paymentInProgress() const = 0;
    // The gate's ticket for an operation a front end accepts now, kept until it has answered;
    // null while another operation holds the gate (the front end refuses with -1994). The
    // facade's calls made on a thread inside the ticket's OperationGate::Scope pass the gate.
    // The port's own gate serves a port without a facade behind it.
    virtual OperationGate::TicketPtr beginOperation();
    // The port's own gate is held.
    bool ownGateBusy() const { return m_ownGate.busy(); }

    // ---- Initialisation and PIN pad ----
    // Activates or initialises the library; never throws, failures are the answer's errors.
    virtual LibDataContracts::InitResponse init(const LibDataContracts::InitRequest &request) = 0;
    // Connects the PIN pad; throws what the connection throws.
    virtual void connectDevice(const LibDataContracts::InitRequest &request) = 0;
    // The PIN-pad services throw what the PIN pad throws (Exception -1000 without a device).
    virtual CheckEventEventCode::CODE checkEvent(const LibDataContracts::CheckEventRequest &request) = 0;
    virtual void display(const QString &text) const = 0;
    virtual void removeCard(const QString &prompt) const = 0;
    virtual QString getClearData(GetClearDataMessageIndex::CODE prompt, std::optional<quint8> minLength,
                                 std::optional<quint8> maxLength) const = 0;
    virtual int getMenuSelection(const QString &title, const QStringList &options, quint8 timeout) const = 0;

    // ---- Transactions (never throw: failures are errors in the answer) ----
    virtual LibDataContracts::PayResponse pay(const LibDataContracts::PayRequest &request) = 0;
    virtual LibDataContracts::CancelResponse cancel(const LibDataContracts::CancelRequest &request) = 0;
    virtual LibDataContracts::ConfirmResponse confirm(const QString &nsu) = 0;
    // From another thread while a payment runs: true when none runs or it stopped.
    virtual bool abortPay() const = 0;
    virtual void abortDeviceOperation() const = 0;

    // ---- Reports, lookup, closing, tables (never throw) ----
    virtual std::optional<Entities::Transaction> getChargeByNsu(const QString &nsu) const = 0;
    virtual LibDataContracts::ReportResponse
    getChargesPaginated(unsigned page, unsigned pageSize, std::optional<ChargeStatus::CODE> chargeStatus,
                        std::optional<OperationStatus::CODE> operationStatus) const = 0;
    virtual LibDataContracts::ReportResponse getChargesByDateInterval(const QDateTime &from, const QDateTime &to,
                                                                      const QSet<ChargeStatus::CODE> &chargeStates) const = 0;
    virtual LibDataContracts::ReportResponse closing() = 0;
    virtual void setMerchantData(LibDataContracts::ReportResponse &report) const = 0;
    virtual void updateEmvTables() = 0;

signals:
    void paymentStatusChanged(int status, QString operatorMessage);
    void paymentApprovalStatusChanged(bool approved);
    void paymentFinished();
    void cancelationStatusChanged(int status);
    void initOperationResponseChanged();
    void deviceConnected();
    void deviceDisconnected();
    // The stored transactions may have changed: a payment, cancellation or confirmation ended,
    // or the settlement worker wrote or removed rows (emitted on the thread that changed them).
    void pendingTransactionsChanged();

private:
    OperationGate m_ownGate;
};

} // namespace tarvex
