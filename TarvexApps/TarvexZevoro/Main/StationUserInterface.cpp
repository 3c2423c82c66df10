#include "TarvexZevoro/Main/StationUserInterface.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/Main/ScreenTestDriver.h"
#include "TarvexZevoro/Main/SimulatorCardKey.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/Gateway/StatefulQRCodeGatewaySimulator.h"
#include "TarvexTms/TmsSimulator.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace tarvex {

namespace {

// Whether the terminal's database holds a row with the NSU. The simulated gateways count their
// NSUs from the clock, so a run that made more than one charge a second would hand its NSUs out
// again after a restart; an NSU that cannot be looked up is taken as free (the card gateway's
// simulator also skips the NSUs of every charge it keeps).
std::function<bool(const QString &)> storedNsuCheck(const std::shared_ptr<UnitOfWork> &unitOfWork)
{
    if (!unitOfWork)
        return {};
    std::weak_ptr<UnitOfWork> stored = unitOfWork;
    return [stored](const QString &nsu) {
        const std::shared_ptr<UnitOfWork> unitOfWork = stored.lock();
        const std::shared_ptr<TransactionRepository> transactions = unitOfWork ? unitOfWork->Transactions() : nullptr;
        return transactions && transactions->getByChargeNSU(nsu).has_value();
    };
}

// Waits for the file in an event loop of the calling thread, which goes on serving meanwhile.
void holdUntilFileExists(const QString &path)
{
    qWarning().noquote() << "Test only: the test sale's undo waits for" << path;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &path] {
        if (QFile::exists(path))
            loop.quit();
    });
    poll.start(20);
    if (!QFile::exists(path))
        loop.exec();
    qWarning() << "Test only: the test sale's undo goes on";
}

} // namespace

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
        // Test only: the PIN pad's menus go to the program's callbacks (without screens, the
        // prompt relay of the local API) in place of the simulated cardholder.
        device->setMenusAskedOfHost(qEnvironmentVariableIsSet("TARVEX_TEST_MENUS_TO_HOST"));
        // Test only: the test card is a chip card that refuses at its end while a file exists (see
        // setChipCardRefusal).
        device->setChipCardRefusal(qEnvironmentVariable("TARVEX_TEST_CHIP_CARD_REFUSAL"));
        // The cancellation asks its transaction number on the PIN pad: the cardholder at the
        // counter gives the newest sale that can still be cancelled.
        if (parameters.unitOfWork) {
            std::weak_ptr<UnitOfWork> stored = parameters.unitOfWork;
            device->setTransactionNumberLookup([stored] {
                const std::shared_ptr<UnitOfWork> unitOfWork = stored.lock();
                return unitOfWork ? newestCancellableNsu(*unitOfWork) : QString();
            });
        }
        parameters.device = std::move(device);
        auto gateway = std::make_shared<StatefulGatewaySimulator>();
        // A gateway remembers its charges across the terminal's restarts.
        gateway->keepChargesIn(QDir(AppSettings::getProgramDataPath())
                                   .filePath(QLatin1String(StatefulGatewaySimulator::kChargesFileName)));
        gateway->setStoredNsuCheck(storedNsuCheck(parameters.unitOfWork));
        // Test only: holds the answer of a cancellation made until a file appears (see
        // setCancelationAnswerHold).
        gateway->setCancelationAnswerHold(qEnvironmentVariable("TARVEX_TEST_CANCELATION_ANSWER_HOLD"));
        // Test only: the same for a sale approved (see setSaleAnswerHold).
        gateway->setSaleAnswerHold(qEnvironmentVariable("TARVEX_TEST_SALE_ANSWER_HOLD"));
        // Test only: the same for a capture or an increment made (see setCaptureAndIncrementAnswerHold).
        gateway->setCaptureAndIncrementAnswerHold(qEnvironmentVariable("TARVEX_TEST_CAPTURE_INCREMENT_ANSWER_HOLD"));
        // Test only: the same for a reversal made (see setReversalAnswerHold).
        gateway->setReversalAnswerHold(qEnvironmentVariable("TARVEX_TEST_REVERSAL_ANSWER_HOLD"));
        // Test only: the gateway refuses captures and increments ("ended": the pre-authorisation
        // ended there; "declined": the issuer declines increments; "ended-without-words": as "ended",
        // answered without any error; "ended-answer-lost": as "ended", its answer lost on its way;
        // see setCaptureAndIncrementRefusal).
        gateway->setCaptureAndIncrementRefusal(StatefulGatewaySimulator::captureAndIncrementRefusalNamed(
            qEnvironmentVariable("TARVEX_TEST_CAPTURE_INCREMENT_REFUSAL")));
        auto tms = std::make_shared<TmsSimulator>();
        // The terminal encrypts the card number under the key the terminal-management simulator
        // hands out; the simulated gateway reads it with the private half (the screens tell a card
        // charge from a QR-code charge by it). The pair belongs to this installation and outlives
        // the run, as the key in an activated terminal's stored tables does.
        const std::optional<RsaKeyPair> cardKey = SimulatorCardKey::loadOrCreate(AppSettings::getProgramDataPath());
        if (cardKey) {
            gateway->setCardDecryptionKey(QByteArray::fromStdString(cardKey->privatePem()));
            tms->setCardEncryptionKey(QString::fromStdString(cardKey->publicPem()));
        }
        parameters.gateway = std::move(gateway);
        parameters.tms = std::move(tms);
    }
    return parameters;
}

QString StationUserInterface::newestCancellableNsu(const UnitOfWork &unitOfWork)
{
    const std::shared_ptr<TransactionRepository> transactions = unitOfWork.Transactions();
    if (!transactions)
        return {};
    constexpr quint32 kPageSize = 20;
    // Settled rows, newest first, a page at a time.
    for (quint32 page = 1;; ++page) {
        const std::vector<Entities::Transaction> rows =
            transactions->getPaginated(page, kPageSize, std::nullopt, OperationStatus::PROCESSED);
        for (const Entities::Transaction &row : rows) {
            if (row.getchargeStatus() == ChargeStatus::AUTHORIZED && !row.getisCanceled()
                && row.getentryMode() != EntryType::QR_CODE && !row.getchargeNsu().isEmpty())
                return row.getchargeNsu();
        }
        if (rows.size() < kPageSize)
            return {};
    }
}

QRCodeFacadeParameters StationUserInterface::qrCodeParameters(bool simulated, std::shared_ptr<IPaymentCallbacks> callbacks,
                                                              std::shared_ptr<IPaymentDevice> device,
                                                              std::shared_ptr<UnitOfWork> unitOfWork)
{
    QRCodeFacadeParameters parameters;
    parameters.callbacks = std::move(callbacks);
    parameters.unitOfWork = std::move(unitOfWork);
    if (simulated) {
        // The QR-code sale shows its QR code and waits for the customer, as over the real
        // gateway; nobody pays it, so it ends by its abort or its expiry.
        auto gateway = std::make_shared<StatefulQRCodeGatewaySimulator>();
        gateway->setStoredNsuCheck(storedNsuCheck(parameters.unitOfWork));
        parameters.gateway = std::move(gateway);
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
    // A QR-code sale's cancellation cut off before its outcome was stored is settled through the
    // QR-code gateway, by the start's settlement pass and every later one; a cancellation that
    // left its sale to them starts a pass.
    m_paymentFacade->setQRCodeSettlement(m_qrCodeFacade->cancelationSettlement());
    m_qrCodeFacade->setAfterCancelation([facade = m_paymentFacade.get()] {
        if (const std::shared_ptr<PendingTransactionsWorker> worker = facade->pendingTransactionsWorker())
            worker->start();
    });

    // Both run on the thread that connected or lost the PIN pad.
    QObject::connect(m_adapter.get(), &PaymentFacadePort::deviceConnected, m_adapter.get(),
                     DeviceConnectedHandler{*m_adapter, *m_qrCodeFacade}, Qt::DirectConnection);
    QObject::connect(m_adapter.get(), &PaymentFacadePort::deviceDisconnected, m_adapter.get(),
                     DeviceDisconnectedHandler{*m_adapter, *unitOfWork, [] { Logger::instance().configure(); }},
                     Qt::DirectConnection);

    m_container = std::make_shared<AppsContainer>(*m_adapter, *m_qrCodeFacade, m_callbacks.get());
    // Test only, over the simulators only: holds the moment between the activation's test sale and
    // its undo until a file appears, the screens and the front ends served meanwhile.
    const QString undoHold = qEnvironmentVariable("TARVEX_TEST_TEST_SALE_UNDO_HOLD");
    if (simulated && !undoHold.isEmpty())
        m_container->cancelationApp->setTestUndoSeam([undoHold] { holdUntilFileExists(undoHold); });
    // Test only, as above: holds the undo before it has started (before it holds the sale).
    const QString undoStartHold = qEnvironmentVariable("TARVEX_TEST_TEST_SALE_UNDO_START_HOLD");
    if (simulated && !undoStartHold.isEmpty())
        m_container->cancelationApp->setTestUndoStartSeam([undoStartHold] { holdUntilFileExists(undoStartHold); });
    m_view = std::make_unique<zevoro::ZevoroView>(*m_adapter, *m_callbacks, *m_container, programExit);
    // Test only, over the simulators only: a child-process test sees and answers the screens.
    const QString screenTestFolder = qEnvironmentVariable("TARVEX_TEST_SCREENS");
    if (simulated && !screenTestFolder.isEmpty())
        m_screenTestDriver = std::make_unique<ScreenTestDriver>(m_view->engine(), screenTestFolder, m_view->trayMenu());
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

QString StationUserInterface::startNotDoneReason() const
{
    if (!m_view)
        return {};
    zevoro::ZevoroController *controller = &m_view->controller();
    const QString reason = controller->startNotDoneReason();
    // The screens' part is done on their thread.
    if (!reason.isEmpty())
        QMetaObject::invokeMethod(controller, [controller] { controller->leadToThePasswordPage(); }, Qt::QueuedConnection);
    return reason;
}

void StationUserInterface::endFileExchangeWaits()
{
    if (m_view)
        m_view->controller().endWaitsForTheStop();
}

void StationUserInterface::showNotice(const QString &text)
{
    if (m_view)
        m_view->showNotice(text);
}

} // namespace tarvex
