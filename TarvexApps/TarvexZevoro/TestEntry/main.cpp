// The main program's user interface over simulators: built in the main program's order over a
// simulated PIN pad, acquirer gateway and terminal-management service, with its database in a
// folder of its own. For trying the screens on a desk and for the smoke test (--smoke <folder>),
// which walks the activation and ends through the tray's restart.

#include "SmokeWalk.h"

#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/PaymentFacadeAdapter.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGatewaySimulator.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsSimulator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>

using namespace tarvex;

namespace {

// Milliseconds from now to today's 23:59:59, or tomorrow's when that has passed.
qint64 untilMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime restart(now.date(), QTime(23, 59, 59));
    if (restart <= now)
        restart = restart.addDays(1);
    return now.msecsTo(restart);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QApplication::setApplicationName(QStringLiteral("TarvexStationSim"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    QQuickStyle::setStyle(QStringLiteral("Velmora"));

    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("data-dir"), QStringLiteral("Folder of the database (a new temporary one by default)."),
                       QStringLiteral("folder")});
    options.addOption({QStringLiteral("smoke"), QStringLiteral("Walk the activation, save a picture of each step in <folder> and restart."),
                       QStringLiteral("folder")});
    options.process(app);

    QTemporaryDir temporary;
    const QString dataDir = options.isSet(QStringLiteral("data-dir")) ? options.value(QStringLiteral("data-dir")) : temporary.path();
    QDir().mkpath(dataDir);
    UnitOfWork::setDbPath(QDir(dataDir).filePath(QStringLiteral("tarvex.db")));

    // The activation wipes the shared customisation folder; the tests that use it hold this lock.
    QLockFile customizationLock(AppSettings::getProgramDataPath() + QStringLiteral("/customization-tests.lock"));
    if (options.isSet(QStringLiteral("smoke")))
        customizationLock.tryLock(60000);

    // The partner application's identity the activation sends (a setting of the deployment).
    const QString partnerToken = qEnvironmentVariable("TARVEX_PARTNER_APP_TOKEN", QStringLiteral("tarvex-station-sim"));
    HttpRequestHelper::HttpRequestBuilder::setHeaderPartnerAppToken(partnerToken);

    // In the main program's order: the prompts, the payment facade, the QR-code facade, the
    // device handlers, the application container and the user-interface root.
    auto callbacks = std::make_shared<PPCompCallbacks>();
    auto unitOfWork = std::make_shared<UnitOfWork>();
    auto device = std::make_shared<PaymentDeviceSimulator>(callbacks, nullptr);
    FacadeParameters parameters;
    parameters.device = device;
    parameters.callbacks = callbacks;
    parameters.gateway = std::make_shared<GatewaySimulator>();
    parameters.tms = std::make_shared<TmsSimulator>();
    parameters.unitOfWork = unitOfWork;
    PaymentFacade paymentFacade(parameters, nullptr);
    PaymentFacadeAdapter facade(paymentFacade);

    QRCodeFacadeParameters qrParameters;
    qrParameters.gateway = std::make_shared<QRCodeGatewaySimulator>();
    qrParameters.callbacks = callbacks;
    qrParameters.device = device;
    qrParameters.unitOfWork = unitOfWork;
    QRCodeFacade qrCodeFacade(qrParameters);

    int exitCode = 0;
    ProgramExit programExit([&paymentFacade] { return paymentFacade.paymentInProgress(); }, ProcessTerminator::system());
    QObject::connect(&facade, &PaymentFacadePort::deviceConnected, &facade,
                     DeviceConnectedHandler{facade, qrCodeFacade}, Qt::DirectConnection);
    QObject::connect(&facade, &PaymentFacadePort::deviceDisconnected, &facade,
                     DeviceDisconnectedHandler{facade, *unitOfWork, [] { Logger::instance().configure(); }},
                     Qt::DirectConnection);

    auto container = std::make_shared<AppsContainer>(facade, qrCodeFacade);
    qInfo().noquote() << "\nAmbiente: " + AppsContainer::systemInfo().join(QLatin1Char('\n'));
    auto view = std::make_unique<zevoro::ZevoroView>(facade, *callbacks, *container, programExit);

    QTimer daily;
    daily.setSingleShot(true);
    daily.setInterval(std::chrono::milliseconds(untilMidnight()));
    QObject::connect(&daily, &QTimer::timeout, &daily, DailyRestartHandler{exitCode, programExit}, Qt::DirectConnection);
    daily.start();

    std::unique_ptr<SmokeWalk> walk;
    if (options.isSet(QStringLiteral("smoke"))) {
        walk = std::make_unique<SmokeWalk>(view->engine(), *view->restartAction(), options.value(QStringLiteral("smoke")));
        walk->start();
    }

    exitCode = QApplication::exec();
    qInfo() << "Aplicacao encerrada: " << exitCode;
    daily.stop();
    QApplication::closeAllWindows();
    QCoreApplication::processEvents();
    // A shut-down that hangs is ended with the same code.
    programExit.watchdog().arm(exitCode, std::chrono::seconds(10));
    walk.reset();
    view.reset();
    container.reset();
    programExit.watchdog().cancel();
    return exitCode;
}
