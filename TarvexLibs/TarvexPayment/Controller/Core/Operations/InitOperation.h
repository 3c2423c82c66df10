#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseOperation.h"
#include "TarvexPayment/Controller/Core/Operations/InitOperationResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPaymentDevice;
class ITms;
class UnitOfWork;

// The payment library's initialisation: makes sure the terminal is activated with the
// terminal-management service for the merchant whose activation code the host gives (a first
// activation by code or SMS code, a refresh of the merchant, or a switch to another merchant),
// keeps the merchant's answer so that a later start can go on without the service, and then
// finishes: PIN-pad reconnection procedure, EMV tables, purge of old transactions, PIN-pad texts
// and the stored terminal information.
//
// One object serves one initialisation, on the caller's thread; no lock is taken. The TMS client,
// the unit of work and the device must outlive it.
class TARVEXPAYMENT_EXPORT InitOperation : public BaseOperation<LibDataContracts::InitRequest, InitOperationResponse>
{
public:
    InitOperation(ITms &tms, UnitOfWork &unitOfWork, std::shared_ptr<IPaymentDevice> device);
    ~InitOperation() override;

    // Every failure leaves as an Exception with the code's own PIN-pad text; the PIN pad is back
    // on its idle screen.
    InitOperationResponse processOperation(const LibDataContracts::InitRequest &request) override;
    // True, or throws Exception -1968 naming the first empty field of the partner application's
    // identity or the activation code.
    bool validateOperation(const LibDataContracts::InitRequest &request) const override;

    // The answer that carries the merchant the terminal works for: the service's, else the one
    // stored at the last activation.
    virtual TmsDataContracts::ActivationResponse activate(const LibDataContracts::InitRequest &request);
    virtual void finishActivation(InitOperationResponse &response, const LibDataContracts::InitRequest &request,
                                  const TmsDataContracts::Merchant &merchant);
    // Throws Exception -2003 when the service says the stored checkout was deactivated on request.
    virtual void checkActivation();

    // Wipes the merchant's local state: database (unsettled transactions stay), the merchant's
    // images and the application settings.
    static void deactivate(UnitOfWork &unitOfWork);

    // The PIN pad's idle and status texts from the init request; the merchant's name is the idle
    // text when the request has none.
    static void setDisplayMessages(const LibDataContracts::InitRequest &request,
                                   const TmsDataContracts::Merchant &merchant);
    // Fetches the merchant's changed logos (with a client), keeps them in the customisation folder
    // and makes the PIN pad hold the images in use. Throws Exception -1948 when the service
    // reports errors and no image is at hand.
    static void setDisplayMedia(IPaymentDevice &device, ITms *tms);
    // Writes the Base64 content into the folder under the safe base name of `fileName`; an empty
    // QFileInfo when the name gives no safe name or the file cannot be written.
    static QFileInfo persistBase64File(const QDir &folder, const QString &fileName, const QString &content);

    // What the device runs after it had to reconnect: another PIN pad than the one of
    // `knownSerialNumber` gets the identity headers and the stored EMV tables.
    static std::function<void(IPaymentDevice &)> reconnectionProcedure(const QString &knownSerialNumber);

protected:
    // The computer's identifier for the activation body; empty when the system gives none.
    virtual QString machineUniqueId() const;

private:
    // Refuses to leave a merchant whose charges are not settled: Exception -1968.
    void refuseSwitchWithUnsettledTransactions(const LibDataContracts::InitRequest &request) const;

    ITms &m_tms;
    UnitOfWork &m_unitOfWork;
    std::shared_ptr<IPaymentDevice> m_device;
    bool newActivation = false;
};

} // namespace tarvex
