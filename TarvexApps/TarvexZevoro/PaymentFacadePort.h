#pragma once

#include "TarvexPayment/Controller/Core/Operations/InitOperationResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class ITms;
class UnitOfWork;

// What the user interface uses of the payment library's facade: its collaborators, the stored
// result of the last initialisation, the two long operations the activation screens start, and
// the three signals the screens follow. The user-interface objects hold this port instead of the
// facade itself, so that the program hands them the facade through `PaymentFacadeAdapter` and
// the tests hand them a fake whose answers, threads and timings they control.
//
// The signals keep the facade's meaning: emitted on the thread that ran the operation.
class TARVEXZEVORO_EXPORT PaymentFacadePort : public QObject
{
    Q_OBJECT

public:
    explicit PaymentFacadePort(QObject *parent = nullptr);
    ~PaymentFacadePort() override;

    virtual std::shared_ptr<UnitOfWork> getUnitOfWork() const = 0;
    virtual std::shared_ptr<ITms> getTms() const = 0;
    // Empty before the PIN pad is connected.
    virtual std::shared_ptr<IPaymentDevice> getDevice() const = 0;
    // Empty before the first successful initialisation.
    virtual std::shared_ptr<InitOperationResponse> getInitOperationResponse() const = 0;
    virtual bool isDeviceConnected() const = 0;
    // True while a sale runs (from any thread).
    virtual bool paymentInProgress() const = 0;

    // Activates or initialises the library; never throws, failures are the answer's errors.
    virtual LibDataContracts::InitResponse init(const LibDataContracts::InitRequest &request) = 0;
    // Connects the PIN pad; throws what the connection throws.
    virtual void connectDevice(const LibDataContracts::InitRequest &request) = 0;

    // The acquirer gateway's client (the system information's link check).
    virtual std::shared_ptr<IGateway> getGateway() const = 0;

signals:
    void initOperationResponseChanged();
    void deviceConnected();
    void deviceDisconnected();
};

} // namespace tarvex
