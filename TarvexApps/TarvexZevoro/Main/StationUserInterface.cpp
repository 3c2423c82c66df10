#include "TarvexZevoro/Main/StationUserInterface.h"

#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/Main/ScreenTestDriver.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"

#include "TarvexLog/Controller/Logger.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexTms/TmsSimulator.h"

namespace tarvex {

FacadeParameters StationUserInterface::paymentParameters(bool simulated, std::shared_ptr<IPaymentCallbacks> callbacks,
                                                         std::shared_ptr<UnitOfWork> unitOfWork)
{
    FacadeParameters parameters;
    parameters.callbacks = callbacks;
    parameters.unitOfWork = std::move(unitOfWork);
    if (simulated) {
        // The simulated PIN pad holds the test cards and the gateway keeps each charge, so that
        // the screens, the point-of-sale files and the local API sell, confirm and undo.
        auto device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
        device->useTestCards();
        // Test only: holds the simulated card read until a file appears (see setCardReadHold).
        device->setCardReadHold(qEnvironmentVariable("TARVEX_TEST_CARD_READ_HOLD"));
        parameters.device = std::move(device);
        parameters.gateway = std::make_shared<StatefulGatewaySimulator>();
        parameters.tms = std::make_shared<TmsSimulator>();
    }
    return parameters;
}

QRCodeFacadeParameters StationUserInterface::qrCodeParameters(bool simulated, std::shared_ptr<IPaymentCallbacks> callbacks,
                                                              std::shared_ptr<IPaymentDevice> device,
                                                              std::shared_ptr<UnitOfWork> unitOfWork)
{
    QRCodeFacadeParameters parameters;
    parameters.callbacks = std::move(callbacks);
    parameters.unitOfWork = std::move(unitOfWork);
    if (simulated) {
        parameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
        parameters.device = std::move(device);
    }
    return parameters;
}

StationUserInterface::StationUserInterface(bool simulated, std::shared_ptr<UnitOfWork> unitOfWork,
                                           ProgramExit &programExit)
{
    m_callbacks = std::make_shared<PPCompCallbacks>();
    const FacadeParameters parameters = paymentParameters(simulated, m_callbacks, unitOfWork);
    m_paymentFacade = std::make_unique<PaymentFacade>(parameters);
    m_adapter = std::make_unique<PaymentFacadeAdapter>(*m_paymentFacade);
    m_qrCodeFacade = std::make_unique<QRCodeFacade>(qrCodeParameters(simulated, m_callbacks, parameters.device, unitOfWork));

    // Both run on the thread that connected or lost the PIN pad.
    QObject::connect(m_adapter.get(), &PaymentFacadePort::deviceConnected, m_adapter.get(),
                     DeviceConnectedHandler{*m_adapter, *m_qrCodeFacade}, Qt::DirectConnection);
    QObject::connect(m_adapter.get(), &PaymentFacadePort::deviceDisconnected, m_adapter.get(),
                     DeviceDisconnectedHandler{*m_adapter, *unitOfWork, [] { Logger::instance().configure(); }},
                     Qt::DirectConnection);

    m_container = std::make_shared<AppsContainer>(*m_adapter, *m_qrCodeFacade);
    m_view = std::make_unique<zevoro::ZevoroView>(*m_adapter, *m_callbacks, *m_container, programExit);
    // Test only, over the simulators only: a child-process test sees and answers the screens.
    const QString screenTestFolder = qEnvironmentVariable("TARVEX_TEST_SCREENS");
    if (simulated && !screenTestFolder.isEmpty())
        m_screenTestDriver = std::make_unique<ScreenTestDriver>(m_view->engine(), screenTestFolder);
}

StationUserInterface::~StationUserInterface()
{
    release();
}

PaymentFacadePort &StationUserInterface::paymentFacadePort()
{
    return *m_adapter;
}

void StationUserInterface::release()
{
    m_screenTestDriver.reset();
    m_view.reset();
    m_container.reset();
    if (m_adapter)
        m_adapter->disconnect();
    m_qrCodeFacade.reset();
    m_adapter.reset();
    m_paymentFacade.reset();
    m_callbacks.reset();
}

bool StationUserInterface::fileCommandInProgress() const
{
    return m_view && m_view->controller().commandInProgress();
}

} // namespace tarvex
