// The runner of the user interface's screens: the shared headless set-up, with the program's own
// "TarvexComponents" module and enumerations in place of the harness's stand-ins, the real
// payment prompts as "$PPComp", and recording application objects.
#include "SystemInformationMocks.h"
#include "ZevoroQmlMocks.h"

#include "QmlTestSetup.h"

#include "QmlApplications/Apps/LauncherApp/AppIdEnum.h"
#include "QmlApplications/Apps/PaymentApp/PaymentEnums.h"
#include "QmlApplications/Apps/SupportApp/SupportApp.h"
#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"
#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/QRCode/VeskQRCodeProvider.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

// Two hooks split the work: registerHostModules() makes types known to QML, and
// qmlEngineAvailable() fills an engine with objects. Qt Quick Test finds the latter by name, so it
// must remain a slot.
class ZevoroQmlTestSetup : public tarvex::qmltest::QmlTestSetup
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlTestSetup::qmlEngineAvailable(engine);
        engine->addImportPath(QStringLiteral("qrc:///"));
        // The QR-code pages draw their image through the program's provider.
        engine->addImageProvider(QStringLiteral("QRCode"), new VeskQRCodeProvider);
        // Parented to the engine, so the objects live as long as the QML that uses them and are
        // deleted with it.
        auto *activation = new zevoroqml::MockActivationApp(engine);
        auto *payment = new zevoroqml::MockPaymentApp(engine);
        auto *cancelation = new zevoroqml::MockCancelationApp(engine);
        // Without this link a reversal would run without making the payment object report itself
        // busy.
        cancelation->shareThePinPadWith(payment);
        auto *merchant = new zevoroqml::MockMerchantSettings(engine);
        auto *pending = new zevoroqml::MockPendingChargesApp(engine);
        auto *ppcomp = new tarvex::PPCompCallbacks;
        ppcomp->setParent(engine);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("$ActivationApp"), activation);
        context->setContextProperty(QStringLiteral("$PaymentApp"), payment);
        context->setContextProperty(QStringLiteral("$CancelationApp"), cancelation);
        context->setContextProperty(QStringLiteral("$MerchantSettings"), merchant);
        context->setContextProperty(QStringLiteral("$PendingChargesApp"), pending);
        context->setContextProperty(QStringLiteral("$PPComp"), ppcomp);
        if (!context->contextProperty(QStringLiteral("$PendingChargesApp")).isValid())
            context->setContextProperty(QStringLiteral("$PendingChargesApp"), new zevoroqml::MockPendingChargesList(engine));
        context->setContextProperty(QStringLiteral("ZevoroHost"),
                                    new zevoroqml::ZevoroHost(activation, payment, cancelation, merchant, ppcomp, pending, engine));
    }

protected:
    void registerHostModules() override
    {
        using namespace tarvex;
        qmlRegisterType<AppIdEnum>(kEnumsModule, 1, 0, "AppIdEnum");
        registerSharedEnums();
        registerPaymentEnums();
        // QML sees this type under a name that differs from the C++ class, so searching for one
        // will not find the other.
        qmlRegisterType<GetClearDataMessageIndex>(kEnumsModule, 1, 0, "GetClearDataMessageCode");
        // QML can read the enumeration values but not create an object; trying to do so reports
        // this message.
        qmlRegisterUncreatableType<ExitCodeEnum>(kEnumsModule, 1, 0, "ExitCode",
                                                 QStringLiteral("ExitCode is not creatable!"));
        // Not used after construction, so only the effects of its constructor matter. Removing it
        // as an unused variable would lose them.
        PPCompCallbacks registersItsEnumerations;
        registerLauncherAppMock();
        // The support page stores its switch in a database of this run's own.
        static QTemporaryDir database;
        // The directory is static because QTemporaryDir deletes its folder when destroyed; as a
        // plain local it would vanish on return, before any page opens the database. The path is
        // set before the type that relies on it is registered.
        UnitOfWork::setDbPath(database.filePath(QStringLiteral("qmltests.db")));
        qmlRegisterType<SupportApp>("Tarvex.Apps", 1, 0, "SupportApp");
        // Registration keeps only the address, so the object must outlive this function.
        static zevoroqml::MockSystemInformationApp systemInformation;
        qmlRegisterSingletonInstance("Tarvex.Apps", 1, 0, "SystemInformationApp", &systemInformation);
    }
};

} // namespace

// Expands to main(). Because the set-up class is declared in a .cpp file, its generated moc code
// has to be included below.
QUICK_TEST_MAIN_WITH_SETUP(TarvexZevoroQml, ZevoroQmlTestSetup)

#include "ZevoroQmlTestMain.moc"
