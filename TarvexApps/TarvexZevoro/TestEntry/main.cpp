// The main program's user interface over simulators: built as the main program builds it over a
// simulated PIN pad, acquirer gateway, QR-code gateway and terminal-management service, with its
// database in a folder of its own. For trying the screens on a desk and for the smoke test
// (--smoke <folder>), which walks the activation and ends through the tray's restart.

#include "SmokeWalk.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/DeviceSignalHandlers.h"
#include "TarvexZevoro/Main/StartupOptions.h"
#include "TarvexZevoro/Main/StationUserInterface.h"
#include "TarvexZevoro/ProgramExit.h"
#include "TarvexZevoro/ZevoroView.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>

using namespace tarvex;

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

    int exitCode = 0;
    std::unique_ptr<StationUserInterface> station;
    ProgramExit programExit([&station] { return station && station->paymentFacade().paymentInProgress(); },
                            ProcessTerminator::system());
    station = std::make_unique<StationUserInterface>(true, std::make_shared<UnitOfWork>(), programExit);
    qInfo().noquote() << "\nAmbiente: " + AppsContainer::systemInfo().join(QLatin1Char('\n'));

    QTimer daily;
    daily.setSingleShot(true);
    const QDateTime now = QDateTime::currentDateTime();
    daily.setInterval(std::chrono::milliseconds(now.msecsTo(StartupOptions::nextDailyRestart(now))));
    QObject::connect(&daily, &QTimer::timeout, &daily, DailyRestartHandler{exitCode, programExit}, Qt::DirectConnection);
    daily.start();

    std::unique_ptr<SmokeWalk> walk;
    if (options.isSet(QStringLiteral("smoke"))) {
        walk = std::make_unique<SmokeWalk>(station->view().engine(), *station->view().restartAction(),
                                           options.value(QStringLiteral("smoke")));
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
    station.reset();
    programExit.watchdog().cancel();
    return exitCode;
}
