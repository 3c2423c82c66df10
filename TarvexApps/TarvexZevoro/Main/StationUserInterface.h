#pragma once

#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include <memory>

namespace tarvex {

class AppsContainer;
class IPaymentCallbacks;
class PaymentFacade;
class PaymentFacadeAdapter;
class PaymentFacadePort;
class PPCompCallbacks;
class ProgramExit;
class ScreenTestDriver;
class UnitOfWork;

namespace zevoro {
class ZevoroView;
}

// The objects of the graphical user interface in the main program's order: the payment prompts,
// the payment facade, the QR-code facade, the device handlers, the application container and the
// user-interface root. Over the real servers and PIN pad, or over their simulators (a simulated
// PIN pad, acquirer gateway, QR-code gateway and terminal-management service); the main program
// and the simulator program both build it here.
class StationUserInterface
{
public:
    StationUserInterface(bool simulated, std::shared_ptr<UnitOfWork> unitOfWork, ProgramExit &programExit);
    ~StationUserInterface();

    StationUserInterface(const StationUserInterface &) = delete;
    StationUserInterface &operator=(const StationUserInterface &) = delete;

    // The payment facade's collaborators: the callbacks and unit of work given, and over the
    // simulators a simulated PIN pad, gateway and TMS, the TMS handing out the public half and the
    // gateway reading card numbers with the private half of the installation's card key for the
    // simulators (see SimulatorCardKey) and keeping its charges in the data folder across
    // restarts; without a unit of work the simulated gateways cannot skip the NSUs the terminal
    // stored. Empty members get the facade's defaults.
    static FacadeParameters paymentParameters(bool simulated, std::shared_ptr<IPaymentCallbacks> callbacks,
                                              std::shared_ptr<UnitOfWork> unitOfWork);
    // The NSU of the newest approved card sale that can still be cancelled (settled by its
    // confirmation, not cancelled); empty when there is none. The simulated cardholder types it when the
    // cancellation asks the transaction number.
    static QString newestCancellableNsu(const UnitOfWork &unitOfWork);
    static QRCodeFacadeParameters qrCodeParameters(bool simulated, std::shared_ptr<IPaymentCallbacks> callbacks,
                                                   std::shared_ptr<IPaymentDevice> device,
                                                   std::shared_ptr<UnitOfWork> unitOfWork);

    PPCompCallbacks &callbacks() { return *m_callbacks; }
    PaymentFacade &paymentFacade() { return *m_paymentFacade; }
    PaymentFacadePort &paymentFacadePort();
    QRCodeFacade &qrCodeFacade() { return *m_qrCodeFacade; }
    std::shared_ptr<AppsContainer> container() const { return m_container; }
    zevoro::ZevoroView &view() { return *m_view; }
    // A point-of-sale file command is between its request and its answer.
    bool fileCommandInProgress() const;
    // Why the start on the screens keeps the terminal from serving, in the request files' words;
    // empty once it is done (see ZevoroController::startNotDoneReason). From any thread (the local
    // API asks it for the requests it refuses with it): when the first administrator password, or
    // the change the service asked for, is what waits, the screens bring its page back if the
    // operator closed it.
    QString startNotDoneReason() const;
    // The program ends: the file exchange takes no request any more and ends its waits for the
    // operator (see ZevoroController::endWaitsForTheStop).
    void endFileExchangeWaits();
    // A short text for the operator on the screens (see ZevoroView::showNotice).
    void showNotice(const QString &text);

    // Releases the objects in the reverse order of their making; the destructor does it too.
    void release();

private:
    std::shared_ptr<PPCompCallbacks> m_callbacks;
    std::unique_ptr<PaymentFacade> m_paymentFacade;
    std::unique_ptr<PaymentFacadeAdapter> m_adapter;
    std::unique_ptr<QRCodeFacade> m_qrCodeFacade;
    std::shared_ptr<AppsContainer> m_container;
    std::unique_ptr<zevoro::ZevoroView> m_view;
    std::unique_ptr<ScreenTestDriver> m_screenTestDriver;
};

} // namespace tarvex
